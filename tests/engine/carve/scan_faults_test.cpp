// Faults injected through a wrapper disk during whole scans: a stop request,
// a device that vanishes and reads that fall short, each in the middle of a
// file; and a temporary file that cannot be created. None may leave a
// temporary file behind, and no byte that was not read is carved as data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/carve/passes.h"
#include "engine/carve/scan_params.h"
#include "tests/support/fault_disk.h"
#include "tests/support/scan_harness.h"
#include "tests/support/test_disks.h"
#include "tests/support/test_format.h"

namespace {

constexpr uint64_t kDiskSize = 4 << 20;
constexpr uint64_t kSmallAt = 0x1000;
constexpr uint64_t kBigAt = 0x10000;
constexpr uint64_t kBigSize = 0x180000;  // 1.5 MiB: several reads
constexpr uint64_t kAfterAt = 0x200000;
constexpr uint64_t kFaultAt = 0x100000;  // inside the big file

struct Layout {
  std::vector<uint8_t> small, big, after;
};

// Three test files: one before the big one, the big one, one after it.
disk_dev_t* make_disk(Layout* l) {
  disk_dev_t* inner = mem_disk_new(kDiskSize, 512, "faults");
  l->small = test_file_make(TEST_FILE_LENGTH, 3000, 1, 1);
  l->big = test_file_make(TEST_FILE_LENGTH, kBigSize, 2, 2);
  l->after = test_file_make(TEST_FILE_FOOTER, 5000, 3, 3);
  mem_disk_write(inner, kSmallAt, l->small.data(), l->small.size());
  mem_disk_write(inner, kBigAt, l->big.data(), l->big.size());
  mem_disk_write(inner, kAfterAt, l->after.data(), l->after.size());
  return fault_disk_new(inner, fault_disk_options_t{});
}

const found_record_t* file_at(const ScanHarness& h, uint64_t start) {
  for (const auto& entry : h.sink.files)
    if (!entry.second.blocks.empty() && entry.second.blocks[0].first == start) return &entry.second;
  return nullptr;
}

bool is_kept_intact(const ScanHarness& h, disk_dev_t* disk, uint64_t start, const std::vector<uint8_t>& bytes) {
  const found_record_t* f = file_at(h, start);
  return f != nullptr && f->kept && h.rebuild(disk, *f) == bytes;
}

// Arms fault_fn on the first read of the carving pass at or past kFaultAt.
void arm_in_carving_pass(ScanHarness& h, disk_dev_t* disk, std::function<void(uint64_t read_no)> fault_fn) {
  fault_disk_options(disk).before_read = [&h, fault_fn, armed = false](uint64_t read_no, uint64_t offset) mutable {
    if (!armed && h.params.pass_status == PASS_CARVE && offset >= kFaultAt) {
      armed = true;
      fault_fn(read_no);
    }
  };
}

// Test that a stop request in the middle of a file ends the run quietly:
// the file is dropped (its entry keeps the blocks recorded so far), its
// temporary file is deleted and nothing after it is carved.
TEST(ScanFaults, StopDuringFile) {
  Layout l;
  disk_dev_t* disk = make_disk(&l);
  ScanHarness h;
  arm_in_carving_pass(h, disk, [&h](uint64_t) { h.ctl.stop = 1; });
  EXPECT_EQ(h.scan(disk), 0);
  EXPECT_TRUE(is_kept_intact(h, disk, kSmallAt, l.small));
  const found_record_t* big = file_at(h, kBigAt);
  ASSERT_NE(big, nullptr);
  EXPECT_FALSE(big->kept);
  EXPECT_GT(big->blocks.size(), 0u);
  EXPECT_EQ(file_at(h, kAfterAt), nullptr);
  EXPECT_EQ(h.ctl.device_lost.load(), 0u);
  EXPECT_EQ(h.params.pass_status, static_cast<uint32_t>(PASS_DONE));
  EXPECT_EQ(h.temp_files_left(), 0);
  EXPECT_TRUE(h.run_failures.empty());
  disk->release(disk);
}

// Test that a device that vanishes mid-file stops the run with device_lost
// set, and leaves no temporary file. What was found stays found: the file
// being carved when it went is kept as far as it was read, marked as cut
// (before, it was dropped).
TEST(ScanFaults, DeviceLostDuringFile) {
  Layout l;
  disk_dev_t* disk = make_disk(&l);
  ScanHarness h;
  arm_in_carving_pass(h, disk, [disk](uint64_t read_no) { fault_disk_options(disk).vanish_at_read = read_no; });
  EXPECT_EQ(h.scan(disk), 0);
  EXPECT_EQ(h.ctl.device_lost.load(), 1u);
  EXPECT_EQ(h.ctl.stop.load(), 1u);
  fault_disk_options(disk).vanish_at_read = 0;  // back, to read the kept file
  EXPECT_TRUE(is_kept_intact(h, disk, kSmallAt, l.small));
  const found_record_t* big = file_at(h, kBigAt);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(big->kept);
  EXPECT_TRUE(big->cut);
  EXPECT_EQ(h.ctl.files_cut.load(), 1u);
  ASSERT_FALSE(big->blocks.empty());
  EXPECT_EQ(h.rebuild(disk, *big), std::vector<uint8_t>(l.big.begin(), l.big.begin() + big->size));
  EXPECT_EQ(file_at(h, kAfterAt), nullptr);
  EXPECT_EQ(h.temp_files_left(), 0);
  EXPECT_TRUE(h.run_failures.empty());
  disk->release(disk);
}

struct ShortRow {
  const char* name;
  uint64_t start, end;  // unreadable range
};

// Test that ranges that read short are never carved as data: the file that
// runs into one ends right before it, at the first sector that could not be
// read, and is kept at the bytes read, marked as cut, although its declared
// size rejects it; the scan goes on after the range, and the device is not
// reported lost.
TEST(ScanFaults, ShortReadsAreNotCarved) {
  const ShortRow rows[] = {
      {"one block inside the big file", kFaultAt, kFaultAt + 4096},
      {"a sector inside the big file", kFaultAt + 1536, kFaultAt + 2048},
      {"past a 512 KiB read boundary", 0x17F000, 0x181000},
  };
  for (const ShortRow& r : rows) {
    SCOPED_TRACE(r.name);
    Layout l;
    disk_dev_t* disk = make_disk(&l);
    fault_disk_options(disk).short_start = r.start;
    fault_disk_options(disk).short_end = r.end;
    ScanHarness h;
    EXPECT_EQ(h.scan(disk), 0);
    EXPECT_EQ(h.ctl.device_lost.load(), 0u);
    EXPECT_EQ(h.ctl.stop.load(), 0u);
    EXPECT_TRUE(is_kept_intact(h, disk, kSmallAt, l.small));
    EXPECT_TRUE(is_kept_intact(h, disk, kAfterAt, l.after));
    const found_record_t* big = file_at(h, kBigAt);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(h.params.blocksize, 4096u);
    const uint64_t read = r.start - kBigAt;  // every byte before the range
    EXPECT_TRUE(big->kept);
    EXPECT_FALSE(big->dropped);
    EXPECT_FALSE(big->rejected);
    EXPECT_TRUE(big->cut);
    EXPECT_EQ(h.ctl.files_cut.load(), 1u);
    EXPECT_EQ(big->size, read);
    EXPECT_EQ(h.rebuild(disk, *big), std::vector<uint8_t>(l.big.begin(), l.big.begin() + static_cast<std::ptrdiff_t>(read)));
    for (const auto& entry : h.sink.files)
      for (const auto& block : entry.second.blocks)
        EXPECT_FALSE(block.first < r.end && block.first + block.second > r.start)
            << entry.second.name << " holds the unread block at " << block.first;
    EXPECT_EQ(h.temp_files_left(), 0);
    disk->release(disk);
  }
}

// Test that a temporary file that cannot be created shows box 104 once and
// ends the run, with no file left.
TEST(ScanFaults, CannotCreateTemporaryFile) {
  Layout l;
  disk_dev_t* disk = make_disk(&l);
  ScanHarness h;
  free(h.params.picture.temp_dir);
  h.params.picture.temp_dir = strdup(h.work.file("missing/Picture").c_str());
  EXPECT_EQ(h.scan(disk), 0);
  EXPECT_EQ(h.run_failures, std::vector<step_result_t>{STEP_CANNOT_CREATE});
  EXPECT_FALSE(h.ctl.completed);
  EXPECT_EQ(h.params.pass_status, static_cast<uint32_t>(PASS_DONE));
  EXPECT_TRUE(h.sink.files.empty());
  EXPECT_EQ(h.temp_files_left(), 0);
  disk->release(disk);
}

// Test that a bad region is read once, sector by sector, and then stepped
// over: the reads (and the bad bytes they ask for) stay in proportion to the
// region's size, the files before and after it are kept, and the device is
// not reported lost. Each row is one region size.
TEST(ScanFaults, BadRegionIsIsolatedOnceNotReadPerBlock) {
  const struct Row {
    const char* name;
    uint64_t start, size;
  } rows[] = {
      {"one sector", 0x300000 + 512, 512},
      {"64 KiB", 0x300000, 0x10000},
      {"2 MiB across several reads", 0x280000, 0x200000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Layout l;
    disk_dev_t* disk = make_disk(&l);
    fault_disk_options(disk).short_start = r.start;
    fault_disk_options(disk).short_end = r.start + r.size;
    ScanHarness h;
    EXPECT_EQ(h.scan(disk), 0);
    EXPECT_EQ(h.ctl.device_lost.load(), 0u);
    EXPECT_TRUE(h.ctl.completed);
    EXPECT_TRUE(is_kept_intact(h, disk, kSmallAt, l.small));
    const uint64_t sectors = r.size / 512;
    // Each bad sector is asked for once at the sector size, plus the read
    // that met it first; the two passes' full reads of the disk and a few
    // reads around the region come on top.
    const uint64_t full_reads = 2 * (kDiskSize / 0x80000 + 2);
    EXPECT_LE(fault_disk_read_count(disk), sectors + full_reads + 16);
    EXPECT_LE(fault_disk_short_bytes_asked(disk), 2 * r.size + 2 * 0x80000);
    EXPECT_EQ(h.temp_files_left(), 0);
    disk->release(disk);
  }
}

// Test that a source that vanishes while the discovery pass reads it ends
// the run at once as a lost device: no more than a few reads after it went,
// stop and device_lost set, and the run not complete.
TEST(ScanFaults, DeviceLostDuringDiscoveryEndsTheRun) {
  // No headers at all: discovery reads the whole disk unless it stops.
  disk_dev_t* disk = fault_disk_new(mem_disk_new(64u << 20, 512, "empty"), fault_disk_options_t{});
  constexpr uint64_t kVanishAt = 5;
  fault_disk_options(disk).vanish_at_read = kVanishAt;
  ScanHarness h;
  EXPECT_EQ(h.scan(disk), 0);
  EXPECT_EQ(h.ctl.device_lost.load(), 1u);
  EXPECT_EQ(h.ctl.stop.load(), 1u);
  EXPECT_FALSE(h.ctl.completed);
  EXPECT_LE(fault_disk_read_count(disk), kVanishAt + 2);
  EXPECT_EQ(h.temp_files_left(), 0);
  disk->release(disk);
}

// Test that a source that vanishes in the carving pass stops it after few
// reads, also in the middle of a region that reads short.
TEST(ScanFaults, DeviceLostInsideBadRegionStopsAtOnce) {
  Layout l;
  disk_dev_t* disk = make_disk(&l);
  fault_disk_options(disk).short_start = kFaultAt;
  fault_disk_options(disk).short_end = kFaultAt + 0x100000;
  ScanHarness h;
  uint64_t vanished_at = 0;
  arm_in_carving_pass(h, disk, [disk, &vanished_at](uint64_t read_no) {
    // A few reads on: while the bad sectors are being isolated.
    vanished_at = read_no + 3;
    fault_disk_options(disk).vanish_at_read = vanished_at;
  });
  EXPECT_EQ(h.scan(disk), 0);
  EXPECT_EQ(h.ctl.device_lost.load(), 1u);
  EXPECT_FALSE(h.ctl.completed);
  ASSERT_GT(vanished_at, 0u);
  EXPECT_LE(fault_disk_read_count(disk), vanished_at + 2);
  EXPECT_EQ(h.temp_files_left(), 0);
  disk->release(disk);
}

// Test that a scan that ran to its end says so.
TEST(ScanFaults, CompleteScanIsMarkedComplete) {
  Layout l;
  disk_dev_t* disk = make_disk(&l);
  ScanHarness h;
  EXPECT_EQ(h.scan(disk), 0);
  EXPECT_TRUE(h.ctl.completed);
  disk->release(disk);
}

}  // namespace
