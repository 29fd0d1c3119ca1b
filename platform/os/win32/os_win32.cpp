#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cwctype>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/wide.h"
#include "platform/os/win32/wine_storage.h"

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
  if (errno != 0) return os_error_code_of_errno(errno);
  return static_cast<int>(GetLastError());
}

void os_clear_last_error() {
  errno = 0;
  SetLastError(0);
}

bool os_error_is_disk_full(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

int os_read_fault_error() { return OS_ERROR_CRC; }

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

namespace {

// The disk extents of a volume named as CreateFileW opens it ("\\.\E:",
// "\\?\Volume{...}" without its trailing backslash), asked without any
// access to the volume's data.
bool volume_extents(const std::wstring& volume, std::vector<os_disk_extent_t>* out) {
  HANDLE h = CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<unsigned char> answer(sizeof(VOLUME_DISK_EXTENTS) + 15 * sizeof(DISK_EXTENT));
  DWORD got = 0;
  BOOL ok = FALSE;
  // A volume spread over many disks needs more room than the first try.
  for (int tries = 0; tries < 4; tries++) {
    ok = DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, answer.data(),
                         static_cast<DWORD>(answer.size()), &got, nullptr);
    if (ok || GetLastError() != ERROR_MORE_DATA) break;
    answer.resize(answer.size() * 8);
  }
  CloseHandle(h);
  if (!ok || got < sizeof(VOLUME_DISK_EXTENTS)) return false;
  const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(answer.data());
  const size_t count = extents->NumberOfDiskExtents;
  if (count == 0 || count > (got - offsetof(VOLUME_DISK_EXTENTS, Extents)) / sizeof(DISK_EXTENT)) return false;
  for (size_t i = 0; i < count; i++) {
    const DISK_EXTENT& e = extents->Extents[i];
    out->push_back({e.DiskNumber, static_cast<uint64_t>(e.StartingOffset.QuadPart),
                    static_cast<uint64_t>(e.ExtentLength.QuadPart)});
  }
  return true;
}

// "\\.\PhysicalDriveN" (any case): N.
bool physical_drive_number(const std::wstring& name, uint32_t* number) {
  static const wchar_t kPrefix[] = L"\\\\.\\physicaldrive";
  const size_t n = wcslen(kPrefix);
  if (name.size() <= n || name.size() > n + 3 || _wcsnicmp(name.c_str(), kPrefix, n) != 0) return false;
  uint32_t value = 0;
  for (size_t i = n; i < name.size(); i++) {
    if (name[i] < L'0' || name[i] > L'9') return false;
    value = value * 10 + static_cast<uint32_t>(name[i] - L'0');
  }
  *number = value;
  return true;
}

// "\\.\X:": a volume by its letter.
bool volume_device(const std::wstring& name) {
  return name.size() == 6 && name.compare(0, 4, L"\\\\.\\") == 0 && iswalpha(name[4]) && name[5] == L':';
}

// The folder as the system resolves it: links and junctions on the way
// followed, in DOS form ("\\?\C:\mnt\card\x").
bool final_path(const std::wstring& folder, std::wstring* out) {
  HANDLE h = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<wchar_t> buf(1024);
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return false;
  out->assign(buf.data(), n);
  return true;
}

bool win32_folder_disk_extents(const std::string& folder, std::vector<os_disk_extent_t>* extents) {
  std::wstring resolved;
  if (!final_path(utf8_to_wide(folder), &resolved)) return false;
  // The volume mounted at the deepest mount point on the resolved path
  // (a drive's root, or a folder another volume is mounted into), then that
  // volume's own name, then where it lies.
  std::vector<wchar_t> mount_point(resolved.size() + 2);
  if (!GetVolumePathNameW(resolved.c_str(), mount_point.data(), static_cast<DWORD>(mount_point.size()))) return false;
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetVolumeNameForVolumeMountPointW(mount_point.data(), name, MAX_PATH + 1)) return false;
  std::wstring volume = name;
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  return volume_extents(volume, extents);
}

bool win32_device_disk_extents(const std::string& device, std::vector<os_disk_extent_t>* extents) {
  const std::wstring name = utf8_to_wide(device);
  uint32_t number = 0;
  if (physical_drive_number(name, &number)) {
    extents->push_back({number, 0, UINT64_MAX});
    return true;
  }
  return volume_device(name) && volume_extents(name, extents);
}

uint64_t add_saturated(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The part [offset, offset + length) of what a device reads: a drive's own
// offsets, or a volume's, which lie within its one extent (a volume over
// several disks counts whole).
void narrow_to_scan(std::vector<os_disk_extent_t>* extents, uint64_t offset, uint64_t length) {
  if (extents->size() != 1) return;
  os_disk_extent_t& e = extents->front();
  if (offset >= e.length) {
    e.length = 0;
    return;
  }
  e.offset = add_saturated(e.offset, offset);
  e.length = std::min(length, e.length - offset);
}

bool extents_overlap(const os_disk_extent_t& a, const os_disk_extent_t& b) {
  if (a.disk != b.disk || a.length == 0 || b.length == 0) return false;
  return a.offset < add_saturated(b.offset, b.length) && b.offset < add_saturated(a.offset, a.length);
}

}  // namespace

storage_proof_t os_folder_against_source(const std::string& folder, const std::string& source, uint64_t offset,
                                         uint64_t length) {
  const os_volume_provider_t* provider = os_volume_provider();
  auto folder_extents = provider->folder_disk_extents ? provider->folder_disk_extents : win32_folder_disk_extents;
  auto device_extents = provider->device_disk_extents ? provider->device_disk_extents : win32_device_disk_extents;
  const std::wstring wsource = utf8_to_wide(source);
  uint32_t number = 0;
  if (!physical_drive_number(wsource, &number) && !volume_device(wsource)) {
    // No device: an image file, or a name nothing on the system holds (a
    // disk in memory), out of every folder's reach. An image's bytes are
    // reached through a disk mounted from it, which only Wine's Unix
    // tables show here.
    if (GetFileAttributesW(wsource.c_str()) == INVALID_FILE_ATTRIBUTES) return STORAGE_OFF_SOURCE;
    return wine_folder_against_source(utf8_to_wide(folder), wsource, offset, length);
  }
  std::vector<os_disk_extent_t> read, written;
  if (device_extents(source, &read) && folder_extents(folder, &written)) {
    narrow_to_scan(&read, offset, length);
    for (const os_disk_extent_t& r : read)
      for (const os_disk_extent_t& w : written)
        if (extents_overlap(r, w)) return STORAGE_ON_SOURCE;
    return STORAGE_OFF_SOURCE;
  }
  // Wine's drives lie on no disk as Windows sees it: the Unix system
  // beneath tells instead (outside Wine: not proven).
  return wine_folder_against_source(utf8_to_wide(folder), wsource, offset, length);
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
    win32_letter_drive_type, win32_letter_volume_label,  win32_letter_volume_use,     win32_folder_disk_extents,
    win32_device_disk_extents};
