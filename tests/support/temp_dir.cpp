#include "tests/support/temp_dir.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <cwchar>

#include "platform/os/os.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
unsigned long process_id() { return GetCurrentProcessId(); }
#else
constexpr char kSeparator = '/';
unsigned long process_id() { return static_cast<unsigned long>(getpid()); }
#endif

}  // namespace

TempDir::TempDir() : TempDir(os_temp_folder()) {}

TempDir::TempDir(const std::string& parent) {
  // The folder must be one we created: test programs run side by side and
  // other runs share the temporary folder, so a name that exists is skipped.
  static std::atomic<unsigned> counter{0};
  std::string base = parent;
  if (base.empty() || (base.back() != kSeparator && base.back() != '/')) base += kSeparator;
  for (int attempt = 0; attempt < 1000; attempt++) {
    const std::string leaf =
        "torva-test-" + std::to_string(process_id()) + "-" + std::to_string(counter.fetch_add(1));
    if (os_create_directory(base + leaf)) {
      leaf_ = leaf;
      path_ = base + leaf;
      return;
    }
  }
  // Without a folder of its own no test can go on safely.
  fprintf(stderr, "TempDir: cannot make a folder under %s\n", base.c_str());
  abort();
}

TempDir::~TempDir() { os_delete_tree(path_, leaf_.c_str()); }

std::string TempDir::file(const std::string& name) const { return path_ + kSeparator + name; }

ProcessTempFolder::ProcessTempFolder() {
  const std::string& dir = folder_.path();
#ifdef _WIN32
  // The system's temporary path reads TMP, then TEMP; the C runtime keeps
  // its own copy of the environment, which _wputenv updates as well.
  std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, dir.c_str(), -1, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, dir.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(wcslen(wide.c_str()));
  for (const std::wstring name : {L"TMP", L"TEMP"}) {
    SetEnvironmentVariableW(name.c_str(), wide.c_str());
    _wputenv((name + L"=" + wide).c_str());
  }
  // GoogleTest's own temporary folder follows it too.
  _wputenv((L"TEST_TMPDIR=" + wide + L"\\").c_str());
#else
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("TEST_TMPDIR", (dir + "/").c_str(), 1);
#endif
  if (os_temp_folder() != dir + kSeparator) {
    fprintf(stderr, "ProcessTempFolder: the temporary folder is %s, not %s\n", os_temp_folder().c_str(), dir.c_str());
    abort();
  }
}

ProcessTempFolder::~ProcessTempFolder() = default;

bool write_file(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_file(path, bytes.data(), bytes.size());
}

int count_entries(const std::string& folder) {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) n++;
  return ec ? -1 : n;
}

bool make_folder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::u8path(path), ec);
  return fs::is_directory(fs::u8path(path), ec);
}

const std::string& scratch_folder() {
  // One folder for the whole program, removed when it ends; the files in it
  // are gone already, each when its user dropped it.
  static TempDir folder;
  return folder.path();
}

FILE* scratch_file() {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string path = scratch_folder() + kSeparator + "scratch-" + std::to_string(counter.fetch_add(1)) + ".bin";
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) continue;
    FILE* f = _fdopen(fd, "w+b");
    if (f == nullptr) _close(fd);
#else
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) continue;
    unlink(path.c_str());
    FILE* f = fdopen(fd, "w+b");
    if (f == nullptr) close(fd);
#endif
    return f;
  }
  return nullptr;
}
