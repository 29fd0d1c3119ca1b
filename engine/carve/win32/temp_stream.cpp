// Windows streams: the runtime's 64-bit seek calls and wide paths, since
// fseek/ftell are 32-bit and fopen takes the ANSI code page.
#include "engine/carve/temp_stream.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

std::wstring widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace

FILE* temp_stream_open(const char* path, const char* mode) {
  const std::wstring wpath = widen(path);
  const std::wstring wmode = widen(mode);
  if (wpath.empty()) return nullptr;
  return _wfopen(wpath.c_str(), wmode.c_str());
}

int temp_stream_remove(const char* path) {
  const std::wstring wpath = widen(path);
  return wpath.empty() ? -1 : _wremove(wpath.c_str());
}

int temp_stream_rename(const char* from, const char* to) {
  const std::wstring wfrom = widen(from), wto = widen(to);
  if (wfrom.empty() || wto.empty()) return -1;
  return MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

int temp_stream_seek(FILE* stream, int64_t offset, int whence) { return _fseeki64(stream, offset, whence); }

int64_t temp_stream_tell(FILE* stream) { return _ftelli64(stream); }

int temp_stream_write(FILE* stream, const void* buffer, size_t count) {
  errno = 0;
  SetLastError(0);
  if (fwrite(buffer, 1, count, stream) != count || fflush(stream) != 0) {
    int error = errno != 0 ? errno : EIO;
    // The runtime has no errno for a file grown past its file system's limit
    // (FAT32's 4 GiB); the system error says it.
    const DWORD last = GetLastError();
    if (last == ERROR_FILE_TOO_LARGE) error = EFBIG;
    clearerr(stream);
    return error;
  }
  return 0;
}

bool temp_stream_error_is_too_large(int error) { return error == EFBIG; }
