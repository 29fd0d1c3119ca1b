// Core Audio Format files, followed chunk by chunk.
#include "formats/file_caf.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// File type, version 1, flags 0, and the type of the first chunk, which is
// always the audio description.
const unsigned char kCafMagic[12] = {'c', 'a', 'f', 'f', 0, 1, 0, 0, 'd', 'e', 's', 'c'};
constexpr uint64_t kCafFileHeader = 8;
constexpr uint64_t kChunkOffSize = 4;  // i64 big-endian, the data only
constexpr uint32_t kChunkHeader = 12;
constexpr uint64_t kCafMinSize = 20;

// Chunk types are four-character codes ('desc', 'data', 'pakt', 'kuki' ...):
// whether the 4 bytes at off are one.
bool is_chunk_type(byte_view v, uint64_t off) {
  if (!v.has(off, 4)) return false;
  for (uint64_t i = 0; i < 4; i++) {
    if (!is_ascii_print(v.u8(off + i))) return false;
  }
  return true;
}

}  // namespace

int header_check_caf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const int64_t desc_size = static_cast<int64_t>(v.be64(kCafFileHeader + kChunkOffSize));
  if (desc_size < 0) return 0;
  file_recovery_clear(next);
  next->ext = "caf";
  next->min_size = kCafMinSize;
  if (next->blocksize >= kChunkHeader) {
    next->expected_size = kCafFileHeader;
    next->block_check = block_check_caf;
    next->file_check = file_check_expected;
  }
  return 1;
}

int block_check_caf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  for (;;) {
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kChunkHeader, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    // Zeros or other bytes that are no chunk type: the file ended with the
    // previous chunk.
    if (!is_chunk_type(v, at)) return BLOCK_COMPLETE;
    const int64_t size = static_cast<int64_t>(v.be64(at + kChunkOffSize));
    if (size < 0) {
      // The data chunk of a file written without knowing its length runs to
      // the file's end: nothing tells where that is, so the file grows until
      // another header starts.
      fr->block_check = nullptr;
      fr->file_check = nullptr;
      return BLOCK_CONTINUE;
    }
    fr->expected_size = sat_add64(fr->expected_size, static_cast<uint64_t>(size), kChunkHeader);
  }
}

void register_caf(format_tally_t* tally) { register_magic(0, kCafMagic, header_check_caf, tally); }
