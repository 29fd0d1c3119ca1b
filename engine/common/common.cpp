#include "engine/common/common.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common/log.h"

int32_t dos_time_bias = 0;

void engine_out_of_memory(size_t size) {
  log_write(ENGINE_LOG_CRITICAL, "\nCan't allocate %lu bytes of memory.\n", static_cast<unsigned long>(size));
  log_close();
  exit(1);
}

void* alloc_or_exit(size_t size) {
  // calloc of 0 may return null; a zero-size request still gets a pointer.
  void* p = calloc(size ? size : 1, 1);
  if (p == nullptr) engine_out_of_memory(size);
  return p;
}

int engine_vsnprintf(char* dest, size_t size, const char* format, va_list ap) {
  if (size == 0) return -1;
  int n = vsnprintf(dest, size, format, ap);
  if (n < 0) {
    dest[0] = 0;
    return -1;
  }
  if (static_cast<size_t>(n) >= size) return -1;  // cut; dest is terminated
  return n;
}

int engine_snprintf(char* dest, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = engine_vsnprintf(dest, size, format, ap);
  va_end(ap);
  return n;
}

int engine_strncasecmp(const char* s1, const char* s2, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char a = static_cast<unsigned char>(s1[i]);
    unsigned char b = static_cast<unsigned char>(s2[i]);
    unsigned char la = (a >= 'A' && a <= 'Z') ? a + 32 : a;
    unsigned char lb = (b >= 'A' && b <= 'Z') ? b + 32 : b;
    if (la != lb) return static_cast<int>(a) - static_cast<int>(b);
    if (a == 0) return 0;
  }
  return 0;
}

static bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char* strip_dup(const char* text) {
  if (text == nullptr) return nullptr;
  while (is_blank(*text)) text++;
  size_t len = strlen(text);
  while (len > 0 && is_blank(text[len - 1])) len--;
  if (len <= 1) return nullptr;
  char* copy = static_cast<char*>(alloc_or_exit(len + 1));
  memcpy(copy, text, len);
  copy[len] = 0;
  return copy;
}

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Howard Hinnant's days_from_civil: exact for the proleptic Gregorian
  // calendar, no table and no 2100 surprise.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

static bool is_leap_year(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int64_t fat_datetime_to_time(uint16_t date, uint16_t time) {
  static const int kDaysBeforeMonth[16] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 0, 0, 0, 0};
  const int64_t day = date & 0x1F;
  const unsigned month = (date >> 5) & 0x0F;
  const int64_t year = 1980 + (date >> 9);
  const int64_t seconds2 = time & 0x1F;
  const int64_t minutes = (time >> 5) & 0x3F;
  const int64_t hours = time >> 11;
  // Month 0 and 13..15 index the zero rows: they add no days for the month,
  // and never get the leap day; the stored day is added as it stands, 1-based.
  const unsigned month_index = (month - 1) & 15;
  int64_t days = days_from_civil(year, 1, 1) + kDaysBeforeMonth[month_index] + day - 1;
  // The leap day counts from March on; an invalid month (index 12..15) of a
  // leap year also counts it, as the plain FAT sum always did.
  if (is_leap_year(year) && month_index >= 2) days += 1;
  return ((days * 24 + hours) * 60 + minutes) * 60 + seconds2 * 2 + dos_time_bias;
}

static uint32_t g_crc_table[256];
static bool g_crc_ready = false;

static void crc_init() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    g_crc_table[i] = c;
  }
  g_crc_ready = true;
}

uint32_t crc32_update(uint32_t crc, const void* buffer, size_t length) {
  // The table is filled on first use; filling it twice from two threads
  // writes the same values, so no lock is needed.
  if (!g_crc_ready) crc_init();
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  for (size_t i = 0; i < length; i++) crc = g_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void size_to_text(char* buffer, uint64_t size) {
  // Thresholds are 10 x 1024^n while the divisor is 1000^n; every unit but
  // "B" ends with a blank. Kept as the established texts show them.
  const uint64_t k = 1024;
  if (size < 10 * k)
    engine_snprintf(buffer, 16, "%u B", static_cast<unsigned>(size));
  else if (size < 10 * k * k)
    engine_snprintf(buffer, 16, "%u KB ", static_cast<unsigned>(size / 1000));
  else if (size < 10 * k * k * k)
    engine_snprintf(buffer, 16, "%u MB ", static_cast<unsigned>(size / 1000 / 1000));
  else if (size < 10 * k * k * k * k)
    engine_snprintf(buffer, 16, "%u GB ", static_cast<unsigned>(size / 1000000000ull));
  else
    engine_snprintf(buffer, 16, "%u TB ", static_cast<unsigned>(size / 1000000000000ull));
}

