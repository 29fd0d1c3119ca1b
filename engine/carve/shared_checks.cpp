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

namespace {

// The chunk a file search reads at a time: one system read each (a stream's
// own buffer is no larger, so the runtime reads straight into ours), and
// few enough reads that a search costs about one pass over its bytes.
constexpr size_t kSearchChunk = static_cast<size_t>(kFileSearchChunk);

// The buffer the searches read into, kept for the next search: a scan runs
// them for most files it keeps, on one thread.
unsigned char* search_buffer(size_t n) {
  thread_local std::vector<unsigned char> buffer;
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

// Reads [from, from + n) of stream into buf: the bytes read, or -1 when the
// stream cannot be put there.
int64_t read_span(FILE* stream, uint64_t from, unsigned char* buf, size_t n) {
  if (from > static_cast<uint64_t>(INT64_MAX) || temp_stream_seek(stream, static_cast<int64_t>(from), SEEK_SET) != 0)
    return -1;
  return static_cast<int64_t>(fread(buf, 1, n, stream));
}

}  // namespace

uint64_t file_find_last(FILE* stream, uint64_t end, const unsigned char* needle, uint32_t n) {
  if (stream == nullptr || needle == nullptr || n == 0 || end < n) return 0;
  // Each chunk is read with the n - 1 bytes after it (up to end), so an
  // occurrence that crosses into the chunk after it is found in it.
  unsigned char* buf = search_buffer(kSearchChunk + n - 1);
  uint64_t chunk_end = end;
  while (chunk_end > 0) {
    const uint64_t chunk_start = chunk_end > kSearchChunk ? chunk_end - kSearchChunk : 0;
    const uint64_t read_end = end - chunk_end < n - 1 ? end : chunk_end + n - 1;
    const int64_t got = read_span(stream, chunk_start, buf, static_cast<size_t>(read_end - chunk_start));
    if (got < 0) return 0;
    // Bytes that could not be read match nothing; neither do bytes past end.
    const uint64_t at = byte_view(buf, static_cast<uint64_t>(got)).rfind(needle, n);
    if (at != byte_view::npos) return chunk_start + at;
    chunk_end = chunk_start;
  }
  return 0;
}

uint64_t file_find_first(FILE* stream, uint64_t start, uint64_t end, const unsigned char* needle, uint32_t n) {
  if (stream == nullptr || needle == nullptr || n == 0 || end < n || start > end - n) return byte_view::npos;
  unsigned char* buf = search_buffer(kSearchChunk + n - 1);
  for (uint64_t chunk_start = start; chunk_start < end;) {
    const uint64_t chunk_end = end - chunk_start > kSearchChunk ? chunk_start + kSearchChunk : end;
    const uint64_t read_end = end - chunk_end < n - 1 ? end : chunk_end + n - 1;
    const int64_t got = read_span(stream, chunk_start, buf, static_cast<size_t>(read_end - chunk_start));
    if (got < 0) return byte_view::npos;
    const uint64_t at = byte_view(buf, static_cast<uint64_t>(got)).find(0, needle, n);
    if (at != byte_view::npos) return chunk_start + at;
    // A short read is the stream's end: nothing lies past it.
    if (static_cast<uint64_t>(got) < read_end - chunk_start) return byte_view::npos;
    chunk_start = chunk_end;
  }
  return byte_view::npos;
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

bool end_at_first_held_header(file_recovery* fr) {
  const uint64_t at = fr->first_held;
  if (at == 0 || at >= fr->size) return false;
  fr->size = at;
  return true;
}

