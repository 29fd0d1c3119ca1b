// Files packed by Microsoft's COMPRESS.EXE ("SZDD", the "*.ex_" of
// installation disks): a 14-byte header, then LZSS data. The header gives
// only the unpacked size (u32 LE at 10), but the data says how much each
// piece unpacks to: a flag byte, then for each of its bits (lowest first)
// a literal byte (bit set) or a two-byte match of 3 to 18 bytes. The
// final-size check walks the pieces until they unpack to the header's size
// and ends the file there; data that runs past the carved bytes or unpacks
// to more leaves the file as carved.
#include "formats/file_compress.h"

#include "engine/carve/file_recovery.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

constexpr uint64_t kOffUnpackedSize = 10;  // u32 LE
constexpr uint64_t kHeaderSize = 14;
constexpr uint64_t kMinMatch = 3;

void file_check_compress(file_recovery* fr) {
  kept_reader r(fr->stream, fr->size, kOffUnpackedSize);
  const uint64_t unpacked = r.le(4);
  if (!r.ok()) return;
  uint64_t out = 0;
  // Each piece reads at least a byte: the carved bytes bound the walk.
  while (out < unpacked) {
    const uint64_t flags = r.le(1);
    for (unsigned bit = 0; bit < 8 && out < unpacked; bit++) {
      if ((flags >> bit) & 1) {
        r.skip(1);
        out += 1;
      } else {
        r.skip(1);
        out += (r.le(1) & 0x0F) + kMinMatch;
      }
    }
    if (!r.ok()) return;
  }
  if (out == unpacked && r.pos() >= kHeaderSize) fr->size = r.pos();
}

}  // namespace

int header_check_compress(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "cp_";
  next->file_check = file_check_compress;
  return 1;
}
