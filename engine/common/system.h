// What the engine asks of the operating system besides disk reads and file
// streams: the clock, local time and environment variables. 64-bit seconds
// and UTF-8 text on both targets, since time_t is 32 bits on the i686
// Windows runtime and the Windows environment is UTF-16. One implementation
// per system (win32/, posix/); callable from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Seconds since 1970-01-01 UTC, now.
int64_t engine_time_now();

// Local calendar time to seconds since 1970, as mktime does (it may
// normalise *tm_value); -1 when the system cannot convert it.
int64_t engine_mktime_local(struct tm* tm_value);

// An environment variable as UTF-8 text; false when it is not set.
bool engine_getenv_utf8(const char* name, std::string* out);
