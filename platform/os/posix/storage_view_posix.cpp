// Linux: the kernel's tables read directly, paths asked with stat().
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/os/os.h"
#include "platform/os/posix/storage_roots.h"

namespace {

// Both are plain strings with no lock, so they must be set before any view reads them.
std::string g_sys_root;   // empty: the system's /sys
std::string g_mountinfo;  // empty: the system's /proc/self/mountinfo

// Where a table path is read: a test's tree stands in for /sys.
std::string mapped(const std::string& path) {
  // With the root "/tmp/t", the path "/sys/block/sda" maps to "/tmp/t/block/sda". Checking for the
  // "/sys/" prefix keeps a path like "/system" from matching.
  if (!g_sys_root.empty() && (path == "/sys" || path.compare(0, 5, "/sys/") == 0)) return g_sys_root + path.substr(4);
  if (!g_mountinfo.empty() && path == "/proc/self/mountinfo") return g_mountinfo;
  return path;
}

// And back: a resolved path inside the test's tree names the /sys path.
std::string unmapped(const std::string& path) {
  // The boundary test keeps the root "/tmp/t" from matching "/tmp/tx". "/tmp/t/dev/block/8:0" maps
  // back to "/sys/dev/block/8:0".
  if (!g_sys_root.empty() && path.compare(0, g_sys_root.size(), g_sys_root) == 0 &&
      (path.size() == g_sys_root.size() || path[g_sys_root.size()] == '/'))
    return "/sys" + path.substr(g_sys_root.size());
  return path;
}

class PosixView : public storage_view_t {
 public:
  bool read_text(const std::string& path, std::string* text) override {
    std::ifstream in(mapped(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    // An empty file counts as read, and its text is empty.
    return !in.bad();
  }
  bool real_path(const std::string& path, std::string* resolved) override {
    // With a null buffer, realpath allocates the result, which is freed after it has been mapped
    // back.
    char* r = realpath(mapped(path).c_str(), nullptr);
    if (r == nullptr) return false;
    *resolved = unmapped(r);
    free(r);
    return true;
  }
  bool identify(const std::string& path, storage_node_t* node) override {
    struct stat st;
    if (stat(mapped(path).c_str(), &st) != 0) return false;
    node->regular = S_ISREG(st.st_mode);
    node->block = S_ISBLK(st.st_mode);
    node->dev_known = true;
    // Both device numbers go through storage_dev, giving major << 32 | minor.
    node->dev = storage_dev(major(st.st_dev), minor(st.st_dev));
    node->ino = static_cast<uint64_t>(st.st_ino);
    node->rdev = storage_dev(major(st.st_rdev), minor(st.st_rdev));
    node->size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  bool list_dir(const std::string& path, std::vector<std::string>* names) override {
    DIR* d = opendir(mapped(path).c_str());
    if (d == nullptr) return false;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names->push_back(e->d_name);
    closedir(d);
    return true;
  }
};

}  // namespace

void os_set_storage_roots_for_test(const std::string& sys_root, const std::string& mountinfo) {
  g_sys_root = sys_root;
  g_mountinfo = mountinfo;
}

storage_proof_t os_folder_against_source(const std::string& folder, const std::string& source, uint64_t offset,
                                         uint64_t length) {
  PosixView view;
  // The view lives only for this one question.
  return storage_folder_off_source(view, folder, source, offset, length);
}
