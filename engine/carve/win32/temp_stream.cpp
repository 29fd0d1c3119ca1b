// Windows streams: the runtime's 64-bit seek calls and wide paths, since
// fseek/ftell are 32-bit and fopen takes the ANSI code page.
#include "engine/carve/temp_stream.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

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

// The runtime has no errno for a file grown past its file system's limit
// (FAT32's 4 GiB); the system error says it.
int stream_error() {
  int error = errno != 0 ? errno : EIO;
  if (GetLastError() == ERROR_FILE_TOO_LARGE) error = EFBIG;
  return error;
}

// True when path or one of the folders above it (below the drive root) is a
// link, junction or other reparse point, or cannot be asked.
bool has_reparse_component(const std::wstring& path) {
  for (size_t i = 0; i <= path.size(); i++) {
    if (i != path.size() && path[i] != L'\\' && path[i] != L'/') continue;
    const std::wstring prefix = path.substr(0, i);
    // "C:" and "C:\" are the drive itself; "\\server\share" has no parts to ask.
    if (prefix.size() <= 2 || (prefix.size() >= 2 && prefix[0] == L'\\' && prefix[1] == L'\\')) continue;
    const DWORD attrs = GetFileAttributesW(prefix.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  }
  return false;
}

}  // namespace

FILE* temp_stream_open(const char* path, const char* mode) {
  const std::wstring wpath = widen(path);
  const std::wstring wmode = widen(mode);
  if (wpath.empty()) return nullptr;
  return _wfopen(wpath.c_str(), wmode.c_str());
}

// Nothing is held: each file checks its folder as it is made.
void temp_stream_release_folder() {}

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
    const int error = stream_error();
    clearerr(stream);
    return error;
  }
  return 0;
}

int temp_stream_write_buffered(FILE* stream, const void* buffer, size_t count) {
  errno = 0;
  SetLastError(0);
  if (fwrite(buffer, 1, count, stream) != count) {
    const int error = stream_error();
    clearerr(stream);
    return error;
  }
  return 0;
}

int temp_stream_flush(FILE* stream) {
  errno = 0;
  SetLastError(0);
  if (fflush(stream) != 0) {
    const int error = stream_error();
    clearerr(stream);
    return error;
  }
  return 0;
}

bool temp_stream_error_is_too_large(int error) { return error == EFBIG; }

int temp_dir_create_exclusive(const char* path) {
  const std::wstring wpath = widen(path);
  if (wpath.empty()) return EINVAL;
  // CreateDirectoryW fails on any existing name, a link or junction included.
  if (!CreateDirectoryW(wpath.c_str(), nullptr)) return GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
  const DWORD attrs = GetFileAttributesW(wpath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY) || has_reparse_component(wpath))
    return EEXIST;
  return 0;
}

FILE* temp_stream_create(const char* path) {
  const std::wstring wpath = widen(path);
  if (wpath.empty() || has_reparse_component(wpath.substr(0, wpath.find_last_of(L"\\/")))) return nullptr;
  // CREATE_NEW fails on any existing name; FILE_FLAG_OPEN_REPARSE_POINT keeps
  // a link planted in between from being followed.
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    _wremove(wpath.c_str());
    return nullptr;
  }
  FILE* f = _fdopen(fd, "w+b");
  if (f == nullptr) {
    _close(fd);
    _wremove(wpath.c_str());
    return nullptr;
  }
  temp_stream_attach_buffer(f);
  return f;
}

struct temp_work_lock_t {
  HANDLE handle;
};

temp_work_lock_t* temp_work_lock(const char* folder) {
  const std::wstring wpath = widen((std::string(folder) + ".lock").c_str());
  if (wpath.empty()) return nullptr;
  // No sharing: a second process cannot open the file while the first holds
  // it. The file goes away with the handle.
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return nullptr;
  }
  return new temp_work_lock_t{h};
}

void temp_work_unlock(temp_work_lock_t* lock) {
  if (lock == nullptr) return;
  CloseHandle(lock->handle);
  delete lock;
}
