/*
 * Checks one disk backend's pread against a fixed table of reads and the seeded pattern. Rows
 * counted from the end become absolute offsets from the image size. The expected return is only
 * the part of each read that lies inside the image, and every byte past it must come back as zero.
 * A gtest trace names each row.
 */
#include "tests/support/read_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/test_disks.h"

namespace {

struct read_row_t {
  const char* what;
  int64_t offset;  // from the start, or from the end when from_end
  bool from_end;
  uint32_t count;
};

const read_row_t kReads[] = {
    {"first sector", 0, false, 512},
    {"aligned 8 sectors", 4096, false, 4096},
    {"100 bytes at 1000 (two sectors)", 1000, false, 100},
    {"100 bytes at 700 (one sector)", 700, false, 100},
    {"one byte", 513, false, 1},
    {"unaligned count from an aligned offset", 2048, false, 1000},
    {"unaligned, 70000 bytes (bounce grows)", 12345, false, 70000},
    {"unaligned, 200000 bytes", 333, false, 200000},
    {"aligned, 300 KiB", 65536, false, 300 * 1024},
    {"last whole sector", -512, true, 512},
    {"last byte", -1, true, 1},
    {"crosses the end, aligned start", -1024, true, 4096},
    {"crosses the end, unaligned start", -700, true, 1500},
    {"crosses the end by one byte", -100, true, 101},
    {"starts at the end", 0, true, 512},
    {"starts at the end, unaligned count", 0, true, 100},
    {"starts beyond the end", 4096, true, 512},
    {"starts beyond the end, unaligned", 4097, true, 33},
    {"far beyond the end (above 4 GiB)", 5LL << 30, false, 512},
};

}  // namespace

void check_pattern_reads(disk_dev_t* disk, uint32_t seed, uint64_t image_size, const std::string& label) {
  ASSERT_NE(disk, nullptr) << label;
  EXPECT_EQ(disk->usable_size, image_size) << label;
  for (const read_row_t& row : kReads) {
    // from_end rows add their signed offset to image_size: -700 on the 1050212-byte odd image
    // gives 1049512.
    const uint64_t offset = row.from_end ? image_size + row.offset : static_cast<uint64_t>(row.offset);
    SCOPED_TRACE(label + ": " + row.what + " (offset " + std::to_string(offset) + ", count " +
                 std::to_string(row.count) + ")");
    // Bytes the disk can deliver. For that row this is min(1500, 700) = 700, and a start at or
    // past the end gives 0. The pattern fills only these bytes, so the rest of want stays zero.
    const uint64_t in_range = offset >= image_size ? 0 : std::min<uint64_t>(row.count, image_size - offset);
    // The 0xEE prefill makes a backend that leaves bytes past the end untouched, instead of
    // zeroing them, fail the comparison.
    std::vector<uint8_t> got(row.count, 0xEE);
    const int32_t n = disk->pread(disk, got.data(), row.count, offset);
    EXPECT_EQ(n, static_cast<int32_t>(in_range));
    std::vector<uint8_t> want(row.count, 0);
    pattern_fill(seed, offset, want.data(), static_cast<size_t>(in_range));
    // Compare in one go, then name the first differing byte.
    if (got != want) {
      size_t i = 0;
      while (got[i] == want[i]) i++;
      ADD_FAILURE() << "first difference at byte " << i << ": got " << int(got[i]) << ", want " << int(want[i]);
    }
  }
}
