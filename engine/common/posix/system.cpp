// POSIX clock and environment: time_t is 64 bits on the native build and
// the environment is already bytes, taken as UTF-8.
#include "engine/common/system.h"

#include <cstdlib>

static_assert(sizeof(time_t) >= 8, "the native build needs a 64-bit time_t");

int64_t engine_time_now() { return static_cast<int64_t>(time(nullptr)); }

int64_t engine_mktime_local(struct tm* tm_value) { return static_cast<int64_t>(mktime(tm_value)); }

bool engine_getenv_utf8(const char* name, std::string* out) {
  const char* value = getenv(name);
  if (value == nullptr) return false;
  *out = value;
  return true;
}
