// Engine helpers: allocation, bounded formatting, comparison, dates, CRC-32,
// size texts and the bounds-checked readers every on-disk parser uses.
// Plain functions over plain data; callable from any thread, but the
// process-wide state (the DOS time bias) belongs to one engine activity at a
// time, as the engine lock arranges.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Returns size bytes of zero-filled memory. On failure logs the engine's
// out-of-memory line, closes the log and ends the process with exit code 1;
// it never returns null. Free with free().
void* alloc_or_exit(size_t size);

// Out-of-memory exit shared by every engine allocation site that does not go
// through alloc_or_exit (list nodes, cache buffers).
[[noreturn]] void engine_out_of_memory(size_t size);

// The engine's bounded formatter (printf conventions, %llu for 64-bit).
// Writes at most size bytes, always ends the text with a zero byte when size
// is nonzero, and returns the count of characters written, or -1 when the
// text was cut. A caller that appends pieces must stop on -1: adding it to a
// running offset would move the offset backwards.
int engine_snprintf(char* dest, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int engine_vsnprintf(char* dest, size_t size, const char* format, va_list ap);

// Compares at most n characters ignoring ASCII case; stops at the end of s1.
// 0 when equal, else the difference of the first differing bytes (unsigned,
// original case). Named apart from the C library's strncasecmp on purpose.
int engine_strncasecmp(const char* s1, const char* s2, size_t n);

// Skips leading white space and returns a new copy without trailing white
// space; null when nothing, or only a single non-blank character, is left.
char* strip_dup(const char* text);

// Seconds added by fat_datetime_to_time; 0 unless a FAT reader sets it.
extern int32_t dos_time_bias;

// FAT date and time words to seconds since 1970-01-01 plus dos_time_bias,
// in 64-bit arithmetic with the Gregorian century rule.
int64_t fat_datetime_to_time(uint16_t date, uint16_t time);

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

// CRC-32 register after feeding length bytes (reflected, 0xEDB88320); no
// inversion at either end.
uint32_t crc32_update(uint32_t crc, const void* buffer, size_t length);

// Writes a short size text ("10 KB "); buffer holds at least 16 bytes.
void size_to_text(char* buffer, uint64_t size);

// Whether the n bytes at off lie wholly inside [0, len), without wrapping.
// Bytes themselves are read through byte_view (byte_view.h).
inline bool fits(uint64_t off, uint64_t n, uint64_t len) {
  return off <= len && n <= len - off;
}
