// The read path of the recognisers and the partition-table readers: ranges
// past the usable size are refused without a device read, and a read that
// delivers less than asked is an error, told apart from the disk's end.
#include "engine/disk/disk_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/fault_disk.h"
#include "tests/support/test_disks.h"

namespace {

constexpr uint64_t kSize = 64 * 1024;
constexpr uint32_t kSeed = 18;

// A patterned disk of kSize bytes behind a wrapper that counts the reads
// reaching it; usable is the size the read path must respect.
disk_dev_t* counted_disk(uint64_t usable) {
  disk_dev_t* mem = mem_disk_new(kSize, 512);
  mem_disk_fill_pattern(mem, kSeed, 0, kSize);
  disk_dev_t* disk = faulty_disk_new(mem, fault_mode_t::stops_at_bad);
  disk->usable_size = usable;
  return disk;
}

bool all_zero(const std::vector<uint8_t>& buf) {
  for (uint8_t b : buf)
    if (b != 0) return false;
  return true;
}

// Test that a range is read only when it lies wholly inside the usable
// size, computed without wrapping, and that a refused range reaches no
// device and leaves the buffer zero.
TEST(DiskRead, RangesAgainstTheUsableSize) {
  struct row_t {
    const char* what;
    uint64_t usable;
    uint64_t offset;
    uint32_t count;
    disk_read_t want;
  } rows[] = {
      {"inside", kSize, 512, 512, DISK_READ_OK},
      {"ending at the last byte", kSize, kSize - 512, 512, DISK_READ_OK},
      {"one byte past the end", kSize, kSize - 511, 512, DISK_READ_PAST_END},
      {"starting at the end", kSize, kSize, 1, DISK_READ_PAST_END},
      {"nothing, at the end", kSize, kSize, 0, DISK_READ_OK},
      {"nothing, past the end", kSize, kSize + 1, 0, DISK_READ_PAST_END},
      {"offset near 2^32", kSize, 0xFFFFFF00ull, 512, DISK_READ_PAST_END},
      {"offset + count wraps past 2^64", kSize, UINT64_MAX - 100, 512, DISK_READ_PAST_END},
      {"offset 2^64 - 1", kSize, UINT64_MAX, 1, DISK_READ_PAST_END},
      {"past a usable size below the device's", kSize / 2, kSize / 2 - 256, 512, DISK_READ_PAST_END},
      {"inside a usable size below the device's", kSize / 2, kSize / 2 - 512, 512, DISK_READ_OK},
      {"usable size 0", 0, 0, 1, DISK_READ_PAST_END},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    disk_dev_t* disk = counted_disk(row.usable);
    std::vector<uint8_t> buf(row.count, 0xCC);
    uint32_t delivered = 12345;
    EXPECT_EQ(disk_read(disk, buf.data(), row.count, row.offset, &delivered), row.want);
    const bool reads_device = row.want == DISK_READ_OK && row.count > 0;
    EXPECT_EQ(faulty_disk_calls(disk).size(), reads_device ? 1u : 0u);
    if (row.want == DISK_READ_OK) {
      EXPECT_EQ(delivered, row.count);
      std::vector<uint8_t> expected(row.count);
      pattern_fill(kSeed, row.offset, expected.data(), expected.size());
      EXPECT_EQ(buf, expected);
    } else {
      EXPECT_EQ(delivered, 0u);
      EXPECT_TRUE(all_zero(buf));
    }
    disk->release(disk);
  }
}

// Test that a read the device delivers only in part is an error in every
// failure mode, whatever the device says it delivered: the bytes before the
// failure are kept and counted, the rest is zero.
TEST(DiskRead, ShortReadsAreErrors) {
  struct row_t {
    const char* what;
    fault_mode_t mode;
    uint32_t delivered;  // of a 2048-byte read at 1024 with sector 4 bad
  } rows[] = {
      {"stops at the bad sector", fault_mode_t::stops_at_bad, 1024},
      {"whole read fails", fault_mode_t::whole_read_fails, 0},
      {"seek error", fault_mode_t::seek_error, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    disk_dev_t* mem = mem_disk_new(kSize, 512);
    mem_disk_fill_pattern(mem, kSeed, 0, kSize);
    disk_dev_t* disk = faulty_disk_new(mem, row.mode);
    faulty_disk_add_bad_sector(disk, 4);
    std::vector<uint8_t> buf(2048, 0xCC);
    uint32_t delivered = 12345;
    EXPECT_EQ(disk_read(disk, buf.data(), 2048, 1024, &delivered), DISK_READ_ERROR);
    EXPECT_EQ(delivered, row.delivered);
    std::vector<uint8_t> expected(2048, 0);
    pattern_fill(kSeed, 1024, expected.data(), row.delivered);
    EXPECT_EQ(buf, expected);
    disk->release(disk);
  }
}

// Test that a device that has gone away reads as an error, not as the end
// of the disk.
TEST(DiskRead, VanishedDeviceIsAnError) {
  fault_disk_options_t options;
  options.vanish_at_read = 1;
  disk_dev_t* disk = fault_disk_new(mem_disk_new(kSize, 512), options);
  std::vector<uint8_t> buf(512, 0xCC);
  EXPECT_EQ(disk_read(disk, buf.data(), 512, 0), DISK_READ_ERROR);
  EXPECT_TRUE(all_zero(buf));
  EXPECT_EQ(fault_disk_read_count(disk), 1u);
  disk->release(disk);
}

// Test that a place named as a partition start plus a distance is refused
// when the sum passes 2^64, instead of wrapping to the disk's start.
TEST(DiskRead, BasePlusDistanceDoesNotWrap) {
  struct row_t {
    const char* what;
    uint64_t base;
    uint64_t delta;
    disk_read_t want;
  } rows[] = {
      {"inside", 4096, 1024, DISK_READ_OK},
      {"sum past the end", kSize - 1024, 1024, DISK_READ_PAST_END},
      {"sum wraps to 512", UINT64_MAX - 511, 1024, DISK_READ_PAST_END},
      {"distance wraps", 1024, UINT64_MAX, DISK_READ_PAST_END},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    disk_dev_t* disk = counted_disk(kSize);
    std::vector<uint8_t> buf(512, 0xCC);
    EXPECT_EQ(disk_read_at(disk, buf.data(), 512, row.base, row.delta), row.want);
    EXPECT_EQ(faulty_disk_calls(disk).size(), row.want == DISK_READ_OK ? 1u : 0u);
    if (row.want != DISK_READ_OK) {
      EXPECT_TRUE(all_zero(buf));
    }
    disk->release(disk);
  }
}

}  // namespace
