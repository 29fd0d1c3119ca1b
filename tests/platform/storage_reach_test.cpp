// Where a folder's writes and a scan's reads lie, worked out from a storage
// tree laid out as the kernel lays out its tables (partitions inside their
// disk's folder, loop devices with their backing file, offset and size
// limit, mapped devices with their parts under slaves/, file systems
// without a device of their own in the mount table), for every kind of
// stacking that lets a folder reach a scanned device or image.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/os/storage_reach.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

class FakeView : public storage_view_t {
 public:
  bool read_text(const std::string& path, std::string* text) override {
    const auto it = texts.find(Resolve(path));
    if (it == texts.end()) return false;
    *text = it->second;
    return true;
  }
  bool real_path(const std::string& path, std::string* resolved) override {
    const std::string r = Resolve(path);
    if (!Exists(r)) return false;
    *resolved = r;
    return true;
  }
  bool identify(const std::string& path, storage_node_t* node) override {
    const auto it = nodes.find(Resolve(path));
    if (it == nodes.end()) return false;
    *node = it->second;
    return true;
  }
  bool list_dir(const std::string& path, std::vector<std::string>* names) override {
    const auto it = dirs.find(Resolve(path));
    if (it == dirs.end()) return false;
    *names = it->second;
    return true;
  }

  // A disk or partition's folder with its dev file, linked from
  // /sys/dev/block; a partition lies inside its disk's folder.
  void Block(const std::string& dir, uint32_t maj, uint32_t min) {
    links["/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min)] = dir;
    texts[dir + "/dev"] = std::to_string(maj) + ":" + std::to_string(min) + "\n";
    folders.push_back(dir);
  }
  void Partition(const std::string& dir, uint32_t maj, uint32_t min, uint64_t start_sector, uint64_t sectors) {
    Block(dir, maj, min);
    texts[dir + "/partition"] = "1\n";
    texts[dir + "/start"] = std::to_string(start_sector) + "\n";
    texts[dir + "/size"] = std::to_string(sectors) + "\n";
  }
  void Loop(const std::string& dir, uint32_t maj, uint32_t min, const std::string& backing, uint64_t offset = 0,
            uint64_t limit = 0) {
    Block(dir, maj, min);
    texts[dir + "/loop/backing_file"] = backing + "\n";
    texts[dir + "/loop/offset"] = std::to_string(offset) + "\n";
    texts[dir + "/loop/sizelimit"] = std::to_string(limit) + "\n";
  }
  void Slave(const std::string& dir, const std::string& name, const std::string& under) {
    dirs[dir + "/slaves"].push_back(name);
    links[dir + "/slaves/" + name] = under;
  }
  void Folder(const std::string& path, uint32_t maj, uint32_t min) {
    storage_node_t n;
    n.dev_known = true;
    n.dev = storage_dev(maj, min);
    nodes[path] = n;
  }
  void File(const std::string& path, uint32_t maj, uint32_t min, uint64_t ino, uint64_t size) {
    storage_node_t n;
    n.regular = true;
    n.dev_known = true;
    n.dev = storage_dev(maj, min);
    n.ino = ino;
    n.size = size;
    nodes[path] = n;
  }
  void Device(const std::string& path, uint32_t maj, uint32_t min) {
    storage_node_t n;
    n.block = true;
    n.dev_known = true;
    n.dev = storage_dev(0, 5);
    n.rdev = storage_dev(maj, min);
    nodes[path] = n;
  }

  std::map<std::string, std::string> texts, links;
  std::map<std::string, storage_node_t> nodes;
  std::map<std::string, std::vector<std::string>> dirs;
  std::vector<std::string> folders;

 private:
  // Links are followed at the front of a path, as the kernel follows them.
  std::string Resolve(const std::string& path) const {
    for (int hops = 0; hops < 8; hops++) {
      bool moved = false;
      for (const auto& l : links) {
        const std::string& from = l.first;
        if (path == from || (path.compare(0, from.size(), from) == 0 && path[from.size()] == '/')) {
          std::string next = l.second + path.substr(from.size());
          // "X/.." of a resolved folder is its parent folder.
          return Resolve(next);
        }
      }
      if (!moved) break;
    }
    const size_t up = path.find("/..");
    if (up != std::string::npos) {
      const size_t cut = path.find_last_of('/', up - 1);
      return Resolve(path.substr(0, cut) + path.substr(up + 3));
    }
    return path;
  }
  bool Exists(const std::string& r) const {
    if (nodes.count(r) || texts.count(r) || dirs.count(r)) return true;
    for (const std::string& f : folders)
      if (f == r) return true;
    return false;
  }
};

// Disks sda (holding the images on sda1) and sdb (two partitions, sdb2
// first), a mapped device on sdb2, loop devices over the card image (whole,
// partitioned, and a second one over one MiB of it), over another image and
// over a deleted one, and file systems without a device of their own.
FakeView Machine() {
  FakeView v;
  v.Block("/sys/devices/pci/sda", 8, 0);
  v.Partition("/sys/devices/pci/sda/sda1", 8, 1, 2048, 1 << 20);
  v.Block("/sys/devices/pci/sdb", 8, 16);
  v.Partition("/sys/devices/pci/sdb/sdb1", 8, 17, 8192, 4096);
  v.Partition("/sys/devices/pci/sdb/sdb2", 8, 18, 2048, 4096);
  v.Block("/sys/devices/virtual/block/dm-0", 253, 0);
  v.Slave("/sys/devices/virtual/block/dm-0", "sdb2", "/sys/devices/pci/sdb/sdb2");
  v.Loop("/sys/devices/virtual/block/loop0", 7, 0, "/data/card.img");
  v.Partition("/sys/devices/virtual/block/loop0/loop0p1", 259, 0, 2048, 2048);
  v.Loop("/sys/devices/virtual/block/loop1", 7, 1, "/data/card.img", kMiB, kMiB);
  v.Loop("/sys/devices/virtual/block/loop2", 7, 2, "/data/other.img");
  v.Loop("/sys/devices/virtual/block/loop3", 7, 3, "/data/gone.img (deleted)");
  // A mapped device listed as resting on itself: no real tree does that.
  v.Block("/sys/devices/virtual/block/dm-9", 253, 9);
  v.Slave("/sys/devices/virtual/block/dm-9", "dm-9", "/sys/devices/virtual/block/dm-9");
  v.File("/data/card.img", 8, 1, 12, 16 * kMiB);
  v.File("/data/other.img", 8, 1, 13, 16 * kMiB);
  v.Device("/dev/sda", 8, 0);
  v.Device("/dev/sdb", 8, 16);
  v.Device("/dev/sdb2", 8, 18);
  v.Device("/dev/loop0", 7, 0);
  v.Device("/dev/loop1", 7, 1);
  v.Folder("/mnt/sda1", 8, 1);
  v.Folder("/mnt/sdb", 8, 16);
  v.Folder("/mnt/sdb1", 8, 17);
  v.Folder("/mnt/sdb1/upper", 8, 17);
  v.Folder("/mnt/sdb2", 8, 18);
  v.Folder("/mnt/dm", 253, 0);
  v.Folder("/mnt/loop0", 7, 0);
  v.Folder("/mnt/loop0p1", 259, 0);
  v.Folder("/mnt/loop1", 7, 1);
  v.Folder("/mnt/other", 7, 2);
  v.Folder("/mnt/gone", 7, 3);
  v.Folder("/mnt/looped", 253, 9);
  v.Folder("/mnt/unknown", 9, 9);
  v.Folder("/mnt/tmp", 0, 30);
  v.Folder("/mnt/ovl", 0, 31);
  v.Folder("/mnt/nfs", 0, 32);
  v.Folder("/mnt/fuse", 0, 33);
  v.texts["/proc/self/mountinfo"] =
      "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "30 20 0:30 / /mnt/tmp rw - tmpfs tmpfs rw\n"
      "31 20 0:31 / /mnt/ovl rw - overlay overlay rw,lowerdir=/mnt/sda1,upperdir=/mnt/sdb1/upper,workdir=/w\n"
      "32 20 0:32 / /mnt/nfs rw - nfs4 server:/export rw\n"
      "33 20 0:33 / /mnt/fuse rw - fuse.fuse2fs /data/card.img rw\n"
      "34 20 8:17 / /mnt/with\\040blank rw - ext4 /dev/sdb1 rw\n";
  return v;
}

// Test, row by row, whether a folder's writes can land on what a scan
// reads: partitions against their disk and each other, mapped devices,
// loop devices against the image they serve (whole, partitioned, at an
// offset, a second device over the same file), the disk that holds an
// image, file systems without a device, and the trees that do not tell.
TEST(StorageReach, FolderAgainstSourceTable) {
  const struct Row {
    const char* what;
    const char* folder;
    const char* source;
    uint64_t offset, length;
    storage_proof_t expected;
  } rows[] = {
      {"a partition of the disk scanned whole", "/mnt/sdb2", "/dev/sdb", 0, UINT64_MAX, STORAGE_ON_SOURCE},
      {"the scanned partition itself", "/mnt/sdb2", "/dev/sdb2", 0, UINT64_MAX, STORAGE_ON_SOURCE},
      {"another partition of the disk", "/mnt/sdb1", "/dev/sdb2", 0, UINT64_MAX, STORAGE_OFF_SOURCE},
      {"the disk's partition, the scan over the other one's range", "/mnt/sdb2", "/dev/sdb", 8192 * 512, 4096 * 512,
       STORAGE_OFF_SOURCE},
      {"the disk's partition, the scan over its range", "/mnt/sdb2", "/dev/sdb", 3000 * 512, 512, STORAGE_ON_SOURCE},
      {"a file system on the whole disk, one of its partitions scanned", "/mnt/sdb", "/dev/sdb2", 0, UINT64_MAX,
       STORAGE_ON_SOURCE},
      {"a mapped device on the scanned partition", "/mnt/dm", "/dev/sdb2", 0, UINT64_MAX, STORAGE_ON_SOURCE},
      {"a mapped device on a partition of the scanned disk", "/mnt/dm", "/dev/sdb", 0, UINT64_MAX, STORAGE_ON_SOURCE},
      {"another disk", "/mnt/sda1", "/dev/sdb", 0, UINT64_MAX, STORAGE_OFF_SOURCE},
      {"the image's loop device", "/mnt/loop0", "/data/card.img", 0, UINT64_MAX, STORAGE_ON_SOURCE},
      {"the partition of the image's loop device", "/mnt/loop0p1", "/data/card.img", 0, UINT64_MAX,
       STORAGE_ON_SOURCE},
      {"that partition, the scan before it", "/mnt/loop0p1", "/data/card.img", 0, kMiB / 2, STORAGE_OFF_SOURCE},
      {"the partitioned loop device scanned whole", "/mnt/loop0p1", "/dev/loop0", 0, UINT64_MAX, STORAGE_ON_SOURCE},
      {"a second loop device over the scanned image", "/mnt/loop1", "/dev/loop0", 0, UINT64_MAX, STORAGE_ON_SOURCE},
      {"the first loop device, the second scanned", "/mnt/loop0", "/dev/loop1", 0, UINT64_MAX, STORAGE_ON_SOURCE},
      {"the second loop device, the scan before its offset", "/mnt/loop1", "/data/card.img", 0, kMiB,
       STORAGE_OFF_SOURCE},
      {"a loop device over another image", "/mnt/other", "/data/card.img", 0, UINT64_MAX, STORAGE_OFF_SOURCE},
      {"beside the image", "/mnt/sda1", "/data/card.img", 0, UINT64_MAX, STORAGE_OFF_SOURCE},
      {"a loop device whose image lies on the scanned disk", "/mnt/loop0", "/dev/sda", 0, UINT64_MAX,
       STORAGE_ON_SOURCE},
      {"an image file mounted by a user-space file system", "/mnt/fuse", "/data/card.img", 0, UINT64_MAX,
       STORAGE_ON_SOURCE},
      {"a memory file system", "/mnt/tmp", "/dev/sdb", 0, UINT64_MAX, STORAGE_OFF_SOURCE},
      {"an overlay whose upper folder lies on the scanned disk", "/mnt/ovl", "/dev/sdb", 0, UINT64_MAX,
       STORAGE_ON_SOURCE},
      {"an overlay whose upper folder lies elsewhere", "/mnt/ovl", "/dev/sdb2", 0, UINT64_MAX, STORAGE_OFF_SOURCE},
      {"a network file system", "/mnt/nfs", "/dev/sdb", 0, UINT64_MAX, STORAGE_NOT_PROVEN},
      {"a loop device whose file was deleted", "/mnt/gone", "/dev/sdb", 0, UINT64_MAX, STORAGE_NOT_PROVEN},
      {"a device the tree does not know", "/mnt/unknown", "/dev/sdb", 0, UINT64_MAX, STORAGE_NOT_PROVEN},
      {"a tree that rests on itself", "/mnt/looped", "/dev/sdb", 0, UINT64_MAX, STORAGE_NOT_PROVEN},
      {"a folder that is not there", "/mnt/missing", "/dev/sdb", 0, UINT64_MAX, STORAGE_NOT_PROVEN},
      {"a source no storage holds (a disk in memory)", "/mnt/sdb2", "mem0", 0, UINT64_MAX, STORAGE_OFF_SOURCE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeView view = Machine();
    EXPECT_EQ(storage_folder_off_source(view, r.folder, r.source, r.offset, r.length), r.expected);
  }
}

// Test the mount table's reading: the innermost mount over a path, a mount
// point written with an escaped blank, and the device texts.
TEST(StorageReach, MountTableAndDeviceTexts) {
  FakeView view = Machine();
  uint64_t dev = 0;
  ASSERT_TRUE(storage_mount_dev(view, "/mnt/tmp/a/b", &dev));
  EXPECT_EQ(dev, storage_dev(0, 30));
  ASSERT_TRUE(storage_mount_dev(view, "/mnt/tmpx", &dev));
  EXPECT_EQ(dev, storage_dev(8, 1)) << "a name that only starts like a mount point is not under it";
  ASSERT_TRUE(storage_mount_dev(view, "/mnt/with blank/x", &dev));
  EXPECT_EQ(dev, storage_dev(8, 17));
  ASSERT_TRUE(storage_parse_dev("259:7", &dev));
  EXPECT_EQ(dev, storage_dev(259, 7));
  for (const char* bad : {"", ":", "8:", ":1", "8:x", "8 1", "99999999999:1", "-1:2"})
    EXPECT_FALSE(storage_parse_dev(bad, &dev)) << bad;
}

}  // namespace
