// Whole scans of failing sources through the fault wrappers: a card dead
// from its first read, one that dies mid-scan, one that vanishes, an
// unreadable zone, bad sectors scattered all over a worn card, reads that
// fail at random, a source that shrinks. Each is measured in reads (never in
// time): the cost of a failing area must not grow with its size in sectors,
// the cost of scattered bad sectors grows with their number and not with the
// card's size, a dead source must end as lost after a few reads, and every
// loss is counted: the unreadable bytes, and the files cut at an unreadable
// area.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <random>
#include <set>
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

// Test that a card that vanishes in the middle of the scan (its device
// gone) counts what it never read, as a card that dies does: the rest of the
// card from where it went is unreadable, and the read that found it gone is
// a failed read. Before, a vanished card reported neither. Rows: where it
// vanishes.
TEST(FailingSource, VanishedCardCountsWhatItNeverRead) {
  const uint64_t size = 256 * kMiB;
  for (uint64_t gone_at : {40 * kMiB, 200 * kMiB}) {
    SCOPED_TRACE(testing::Message() << "vanishes at " << gone_at / kMiB << " MiB");
    Card card(size, 16 * kMiB);
    ScanHarness h;
    fault_disk_options(card.disk).before_read = [&](uint64_t read_no, uint64_t offset) {
      if (h.params.pass_status == PASS_CARVE && offset >= gone_at && fault_disk_options(card.disk).vanish_at_read == 0)
        fault_disk_options(card.disk).vanish_at_read = read_no;
    };
    EXPECT_EQ(h.scan(card.disk), 0);
    EXPECT_EQ(h.ctl.device_lost.load(), 1u);
    EXPECT_FALSE(h.ctl.completed);
    EXPECT_GE(h.ctl.read_map.failed_reads, 1u);
    EXPECT_LE(h.ctl.read_map.failed_reads, fault_disk_failed_read_count(card.disk));
    EXPECT_GE(h.ctl.unreadable_bytes.load(), size - gone_at - kPassReadSize);
    EXPECT_LE(h.ctl.unreadable_bytes.load(), size - gone_at + kPassReadSize);
    fault_disk_options(card.disk).before_read = nullptr;
    fault_disk_options(card.disk).vanish_at_read = 0;
    EXPECT_EQ(card.kept_intact(h), card.files_inside(0, gone_at - kPassReadSize));
    EXPECT_EQ(h.temp_files_left(), 0);
  }
}

// What reading a failing card costs at a dying card's pace: a read takes
// about 1 ms, a failed one 20 ms more (kFailedReadPrice), priced in reads.
uint64_t modelled_cost(const std::vector<read_call_t>& calls) {
  uint64_t failed = 0;
  for (const read_call_t& c : calls) failed += c.result != static_cast<int32_t>(c.count) ? 1 : 0;
  return calls.size() + 20 * failed;
}

// The same for a careful disk copy of a card of `size` bytes with these bad
// 512-byte sectors: 64 KiB pieces, each failing one read again sector by
// sector, each bad sector failing once.
uint64_t careful_copy_cost(uint64_t size, const std::set<uint64_t>& bad) {
  constexpr uint64_t kPiece = 64 * 1024;
  uint64_t reads = 0, failed = 0;
  for (uint64_t at = 0; at < size; at += kPiece) {
    reads++;
    const uint64_t end = std::min(size, at + kPiece);
    const uint64_t n_bad = static_cast<uint64_t>(
        std::distance(bad.lower_bound(at / 512), bad.lower_bound((end + 511) / 512)));
    if (n_bad == 0) continue;
    failed += 1 + n_bad;
    reads += (end - at + 511) / 512;
  }
  return reads + 20 * failed;
}

// A card whose bad sectors are scattered: test files of kFileSize bytes
// every `spacing` bytes, 4 KiB in, and one 512-byte sector in `every` failing, drawn
// with a fixed seed. `faulty` is the bad-sector wrapper, whose call log is
// every read that reached the device; `disk` is what is scanned (faulty, or
// the read cache over it).
struct ScatteredCard {
  uint64_t size;
  disk_dev_t* faulty;
  disk_dev_t* disk;
  std::vector<uint64_t> starts;
  std::vector<std::vector<uint8_t>> files;
  ScatteredCard(uint64_t size_, uint32_t every, fault_mode_t mode, bool cached, uint64_t spacing = 64 * 1024)
      : size(size_) {
    disk_dev_t* inner = mem_disk_new(size, 512, "worn");
    uint32_t seed = 1;
    for (uint64_t at = 4096; at + kFileSize < size; at += spacing) {
      files.push_back(test_file_make(TEST_FILE_LENGTH, kFileSize, 1000 + seed, seed));
      mem_disk_write(inner, at, files.back().data(), files.back().size());
      starts.push_back(at);
      seed++;
    }
    faulty = faulty_disk_new(inner, mode);
    std::mt19937_64 draw(every);
    if (every != 0)
      for (uint64_t sector = 0; sector < size / 512; sector++)
        if (draw() % every == 0) faulty_disk_add_bad_sector(faulty, sector);
    disk = cached ? wrap_read_cache(faulty) : faulty;
  }
  ~ScatteredCard() { disk->release(disk); }
  const std::set<uint64_t>& bad() const { return faulty_disk_bad_sectors(faulty); }
  bool holds_bad(uint64_t first, uint64_t end) const {
    auto it = bad().lower_bound(first / 512);
    return it != bad().end() && *it * 512 < end;
  }
  // Files whose bytes hold no bad sector (their last block may).
  size_t clean_files() const {
    size_t n = 0;
    for (uint64_t s : starts) n += holds_bad(s, s + kFileSize) ? 0 : 1;
    return n;
  }
  size_t kept_intact(const ScanHarness& h) const {
    size_t n = 0;
    for (size_t i = 0; i < starts.size(); i++)
      for (const auto& entry : h.sink.files)
        if (entry.second.kept && !entry.second.blocks.empty() && entry.second.blocks[0].first == starts[i] &&
            h.rebuild(disk, entry.second) == files[i])
          n++;
    return n;
  }
};

// Test that a worn card whose bad sectors are scattered (one sector in 50,
// or in 500) is read around them: every sector that reads is read, only the
// bad sectors count as unreadable (each proven by a failed read of it
// alone), every file whose bytes hold no bad sector comes back whole (also
// when a bad sector follows its end in its last block), and the failed
// reading costs no more, at a dying card's prices, than a careful disk copy
// of the same card (64 KiB pieces, a failing one sector by sector): where
// bad sectors lie thick every sector of a failed read is read alone (at
// most 1.5 failed reads per bad sector), where they lie thin a failed read
// is halved first, which costs more failed reads per bad sector but far
// fewer reads. No sector is read alone twice, and through the read cache a
// second scan asks for no bad sector at all. Before, a failed read was cut
// into pieces of a few mean gaps and a failing piece read sector by
// sector: with one sector in 500 bad that cost twice a copy's time. Rows:
// how many sectors fail, how the device answers a read that meets one
// (nothing, or the bytes before it), read directly or through the read
// cache, and the failed reads a bad sector may cost.
TEST(FailingSource, ScatteredBadSectorsAreReadAround) {
  const uint64_t size = 32 * kMiB;
  const struct Row {
    const char* name;
    uint32_t every;
    fault_mode_t mode;
    bool cached;
    double failed_per_bad;
  } rows[] = {
      {"1 in 50, reads fail whole", 50, fault_mode_t::whole_read_fails, false, 1.5},
      {"1 in 50, reads stop at the bad sector", 50, fault_mode_t::stops_at_bad, false, 1.5},
      {"1 in 500, reads fail whole", 500, fault_mode_t::whole_read_fails, false, 5},
      {"1 in 500, reads stop at the bad sector", 500, fault_mode_t::stops_at_bad, false, 2.5},
      {"1 in 50 through the read cache", 50, fault_mode_t::whole_read_fails, true, 1.5},
  };
  // A healthy card's reads: what every row costs before its bad sectors.
  uint64_t healthy_reads;
  {
    ScatteredCard card(size, 0, fault_mode_t::whole_read_fails, false);
    ScanHarness h;
    ASSERT_EQ(h.scan(card.disk), 0);
    healthy_reads = faulty_disk_calls(card.faulty).size();
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScatteredCard card(size, r.every, r.mode, r.cached);
    const uint64_t n_bad = card.bad().size();
    ASSERT_GT(n_bad, size / 512 / r.every / 2);
    ScanHarness h;
    EXPECT_EQ(h.scan(card.disk), 0);
    EXPECT_EQ(h.ctl.device_lost.load(), 0u);
    EXPECT_TRUE(h.ctl.completed);
    EXPECT_EQ(h.ctl.unreadable_bytes.load(), n_bad * 512);

    // Every good sector was delivered by some read, and every sector counted
    // bad failed a read of it alone: none is taken for bad because a read
    // around it failed. No bad sector was read alone twice, except the two
    // read again before the failed reads are cut into pieces (a flaky card
    // would read them then), and none
    // failed more reads as the first bad sector a read met than the reads
    // that cut down the read that met it: at most the pass read, the piece
    // or halving reads (10 halvings of a pass read before the spacing of the
    // bad sectors is known), and the sector alone.
    const std::vector<read_call_t>& calls = faulty_disk_calls(card.faulty);
    std::vector<bool> delivered(size / 512, false), failed_alone(size / 512, false);
    std::vector<uint32_t> failed_at(size / 512, 0), read_alone(size / 512, 0);
    for (const read_call_t& c : calls) {
      const uint64_t got = c.result > 0 ? static_cast<uint64_t>(c.result) : 0;
      for (uint64_t s = c.offset / 512; s < (c.offset + got) / 512 && s < delivered.size(); s++) delivered[s] = true;
      const bool failed = c.result != static_cast<int32_t>(c.count);
      auto first_bad = card.bad().lower_bound(c.offset / 512);
      if (failed && first_bad != card.bad().end()) failed_at[*first_bad]++;
      if (c.count == 512 && c.offset / 512 < read_alone.size()) {
        read_alone[c.offset / 512]++;
        if (failed) failed_alone[c.offset / 512] = true;
      }
    }
    uint64_t missed = 0, failed_too_often = 0, read_alone_twice = 0, bad_unproven = 0;
    for (uint64_t s = 0; s < delivered.size(); s++) {
      if (!card.bad().count(s) && !delivered[s]) missed++;
      if (failed_at[s] > 12) failed_too_often++;
      if (read_alone[s] > 1 && card.bad().count(s)) read_alone_twice++;
    }
    for (const auto& range : h.ctl.read_map.bad)
      for (uint64_t s = range.first / 512; s < range.second / 512; s++) bad_unproven += failed_alone[s] ? 0 : 1;
    EXPECT_EQ(missed, 0u) << "good sectors never read";
    EXPECT_EQ(bad_unproven, 0u) << "sectors counted bad without a failed read of them alone";
    EXPECT_EQ(failed_too_often, 0u);
    EXPECT_LE(read_alone_twice, 2u);
    const uint64_t failed_reads = static_cast<uint64_t>(std::count_if(
        calls.begin(), calls.end(), [](const read_call_t& c) { return c.result != static_cast<int32_t>(c.count); }));
    EXPECT_LE(failed_reads, static_cast<uint64_t>(r.failed_per_bad * static_cast<double>(n_bad)) + 32)
        << n_bad << " bad sectors";
    EXPECT_LE(modelled_cost(calls), careful_copy_cost(size, card.bad()) + healthy_reads)
        << calls.size() << " reads, " << failed_reads << " failed";
    EXPECT_EQ(h.ctl.read_map.failed_reads, failed_reads);

    EXPECT_EQ(card.kept_intact(h), card.clean_files());
    EXPECT_GT(h.ctl.files_cut.load(), 0u);
    for (const auto& entry : h.sink.files)
      for (const auto& block : entry.second.blocks)
        EXPECT_FALSE(card.holds_bad(block.first, block.first + block.second))
            << entry.second.name << " holds an unread sector in its block at " << block.first;
    EXPECT_EQ(h.temp_files_left(), 0);

    if (r.cached) {
      // The cache remembers what the scan found: a second scan of the same
      // disk asks for no bad sector, and finds as much.
      faulty_disk_clear_calls(card.faulty);
      ScanHarness again;
      EXPECT_EQ(again.scan(card.disk), 0);
      EXPECT_EQ(again.ctl.unreadable_bytes.load(), n_bad * 512);
      for (const read_call_t& c : faulty_disk_calls(card.faulty))
        EXPECT_FALSE(card.holds_bad(c.offset, c.offset + c.count)) << "read of " << c.count << " at " << c.offset;
      EXPECT_EQ(card.kept_intact(again), card.clean_files());
    }
  }
}

// Test that a card failing in many runs of adjacent bad sectors (166 runs
// of 8 to 256 sectors, as real media fail, here a quarter of a megabyte or
// more apart) is read whole: every sector outside the runs is read, the
// unreadable count is the runs to the sector, every file that holds no bad
// sector comes back whole, and the card is not taken for lost. Each run
// costs a few failed reads at its two ends, not one per sector, and the
// reads grow with the runs, not with the card. Before, the walk that comes
// back to the stepped-over areas had a budget of failed reads for the whole
// scan: once spent, each further area's first read failed, the failures in
// a row took the card for dead, and nothing was recovered.
TEST(FailingSource, ManyBadRunsAreReadAroundAndTheCardKept) {
  constexpr uint64_t kSize = 64 * kMiB, kSectors = kSize / 512;
  constexpr uint32_t kRuns = 166;
  constexpr uint64_t kMinGap = 512;  // sectors
  ScatteredCard card(kSize, 0, fault_mode_t::whole_read_fails, false, 256 * 1024);
  // The card's reads while healthy, for the reads the runs add.
  uint64_t healthy_reads;
  {
    ScanHarness h;
    ASSERT_EQ(h.scan(card.disk), 0);
    healthy_reads = faulty_disk_calls(card.faulty).size();
    faulty_disk_clear_calls(card.faulty);
  }
  std::mt19937_64 draw(57);
  std::vector<uint64_t> lengths(kRuns);
  uint64_t bad_total = 0;
  for (uint64_t& n : lengths) bad_total += n = 8 + draw() % 249;
  // Room left for gaps beyond their minimum, spread at random between them.
  const uint64_t spare = kSectors - bad_total - (kRuns + 1) * kMinGap;
  std::vector<uint64_t> cuts(kRuns);
  for (uint64_t& c : cuts) c = draw() % spare;
  std::sort(cuts.begin(), cuts.end());
  uint64_t at = 0, last = 0;
  for (uint32_t i = 0; i < kRuns; i++) {
    at += kMinGap + cuts[i] - last;
    last = cuts[i];
    for (uint64_t s = at; s < at + lengths[i]; s++) faulty_disk_add_bad_sector(card.faulty, s);
    at += lengths[i];
  }
  ASSERT_EQ(card.bad().size(), bad_total);

  ScanHarness h;
  EXPECT_EQ(h.scan(card.disk), 0);
  EXPECT_EQ(h.ctl.device_lost.load(), 0u);
  EXPECT_FALSE(h.ctl.read_map.lost);
  EXPECT_TRUE(h.ctl.completed);
  EXPECT_EQ(h.ctl.unreadable_bytes.load(), bad_total * 512);
  const std::vector<read_call_t>& calls = faulty_disk_calls(card.faulty);
  std::vector<bool> delivered(kSectors, false);
  uint64_t failed = 0;
  for (const read_call_t& c : calls) {
    const uint64_t got = c.result > 0 ? static_cast<uint64_t>(c.result) : 0;
    for (uint64_t s = c.offset / 512; s < (c.offset + got) / 512 && s < kSectors; s++) delivered[s] = true;
    failed += c.result != static_cast<int32_t>(c.count) ? 1 : 0;
  }
  uint64_t missed = 0;
  for (uint64_t s = 0; s < kSectors; s++) missed += !delivered[s] && !card.bad().count(s) ? 1 : 0;
  EXPECT_EQ(missed, 0u) << "good sectors never read";
  EXPECT_EQ(card.kept_intact(h), card.clean_files());
  // A run's first failed read and its halving to the run's first sectors,
  // a stride or two, the halvings to its far edge and the reads halfway
  // between failed ones that look for a gap: a bounded number of failed
  // reads per run, whatever its length, and far fewer reads in all than
  // reading a run's neighbourhood sector by sector. At a dying card's
  // prices that is a small part of a careful disk copy's cost, which fails
  // once on every bad sector.
  EXPECT_LE(failed, 12u * kRuns + 32) << "failed reads for " << kRuns << " runs";
  EXPECT_LE(calls.size(), healthy_reads + 64u * kRuns);
  EXPECT_LE(modelled_cost(calls), careful_copy_cost(kSize, card.bad()) / 4);
  EXPECT_EQ(h.temp_files_left(), 0);
}

// Test that a worn card, whose scattered bad sectors are being read around,
// is still given up on after a bounded number of failed reads when it dies
// in the middle of the scan: once its bad sectors are known to lie far
// apart a failing read is first cut into pieces, and a dead card fails them
// all; the run of adjacent bad sectors that shows must end the splitting.
TEST(FailingSource, WornCardDyingMidScanEndsAfterFewReads) {
  const uint64_t size = 32 * kMiB, dies_at = 20 * kMiB;
  ScatteredCard card(size, 50, fault_mode_t::whole_read_fails, false);
  disk_dev_t* dying = fault_disk_new(card.disk, fault_disk_options_t{});
  card.disk = dying;  // released with the card
  ScanHarness h;
  uint64_t failed_before = 0;
  fault_disk_options(dying).before_read = [&](uint64_t read_no, uint64_t offset) {
    fault_disk_options_t& o = fault_disk_options(dying);
    if (h.params.pass_status == PASS_CARVE && offset >= dies_at && o.fail_from_read == 0) {
      o.fail_from_read = read_no;
      failed_before = fault_disk_failed_read_count(dying);
    }
  };
  EXPECT_EQ(h.scan(dying), 0);
  EXPECT_EQ(h.ctl.device_lost.load(), 1u);
  EXPECT_FALSE(h.ctl.completed);
  ASSERT_GT(failed_before, 100u) << "the bad sectors before it were being found";
  EXPECT_LE(fault_disk_failed_read_count(dying) - failed_before, 2u * kMaxConsecutiveFailedReads);
  EXPECT_GE(h.ctl.unreadable_bytes.load(), size - dies_at);
}

// Test that a file that ends before a bad sector of its last block comes
// back whole and is not called cut, while one with a bad sector inside its
// bytes is cut right before it, keeping every sector before it. Before, the
// whole block was unreadable: the first file lost its end, the second the
// sectors before the bad one.
TEST(FailingSource, BadSectorBehindAFilesEndLeavesItWhole) {
  const uint64_t size = 8 * kMiB;
  disk_dev_t* inner = mem_disk_new(size, 512, "slack");
  const std::vector<uint8_t> first = test_file_make(TEST_FILE_LENGTH, 10000, 1, 1);   // last block 8192..12287
  const std::vector<uint8_t> second = test_file_make(TEST_FILE_LENGTH, 30000, 2, 2);  // blocks to 32767
  const std::vector<uint8_t> third = test_file_make(TEST_FILE_LENGTH, 5000, 3, 3);
  mem_disk_write(inner, 0x100000, first.data(), first.size());
  mem_disk_write(inner, 0x200000, second.data(), second.size());
  mem_disk_write(inner, 0x300000, third.data(), third.size());
  disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::whole_read_fails);
  faulty_disk_add_bad_sector(disk, (0x100000 + 11264) / 512);  // behind the first file's end, in its block
  faulty_disk_add_bad_sector(disk, (0x200000 + 17408) / 512);  // inside the second file
  ScanHarness h;
  EXPECT_EQ(h.scan(disk), 0);
  EXPECT_EQ(h.ctl.unreadable_bytes.load(), 1024u);
  EXPECT_EQ(h.ctl.files_cut.load(), 1u);
  size_t seen = 0;
  for (const auto& entry : h.sink.files) {
    const found_record_t& f = entry.second;
    if (f.blocks.empty() || !f.kept) continue;
    if (f.blocks[0].first == 0x100000) {
      EXPECT_FALSE(f.cut);
      EXPECT_EQ(h.rebuild(disk, f), first);
      seen++;
    } else if (f.blocks[0].first == 0x200000) {
      EXPECT_TRUE(f.cut);
      EXPECT_EQ(f.size, 17408u);
      EXPECT_EQ(h.rebuild(disk, f), std::vector<uint8_t>(second.begin(), second.begin() + 17408));
      seen++;
    } else if (f.blocks[0].first == 0x300000) {
      EXPECT_FALSE(f.cut);
      EXPECT_EQ(h.rebuild(disk, f), third);
      seen++;
    }
  }
  EXPECT_EQ(seen, 3u);
  disk->release(disk);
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

// Test that the readable gap between two runs of bad sectors is read, every
// sector of it, however close the runs lie (down to a pass read's first
// stride over a failing area), and that finding the runs' edges costs a
// bounded number of failed reads each: the edges are found by halving the
// distance, not sector by sector. Before, the sectors between a run's far
// end and the next run, when the strides had stepped over both, were taken
// for bad without a read (93 KiB here: 187 sectors counted unreadable);
// and where the far edge's halving took the gap for the end of one area,
// the second run, met by the reads that came back, was stepped over again
// and the sectors stepped over after it were never read (67 here). Rows:
// where the runs lie, their lengths and the gap between them.
TEST(FailingSource, ReadableGapBetweenRunsIsRead) {
  constexpr uint64_t kSize = 16 * kMiB;
  const struct Row {
    uint64_t first, first_length, gap, second_length;  // in sectors
  } rows[] = {
      {0x500000 / 512, 200, 64, 150},  {0x500000 / 512, 200, 128, 150}, {0x500000 / 512, 200, 152, 150},
      {0x500000 / 512, 200, 168, 150}, {0x500000 / 512, 200, 186, 150}, {0x500000 / 512, 200, 200, 150},
      {0x500000 / 512, 200, 600, 150},
      // Two runs as a card of real files had them: halving towards the far
      // edge met the gap first, and the second run was found only by the
      // reads that came back after it.
      {0x500000 / 512 + 1830, 250, 36, 65},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.first_length << " bad sectors at " << r.first << ", " << r.gap
                                    << " readable, " << r.second_length << " bad");
    ScatteredCard card(kSize, 0, fault_mode_t::whole_read_fails, false, 256 * 1024);
    const uint64_t second = r.first + r.first_length + r.gap;
    for (uint64_t s = r.first; s < r.first + r.first_length; s++) faulty_disk_add_bad_sector(card.faulty, s);
    for (uint64_t s = second; s < second + r.second_length; s++) faulty_disk_add_bad_sector(card.faulty, s);
    ScanHarness h;
    EXPECT_EQ(h.scan(card.disk), 0);
    EXPECT_TRUE(h.ctl.completed);
    EXPECT_EQ(h.ctl.unreadable_bytes.load(), (r.first_length + r.second_length) * 512);
    std::vector<bool> delivered(kSize / 512, false);
    uint64_t failed = 0;
    for (const read_call_t& c : faulty_disk_calls(card.faulty)) {
      const uint64_t got = c.result > 0 ? static_cast<uint64_t>(c.result) : 0;
      for (uint64_t x = c.offset / 512; x < (c.offset + got) / 512; x++) delivered[x] = true;
      failed += c.result != static_cast<int32_t>(c.count) ? 1 : 0;
    }
    uint64_t gap_unread = 0;
    for (uint64_t x = r.first + r.first_length; x < second; x++) gap_unread += delivered[x] ? 0 : 1;
    EXPECT_EQ(gap_unread, 0u) << "sectors of the gap never read";
    EXPECT_LE(failed, 2u * 16) << "failed reads for two runs";
    EXPECT_EQ(card.kept_intact(h), card.clean_files());
  }
}

// A host that waits for a lost source: the card comes back after
// `back_after` asks (never when 0); every ask is counted.
struct WaitingHost {
  std::function<void()> put_back;
  uint32_t back_after = 0;
  uint32_t asks = 0;
  static bool Wait(void* self, uint32_t attempt) {
    auto* host = static_cast<WaitingHost*>(self);
    host->asks++;
    if (host->back_after == 0) return attempt < 3;
    if (attempt + 1 == host->back_after && host->put_back) host->put_back();
    return true;
  }
};

// Test that a card pulled out in the middle of the scan and put back is
// read to its end: the scan waits for it, asks it again where it read
// before, and goes on from where it stopped, the file in progress with it;
// it completes with every file listed and whole, nothing unreadable, as a
// healthy scan of the card. While the card stays away the scan ends as
// lost after the host gives it up, keeping what it found. Before, a card
// that came back was not read again: everything after the place where it
// went was counted unreadable. Rows: where it goes (in a file, between
// files), whether it comes back.
TEST(FailingSource, CardPutBackMidScanIsReadToItsEnd) {
  const uint64_t size = 64 * kMiB;
  size_t healthy_files = 0;
  {
    Card card(size, 3 * kMiB);
    ScanHarness h;
    ASSERT_EQ(h.scan(card.disk), 0);
    healthy_files = card.kept_intact(h);
    ASSERT_EQ(healthy_files, card.starts.size());
  }
  const struct Row {
    const char* name;
    uint64_t gone_at;
    uint32_t back_after;
  } rows[] = {
      {"inside a file, back at the first ask", 21 * kMiB + 4096 + 8192, 1},
      {"between files, back at the fifth ask", 40 * kMiB, 5},
      {"never back", 40 * kMiB, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Card card(size, 3 * kMiB);
    ScanHarness h;
    WaitingHost host;
    host.back_after = row.back_after;
    host.put_back = [&card]() { fault_disk_options(card.disk).vanish_at_read = 0; };
    h.ctl.wait_for_source = WaitingHost::Wait;
    h.ctl.host = &host;
    fault_disk_options(card.disk).before_read = [&](uint64_t read_no, uint64_t offset) {
      fault_disk_options_t& o = fault_disk_options(card.disk);
      if (h.params.pass_status == PASS_CARVE && offset >= row.gone_at && o.vanish_at_read == 0 && host.asks == 0)
        o.vanish_at_read = read_no;
    };
    EXPECT_EQ(h.scan(card.disk), 0);
    EXPECT_GE(host.asks, 1u);
    fault_disk_options(card.disk).before_read = nullptr;
    if (row.back_after != 0) {
      EXPECT_TRUE(h.ctl.completed);
      EXPECT_EQ(h.ctl.device_lost.load(), 0u);
      EXPECT_EQ(h.ctl.unreadable_bytes.load(), 0u);
      EXPECT_EQ(h.ctl.files_cut.load(), 0u);
      EXPECT_EQ(host.asks, row.back_after);
      EXPECT_EQ(card.kept_intact(h), healthy_files);
    } else {
      EXPECT_FALSE(h.ctl.completed);
      EXPECT_EQ(h.ctl.device_lost.load(), 1u);
      EXPECT_EQ(host.asks, 4u);
      EXPECT_GE(h.ctl.unreadable_bytes.load(), size - row.gone_at - kPassReadSize);
      fault_disk_options(card.disk).vanish_at_read = 0;
      EXPECT_EQ(card.kept_intact(h), card.files_inside(0, row.gone_at - kPassReadSize));
    }
    EXPECT_EQ(h.temp_files_left(), 0);
  }
}

}  // namespace
