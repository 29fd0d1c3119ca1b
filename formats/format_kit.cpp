#include "formats/format_kit.h"

#include <cstring>

int accept_signature_only(file_recovery* next, const char* ext, uint64_t min_size) {
  file_recovery_clear(next);
  next->ext = ext;
  next->min_size = min_size;
  return 1;
}

int accept_declared_size(file_recovery* next, const char* ext, uint64_t size, uint64_t min_size) {
  file_recovery_clear(next);
  next->ext = ext;
  next->min_size = min_size;
  next->expected_size = size;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

window_place_t window_locate(uint64_t size, uint32_t buf_size, uint64_t off, uint64_t len, uint32_t* index) {
  const uint64_t half = buf_size / 2;
  // Window byte i is file byte size - half + i; the first window of a file
  // starts before the file (its first half is the block in front of it).
  if (off > UINT64_MAX - half) return WINDOW_AHEAD;
  if (off + half < size) return WINDOW_BEHIND;
  const uint64_t rel = off + half - size;  // no wrap: off + half >= size
  if (!fits(rel, len, buf_size)) return WINDOW_AHEAD;
  if (index != nullptr) *index = static_cast<uint32_t>(rel);
  return WINDOW_INSIDE;
}

uint64_t window_find(const file_recovery* fr, const unsigned char* buf, uint32_t buf_size, uint64_t from,
                     const void* needle, uint64_t len) {
  if (needle == nullptr || len == 0 || len > buf_size) return WINDOW_NOT_FOUND;
  const uint64_t start = window_search_start(fr, buf_size, from);
  if (start > buf_size) return WINDOW_NOT_FOUND;
  const uint64_t at = byte_view(buf, buf_size).find(start, needle, static_cast<size_t>(len));
  return at == byte_view::npos ? WINDOW_NOT_FOUND : window_file_offset(fr, buf_size, at);
}

size_t stream_read_at(FILE* stream, uint64_t off, void* buf, size_t n) {
  if (stream == nullptr || kept_seek(stream, off) != 0) return 0;
  return fread(buf, 1, n, stream);
}
