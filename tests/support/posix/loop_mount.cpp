#include "tests/support/posix/loop_mount.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/os/os.h"
#include "tests/support/carve_driver.h"

// The kernel's ext2 driver zeroes inode tables in the background after a
// mount and then marks the groups done, so the image would change at a time
// of its own while a test compares its bytes: that is turned off where the
// driver knows how.
bool loop_mount_ext2(const std::string& dev, const std::string& mnt) {
  return mount(dev.c_str(), mnt.c_str(), "ext2", MS_NOATIME, "noinit_itable") == 0 ||
         mount(dev.c_str(), mnt.c_str(), "ext2", MS_NOATIME, nullptr) == 0;
}

LoopMount::LoopMount(const TempDir& dir) : image(dir.file("fs.img")), mnt(dir.file("mnt")) {
  if (geteuid() != 0) {
    why = "not root";
    return;
  }
  {
    std::ofstream out(image, std::ios::binary);
    out.seekp((16 << 20) - 1);
    out.put(0);
  }
  if (std::system(("mke2fs -q -F -t ext2 -b 1024 '" + image + "' >/dev/null 2>&1").c_str()) != 0) {
    why = "mke2fs failed";
    return;
  }
  FILE* p = popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
  char line[128] = {};
  if (p == nullptr || fgets(line, sizeof line, p) == nullptr) {
    if (p) pclose(p);
    why = "losetup refused";
    return;
  }
  pclose(p);
  loop = line;
  while (!loop.empty() && (loop.back() == '\n' || loop.back() == '\r')) loop.pop_back();
  os_create_directory(mnt);
  if (!loop_mount_ext2(loop, mnt)) {
    why = "mount refused";
    return;
  }
  mounted = true;
}

std::string loop_attach(const std::string& image, const std::string& options) {
  FILE* p = popen(("losetup -f --show " + options + " '" + image + "' 2>/dev/null").c_str(), "r");
  char line[128] = {};
  if (p == nullptr) return std::string();
  const bool got = fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  std::string dev = got ? line : "";
  while (!dev.empty() && (dev.back() == '\n' || dev.back() == '\r')) dev.pop_back();
  return dev;
}

void loop_detach(const std::string& dev) {
  if (!dev.empty()) std::system(("losetup -d '" + dev + "' 2>/dev/null").c_str());
}

// Without udev the kernel lists the partition in sysfs but nobody makes its
// node: it is made here from the number sysfs gives.
std::string loop_partition_node(const std::string& loop, int n) {
  const std::string part = "p" + std::to_string(n);
  const std::string node = loop + part;
  struct stat st;
  if (stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return node;
  const std::string name = loop.substr(loop.find_last_of('/') + 1);
  std::ifstream in("/sys/block/" + name + "/" + name + part + "/dev");
  unsigned maj = 0, min = 0;
  char colon = 0;
  if (!(in >> maj >> colon >> min) || colon != ':') {
    // The table is read when asked again.
    std::system(("partx -a '" + loop + "' >/dev/null 2>&1").c_str());
    if (stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return node;
    std::ifstream again("/sys/block/" + name + "/" + name + part + "/dev");
    if (!(again >> maj >> colon >> min) || colon != ':') return std::string();
  }
  if (stat(node.c_str(), &st) != 0 && mknod(node.c_str(), S_IFBLK | 0600, makedev(maj, min)) != 0) return std::string();
  return node;
}

LoopMount::~LoopMount() {
  for (const std::string& b : binds) umount(b.c_str());
  if (mounted) umount(mnt.c_str());
  loop_detach(second);
  loop_detach(loop);
}

std::string LoopMount::SecondLoop() {
  if (second.empty() && mounted) second = loop_attach(image, "");
  return second;
}

std::vector<uint8_t> LoopMount::Bytes() const {
  sync();
  std::vector<uint8_t> bytes;
  int fd = open(loop.c_str(), O_RDONLY);
  if (fd >= 0) {
    ioctl(fd, BLKFLSBUF, 0);
    close(fd);
  }
  test_read_file(image, &bytes);
  return bytes;
}

bool LoopMount::MakeWaysIn(const TempDir& dir) {
  inside = mnt + "/dest";
  link = dir.file("link");
  bind = dir.file("bind");
  elsewhere = dir.file("elsewhere");
  if (!os_create_directory(inside) || symlink(inside.c_str(), link.c_str()) != 0 || !os_create_directory(bind) ||
      mount(inside.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return false;
  binds.push_back(bind);
  return os_create_directory(elsewhere);
}

PartitionedLoop::PartitionedLoop(const TempDir& dir) : image(dir.file("disk.img")), mnt(dir.file("part")) {
  if (geteuid() != 0) {
    why = "not root";
    return;
  }
  {
    std::ofstream out(image, std::ios::binary);
    out.seekp((8 << 20) - 1);
    out.put(0);
  }
  // One partition from 1 MiB to the end.
  if (std::system(("printf 'label: dos\\nstart=2048, type=83\\n' | sfdisk -q '" + image + "' >/dev/null 2>&1").c_str()) !=
      0) {
    why = "sfdisk failed";
    return;
  }
  loop = loop_attach(image, "-P");
  if (loop.empty()) {
    why = "losetup refused";
    return;
  }
  partition = loop_partition_node(loop, 1);
  if (partition.empty()) {
    why = "no partition device";
    return;
  }
  if (std::system(("mke2fs -q -F -t ext2 -b 1024 '" + partition + "' >/dev/null 2>&1").c_str()) != 0) {
    why = "mke2fs failed";
    return;
  }
  os_create_directory(mnt);
  if (!loop_mount_ext2(partition, mnt)) {
    why = "mount refused";
    return;
  }
  mounted = true;
}

PartitionedLoop::~PartitionedLoop() {
  if (mounted) umount(mnt.c_str());
  loop_detach(loop);
}

std::vector<uint8_t> PartitionedLoop::Bytes() const {
  // Written through a partition of a loop device, the file system's last
  // writes reach the image only after the loop device has passed them on:
  // read until two readings in a row agree.
  std::vector<uint8_t> last, bytes;
  for (int tries = 0; tries < 50; tries++) {
    sync();
    for (const std::string& dev : {partition, loop}) {
      int fd = open(dev.c_str(), O_RDONLY);
      if (fd >= 0) {
        ioctl(fd, BLKFLSBUF, 0);
        close(fd);
      }
    }
    bytes.clear();
    test_read_file(image, &bytes);
    if (tries > 0 && bytes == last) break;
    last.swap(bytes);
  }
  return bytes;
}
