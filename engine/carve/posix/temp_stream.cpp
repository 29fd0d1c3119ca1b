// POSIX streams: fseeko/ftello are 64-bit with _FILE_OFFSET_BITS=64.
#include "engine/carve/temp_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The folder this thread's last temporary file went into, held open. New
// files are created relative to it: its name is looked up and checked once,
// not once per carved file, and a link put at its name afterwards cannot
// redirect them. A held folder that was deleted since (a later run made a
// new one at the same name) refuses new files with ENOENT and is opened anew.
struct held_folder_t {
  std::string path;
  int fd = -1;
  ~held_folder_t() {
    if (fd >= 0) close(fd);
  }
};
thread_local held_folder_t t_folder;

// Opens the folder at path when it is a plain folder of this process's user,
// not a link; -1 otherwise.
int open_own_folder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Holds the folder at path (again when fresh); false when it is not ours.
bool hold_folder(const std::string& path, bool fresh) {
  if (!fresh && t_folder.fd >= 0 && t_folder.path == path) return true;
  if (t_folder.fd >= 0) close(t_folder.fd);
  t_folder.fd = open_own_folder(path);
  t_folder.path = t_folder.fd >= 0 ? path : std::string();
  return t_folder.fd >= 0;
}

// Splits path at its last '/' into the folder and the name; false for a name
// without a folder (or in the root), which is looked up as it stands.
bool split_path(const char* path, std::string* folder, const char** name) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr || slash == path || slash[1] == 0) return false;
  folder->assign(path, static_cast<size_t>(slash - path));
  *name = slash + 1;
  return true;
}

}  // namespace

FILE* temp_stream_open(const char* path, const char* mode) { return fopen(path, mode); }

void temp_stream_release_folder() {
  if (t_folder.fd >= 0) close(t_folder.fd);
  t_folder.fd = -1;
  t_folder.path.clear();
}

int temp_stream_remove(const char* path) {
  // A file in the held folder is taken out of that folder, where it was
  // made; anything else (or a file that is not there) by its path.
  std::string folder;
  const char* name = nullptr;
  if (split_path(path, &folder, &name) && t_folder.fd >= 0 && t_folder.path == folder &&
      unlinkat(t_folder.fd, name, 0) == 0)
    return 0;
  return remove(path);
}

int temp_stream_rename(const char* from, const char* to) { return rename(from, to); }

int temp_stream_seek(FILE* stream, int64_t offset, int whence) {
  return fseeko(stream, static_cast<off_t>(offset), whence);
}

int64_t temp_stream_tell(FILE* stream) { return static_cast<int64_t>(ftello(stream)); }

int temp_stream_write(FILE* stream, const void* buffer, size_t count) {
  errno = 0;
  if (fwrite(buffer, 1, count, stream) != count || fflush(stream) != 0) {
    const int error = errno != 0 ? errno : EIO;
    clearerr(stream);
    return error;
  }
  return 0;
}

int temp_stream_write_buffered(FILE* stream, const void* buffer, size_t count) {
  errno = 0;
  if (fwrite(buffer, 1, count, stream) != count) {
    const int error = errno != 0 ? errno : EIO;
    clearerr(stream);
    return error;
  }
  return 0;
}

int temp_stream_flush(FILE* stream) {
  errno = 0;
  if (fflush(stream) != 0) {
    const int error = errno != 0 ? errno : EIO;
    clearerr(stream);
    return error;
  }
  return 0;
}

// RLIMIT_FSIZE and file systems with a file size limit answer EFBIG.
bool temp_stream_error_is_too_large(int error) { return error == EFBIG; }

int temp_dir_create_exclusive(const char* path) {
  // mkdir never follows a link at the last component: a planted link makes
  // it fail with EEXIST.
  if (mkdir(path, 0700) != 0) return errno != 0 ? errno : EIO;
  struct stat st;
  if (lstat(path, &st) != 0) return errno != 0 ? errno : EIO;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return EEXIST;
  return 0;
}

FILE* temp_stream_create(const char* path) {
  // O_NOFOLLOW guards the name itself; the folder it goes into must be a
  // plain folder of ours too, not a link planted in its place.
  constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  std::string folder;
  const char* name = nullptr;
  int fd = -1;
  if (!split_path(path, &folder, &name)) {
    fd = open(path, kFlags, 0600);
  } else {
    const bool held = t_folder.fd >= 0 && t_folder.path == folder;
    if (!hold_folder(folder, false)) return nullptr;
    fd = openat(t_folder.fd, name, kFlags, 0600);
    if (fd < 0 && errno == ENOENT && held) {
      if (!hold_folder(folder, true)) return nullptr;
      fd = openat(t_folder.fd, name, kFlags, 0600);
    }
  }
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) {
    close(fd);
    temp_stream_remove(path);
    return nullptr;
  }
  temp_stream_attach_buffer(f);
  return f;
}

struct temp_work_lock_t {
  int fd;
  std::string path;
};

temp_work_lock_t* temp_work_lock(const char* folder) {
  const std::string path = std::string(folder) + ".lock";
  // The lock file may be replaced between open and lock by a process that
  // released it (it unlinks the file first): the lock counts only when the
  // locked file is still the one at the name.
  for (int attempt = 0; attempt < 8; attempt++) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;  // a link at the name, or no room
    struct stat held, named;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
      close(fd);
      return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return nullptr;  // another scan works in this folder
    }
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      return new temp_work_lock_t{fd, path};
    close(fd);
  }
  return nullptr;
}

void temp_work_unlock(temp_work_lock_t* lock) {
  if (lock == nullptr) return;
  unlink(lock->path.c_str());
  close(lock->fd);
  delete lock;
}
