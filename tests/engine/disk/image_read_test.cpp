// The platform's own backend (POSIX natively, Win32 under Wine) reading
// image files by path: every row of the shared read table, directly and
// through the read cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "engine/disk/disk.h"
#include "engine/disk/read_cache.h"
#include "tests/support/read_cases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

struct image_row_t {
  const char* name;
  uint64_t size;
  uint32_t seed;
};

const image_row_t kImages[] = {
    {"whole-sectors.img", kImageSizeWhole, 7},
    {"odd-size.img", kImageSizeOdd, 8},
};

std::string make_image(const TempDir& dir, const image_row_t& row) {
  const std::string path = dir.file(row.name);
  EXPECT_TRUE(write_pattern_image(path, row.size, row.seed)) << path;
  return path;
}

// Test that the backend reads every row of the table byte-exactly.
TEST(ImageRead, BackendReadsMatchThePattern) {
  const TempDir dir;
  for (const image_row_t& row : kImages) {
    const std::string path = make_image(dir, row);
    disk_dev_t* disk = disk_open(path.c_str());
    ASSERT_NE(disk, nullptr) << path;
    EXPECT_EQ(disk->sector_size, 512u);
    check_pattern_reads(disk, row.seed, row.size, std::string("direct ") + row.name);
    disk->release(disk);
  }
}

// Test that the cached record answers the same table alike.
TEST(ImageRead, CachedReadsMatchThePattern) {
  const TempDir dir;
  for (const image_row_t& row : kImages) {
    const std::string path = make_image(dir, row);
    disk_dev_t* cached = wrap_read_cache(disk_open(path.c_str()));
    check_pattern_reads(cached, row.seed, row.size, std::string("cached ") + row.name);
    // Twice: the second pass is served largely from the slots.
    check_pattern_reads(cached, row.seed, row.size, std::string("cached again ") + row.name);
    cached->release(cached);
  }
}

// Test that a write is refused and the image is left as it was.
TEST(ImageRead, WritesAreRefused) {
  const TempDir dir;
  const image_row_t row = {"refuse-write.img", 64 * 1024, 9};
  const std::string path = make_image(dir, row);
  disk_dev_t* disk = disk_open(path.c_str());
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(disk->pwrite(disk, zeros.data(), 4096, 0), -1);
  disk_dev_t* cached = wrap_read_cache(disk);
  EXPECT_EQ(cached->pwrite(cached, zeros.data(), 4096, 0), -1);
  EXPECT_EQ(cached->writes_done, 1);
  cached->release(cached);
  disk_dev_t* again = disk_open(path.c_str());
  check_pattern_reads(again, row.seed, row.size, "after refused writes");
  again->release(again);
}

// Test that an empty file has no size and is not opened, and a missing path
// opens nothing.
TEST(ImageRead, EmptyOrMissingIsNotOpened) {
  const TempDir dir;
  const std::string empty = dir.file("empty.img");
  FILE* f = fopen(empty.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(disk_open(empty.c_str()), nullptr);
  EXPECT_EQ(disk_open(dir.file("no-such.img").c_str()), nullptr);
}

// Test the record an image opens into: size, geometry fallback, name, kind.
TEST(ImageRead, RecordFields) {
  const TempDir dir;
  const image_row_t row = {"fields.img", kImageSizeWhole, 10};
  const std::string path = make_image(dir, row);
  disk_dev_t* disk = disk_open(path.c_str());
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->device_size, row.size);
  EXPECT_EQ(disk->usable_size, row.size);
  EXPECT_EQ(disk->geometry.heads, 1u);
  EXPECT_EQ(disk->geometry.sectors, 1u);
  EXPECT_EQ(disk->geometry.cylinders, row.size / 512);
  EXPECT_STREQ(disk->device_name, path.c_str());
  EXPECT_EQ(disk->display_unit, 2);
  EXPECT_EQ(disk->arch_detected, nullptr);
  EXPECT_NE(disk->arch, nullptr);
  const std::string d = disk->describe(disk);
  EXPECT_EQ(d, "Disk " + path + " - 1050 KB  - CHS 2051 1 1 (RO)");
  disk->release(disk);
}

}  // namespace
