// Acronis backup images. The first form is known by its magic only and
// grows until another header. The second form is made of 512-byte sectors
// and its last sector ends with the reversed opening bytes; the block
// check looks for that sector. When it is missing (the image was cut), the
// final size drops the zero sectors at the end of what was carved. The
// catalogue row carries both opening signatures.
#include "formats/file_tib.h"

#include <cstring>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// The last 7 bytes of the image's last sector.
const unsigned char kTib2EndMarker[7] = {0x00, 0x00, 0x20, 0xA2, 0xB9, 0x24, 0xCE};

constexpr uint64_t kSector = 512;
constexpr uint64_t kOffMarker = kSector - sizeof(kTib2EndMarker);
// The zero tail of a cut image can span gigabytes: it is read backwards in
// pieces this large (a whole number of sectors), not sector by sector.
constexpr uint64_t kBackwardPiece = 1 << 20;

bool has_end_marker(byte_view sector) { return sector.equals(kOffMarker, kTib2EndMarker, sizeof(kTib2EndMarker)); }

// The end (1 + the offset of its last byte, rounded up to whole sectors) of
// the last sector of p holding a nonzero byte; 0 when p is all zeros.
// p holds whole sectors. Zero tails run to gigabytes: words, not bytes.
uint64_t last_nonzero_sector(byte_view p) {
  for (uint64_t s = p.size / kSector; s > 0; s--) {
    const uint8_t* sector = p.ptr((s - 1) * kSector, kSector);
    if (sector == nullptr) return 0;
    uint64_t any = 0;
    for (uint64_t i = 0; i < kSector; i += sizeof(uint64_t)) {
      uint64_t word;
      memcpy(&word, sector + i, sizeof(word));
      any |= word;
    }
    if (any != 0) return s * kSector;
  }
  return 0;
}

}  // namespace

int header_check_tib2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "tib";
  // Smaller blocks cannot hold a whole sector: the file gets an open end.
  if (next->blocksize >= kSector) {
    next->block_check = block_check_tib;
    next->file_check = final_size_tib;
  }
  return 1;
}

int block_check_tib(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // One sector per step, each lying wholly inside the window.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, kSector, &at) == WINDOW_INSIDE) {
    fr->expected_size += kSector;
    if (has_end_marker(v.sub(at, kSector))) return BLOCK_COMPLETE;
  }
  return BLOCK_CONTINUE;
}

void final_size_tib(file_recovery* fr) {
  const uint64_t end = fr->expected_size;
  fr->size = 0;
  if (end < kSector || end > static_cast<uint64_t>(INT64_MAX)) return;
  unsigned char last[kSector];
  if (stream_read_at(fr->stream, end - kSector, last, sizeof(last)) != sizeof(last)) return;
  if (has_end_marker(byte_view(last, sizeof(last))) || end <= kSector) {
    fr->size = end;
    return;
  }
  // Backwards from the last sector to sector 1, a piece at a time: the end
  // of the last sector holding a nonzero byte is the end of the image.
  std::vector<unsigned char> piece(static_cast<size_t>(kBackwardPiece));
  uint64_t hi = end;  // the sectors below hi are still to be looked at
  while (hi > kSector) {
    const uint64_t lo = hi - kSector > kBackwardPiece ? hi - kBackwardPiece : kSector;
    const size_t n = static_cast<size_t>(hi - lo);
    if (stream_read_at(fr->stream, lo, piece.data(), n) != n) return;
    const uint64_t last = last_nonzero_sector(byte_view(piece.data(), n));
    if (last != 0) {
      // lo is sector-aligned, so this is the end of a sector.
      fr->size = lo + last;
      return;
    }
    hi = lo;
  }
  fr->size = end;
}
