/*
 * Keeps three pieces of process-wide output: the levelled log, a hex dump and a fixed text buffer.
 * log_write is the only path to the log file, and it filters by engine_log_mask. log_hex_dump and
 * text_buffer_to_log both write at ENGINE_LOG_INFO, so they print nothing when INFO is masked out
 * or no log is open. text_buffer_count indexes the line being filled: lines before it are
 * complete, and the line at it holds the unfinished tail. text_buffer_add extends that tail, so
 * one line can be built over several calls.
 */
#include "engine/common/log.h"

#include <cstdarg>
#include <cstring>

#include "engine/common/common.h"

FILE* engine_log_file = nullptr;
uint32_t engine_log_mask = ENGINE_LOG_DEFAULT_MASK;
// Sticky: it is set on a failed write or close and is never cleared here.
int engine_log_failed = 0;

char text_buffer_lines[kTextBufferLines][kTextBufferLineSize];
int text_buffer_count = 0;

int log_write(uint32_t level, const char* format, ...) {
  if ((level & engine_log_mask) == 0 || engine_log_file == nullptr) return 0;
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(engine_log_file, format, ap);
  va_end(ap);
  // vfprintf failed: the flag is set, and the caller gets 0, the same as for a filtered write.
  if (n < 0) {
    engine_log_failed = 1;
    return 0;
  }
  return n;
}

void log_close() {
  if (engine_log_file == nullptr) return;
  // The pointer is cleared even after a failed close, so later writes skip the log.
  if (fclose(engine_log_file) != 0) engine_log_failed = 1;
  engine_log_file = nullptr;
}

void log_hex_dump(const void* buffer, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  // The line count rounds up: 20 bytes give 2 lines, and 0 bytes give none.
  for (size_t line = 0; line < (length + 15) / 16; line++) {
    // 5 + 16*2 + 4 + 2 + 16 + 1 + 1 characters at most.
    char text[96];
    size_t pos = 0;
    const size_t base = line * 16;
    pos += snprintf(text + pos, sizeof text - pos, "%04X ", static_cast<unsigned>(base));
    for (size_t i = 0; i < 16; i++) {
      if (base + i < length)
        pos += snprintf(text + pos, sizeof text - pos, "%02x", p[base + i]);
      else
        pos += snprintf(text + pos, sizeof text - pos, "  ");
      // A blank after every fourth byte groups the hex column into 4-byte words.
      if (i % 4 == 3) pos += snprintf(text + pos, sizeof text - pos, " ");
    }
    pos += snprintf(text + pos, sizeof text - pos, "  ");
    for (size_t i = 0; i < 16; i++) {
      if (base + i < length) {
        unsigned char c = p[base + i];
        // Only printable ASCII (0x20..0x7E) is shown; every other byte becomes '.'.
        text[pos++] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
      } else {
        text[pos++] = ' ';
        text[pos++] = ' ';
      }
    }
    text[pos] = 0;
    log_write(ENGINE_LOG_INFO, "%s\n", text);
  }
}

void text_buffer_add(const char* format, ...) {
  // The count is above the line limit only after the overflow warning, and the text is then
  // dropped silently.
  if (text_buffer_count > kTextBufferLines) return;  // warned already
  char scratch[kTextBufferLineSize];
  va_list ap;
  va_start(ap, format);
  engine_vsnprintf(scratch, sizeof scratch, format, ap);  // a cut text is kept cut
  va_end(ap);

  const char* piece = scratch;
  while (text_buffer_count < kTextBufferLines) {
    const char* nl = strchr(piece, '\n');
    size_t piece_len = nl ? static_cast<size_t>(nl - piece) : strlen(piece);
    char* line = text_buffer_lines[text_buffer_count];
    size_t used = strnlen(line, kTextBufferLineSize - 1);
    size_t room = kTextBufferLineSize - 1 - used;
    // A piece longer than the room left is cut at 255 characters. For example, a line holding 250
    // characters takes only 5 more. Text after the piece's newline still starts the next line.
    size_t n = piece_len < room ? piece_len : room;
    memcpy(line + used, piece, n);
    line[used + n] = 0;
    // With no newline, the text stays as the open tail for the next call.
    if (nl == nullptr) return;
    text_buffer_count++;
    // The next line starts empty, so its strnlen is 0 when text is appended.
    if (text_buffer_count < kTextBufferLines) text_buffer_lines[text_buffer_count][0] = 0;
    piece = nl + 1;
  }
  // Reached only with every line full: warn once, then store nothing more.
  log_write(ENGINE_LOG_WARNING, "Buffer can't store more than %d lines.\n", kTextBufferLines);
  // Sets the overflow mark that makes later calls return at once.
  text_buffer_count = kTextBufferLines + 1;
}

void text_buffer_to_log() {
  int stored = text_buffer_count < kTextBufferLines ? text_buffer_count : kTextBufferLines;
  // A non-empty unfinished tail is printed as one more line.
  if (text_buffer_count < kTextBufferLines && text_buffer_lines[text_buffer_count][0] != 0) stored++;
  for (int i = 0; i < stored; i++) log_write(ENGINE_LOG_INFO, "%s\n", text_buffer_lines[i]);
}

void text_buffer_clear() {
  text_buffer_count = 0;
  // Zeroes every line, because text_buffer_add measures the current line with strnlen.
  memset(text_buffer_lines, 0, sizeof text_buffer_lines);
}
