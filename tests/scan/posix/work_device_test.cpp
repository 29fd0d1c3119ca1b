// Whether the work folder lies on the scanned disk, through a block-device
// tree laid out as the kernel's sysfs lays it out: a partition's folder
// inside its disk's, a mapped device listing what it is built from under
// slaves/, and /sys/dev/block/MAJ:MIN links to both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "engine/disk/disk.h"
#include "scan/posix/block_device_stack.h"
#include "scan/work_device.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

class FakeSysfs {
 public:
  FakeSysfs() {
    mk("devices");
    mk("devices/blk");
    mk("dev");
    mk("dev/block");
    mk("devices/virtual");
  }
  ~FakeSysfs() { SetSysfsRootForTest(""); }
  // A disk, or a partition (inside its disk's folder) when parent is given.
  void block(const std::string& rel, unsigned maj, unsigned min, bool partition) {
    mk(rel);
    put(rel + "/dev", std::to_string(maj) + ":" + std::to_string(min) + "\n");
    if (partition) put(rel + "/partition", "1\n");
    link("../../" + rel, "dev/block/" + std::to_string(maj) + ":" + std::to_string(min));
  }
  void slave(const std::string& mapped, const std::string& under) {
    mk(mapped + "/slaves");
    const std::string name = under.substr(under.find_last_of('/') + 1);
    std::string up;
    for (char c : mapped + "/slaves")
      if (c == '/') up += "../";
    link("../" + up + under, mapped + "/slaves/" + name);
  }
  // A loop device's file, as the kernel names it.
  void loop(const std::string& rel, const std::string& backing) {
    mk(rel + "/loop");
    put(rel + "/loop/backing_file", backing + "\n");
  }
  std::string root() const { return dir_.path(); }

 private:
  void mk(const std::string& rel) { ASSERT_EQ(mkdir((dir_.path() + "/" + rel).c_str(), 0755), 0) << rel; }
  void put(const std::string& rel, const std::string& text) {
    ASSERT_TRUE(write_file(dir_.path() + "/" + rel, text.data(), text.size()));
  }
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (dir_.path() + "/" + rel).c_str()), 0) << rel;
  }
  TempDir dir_;
};

bool holds(const std::vector<uint64_t>& stack, unsigned maj, unsigned min) {
  return std::find(stack.begin(), stack.end(), static_cast<uint64_t>(makedev(maj, min))) != stack.end();
}

// Test, row by row, which devices a folder's device rests on: a partition
// rests on its whole disk (the case of a temporary folder on sdb2 while sdb
// is scanned), a mapped device on its parts and their disks, and nothing
// rests on an unrelated disk.
TEST(WorkDevice, StackFollowsPartitionsAndMappedDevices) {
  FakeSysfs sys;
  sys.block("devices/blk/sda", 8, 0, false);
  sys.block("devices/blk/sda/sda1", 8, 1, true);
  sys.block("devices/blk/sdb", 8, 16, false);
  sys.block("devices/blk/sdb/sdb2", 8, 18, true);
  sys.block("devices/virtual/dm-0", 253, 0, false);
  sys.slave("devices/virtual/dm-0", "devices/blk/sdb/sdb2");
  SetSysfsRootForTest(sys.root());
  const struct Row {
    const char* name;
    unsigned maj, min;        // the folder's device
    unsigned src_maj, src_min;  // the scanned device
    bool on_source;
  } rows[] = {
      {"the scanned disk itself", 8, 16, 8, 16, true},
      {"a partition of the scanned disk", 8, 18, 8, 16, true},
      {"the scanned partition itself", 8, 18, 8, 18, true},
      {"a mapped device on a partition of the scanned disk", 253, 0, 8, 16, true},
      {"a mapped device on the scanned partition", 253, 0, 8, 18, true},
      {"a partition of another disk", 8, 1, 8, 16, false},
      {"the whole disk while one of its partitions is scanned", 8, 16, 8, 18, false},
      {"a device sysfs does not know", 9, 9, 8, 16, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(holds(BlockDeviceStack(makedev(r.maj, r.min)), r.src_maj, r.src_min), r.on_source);
  }
}

// Test that a partition link that loops back to itself ends the walk.
TEST(WorkDevice, LoopingTreeEnds) {
  FakeSysfs sys;
  sys.block("devices/blk/sdc", 8, 32, false);
  sys.slave("devices/blk/sdc", "devices/blk/sdc");
  SetSysfsRootForTest(sys.root());
  EXPECT_EQ(BlockDeviceStack(makedev(8, 32)).size(), 1u);
}

// Test that a folder whose file system a loop device serves from the image
// file being scanned lies on the source, and that one served from another
// file, or lying beside the image, does not: the folder's device is made a
// loop device of the tree, backed by one file or the other.
TEST(WorkDevice, LoopDeviceServedFromTheScannedImage) {
  TempDir files;
  const std::string image = files.file("card.img"), other = files.file("other.img");
  ASSERT_TRUE(write_file(image, "image", 5));
  ASSERT_TRUE(write_file(other, "other", 5));
  const std::string folder = files.file("dest");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  const unsigned maj = major(st.st_dev), min = minor(st.st_dev);
  std::shared_ptr<disk_dev_t> scanned(mem_disk_new(1 << 20, 512, image.c_str()), [](disk_dev_t* d) { d->release(d); });
  const struct Row {
    const char* name;
    const char* backing;  // the loop device's file; null: the folder's device is no loop device
    bool on_source;
  } rows[] = {
      {"served from the scanned image", "image", true},
      {"served from another file", "other", false},
      {"beside the image, on a plain device", nullptr, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeSysfs sys;
    sys.block("devices/virtual/loop0", maj, min, false);
    if (r.backing != nullptr) sys.loop("devices/virtual/loop0", std::string(r.backing) == "image" ? image : other);
    SetSysfsRootForTest(sys.root());
    EXPECT_EQ(WorkFolderOnSource(scanned.get(), folder), r.on_source);
    std::vector<FileId> backing;
    BlockDeviceStack(st.st_dev, &backing);
    EXPECT_EQ(backing.size(), r.backing != nullptr ? 1u : 0u);
  }
}

}  // namespace
