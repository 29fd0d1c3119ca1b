// Textual date stamps found inside file contents, turned into seconds since
// 1970 (local time, daylight saving decided by the platform's conversion).
// Every parser answers 0 for a text it cannot read: a non-digit where a digit
// belongs, a missing separator, a field out of range or a date the local-time
// conversion refuses. It never answers -1 and never reads past a zero byte.
#pragma once

#include <cstdint>

// YYMMDDhhmmss; YY below 80 is 20YY, else 19YY.
uint64_t date12_to_time(const char* text);
// YYYY?MM?DD?hh?mm?ss, any non-zero separator byte at 4, 7, 10, 13 and 16.
uint64_t date19_to_time(const char* text);
// YYYY?MM?DD?hhmmss, separators at 4, 7 and 10.
uint64_t date17_to_time(const char* text);
// YYYYMMDD?hhmmss, separator at 8.
uint64_t date15_to_time(const char* text);

// Local calendar time to seconds since 1970 in 64-bit arithmetic on every
// target (time_t is 32 bits on the i686 Windows runtime). 0 when a field is
// out of range or the conversion fails.
uint64_t local_time_to_u64(int year, int month, int day, int hour, int minute, int second);
