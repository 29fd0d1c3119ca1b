// Whole scans of failing sources through the fault wrapper: a card dead
// from its first read, one that dies mid-scan, an unreadable zone, reads
// that fail at random, a source that shrinks. Each is measured in reads
// (never in time): the cost of a failing area must not grow with its size in
// sectors, a dead source must end as lost after a few reads, and every loss
// is counted: the unreadable bytes, and the files cut at an unreadable area.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/carve/passes.h"
#include "engine/carve/scan_params.h"
#include "engine/disk/read_cache.h"
#include "tests/support/fault_disk.h"
#include "tests/support/scan_harness.h"
#include "tests/support/test_disks.h"
#include "tests/support/test_format.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kFileSize = 20000;

// A card of `size` bytes with one test file (declared size) at the start of
// every `spacing` bytes, 4 KiB in.
struct Card {
  disk_dev_t* disk;
  std::vector<uint64_t> starts;
  std::vector<std::vector<uint8_t>> files;
  Card(uint64_t size, uint64_t spacing, const fault_disk_options_t& faults = {}) {
    disk_dev_t* inner = mem_disk_new(size, 512, "card");
    uint32_t seed = 1;
    for (uint64_t at = 4096; at + kFileSize < size; at += spacing) {
      files.push_back(test_file_make(TEST_FILE_LENGTH, kFileSize, 1000 + seed, seed));
      mem_disk_write(inner, at, files.back().data(), files.back().size());
      starts.push_back(at);
      seed++;
    }
    disk = fault_disk_new(inner, faults);
  }
  ~Card() { disk->release(disk); }
  // Files kept whole, as a rebuild reads them.
  size_t kept_intact(const ScanHarness& h) const {
    size_t n = 0;
    for (size_t i = 0; i < starts.size(); i++)
      for (const auto& entry : h.sink.files)
        if (entry.second.kept && !entry.second.blocks.empty() && entry.second.blocks[0].first == starts[i] &&
            h.rebuild(disk, entry.second) == files[i])
          n++;
    return n;
  }
  // Files that lie wholly inside [first, end).
  size_t files_inside(uint64_t first, uint64_t end) const {
    size_t n = 0;
    for (uint64_t s : starts)
      if (s >= first && s + kFileSize <= end) n++;
    return n;
  }
};

// Test that a source of which nothing can be read ends as lost after a
// bounded number of failed reads, whatever its size: today every sector was
// tried first. Rows: sizes from 64 MiB to 2 GiB.
TEST(FailingSource, DeadSourceIsLostAfterFewReads) {
  for (uint64_t size : {64 * kMiB, 512 * kMiB, 2048 * kMiB}) {
    SCOPED_TRACE(testing::Message() << size / kMiB << " MiB");
    fault_disk_options_t dead;
    dead.fail_from_read = 1;
    Card card(size, 32 * kMiB, dead);
    ScanHarness h;
    EXPECT_EQ(h.scan(card.disk), 0);
    EXPECT_EQ(h.ctl.device_lost.load(), 1u);
    EXPECT_EQ(h.ctl.stop.load(), 1u);
    EXPECT_FALSE(h.ctl.completed);
    EXPECT_TRUE(h.ctl.read_map.lost);
    EXPECT_LE(fault_disk_failed_read_count(card.disk), 2u * kMaxConsecutiveFailedReads);
    EXPECT_EQ(fault_disk_failed_read_count(card.disk), fault_disk_read_count(card.disk));
    EXPECT_EQ(h.ctl.unreadable_bytes.load(), size);
    EXPECT_TRUE(h.sink.files.empty());
    EXPECT_EQ(h.temp_files_left(), 0);
  }
}

// Test that a source that stops reading after it was listed ends as lost
// even though the read cache still holds what the listing read: whether it
// still reads where it read before is asked of the device, not the cache.
TEST(FailingSource, DeadSourceBehindAWarmCacheIsLost) {
  const uint64_t size = 64 * kMiB;
  Card card(size, 8 * kMiB);
  disk_dev_t* cached = wrap_read_cache(card.disk);
  std::vector<uint8_t> sector(512);
  ASSERT_EQ(cached->pread(cached, sector.data(), 512, 0), 512);  // the listing's read
  fault_disk_options(card.disk).short_start = 0;
  fault_disk_options(card.disk).short_end = size;
  ScanHarness h;
  EXPECT_EQ(h.scan(cached), 0);
  EXPECT_EQ(h.ctl.device_lost.load(), 1u);
  EXPECT_FALSE(h.ctl.completed);
  EXPECT_LE(fault_disk_failed_read_count(card.disk), 2u * kMaxConsecutiveFailedReads);
  card.disk = cached;  // released with the card
}

// Test that a card that dies in the middle of the scan (every read failing
// from then on, the card still present) ends as lost after a bounded number
// of failed reads, since it no longer reads where it read before: the files
// read before it died are kept, the rest of the card is counted unreadable.
// Rows: where it dies.
TEST(FailingSource, CardDyingMidScanEndsAfterFewReads) {
  const uint64_t size = 1024 * kMiB;
  for (uint64_t dies_at : {100 * kMiB, 700 * kMiB}) {
    SCOPED_TRACE(testing::Message() << "dies at " << dies_at / kMiB << " MiB");
    Card card(size, 16 * kMiB);
    ScanHarness h;
    fault_disk_options(card.disk).before_read = [&](uint64_t read_no, uint64_t offset) {
      if (h.params.pass_status == PASS_CARVE && offset >= dies_at && fault_disk_options(card.disk).fail_from_read == 0)
        fault_disk_options(card.disk).fail_from_read = read_no;
    };
    EXPECT_EQ(h.scan(card.disk), 0);
    EXPECT_EQ(h.ctl.device_lost.load(), 1u);
    EXPECT_FALSE(h.ctl.completed);
    EXPECT_LE(fault_disk_failed_read_count(card.disk), 2u * kMaxConsecutiveFailedReads);
    EXPECT_GE(h.ctl.unreadable_bytes.load(), size - dies_at - kPassReadSize);
    EXPECT_LE(h.ctl.unreadable_bytes.load(), size - dies_at + kPassReadSize);
    // The card back, to read the kept files again.
    fault_disk_options(card.disk).before_read = nullptr;
    fault_disk_options(card.disk).fail_from_read = 0;
    EXPECT_EQ(card.kept_intact(h), card.files_inside(0, dies_at - kPassReadSize))
        << "every file read before the card died is kept";
    EXPECT_EQ(h.temp_files_left(), 0);
  }
}

// Test that an unreadable zone costs a few failed reads, not one per
// sector, and that the healthy parts around it come back whole: the files
// before it, and those after it that the growing strides stepped over (the
// scan comes back to those). The unreadable count is the zone, to the
// sector. Rows: zone sizes.
TEST(FailingSource, UnreadableZoneCostsFewReadsAndLosesOnlyItself) {
  const uint64_t size = 64 * kMiB;
  const struct Row {
    const char* name;
    uint64_t first, end;
  } rows[] = {
      {"one sector", 20 * kMiB + 512, 20 * kMiB + 1024},
      {"64 KiB", 20 * kMiB + 8192, 20 * kMiB + 8192 + 65536},
      {"2 MiB", 24 * kMiB - 4096, 26 * kMiB - 4096},
      {"8 MiB", 24 * kMiB + 512, 32 * kMiB + 512},
      // Not a dead card: the start still reads.
      {"the last 4 MiB", 60 * kMiB, 64 * kMiB},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fault_disk_options_t zone;
    zone.short_start = r.first;
    zone.short_end = r.end;
    Card card(size, 256 * 1024, zone);
    ScanHarness h;
    EXPECT_EQ(h.scan(card.disk), 0);
    EXPECT_EQ(h.ctl.device_lost.load(), 0u);
    EXPECT_TRUE(h.ctl.completed);
    EXPECT_LT(fault_disk_failed_read_count(card.disk), 64u);
    EXPECT_EQ(h.ctl.unreadable_bytes.load(), r.end - r.first);
    // Every file that does not touch the zone comes back whole.
    EXPECT_EQ(card.kept_intact(h), card.files_inside(0, r.first) + card.files_inside(r.end, size));
    for (const auto& entry : h.sink.files)
      for (const auto& block : entry.second.blocks)
        EXPECT_FALSE(block.first < r.end && block.first + block.second > r.first)
            << entry.second.name << " holds an unread block at " << block.first;
    EXPECT_EQ(h.temp_files_left(), 0);
  }
}

// Test that a file whose next block cannot be read is cut there, counted
// and marked on its entry, apart from whole files; files that do not touch
// the zone are not marked.
TEST(FailingSource, FileCutAtAnUnreadableBlockIsMarked) {
  const uint64_t size = 16 * kMiB;
  disk_dev_t* inner = mem_disk_new(size, 512, "cut");
  const std::vector<uint8_t> before = test_file_make(TEST_FILE_LENGTH, 8000, 1, 1);
  const std::vector<uint8_t> crossing = test_file_make(TEST_FILE_FOOTER, 300000, 2, 2);
  const std::vector<uint8_t> after = test_file_make(TEST_FILE_LENGTH, 8000, 3, 3);
  mem_disk_write(inner, 0x1000, before.data(), before.size());
  mem_disk_write(inner, 0x100000, crossing.data(), crossing.size());
  mem_disk_write(inner, 0x400000, after.data(), after.size());
  fault_disk_options_t zone;
  zone.short_start = 0x100000 + 0x20000;
  zone.short_end = zone.short_start + 0x10000;
  disk_dev_t* disk = fault_disk_new(inner, zone);
  ScanHarness h;
  EXPECT_EQ(h.scan(disk), 0);
  EXPECT_EQ(h.ctl.files_cut.load(), 1u);
  size_t cut = 0, whole = 0;
  for (const auto& entry : h.sink.files) {
    if (entry.second.blocks.empty()) continue;
    if (entry.second.blocks[0].first == 0x100000) {
      EXPECT_TRUE(entry.second.cut);
      EXPECT_LE(entry.second.blocks.back().first + entry.second.blocks.back().second, zone.short_start);
      cut++;
    } else {
      EXPECT_FALSE(entry.second.cut) << entry.second.name;
      if (entry.second.kept) whole++;
    }
  }
  EXPECT_EQ(cut, 1u);
  EXPECT_EQ(whole, 2u);
  disk->release(disk);
}

// Test that reads failing at random (5% of them, fixed seed) neither stall
// the scan nor lose the source: it ends with a bounded number of reads,
// complete, and whatever it could not read is counted.
TEST(FailingSource, RandomFailuresEndBoundedAndCounted) {
  const uint64_t size = 64 * kMiB;
  fault_disk_options_t flaky;
  flaky.random_fail_rate = 0.05;
  flaky.random_seed = 7;
  Card card(size, kMiB, flaky);
  ScanHarness h;
  EXPECT_EQ(h.scan(card.disk), 0);
  EXPECT_EQ(h.ctl.device_lost.load(), 0u);
  EXPECT_TRUE(h.ctl.completed);
  EXPECT_GT(fault_disk_failed_read_count(card.disk), 0u);
  // Two passes of 512 KiB reads, a few probes per failure.
  EXPECT_LT(fault_disk_read_count(card.disk), 4 * (size / kPassReadSize) + 200);
  EXPECT_LT(h.ctl.unreadable_bytes.load(), size / 4);
  EXPECT_GT(card.kept_intact(h), card.starts.size() / 2);
  EXPECT_EQ(h.temp_files_left(), 0);
}

// Test that a source that shrinks to half in the middle of the scan does
// not pass for whole: the half that went is counted unreadable, after a
// bounded number of failed reads, and no file is carved from it.
TEST(FailingSource, ShrinkingSourceCountsWhatWent) {
  const uint64_t size = 256 * kMiB;
  Card card(size, 8 * kMiB);
  ScanHarness h;
  fault_disk_options(card.disk).before_read = [&](uint64_t read_no, uint64_t offset) {
    fault_disk_options_t& o = fault_disk_options(card.disk);
    if (h.params.pass_status == PASS_CARVE && offset >= size / 4 && o.shrink_at_read == 0) {
      o.shrink_at_read = read_no;
      o.shrink_to = size / 2;
    }
  };
  EXPECT_EQ(h.scan(card.disk), 0);
  EXPECT_EQ(h.ctl.unreadable_bytes.load(), size / 2);
  EXPECT_LE(fault_disk_failed_read_count(card.disk), 2u * kMaxConsecutiveFailedReads);
  EXPECT_EQ(card.kept_intact(h), card.files_inside(0, size / 2));
  for (const auto& entry : h.sink.files)
    for (const auto& block : entry.second.blocks) EXPECT_LT(block.first, size / 2) << entry.second.name;
  EXPECT_EQ(h.temp_files_left(), 0);
}

}  // namespace
