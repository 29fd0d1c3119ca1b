// Windows clock and environment: the runtime's 64-bit time calls, since
// time_t is 32 bits on i686, and the wide environment, since the narrow one
// is in the ANSI code page.
#include "engine/common/system.h"

#include <windows.h>

#include <cstdlib>

int64_t engine_time_now() { return static_cast<int64_t>(_time64(nullptr)); }

int64_t engine_mktime_local(struct tm* tm_value) { return static_cast<int64_t>(_mktime64(tm_value)); }

bool engine_getenv_utf8(const char* name, std::string* out) {
  // Names are short ASCII ("USERPROFILE"); a longer one is not asked for.
  wchar_t wname[32];
  if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, 32) == 0) return false;
  const wchar_t* value = _wgetenv(wname);
  if (value == nullptr) return false;
  const int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, -1, &text[0], n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  *out = text;
  return true;
}
