// POSIX streams: fseeko/ftello are 64-bit with _FILE_OFFSET_BITS=64.
#include "engine/carve/temp_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

}  // namespace

FILE* temp_stream_open(const char* path, const char* mode) { return fopen(path, mode); }

int temp_stream_remove(const char* path) { return remove(path); }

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
  const std::string name(path);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    struct stat st;
    if (lstat(name.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return nullptr;
  }
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) {
    close(fd);
    unlink(path);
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
