#include "tests/support/posix/loop_mount.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/os/os.h"
#include "tests/support/carve_driver.h"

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
  if (mount(loop.c_str(), mnt.c_str(), "ext2", MS_NOATIME, nullptr) != 0) {
    why = "mount refused";
    return;
  }
  mounted = true;
}

LoopMount::~LoopMount() {
  for (const std::string& b : binds) umount(b.c_str());
  if (mounted) umount(mnt.c_str());
  if (!loop.empty()) std::system(("losetup -d '" + loop + "' 2>/dev/null").c_str());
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
