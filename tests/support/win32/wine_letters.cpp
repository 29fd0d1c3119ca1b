/*
 * Maps Windows drive letters to image files under Wine by creating symlinks in the prefix's
 * dosdevices folder through a Unix shell, and converts Windows paths with Wine's exported
 * converter. SetUp skips the test unless WINEPREFIX is set and the converter resolves. MapLetter
 * records each link so that TearDown removes them all. Shell commands run detached, so run_unix
 * learns that one has finished by waiting for a marker file the command creates in the test's
 * folder.
 */
#include "tests/support/win32/wine_letters.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

#include "tests/support/win32/wait_for.h"

namespace {

typedef char*(__cdecl* unix_name_fn)(const wchar_t*);

bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs a Unix shell command from inside Wine and waits for its marker file:
// Wine starts Unix programs but cannot wait for them.
bool run_unix(const std::string& command, const TempDir& folder, const char* marker_name) {
  const std::string marker_windows = folder.file(marker_name);
  const std::string marker_unix = wine_unix_path_of(folder.path()) + "/" + marker_name;
  // Deletes the marker first, so a marker left by an earlier command with the same name is not
  // taken as this one's.
  DeleteFileA(marker_windows.c_str());
  // The marker is created only when the command succeeds (&&). A failing command therefore leaves
  // no marker, and WaitFor returns false at its time limit.
  std::string line = "/bin/sh -c \"" + command + " && : > '" + marker_unix + "'\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessA needs a writable command line, which is why it gets &line[0] and not c_str().
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  // Both handles are closed at once; completion is seen only through the marker file.
  CloseHandle(pi.hProcess);
  return test_wait::WaitFor([&] { return file_exists(marker_windows); });
}

}  // namespace

std::string wine_unix_path_of(const std::string& windows_path) {
  HMODULE k32 = GetModuleHandleA("kernel32.dll");
  auto fn = reinterpret_cast<unix_name_fn>(reinterpret_cast<void*>(GetProcAddress(k32, "wine_get_unix_file_name")));
  // The converter exists only under Wine; without it, the empty result tells callers they are not
  // running there.
  if (fn == nullptr) return "";
  std::wstring w(windows_path.begin(), windows_path.end());
  char* u = fn(w.c_str());
  if (u == nullptr) return "";
  std::string out = u;
  // The returned string is copied before the buffer is freed from the process heap.
  HeapFree(GetProcessHeap(), 0, u);
  return out;
}

void WineLetterTest::SetUp() {
  const char* prefix = getenv("WINEPREFIX");
  if (prefix == nullptr || *prefix == 0) GTEST_SKIP() << "WINEPREFIX is not set: no drive letter can be mapped";
  prefix_ = prefix;
  // Besides WINEPREFIX, the converter must resolve the folder's path, or the test is skipped.
  if (wine_unix_path_of(folder_.path()).empty()) GTEST_SKIP() << "not running under Wine";
}

void WineLetterTest::TearDown() {
  // Every link is removed through the same marker name; run_unix deletes the marker before each
  // command.
  for (const std::string& link : links_) run_unix("rm -f '" + link + "'", folder_, "unlinked");
  links_.clear();
}

std::string WineLetterTest::MapLetter(char letter, const std::string& image) {
  // The link's name is the lower-case letter followed by "::" in the prefix's dosdevices folder;
  // ln -sfn below replaces any existing link of that name.
  const std::string link = prefix_ + "/dosdevices/" + static_cast<char>(tolower(letter)) + "::";
  const bool ok = run_unix("ln -sfn '" + wine_unix_path_of(image) + "' '" + link + "'", folder_, "linked");
  // EXPECT, not ASSERT: the link is recorded even on failure, so TearDown still tries to remove
  // it.
  EXPECT_TRUE(ok) << "could not link " << link;
  links_.push_back(link);
  return std::string("\\\\.\\") + letter + ":";
}
