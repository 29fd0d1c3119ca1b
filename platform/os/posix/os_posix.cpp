#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/os/os.h"
#include "platform/os/profile.h"

std::string os_temp_folder() {
  const char* t = getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool os_is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// access() answers for the effective user and also refuses (EROFS) on a
// read-only mount, where root's override of permissions does not reach.
bool os_folder_writable(const std::string& path) {
  return os_is_directory(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool os_folder_accepts_files(const std::string& path) {
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return false;
  // A fresh name each try: a file of that name left by someone else is
  // never opened, let alone removed.
  constexpr int kTries = 8;
  for (int attempt = 0; attempt < kTries; attempt++) {
    const std::string file = dir + "/.torva-write-check-" + std::to_string(getpid()) + "-" +
                             std::to_string(static_cast<long long>(time(nullptr))) + "-" + std::to_string(attempt);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unlink(file.c_str());
      close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool os_create_directory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool os_disk_free_space(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) {
  struct statvfs vfs;
  if (statvfs(path.c_str(), &vfs) != 0) return false;
  if (free_bytes) *free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (total_bytes) *total_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  return true;
}

int os_last_error() { return os_error_code_of_errno(errno); }

void os_clear_last_error() { errno = 0; }

bool os_error_is_disk_full(int error) { return error == OS_ERROR_DISK_FULL || error == OS_ERROR_HANDLE_DISK_FULL; }

int os_read_fault_error() { return OS_ERROR_CRC; }

static std::string last_component(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Depth-first removal with lstat: a symbolic link is unlinked, never entered.
static void remove_entry(const std::string& path, int depth) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  // Our own trees are a few levels deep; a deeper one is not ours to walk.
  constexpr int kMaxDepth = 64;
  if (S_ISDIR(st.st_mode) && depth < kMaxDepth) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        remove_entry(path + "/" + e->d_name, depth + 1);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

bool os_delete_tree(const std::string& path, const char* expected_leaf) {
  if (path.empty() || expected_leaf == nullptr || last_component(path) != expected_leaf) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISDIR(st.st_mode)) return false;  // a link or file in place of our folder: leave it
  remove_entry(path, 0);
  return lstat(path.c_str(), &st) != 0;
}

void os_delete_files_in(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string full = path + "/" + e->d_name;
      struct stat st;
      if (lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(full.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

static bool read_all(const std::string& file, std::string* text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

bool os_profile_read(const std::string& file, const char* section, const char* key, std::string* value) {
  std::string text;
  return read_all(file, &text) && profile_text_read(text, section, key, value);
}

bool os_profile_write(const std::string& file, const char* section, const char* key, const std::string& value) {
  std::string text;
  read_all(file, &text);
  std::string updated = profile_text_write(text, section, key, value);
  // Write beside and rename, so a failed write never leaves half a file.
  std::string tmp = file + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << updated) || !out.flush()) {
      unlink(tmp.c_str());
      return false;
    }
  }
  if (rename(tmp.c_str(), file.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Linux has no drive letters: the system provider lists none.
static uint32_t posix_logical_drives() { return 0; }
static int32_t posix_letter_device_number(char) { return -1; }
static bool posix_letter_partition_info(char, uint64_t*, uint64_t*) { return false; }
static bool posix_letter_fs_name(char, std::string*) { return false; }

extern const os_volume_provider_t os_system_volume_provider = {
    posix_logical_drives, posix_letter_device_number, posix_letter_partition_info, posix_letter_fs_name,
    nullptr, nullptr, nullptr};
