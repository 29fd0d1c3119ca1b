#include "engine/carve/shared_checks.h"

#include <cstring>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"


namespace {

// Executables that declare more than this keep the size carved: their
// declared size counts overlays that are usually not there.
constexpr uint64_t kExeDeclaredSizeCap = 0x1E00000;  // 30 MiB
constexpr uint64_t kFooterChunk = 4096;

bool is_exe_or_dll(const char* ext) {
  return ext != nullptr && (strcmp(ext, "exe") == 0 || strcmp(ext, "dll") == 0);
}

}  // namespace

int block_check_expected(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  if (fr->size + buf_size / 2 >= fr->expected_size) return BLOCK_COMPLETE;
  return BLOCK_CONTINUE;
}

void file_check_expected(file_recovery* fr) {
  if (is_exe_or_dll(fr->ext) && fr->expected_size > kExeDeclaredSizeCap) return;
  // A declared size beyond the carved bytes would make the rebuild read
  // blocks that were never part of this file.
  if (fr->expected_size < fr->size) fr->size = fr->expected_size;
}

void file_check_cap_expected(file_recovery* fr) {
  if (fr->expected_size < fr->size) fr->size = fr->expected_size;
}

uint64_t file_find_last(FILE* stream, uint64_t end, const unsigned char* needle, uint32_t n) {
  if (stream == nullptr || needle == nullptr || n == 0 || end < n) return 0;
  // chunk bytes, then up to n - 1 bytes of the chunk after it on disk.
  std::vector<unsigned char> buf(kFooterChunk + n);
  size_t carry = 0;  // valid bytes kept from the chunk after this one
  uint64_t chunk_end = end;
  while (chunk_end > 0) {
    const uint64_t rem = chunk_end % kFooterChunk;
    const uint64_t chunk_start = chunk_end - (rem != 0 ? rem : kFooterChunk);
    const size_t len = static_cast<size_t>(chunk_end - chunk_start);
    // Move the carried bytes behind the new chunk before reading it.
    if (carry > 0) memmove(buf.data() + len, buf.data(), carry);
    if (temp_stream_seek(stream, static_cast<int64_t>(chunk_start), SEEK_SET) != 0) return 0;
    const size_t got = fread(buf.data(), 1, len, stream);
    // Bytes that could not be read match nothing; so do bytes past end.
    const size_t valid = got < len ? got : len + carry;
    const byte_view seen(buf.data(), valid);
    for (size_t i = len; i-- > 0;) {
      if (seen.equals(i, needle, n)) return chunk_start + i;
    }
    carry = n - 1 < got ? n - 1 : got;
    chunk_end = chunk_start;
  }
  return 0;
}

void file_trim_to_footer(file_recovery* fr, const unsigned char* footer, uint32_t n, uint32_t extra) {
  if (fr->size <= extra) return;
  const uint64_t p = file_find_last(fr->stream, fr->size - extra, footer, n);
  fr->size = p > 0 ? p + n + extra : 0;
}

hold_t holds_expected(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*,
                      uint32_t) {
  return off < fr->expected_size ? HOLD_CLAIM : HOLD_NONE;
}

bool end_at_set_aside_header(file_recovery* fr) {
  const uint64_t at = fr->first_held;
  if (at == 0 || at >= fr->size) return false;
  fr->size = at;
  return true;
}

