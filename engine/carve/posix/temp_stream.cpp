// POSIX streams: fseeko/ftello are 64-bit with _FILE_OFFSET_BITS=64.
#include "engine/carve/temp_stream.h"

#include <cerrno>
#include <cstdio>
#include <sys/types.h>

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

// RLIMIT_FSIZE and file systems with a file size limit answer EFBIG.
bool temp_stream_error_is_too_large(int error) { return error == EFBIG; }
