#include "platform/os/storage_reach.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Stacks of partitions, loop and mapped devices are a few levels deep; a
// tree that goes on is not a real one.
constexpr int kMaxDepth = 16;
constexpr size_t kMaxExtents = 256;

uint32_t major_of(uint64_t dev) { return static_cast<uint32_t>(dev >> 32); }

std::string dev_text(uint64_t dev) {
  return std::to_string(major_of(dev)) + ":" + std::to_string(static_cast<uint32_t>(dev));
}

std::string first_line(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

bool read_number(storage_view_t& view, const std::string& path, uint64_t* n) {
  std::string text;
  if (!view.read_text(path, &text)) return false;
  const std::string line = first_line(text);
  if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos || line.size() > 19) return false;
  *n = std::strtoull(line.c_str(), nullptr, 10);
  return true;
}

bool read_dev(storage_view_t& view, const std::string& path, uint64_t* dev) {
  std::string text;
  return view.read_text(path, &text) && storage_parse_dev(first_line(text), dev);
}

std::string parent_dir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

uint64_t add_saturated(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// One line of /proc/self/mountinfo, as far as it is needed here.
struct mount_row_t {
  uint64_t dev = 0;
  std::string point, fstype, source, options;
};

// "\040" and the other octal escapes of mountinfo.
std::string unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<mount_row_t> read_mounts(storage_view_t& view) {
  std::vector<mount_row_t> rows;
  std::string text;
  if (!view.read_text("/proc/self/mountinfo", &text)) return rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields;
    size_t f = at;
    while (f < end) {
      size_t space = text.find(' ', f);
      if (space == std::string::npos || space > end) space = end;
      fields.push_back(text.substr(f, space - f));
      f = space + 1;
    }
    at = end + 1;
    // id parent MAJ:MIN root point options [optional...] - fstype source super
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    mount_row_t row;
    if (fields.size() < 7 || dash == fields.end() || fields.end() - dash < 3 ||
        !storage_parse_dev(fields[2], &row.dev))
      continue;
    row.point = unescape(fields[4]);
    row.fstype = *(dash + 1);
    row.source = unescape(*(dash + 2));
    if (fields.end() - dash >= 4) row.options = *(dash + 3);
    rows.push_back(row);
  }
  return rows;
}

// Options of a mount ("a=b,c") by name.
bool mount_option(const std::string& options, const char* name, std::string* value) {
  const std::string key = std::string(name) + "=";
  size_t at = 0;
  while (at <= options.size()) {
    size_t comma = options.find(',', at);
    if (comma == std::string::npos) comma = options.size();
    if (options.compare(at, key.size(), key) == 0) {
      *value = options.substr(at + key.size(), comma - at - key.size());
      return true;
    }
    at = comma + 1;
  }
  return false;
}

// File systems that keep their files in memory or make them up: nothing
// written there reaches a disk.
bool memory_fs(const std::string& fstype) {
  static const char* const kMemory[] = {"tmpfs",  "ramfs",   "proc",      "sysfs",   "devtmpfs",   "devpts",
                                        "cgroup", "cgroup2", "mqueue",    "debugfs", "tracefs",    "securityfs",
                                        "pstore", "bpf",     "hugetlbfs", "configfs", "fusectl",   "binfmt_misc",
                                        "nsfs",   "autofs",  "efivarfs",  "rpc_pipefs"};
  for (const char* m : kMemory)
    if (fstype == m) return true;
  return false;
}

class Resolver {
 public:
  Resolver(storage_view_t& view, bool writes, std::vector<storage_extent_t>* out)
      : view_(view), writes_(writes), out_(out) {}

  // The bytes [offset, offset + length) of block device dev.
  bool Device(uint64_t dev, uint64_t offset, uint64_t length, int depth) {
    if (depth > kMaxDepth || out_->size() > kMaxExtents) return false;
    std::string dir;
    if (!view_.real_path("/sys/dev/block/" + dev_text(dev), &dir)) return false;
    std::string text;
    if (view_.read_text(dir + "/partition", &text)) {
      // A partition: its place on the disk whose folder holds its own.
      uint64_t start = 0, size = 0, parent = 0;
      if (!read_number(view_, dir + "/start", &start) || !read_number(view_, dir + "/size", &size) ||
          start > (UINT64_MAX >> 9) || size > (UINT64_MAX >> 9) || !read_dev(view_, parent_dir(dir) + "/dev", &parent))
        return false;
      const uint64_t bytes = size << 9;
      if (offset >= bytes) return true;
      return Device(parent, add_saturated(start << 9, offset), std::min(length, bytes - offset), depth + 1);
    }
    if (view_.read_text(dir + "/loop/backing_file", &text)) return Loop(dir, first_line(text), offset, length, depth);
    std::vector<std::string> slaves;
    if (view_.list_dir(dir + "/slaves", &slaves) && !slaves.empty()) {
      // A mapped device: which of its parts' bytes it uses is not in the
      // tree, so each counts whole.
      for (const std::string& name : slaves) {
        uint64_t under = 0;
        if (name.empty() || name[0] == '.') continue;
        if (!read_dev(view_, dir + "/slaves/" + name + "/dev", &under) || !Device(under, 0, UINT64_MAX, depth + 1))
          return false;
      }
      return true;
    }
    storage_extent_t disk;
    disk.dev = dev;
    disk.offset = offset;
    disk.length = length;
    out_->push_back(disk);
    return true;
  }

  // A file's bytes [offset, offset + length); written, the file lands on
  // the file system that holds it.
  bool File(const std::string& path, uint64_t offset, uint64_t length, int depth) {
    storage_node_t node;
    std::string resolved;
    if (!view_.identify(path, &node) || !view_.real_path(path, &resolved)) return false;
    if (node.block) return Device(node.rdev, offset, length, depth + 1);
    if (!node.regular) return false;
    storage_extent_t file;
    file.file = true;
    file.dev = node.dev;
    file.dev_known = node.dev_known;
    file.ino = node.ino;
    file.path = resolved;
    file.offset = offset;
    file.length = length;
    out_->push_back(file);
    if (!writes_) return true;
    return FileSystemOf(node, depth + 1);
  }

  // The file system that holds a node: its device, or every device it may
  // be on.
  bool FileSystemOf(const storage_node_t& node, int depth) {
    if (node.dev_known) return FileSystem(node.dev, depth);
    if (node.dev_candidates.empty()) return false;
    for (uint64_t dev : node.dev_candidates)
      if (!FileSystem(dev, depth)) return false;
    return true;
  }

  // Everything a file system on device dev may write to.
  bool FileSystem(uint64_t dev, int depth) {
    if (depth > kMaxDepth) return false;
    if (major_of(dev) != 0) return Device(dev, 0, UINT64_MAX, depth);
    // Device numbers of major 0 are handed out to file systems without a
    // block device of their own (or, like btrfs, over several): what they
    // rest on is in the mount table.
    if (mounts_.empty()) mounts_ = read_mounts(view_);
    bool any = false;
    for (const mount_row_t& m : mounts_) {
      if (m.dev != dev) continue;
      any = true;
      if (memory_fs(m.fstype)) continue;
      std::string upper;
      if (m.fstype == "overlay" && mount_option(m.options, "upperdir", &upper)) {
        storage_node_t node;
        if (!view_.identify(upper, &node) || !node.dev_known || node.dev == dev || !FileSystem(node.dev, depth + 1))
          return false;
        continue;
      }
      storage_node_t source;
      if (m.source.empty() || m.source[0] != '/' || !view_.identify(m.source, &source)) return false;
      if (source.block) {
        if (!Device(source.rdev, 0, UINT64_MAX, depth + 1)) return false;
        if (m.fstype == "btrfs" && !BtrfsDevices(source.rdev, depth)) return false;
      } else if (source.regular) {
        if (!File(m.source, 0, UINT64_MAX, depth + 1)) return false;
      } else {
        return false;
      }
    }
    return any;
  }

 private:
  bool Loop(const std::string& dir, std::string backing, uint64_t offset, uint64_t length, int depth) {
    // A file deleted while its loop device serves it is no longer found by
    // name.
    static const char kDeleted[] = " (deleted)";
    if (backing.size() >= sizeof kDeleted - 1 &&
        backing.compare(backing.size() - (sizeof kDeleted - 1), sizeof kDeleted - 1, kDeleted) == 0)
      return false;
    uint64_t loop_offset = 0, limit = 0;
    if (!read_number(view_, dir + "/loop/offset", &loop_offset)) loop_offset = 0;
    if (!read_number(view_, dir + "/loop/sizelimit", &limit)) limit = 0;
    if (limit != 0) {
      if (offset >= limit) return true;
      length = std::min(length, limit - offset);
    }
    return File(backing, add_saturated(loop_offset, offset), length, depth + 1);
  }

  // Every device of the btrfs file system that dev belongs to.
  bool BtrfsDevices(uint64_t dev, int depth) {
    std::vector<std::string> fsids;
    if (!view_.list_dir("/sys/fs/btrfs", &fsids)) return false;
    for (const std::string& fsid : fsids) {
      std::vector<std::string> devices;
      if (fsid.empty() || fsid[0] == '.' || !view_.list_dir("/sys/fs/btrfs/" + fsid + "/devices", &devices)) continue;
      std::vector<uint64_t> numbers;
      bool member = false;
      for (const std::string& name : devices) {
        uint64_t d = 0;
        if (name.empty() || name[0] == '.' || !read_dev(view_, "/sys/fs/btrfs/" + fsid + "/devices/" + name + "/dev", &d))
          continue;
        numbers.push_back(d);
        member = member || d == dev;
      }
      if (!member) continue;
      for (uint64_t d : numbers)
        if (!Device(d, 0, UINT64_MAX, depth + 1)) return false;
    }
    return true;
  }

  storage_view_t& view_;
  bool writes_;
  std::vector<storage_extent_t>* out_;
  std::vector<mount_row_t> mounts_;
};

bool ranges_overlap(const storage_extent_t& a, const storage_extent_t& b) {
  if (a.length == 0 || b.length == 0) return false;
  const uint64_t a_end = add_saturated(a.offset, a.length), b_end = add_saturated(b.offset, b.length);
  return a.offset < b_end && b.offset < a_end;
}

}  // namespace

uint64_t storage_dev(uint32_t major, uint32_t minor) { return (static_cast<uint64_t>(major) << 32) | minor; }

bool storage_parse_dev(const std::string& text, uint64_t* dev) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || colon > 10 || text.size() - colon > 11)
    return false;
  for (size_t i = 0; i < text.size(); i++)
    if (i != colon && (text[i] < '0' || text[i] > '9')) return false;
  const unsigned long long maj = std::strtoull(text.substr(0, colon).c_str(), nullptr, 10);
  const unsigned long long min = std::strtoull(text.substr(colon + 1).c_str(), nullptr, 10);
  if (maj > UINT32_MAX || min > UINT32_MAX) return false;
  *dev = storage_dev(static_cast<uint32_t>(maj), static_cast<uint32_t>(min));
  return true;
}

bool storage_mount_dev(storage_view_t& view, const std::string& resolved, uint64_t* dev) {
  size_t best = 0;
  bool found = false;
  for (const mount_row_t& m : read_mounts(view)) {
    const std::string& p = m.point;
    const bool under = p == "/" || resolved == p || (resolved.compare(0, p.size(), p) == 0 && resolved.size() > p.size() &&
                                                     resolved[p.size()] == '/');
    // Later rows of the same place are mounted over the earlier ones.
    if (!under || p.size() < best) continue;
    best = p.size();
    *dev = m.dev;
    found = true;
  }
  return found;
}

bool storage_read_reach(storage_view_t& view, const std::string& source, uint64_t offset, uint64_t length,
                        std::vector<storage_extent_t>* out, bool* known) {
  storage_node_t node;
  *known = false;
  if (!view.identify(source, &node)) return false;
  Resolver r(view, false, out);
  *known = r.File(source, offset, length, 0);
  return true;
}

bool storage_write_reach(storage_view_t& view, const std::string& folder, std::vector<storage_extent_t>* out) {
  storage_node_t node;
  if (!view.identify(folder, &node)) return false;
  Resolver r(view, true, out);
  return r.FileSystemOf(node, 0);
}

std::vector<storage_mount_t> storage_mounts(storage_view_t& view) {
  std::vector<storage_mount_t> mounts;
  for (const mount_row_t& m : read_mounts(view)) mounts.push_back({m.dev, m.point, memory_fs(m.fstype)});
  return mounts;
}

bool storage_extents_overlap(const storage_extent_t& a, const storage_extent_t& b) {
  if (a.file != b.file || !ranges_overlap(a, b)) return false;
  if (!a.file) return a.dev == b.dev;
  if (a.dev_known && b.dev_known) return a.dev == b.dev && a.ino == b.ino;
  // Without the device of both, a file is taken for the other when either
  // its name or its inode number is the same: a false match only refuses a
  // folder that was safe.
  return a.path == b.path || a.ino == b.ino;
}

storage_proof_t storage_folder_off_source(storage_view_t& view, const std::string& folder, const std::string& source,
                                          uint64_t offset, uint64_t length) {
  std::vector<storage_extent_t> read, written;
  bool known = false;
  // A source that no file or device of this system holds (a disk in
  // memory) is out of reach of every folder.
  if (!storage_read_reach(view, source, offset, length, &read, &known)) return STORAGE_OFF_SOURCE;
  if (!known || !storage_write_reach(view, folder, &written)) return STORAGE_NOT_PROVEN;
  for (const storage_extent_t& r : read)
    for (const storage_extent_t& w : written)
      if (storage_extents_overlap(r, w)) return STORAGE_ON_SOURCE;
  return STORAGE_OFF_SOURCE;
}
