// The levelled engine log and the diagnostic text buffer. Both are
// process-wide and unlocked: one engine activity uses them at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstddef>

enum : uint32_t {
  ENGINE_LOG_DEBUG = 0x1,
  ENGINE_LOG_TRACE = 0x2,
  ENGINE_LOG_INFO = 0x8,
  ENGINE_LOG_VERBOSE = 0x10,
  ENGINE_LOG_WARNING = 0x40,
  ENGINE_LOG_ERROR = 0x80,
  ENGINE_LOG_CRITICAL = 0x200,
  ENGINE_LOG_DEFAULT_MASK = 0x3FE,
};

extern FILE* engine_log_file;     // none unless someone opens a log
extern uint32_t engine_log_mask;  // enabled level bits
extern int engine_log_failed;     // 1 once a write or close failed

// printf-style; writes only when level is in the mask and a log is open.
// Returns the count written, 0 when nothing was written.
int log_write(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Closes the log file if one is open; a failed close sets engine_log_failed.
void log_close();

// Hex and ASCII dump of a buffer at ENGINE_LOG_INFO.
void log_hex_dump(const void* buffer, size_t length);

// Saves the level mask and sets it to 0 for its lifetime (partition-kind
// autodetection and GPT probing run silent), restoring it afterwards.
class ScopedLogMute {
 public:
  ScopedLogMute() : saved_(engine_log_mask) { engine_log_mask = 0; }
  ~ScopedLogMute() { engine_log_mask = saved_; }
  ScopedLogMute(const ScopedLogMute&) = delete;
  ScopedLogMute& operator=(const ScopedLogMute&) = delete;

 private:
  uint32_t saved_;
};

// Diagnostic text buffer: 200 lines of at most 255 characters.
constexpr int kTextBufferLines = 200;
constexpr int kTextBufferLineSize = 256;
extern char text_buffer_lines[kTextBufferLines][kTextBufferLineSize];
extern int text_buffer_count;  // line being filled; 201 after the overflow warning

void text_buffer_add(const char* format, ...) __attribute__((format(printf, 1, 2)));
void text_buffer_to_log();
void text_buffer_clear();
