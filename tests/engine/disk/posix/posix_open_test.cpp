// POSIX-only facts of the backend: the descriptor is read-only, only disks
// and image files are opened, and a read error asks whether the device is
// still there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <vector>

#include "engine/carve/block_reader.h"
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

// Test that a FIFO given as the image is refused at once instead of
// blocking in open until a writer comes (which may be never).
TEST(PosixOpen, RefusesAFifoWithoutBlocking) {
  const TempDir dir;
  const std::string path = dir.file("image.fifo");
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  auto opened = std::async(std::launch::async, [&path]() { return posix_open_disk(path.c_str()); });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Unblock the waiting open so the test program can end, then fail.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    disk_dev_t* disk = opened.get();
    if (disk != nullptr) disk->release(disk);
    if (writer >= 0) close(writer);
    unlink(path.c_str());
    FAIL() << "open blocked on a FIFO";
  }
  EXPECT_EQ(opened.get(), nullptr);
  unlink(path.c_str());
}

// Test that a read error on an image that is gone (its size query now says
// 0 bytes, as a device pulled from its reader does) reports the device as
// gone, while a short read of a present image does not.
TEST(PosixOpen, FailedReadAsksWhetherTheDeviceIsStillThere) {
  const TempDir dir;
  const std::string path = dir.file("vanish.img");
  ASSERT_TRUE(write_pattern_image(path, 1 << 20, 3));
  disk_dev_t* disk = posix_open_disk(path.c_str());
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> buf(4096);
  // Shorter, still there: an ordinary failed read.
  ASSERT_EQ(truncate(path.c_str(), 512 * 1024), 0);
  errno = 0;
  EXPECT_EQ(disk->pread(disk, buf.data(), 4096, 600 * 1024), 0);
  EXPECT_FALSE(block_reader_device_gone());
  // Gone.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  errno = 0;
  EXPECT_EQ(disk->pread(disk, buf.data(), 4096, 0), 0);
  EXPECT_TRUE(block_reader_device_gone());
  disk->release(disk);
  unlink(path.c_str());
}

}  // namespace
