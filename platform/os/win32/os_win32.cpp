#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/wide.h"

std::wstring utf8_to_wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
  return w;
}

std::string wide_to_utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::string os_temp_folder() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return ".\\";
  return wide_to_utf8(std::wstring(buf, n));
}

bool os_is_directory(const std::string& path) {
  DWORD a = GetFileAttributesW(utf8_to_wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool os_file_exists(const std::string& path) {
  return GetFileAttributesW(utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder opened for adding files and subfolders: the system checks the
// folder's permissions and refuses a write-protected medium, and the open
// itself writes nothing. A volume that reports itself read-only (a disc, a
// locked card under some drivers) is refused before that.
bool os_folder_writable(const std::string& path) {
  const std::wstring w = utf8_to_wide(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (GetVolumePathNameW(w.c_str(), volume, MAX_PATH + 1) &&
      GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME))
    return false;
  HANDLE h = CreateFileW(w.c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool os_folder_accepts_files(const std::string& path) {
  std::wstring dir = utf8_to_wide(path);
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  if (dir.empty()) return false;
  // A fresh name each try: a file of that name left by someone else is
  // never opened, let alone deleted.
  constexpr int kTries = 8;
  for (int attempt = 0; attempt < kTries; attempt++) {
    wchar_t name[80];
    swprintf(name, 80, L"\\torva-write-check-%lu-%lu-%d.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(GetTickCount()), attempt);
    const std::wstring file = dir + name;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool os_create_directory(const std::string& path) { return CreateDirectoryW(utf8_to_wide(path).c_str(), nullptr) != 0; }

bool os_disk_free_space(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) {
  ULARGE_INTEGER avail, total, total_free;
  if (!GetDiskFreeSpaceExW(utf8_to_wide(path).c_str(), &avail, &total, &total_free)) return false;
  if (free_bytes) *free_bytes = avail.QuadPart;
  if (total_bytes) *total_bytes = total.QuadPart;
  return true;
}

int os_last_error() {
  if (errno != 0) return errno;
  return static_cast<int>(GetLastError());
}

void os_clear_last_error() {
  errno = 0;
  SetLastError(0);
}

bool os_error_is_disk_full(int error) {
  return error == ENOSPC || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

int os_read_fault_error() { return ERROR_CRC; }

static std::wstring last_component(std::wstring p) {
  while (p.size() > 1 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  size_t cut = p.find_last_of(L"\\/");
  return cut == std::wstring::npos ? p : p.substr(cut + 1);
}

// Depth-first removal. A reparse point (junction, symbolic link, mount
// point) is removed as the link itself and never entered.
static void remove_entry(const std::wstring& path, DWORD attrs, int depth) {
  constexpr int kMaxDepth = 64;  // our trees are a few levels deep
  if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
      RemoveDirectoryW(path.c_str());
    else
      DeleteFileW(path.c_str());
    return;
  }
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (depth < kMaxDepth) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0) continue;
        remove_entry(path + L"\\" + fd.cFileName, fd.dwFileAttributes, depth + 1);
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    }
  }
  RemoveDirectoryW(path.c_str());
}

bool os_delete_tree(const std::string& path, const char* expected_leaf) {
  if (path.empty() || expected_leaf == nullptr) return false;
  std::wstring w = utf8_to_wide(path);
  if (last_component(w) != utf8_to_wide(expected_leaf)) return false;
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return true;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  remove_entry(w, attrs, 0);
  return GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void os_delete_files_in(const std::string& path) {
  std::wstring w = utf8_to_wide(path);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((w + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      DeleteFileW((w + L"\\" + fd.cFileName).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(w.c_str());
}

bool os_profile_read(const std::string& file, const char* section, const char* key, std::string* value) {
  wchar_t buf[1024];
  const wchar_t* kMissing = L"\x01";
  GetPrivateProfileStringW(utf8_to_wide(section).c_str(), utf8_to_wide(key).c_str(), kMissing, buf, 1024,
                           utf8_to_wide(file).c_str());
  if (wcscmp(buf, kMissing) == 0) return false;
  *value = wide_to_utf8(buf);
  return true;
}

bool os_profile_write(const std::string& file, const char* section, const char* key, const std::string& value) {
  // The system writes a new or empty profile file in the ANSI code page,
  // which turns a Chinese folder name into question marks. A file that
  // starts with a UTF-16 byte-order mark is written in UTF-16 instead.
  std::wstring wfile = utf8_to_wide(file);
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExW(wfile.c_str(), GetFileExInfoStandard, &info) ||
      (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0)) {
    HANDLE h = CreateFileW(wfile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    static const unsigned char kBom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    BOOL ok = WriteFile(h, kBom, sizeof kBom, &written, nullptr);
    CloseHandle(h);
    if (!ok || written != sizeof kBom) return false;
  }
  return WritePrivateProfileStringW(utf8_to_wide(section).c_str(), utf8_to_wide(key).c_str(),
                                    utf8_to_wide(value).c_str(), wfile.c_str()) != 0;
}

// The letter at the start of a path ("E:\x", "\\?\E:\x"), upper case; 0
// when it has none.
static char path_letter(const wchar_t* p, size_t n) {
  if (n >= 4 && p[0] == L'\\' && p[1] == L'\\' && (p[2] == L'?' || p[2] == L'.') && p[3] == L'\\') {
    p += 4;
    n -= 4;
  }
  if (n < 2 || p[1] != L':') return 0;
  const wchar_t c = p[0];
  if (c >= L'a' && c <= L'z') return static_cast<char>(c - L'a' + 'A');
  return c >= L'A' && c <= L'Z' ? static_cast<char>(c) : 0;
}

char os_path_volume_letter(const std::string& path) {
  const std::wstring wide = utf8_to_wide(path);
  // The path as the system resolves it: a symbolic link or junction on the
  // way may lead to another volume than its own letter says.
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    wchar_t final_path[MAX_PATH + 8];
    const DWORD n = GetFinalPathNameByHandleW(h, final_path, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n > 0 && n < MAX_PATH + 8) {
      const char letter = path_letter(final_path, n);
      if (letter != 0) return letter;
    }
  }
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (n < 2 || n >= MAX_PATH) return 0;
  return path_letter(full, n);
}

bool os_path_device_id(const std::string& path, uint64_t* id) {
  const char letter = os_path_volume_letter(path);
  if (letter == 0) return false;
  int32_t number = os_volume_provider()->letter_device_number(letter);
  if (number < 0) return false;
  *id = static_cast<uint64_t>(number);
  return true;
}

// Volumes are opened without write access: the device number needs no
// access at all, the partition query only read access.
static HANDLE open_volume(char letter, DWORD access) {
  char name[8] = "\\\\.\\A:";
  name[4] = letter;
  return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

static uint32_t win32_logical_drives() { return GetLogicalDrives(); }

static int32_t win32_letter_device_number(char letter) {
  HANDLE h = open_volume(letter, 0);
  if (h == INVALID_HANDLE_VALUE) return -1;
  STORAGE_DEVICE_NUMBER sdn{};
  DWORD got = 0;
  BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &sdn, sizeof sdn, &got, nullptr);
  CloseHandle(h);
  return ok ? static_cast<int32_t>(sdn.DeviceNumber) : -1;
}

static bool win32_letter_partition_info(char letter, uint64_t* offset, uint64_t* length) {
  HANDLE h = open_volume(letter, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return false;
  alignas(8) unsigned char answer[2048] = {};
  DWORD got = 0;
  BOOL ok = DeviceIoControl(h, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, answer, sizeof answer, &got, nullptr);
  CloseHandle(h);
  if (!ok || got < sizeof(PARTITION_INFORMATION_EX)) return false;
  const PARTITION_INFORMATION_EX* info = reinterpret_cast<const PARTITION_INFORMATION_EX*>(answer);
  *offset = static_cast<uint64_t>(info->StartingOffset.QuadPart);
  *length = static_cast<uint64_t>(info->PartitionLength.QuadPart);
  return true;
}

static bool win32_letter_fs_name(char letter, std::string* name) {
  char root[4] = "A:\\";
  root[0] = letter;
  char fs[20] = {};
  if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof fs)) return false;
  *name = fs;
  return true;
}

static uint32_t win32_letter_drive_type(char letter) {
  char root[4] = "A:\\";
  root[0] = letter;
  return GetDriveTypeA(root);
}

static bool win32_letter_volume_label(char letter, std::string* label) {
  const wchar_t root[4] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\\', 0};
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(root, name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) return false;
  *label = wide_to_utf8(name);
  return true;
}

static os_volume_use_t win32_letter_volume_use(char letter) {
  char name[8] = "\\\\.\\A:";
  name[4] = letter;
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return OS_VOLUME_FREE;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? OS_VOLUME_IN_USE : OS_VOLUME_USE_UNKNOWN;
}

extern const os_volume_provider_t os_system_volume_provider = {
    win32_logical_drives,    win32_letter_device_number, win32_letter_partition_info, win32_letter_fs_name,
    win32_letter_drive_type, win32_letter_volume_label,  win32_letter_volume_use};
