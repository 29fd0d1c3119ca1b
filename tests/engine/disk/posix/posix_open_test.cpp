// POSIX-only facts of the backend: the descriptor is read-only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/disk/disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

// Test that the image is opened read-only, even when the file is writable.
TEST(PosixOpen, DescriptorIsReadOnly) {
  const TempDir dir;
  const std::string path = dir.file("ro-check.img");
  ASSERT_TRUE(write_pattern_image(path, 8192, 1));
  chmod(path.c_str(), 0644);
  disk_dev_t* disk = posix_open_disk(path.c_str());
  ASSERT_NE(disk, nullptr);
  const int fd = *static_cast<int*>(disk->backend_data);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  disk->release(disk);
}

// Test that a directory or a character device is not taken for a disk.
TEST(PosixOpen, RefusesDirectoriesAndCharacterDevices) {
  const TempDir dir;
  EXPECT_EQ(posix_open_disk(dir.path().c_str()), nullptr);
  EXPECT_EQ(posix_open_disk("/dev/null"), nullptr);
}

}  // namespace
