#include "engine/carve/date_text.h"

#include <ctime>

#include "engine/common/system.h"

namespace {

// Reads n decimal digits at text; false at the first byte that is not one
// (a zero byte included, so a short text is never read past its end).
bool read_digits(const char* text, int n, int* out) {
  int value = 0;
  for (int i = 0; i < n; i++) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

// A separator may be any byte but the terminator. Callers test the fields
// left to right, so every byte before `at` is already known to be non-zero.
bool has_separator(const char* text, int at) { return text[at] != 0; }

}  // namespace

uint64_t local_time_to_u64(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1970 || year > 2999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60)
    return 0;
  struct tm tm_value = {};
  tm_value.tm_year = year - 1900;
  tm_value.tm_mon = month - 1;
  tm_value.tm_mday = day;
  tm_value.tm_hour = hour;
  tm_value.tm_min = minute;
  tm_value.tm_sec = second;
  tm_value.tm_isdst = -1;
  const int64_t t = engine_mktime_local(&tm_value);
  // The first hours of 1970 lie before the epoch east of Greenwich; such a
  // stamp and every failure count as unknown.
  if (t <= 0) return 0;
  return static_cast<uint64_t>(t);
}

uint64_t date12_to_time(const char* text) {
  int yy, mo, d, h, mi, s;
  if (text == nullptr || !read_digits(text, 2, &yy) || !read_digits(text + 2, 2, &mo) ||
      !read_digits(text + 4, 2, &d) || !read_digits(text + 6, 2, &h) || !read_digits(text + 8, 2, &mi) ||
      !read_digits(text + 10, 2, &s))
    return 0;
  return local_time_to_u64(yy < 80 ? 2000 + yy : 1900 + yy, mo, d, h, mi, s);
}

uint64_t date19_to_time(const char* text) {
  int y, mo, d, h, mi, s;
  if (text == nullptr || !read_digits(text, 4, &y) || !has_separator(text, 4) || !read_digits(text + 5, 2, &mo) ||
      !has_separator(text, 7) || !read_digits(text + 8, 2, &d) || !has_separator(text, 10) ||
      !read_digits(text + 11, 2, &h) || !has_separator(text, 13) || !read_digits(text + 14, 2, &mi) ||
      !has_separator(text, 16) || !read_digits(text + 17, 2, &s))
    return 0;
  return local_time_to_u64(y, mo, d, h, mi, s);
}

uint64_t date17_to_time(const char* text) {
  int y, mo, d, h, mi, s;
  if (text == nullptr || !read_digits(text, 4, &y) || !has_separator(text, 4) || !read_digits(text + 5, 2, &mo) ||
      !has_separator(text, 7) || !read_digits(text + 8, 2, &d) || !has_separator(text, 10) ||
      !read_digits(text + 11, 2, &h) || !read_digits(text + 13, 2, &mi) || !read_digits(text + 15, 2, &s))
    return 0;
  return local_time_to_u64(y, mo, d, h, mi, s);
}

uint64_t date15_to_time(const char* text) {
  int y, mo, d, h, mi, s;
  if (text == nullptr || !read_digits(text, 4, &y) || !read_digits(text + 4, 2, &mo) ||
      !read_digits(text + 6, 2, &d) || !has_separator(text, 8) || !read_digits(text + 9, 2, &h) ||
      !read_digits(text + 11, 2, &mi) || !read_digits(text + 13, 2, &s))
    return 0;
  return local_time_to_u64(y, mo, d, h, mi, s);
}
