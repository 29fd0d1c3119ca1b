// The read buffer of the passes, read directly: which bytes of a read area
// stand for data when the run already knows ranges of the source to be
// unreadable (bad sectors, and stretches stepped over), however those
// ranges lie against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/carve/block_reader.h"
#include "engine/disk/byte_ranges.h"
#include "tests/support/test_disks.h"

namespace {

constexpr uint64_t kDiskSize = 4u << 20;
constexpr uint32_t kBs = 4096;
constexpr uint32_t kSeed = 57;

struct Range {
  uint64_t first, end;
};

struct HoleRow {
  const char* name;
  std::vector<Range> bad, skipped;
};

// Test that the unreadable ranges of a read area are holes however they lie
// against each other, a bad range inside a stretch stepped over included:
// every block reads exactly up to its first unreadable byte, the bytes read
// are the source's, and every unreadable byte is zero in the buffer. Rows:
// how the ranges lie.
TEST(BlockReader, UnreadableRangesAreHolesHoweverTheyLie) {
  const HoleRow rows[] = {
      {"apart", {{0x5000, 0x5200}}, {{0x9000 + 512, 0x11000}}},
      {"a bad sector inside a stretch stepped over", {{0x12000, 0x12200}}, {{0x9000 + 512, 0x1C000}}},
      {"a stretch stepped over inside a bad range", {{0x8000, 0x20000}}, {{0x9000, 0xA000 + 512}}},
      {"overlapping, the bad range first", {{0x8000 + 1024, 0xC000}}, {{0xB000, 0x14000}}},
      {"overlapping, the stretch first", {{0xB000, 0x14000 + 1536}}, {{0x8000 + 1024, 0xC000}}},
      {"touching", {{0x8000, 0x9000 + 512}}, {{0x9000 + 512, 0x10000}}},
      {"two bad ranges inside one stretch", {{0xA000, 0xA200}, {0xE000 + 512, 0xF000}}, {{0x9000, 0x30000}}},
  };
  disk_dev_t* disk = mem_disk_new(kDiskSize, 512, "holes");
  mem_disk_fill_pattern(disk, kSeed, 0, kDiskSize);
  for (const HoleRow& row : rows) {
    SCOPED_TRACE(row.name);
    byte_ranges_t unreadable;
    block_reader_t r;
    block_reader_init(&r, disk, kBs);
    read_map_reset(r.map, 0, kDiskSize);
    for (const Range& b : row.bad) {
      ranges_add(r.map->bad, b.first, b.end);
      ranges_add(unreadable, b.first, b.end);
    }
    for (const Range& s : row.skipped) {
      ranges_add(r.map->skipped, s.first, s.end);
      ranges_add(unreadable, s.first, s.end);
    }
    EXPECT_FALSE(block_reader_refill(&r, 0, false));
    for (;;) {
      const uint64_t at = r.cur_offset;
      const uint64_t next_hole = ranges_end_at(unreadable, at) != 0 ? at : ranges_next_start(unreadable, at);
      const uint32_t expected = static_cast<uint32_t>(std::min<uint64_t>(next_hole - at, kBs));
      ASSERT_EQ(block_reader_readable_part(&r), expected) << "block at 0x" << std::hex << at;
      std::vector<uint8_t> want(kBs);
      pattern_fill(kSeed, at, want.data(), kBs);
      for (const auto& hole : unreadable) {
        const uint64_t a = std::max(hole.first, at), b = std::min(hole.second, at + kBs);
        if (a < b) std::fill(want.begin() + (a - at), want.begin() + (b - at), 0);
      }
      ASSERT_EQ(std::vector<uint8_t>(r.cur, r.cur + kBs), want) << "the bytes of the block at 0x" << std::hex << at;
      if (!block_reader_can_step_to(&r, at + kBs)) break;
      block_reader_step(&r);
    }
    EXPECT_GT(r.cur_offset, 0x30000u) << "the walk passed every row's ranges";
    block_reader_free(&r);
  }
  disk->release(disk);
}

// Test that moving back inside the read area, as the passes do to a header
// held by the file that covered it once that file ends, shows the source's bytes:
// a move forward without a read zeroes the block in front of the new
// position in place, and a header behind it must not see those zeros in its
// window, nor the blocks the passes step on to from there. Rows: how far
// back the move goes against the zeroed block.
TEST(BlockReader, MovingBackInsideTheAreaShowsTheSourcesBytes) {
  const struct Row {
    const char* name;
    uint32_t forward, back;
  } rows[] = {
      {"its window over the zeroed block", 0x40000, 0x40000 - 0x8000},
      {"onto the zeroed block", 0x40000, 0x40000 - kBs},
      {"far before it", 0x60000, 0x1000},
  };
  disk_dev_t* disk = mem_disk_new(kDiskSize, 512, "back");
  mem_disk_fill_pattern(disk, kSeed, 0, kDiskSize);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    block_reader_t r;
    block_reader_init(&r, disk, kBs);
    read_map_reset(r.map, 0, kDiskSize);
    ASSERT_TRUE(block_reader_refill(&r, 0, false));
    ASSERT_TRUE(block_reader_refill(&r, row.forward, false));
    ASSERT_TRUE(block_reader_refill(&r, row.back, false));
    ASSERT_EQ(r.cur_offset, row.back);
    // Its window, and every block up to and past the one zeroed before.
    const uint32_t len = std::max(r.window, row.forward - row.back + kBs);
    std::vector<uint8_t> want(len);
    pattern_fill(kSeed, row.back, want.data(), len);
    EXPECT_EQ(std::vector<uint8_t>(r.cur, r.cur + len), want);
    EXPECT_EQ(std::vector<uint8_t>(r.prev, r.cur), std::vector<uint8_t>(kBs, 0));
    block_reader_free(&r);
  }
  disk->release(disk);
}

}  // namespace
