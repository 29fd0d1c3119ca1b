// Yamaha synthesizer files (YSFC): a 512-byte head whose catalogue gives
// the length of the head and of each of its chunks; the file ends after
// the longest.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

void final_size_x4a(file_recovery* fr);

namespace {

const unsigned char kMagic[8] = {'Y', 'S', 'F', 'C', 0xFF, 0xFF, 0xFF, 0xFF};

// Big-endian head: the kind of data as text at 6 ("ALL", "SONG",
// "PATTERN", "ARPEGGIO"), "Ver 01.0" at 16, "YSFC" at 48; the length of
// the head at 4 and the chunk catalogue's lengths at 132, 140, ... 508.
constexpr uint32_t kHeadSize = 512;
constexpr uint32_t kOffKind = 6;
constexpr uint32_t kOffVersion = 16;
constexpr uint32_t kOffMagic = 48;
constexpr uint32_t kOffLength = 4;
constexpr uint32_t kFirstChunk = 132;
constexpr uint32_t kChunkStep = 8;
constexpr uint64_t kMinChunkEnd = 128;

}  // namespace

int header_check_x4a(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals_text(kOffVersion, "Ver 01.0") || !v.equals_text(kOffMagic, "YSFC")) return 0;
  const char* ext = "x4a";
  if (v.equals_text(kOffKind, "SONG")) ext = "x4s";
  else if (v.equals_text(kOffKind, "PATTERN")) ext = "x4p";
  else if (v.equals_text(kOffKind, "ARPEGGIO")) ext = "x4g";
  file_recovery_clear(next);
  next->ext = ext;
  next->min_size = kHeadSize;
  next->file_check = final_size_x4a;
  return 1;
}

void final_size_x4a(file_recovery* fr) {
  fr->verified_to = 0;
  fr->error_at = 0;
  unsigned char raw[kHeadSize];
  const byte_view v(raw, stream_read_at(fr->stream, 0, raw, sizeof(raw)));
  if (!v.has(0, kHeadSize)) {
    fr->size = 0;
    return;
  }
  uint64_t longest = kMinChunkEnd;
  for (uint32_t off = kFirstChunk; off + 4 <= kHeadSize; off += kChunkStep)
    if (v.be32(off) > longest) longest = v.be32(off);
  const uint64_t size = uint64_t{v.be32(kOffLength)} + longest;
  // Never more than the bytes kept: a file cut short keeps what there is.
  if (size < fr->size) fr->size = size;
}

void register_x4a(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_x4a, tally);
}
