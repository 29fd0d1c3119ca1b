// The viewer that the preview tests register for their test file type in
// the Wine prefix: started by the shell as `preview_recorder.exe <folder>
// <file>`, it copies the file it was given to <folder>\seen_<name>.bytes and
// then writes the path it was given, UTF-8, to <folder>\seen_<name>.txt (the
// test waits for that last file).
#include <windows.h>

#include <string>

namespace {

bool CopyAll(const std::wstring& from, const std::wstring& to) {
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return false;
  }
  static char buf[1 << 16];
  DWORD got = 0, put = 0;
  bool ok = true;
  while (ok && ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) ok = WriteFile(out, buf, got, &put, nullptr) && put == got;
  CloseHandle(in);
  CloseHandle(out);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring folder = argv[1], file = argv[2];
  const size_t slash = file.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
  const std::wstring base = folder + L"\\seen_" + name;
  CopyAll(file, base + L".bytes");
  const int n = WideCharToMultiByte(CP_UTF8, 0, file.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, file.c_str(), -1, &text[0], n, nullptr, nullptr);
  // Written under another name and renamed: the test sees it whole or not.
  const std::wstring part = base + L".part";
  HANDLE out = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 1;
  DWORD put = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  CloseHandle(out);
  return MoveFileExW(part.c_str(), (base + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
