// Linux: the scanned device against the device under a folder, through the
// kernel's block-device tree (/sys/dev/block/MAJ:MIN).
#include "scan/work_device.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "engine/disk/disk.h"
#include "scan/posix/block_device_stack.h"

namespace {

std::string g_sysfs_root = "/sys";

// Stacks of mapped devices are a few levels deep; a tree that goes on is not
// a real one.
constexpr size_t kMaxStackDevices = 256;

std::string block_dir(uint64_t dev) {
  char name[64];
  snprintf(name, sizeof name, "/dev/block/%u:%u", major(static_cast<dev_t>(dev)), minor(static_cast<dev_t>(dev)));
  return g_sysfs_root + name;
}

// "MAJ:MIN" from a sysfs dev file.
bool read_dev_file(const std::string& path, uint64_t* dev) {
  std::ifstream in(path);
  unsigned maj = 0, min = 0;
  char colon = 0;
  if (!(in >> maj >> colon >> min) || colon != ':') return false;
  *dev = static_cast<uint64_t>(makedev(maj, min));
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The file behind a loop device (sysfs "loop/backing_file": its path and a
// newline, " (deleted)" appended once it is gone); false when dir is no
// loop device or the file cannot be found.
bool loop_backing_file(const std::string& dir, struct stat* st) {
  std::ifstream in(dir + "/loop/backing_file");
  std::string path;
  if (!std::getline(in, path) || path.empty()) return false;
  return stat(path.c_str(), st) == 0;
}

// "N\n" from a sysfs number file.
bool read_number_file(const std::string& path, uint64_t* n) {
  std::ifstream in(path);
  unsigned long long v = 0;
  if (!(in >> v)) return false;
  *n = v;
  return true;
}

}  // namespace

void SetSysfsRootForTest(const std::string& root) { g_sysfs_root = root.empty() ? "/sys" : root; }

std::vector<uint64_t> BlockDeviceStack(uint64_t dev, std::vector<FileId>* backing_files) {
  std::vector<uint64_t> stack, todo{dev};
  std::set<uint64_t> seen;
  while (!todo.empty() && stack.size() < kMaxStackDevices) {
    const uint64_t d = todo.back();
    todo.pop_back();
    if (!seen.insert(d).second) continue;
    stack.push_back(d);
    const std::string dir = block_dir(d);
    // A partition's folder lies inside its disk's folder (the link is
    // followed before "..").
    uint64_t parent = 0;
    if (exists(dir + "/partition") && read_dev_file(dir + "/../dev", &parent)) todo.push_back(parent);
    // A loop device rests on the file behind it, and so on the device of
    // the file system that holds that file.
    struct stat backing;
    if (loop_backing_file(dir, &backing)) {
      if (backing_files != nullptr)
        backing_files->push_back({static_cast<uint64_t>(backing.st_dev), static_cast<uint64_t>(backing.st_ino)});
      todo.push_back(static_cast<uint64_t>(backing.st_dev));
    }
    if (DIR* slaves = opendir((dir + "/slaves").c_str())) {
      while (dirent* e = readdir(slaves)) {
        if (e->d_name[0] == '.') continue;
        uint64_t under = 0;
        if (read_dev_file(dir + "/slaves/" + e->d_name + "/dev", &under)) todo.push_back(under);
      }
      closedir(slaves);
    }
  }
  return stack;
}

bool WorkFolderOnSource(const disk_dev_t* source, const std::string& folder) {
  if (source == nullptr || source->device_name == nullptr) return false;
  struct stat src, dir;
  if (stat(source->device_name, &src) != 0 || stat(folder.c_str(), &dir) != 0) return false;
  std::vector<FileId> backing;
  const std::vector<uint64_t> stack = BlockDeviceStack(static_cast<uint64_t>(dir.st_dev), &backing);
  // An image file is scanned: writing beside it cannot touch its bytes, but
  // writing into a file system that a loop device serves from it does.
  if (S_ISREG(src.st_mode)) {
    for (const FileId& f : backing)
      if (f.dev == static_cast<uint64_t>(src.st_dev) && f.ino == static_cast<uint64_t>(src.st_ino)) return true;
    return false;
  }
  if (!S_ISBLK(src.st_mode)) return false;
  for (uint64_t d : stack)
    if (d == static_cast<uint64_t>(src.st_rdev)) return true;
  return false;
}

bool FolderPartitionRange(const disk_dev_t* source, const std::string& folder, uint64_t* offset, uint64_t* length) {
  if (source == nullptr || source->device_name == nullptr) return false;
  struct stat src, dir;
  if (stat(source->device_name, &src) != 0 || !S_ISBLK(src.st_mode) || stat(folder.c_str(), &dir) != 0) return false;
  // Only a partition of the scanned disk itself has its place on it in the
  // tree ("start" and "size" in 512-byte sectors).
  const std::string part = block_dir(static_cast<uint64_t>(dir.st_dev));
  uint64_t parent = 0, start = 0, size = 0;
  if (!exists(part + "/partition") || !read_dev_file(part + "/../dev", &parent) ||
      parent != static_cast<uint64_t>(src.st_rdev) || !read_number_file(part + "/start", &start) ||
      !read_number_file(part + "/size", &size) || start > (UINT64_MAX >> 9) || size > (UINT64_MAX >> 9))
    return false;
  *offset = start << 9;
  *length = size << 9;
  return true;
}
