#include "platform/os/win32/wine_storage.h"

#include <vector>

#include "platform/os/win32/wide.h"

namespace {

using unix_name_fn = char*(CDECL*)(LPCWSTR);
using dos_name_fn = WCHAR*(CDECL*)(LPCSTR);

// Wine's own exports of kernel32 that translate between its Windows paths
// and Unix paths; null outside Wine.
unix_name_fn unix_name() {
  static const unix_name_fn fn = reinterpret_cast<unix_name_fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return fn;
}

dos_name_fn dos_name() {
  static const dos_name_fn fn = reinterpret_cast<dos_name_fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  return fn;
}

bool unix_of(const std::wstring& windows_path, std::string* out) {
  unix_name_fn fn = unix_name();
  if (fn == nullptr) return false;
  char* name = fn(windows_path.c_str());
  if (name == nullptr) return false;
  *out = name;
  HeapFree(GetProcessHeap(), 0, name);
  while (out->size() > 1 && out->back() == '/') out->pop_back();
  return !out->empty() && (*out)[0] == '/';
}

// The Windows path under which Wine shows a Unix path (characters that
// Windows names cannot hold, such as the colon of "7:0", come back as
// Wine's stand-ins).
bool dos_of(const std::string& unix_path, std::wstring* out) {
  dos_name_fn fn = dos_name();
  if (fn == nullptr) return false;
  WCHAR* name = fn(unix_path.c_str());
  if (name == nullptr) return false;
  *out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return !out->empty();
}

// Opened for nothing but questions, folders included.
HANDLE open_for_questions(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool final_unix_path(const std::wstring& windows_path, std::string* out) {
  HANDLE h = open_for_questions(windows_path);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = wine_unix_path_of_handle(h, out);
  CloseHandle(h);
  return ok;
}

class WineView : public storage_view_t {
 public:
  bool read_text(const std::string& path, std::string* text) override {
    std::wstring dos;
    if (!dos_of(path, &dos)) return false;
    HANDLE h = CreateFileW(dos.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The kernel's tables say nothing of their length: read to the end.
    constexpr size_t kMaxTable = 4 << 20;
    text->clear();
    char buf[4096];
    DWORD got = 0;
    bool ok = true;
    while (text->size() < kMaxTable) {
      if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
        ok = false;
        break;
      }
      if (got == 0) break;
      text->append(buf, got);
    }
    CloseHandle(h);
    return ok;
  }
  bool real_path(const std::string& path, std::string* resolved) override {
    std::wstring dos;
    return dos_of(path, &dos) && final_unix_path(dos, resolved);
  }
  bool identify(const std::string& path, storage_node_t* node) override {
    std::string resolved;
    if (!real_path(path, &resolved)) return false;
    *node = storage_node_t();
    // A device node: the kernel names its block devices after their nodes.
    if (resolved.compare(0, 5, "/dev/") == 0) {
      const std::string name = resolved.substr(resolved.find_last_of('/') + 1);
      std::string text;
      if (!read_text("/sys/class/block/" + name + "/dev", &text)) return false;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      node->block = storage_parse_dev(text, &node->rdev);
      return node->block;
    }
    std::wstring dos;
    if (!dos_of(resolved, &dos)) return false;
    HANDLE h = open_for_questions(dos);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    // Wine gives a file's inode as its index.
    node->ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    node->regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    node->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The size is asked of a folder: a file's is the one that holds it.
    std::wstring folder = dos;
    if (node->regular) {
      const size_t cut = folder.find_last_of(L'\\');
      if (cut != std::wstring::npos) folder.resize(cut + 1);
    }
    node->dev_candidates = DevicesLike(folder);
    // Wine resolves the links of a path it opens and names it through the
    // drive whose folder holds it; through the root's drive the name is the
    // resolved Unix path itself, and the mount over it is the one of those
    // candidates it lies on (a name through another drive's folder may
    // still hold that drive's link, and is left to the candidates).
    uint64_t mounted = 0;
    if (resolved.find("/dosdevices/") == std::string::npos && storage_mount_dev(*this, resolved, &mounted)) {
      for (uint64_t d : node->dev_candidates)
        if (d == mounted) {
          node->dev_candidates.assign(1, mounted);
          break;
        }
    }
    return true;
  }
  bool list_dir(const std::string& path, std::vector<std::string>* names) override {
    std::wstring dos;
    if (!dos_of(path, &dos)) return false;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dos + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
      if (fd.cFileName[0] == L'.') continue;
      // The name as Unix has it: Wine's stand-ins turned back.
      std::string unix_child;
      if (unix_of(dos + L"\\" + fd.cFileName, &unix_child))
        names->push_back(unix_child.substr(unix_child.find_last_of('/') + 1));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return true;
  }

 private:
  // Wine tells neither the device of a file nor a path with every link
  // resolved (it names a file through the drive whose folder holds it), so
  // the file system that holds a path is narrowed down instead: every
  // mounted file system of the same size is a candidate, and so is any
  // whose size cannot be asked. The true one is always among them.
  std::vector<uint64_t> DevicesLike(const std::wstring& dos) {
    ULARGE_INTEGER free_bytes, total, total_free;
    const bool sized = GetDiskFreeSpaceExW(dos.c_str(), &free_bytes, &total, &total_free) != 0;
    if (!measured_) {
      measured_ = true;
      for (const storage_mount_t& m : storage_mounts(*this)) {
        std::wstring point;
        ULARGE_INTEGER f, t, tf;
        if (!dos_of(m.point, &point)) point.clear();
        if (!point.empty() && point.back() != L'\\') point += L'\\';
        const bool known = !point.empty() && GetDiskFreeSpaceExW(point.c_str(), &f, &t, &tf) != 0;
        mount_sizes_.push_back({m.dev, known, known ? t.QuadPart : 0});
      }
    }
    std::vector<uint64_t> devices;
    for (const MountSize& m : mount_sizes_) {
      if (sized && m.known && m.total != total.QuadPart) continue;
      bool listed = false;
      for (uint64_t d : devices) listed = listed || d == m.dev;
      if (!listed) devices.push_back(m.dev);
    }
    return devices;
  }

  struct MountSize {
    uint64_t dev;
    bool known;
    uint64_t total;
  };
  bool measured_ = false;
  std::vector<MountSize> mount_sizes_;
};

}  // namespace

bool wine_present() {
  static const bool present =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr && unix_name() != nullptr &&
      dos_name() != nullptr;
  return present;
}

bool wine_unix_path_of_handle(HANDLE h, std::string* unix_path) {
  if (!wine_present()) return false;
  std::vector<wchar_t> buf(1024);
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= buf.size()) return false;
  return unix_of(std::wstring(buf.data(), n), unix_path);
}

storage_proof_t wine_folder_against_source(const std::wstring& folder, const std::wstring& source, uint64_t offset,
                                           uint64_t length) {
  if (!wine_present()) return STORAGE_NOT_PROVEN;
  std::string folder_unix, source_unix;
  if (!final_unix_path(folder, &folder_unix)) return STORAGE_NOT_PROVEN;
  // A device (\\.\PhysicalDriveN, \\.\X:) is opened as the scan opens it;
  // Wine names the image or the Unix device behind it.
  HANDLE h = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return STORAGE_NOT_PROVEN;
  const bool named = wine_unix_path_of_handle(h, &source_unix);
  CloseHandle(h);
  if (!named) return STORAGE_NOT_PROVEN;
  WineView view;
  return storage_folder_off_source(view, folder_unix, source_unix, offset, length);
}
