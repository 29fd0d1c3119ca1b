// ZSoft PCX pictures. The header carries no file size, so the header check
// tests many fields; the block checks then decode the run-length data for
// the size the header declares (height x bytes per line x planes) and end
// the file after it, or after the 256-colour palette that may follow it.
// Readers take that palette from the last 769 bytes of the file, so a
// picture carved with bytes after it would show the wrong colours.
//
// Beyond the usual rule: the run-length data is decoded to find the end, where
// a header-only check would run on to the next header.
#include "formats/file_pcx.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPcxSignature[1] = {0x0A};

// Header, little-endian.
constexpr uint32_t kOffVersion = 1;
constexpr uint32_t kOffEncoding = 2;      // 0 raw, 1 run-length
constexpr uint32_t kOffBitsPerPixel = 3;
constexpr uint32_t kOffXMin = 4, kOffYMin = 6, kOffXMax = 8, kOffYMax = 10;
constexpr uint32_t kOffReserved = 64;     // 0
constexpr uint32_t kOffPlanesWord = 64;   // u16: the reserved byte, then planes
constexpr uint32_t kOffPlanes = 65;
constexpr uint32_t kOffBytesPerLine = 66; // u16
constexpr uint32_t kHeaderSize = 128;

constexpr uint8_t kVersion30 = 5;         // the only version with a 256-colour palette
constexpr uint8_t kPaletteMarker = 0x0C;
constexpr uint64_t kPaletteSize = 769;    // marker and 256 RGB triples
constexpr uint8_t kRunFlag = 0xC0;        // two high bits: the low six count

bool bits_are_known(uint8_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Hands over to the shared checks once the file's end is known.
int end_at(const unsigned char* buf, uint32_t buf_size, file_recovery* fr, uint64_t end) {
  fr->expected_size = end;
  fr->extra = 0;
  fr->block_check = block_check_expected;
  fr->file_check = file_check_expected;
  return block_check_expected(buf, buf_size, fr);
}

int decode(const unsigned char* buf, uint32_t buf_size, file_recovery* fr, bool palette_may_follow) {
  const byte_view v(buf, buf_size);
  uint32_t at = 0;
  while (fr->extra > 0) {
    if (window_locate(fr, buf_size, fr->expected_size, 1, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    uint64_t produced = 1;
    uint64_t used = 1;
    if ((v.u8(at) & kRunFlag) == kRunFlag) {
      // A run: the count byte, then the byte to repeat.
      if (window_locate(fr, buf_size, fr->expected_size, 2, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
      produced = v.u8(at) & 0x3F;
      used = 2;
    }
    fr->expected_size += used;
    fr->extra = produced >= fr->extra ? 0 : fr->extra - produced;
  }
  if (!palette_may_follow) return end_at(buf, buf_size, fr, fr->expected_size);
  if (window_locate(fr, buf_size, fr->expected_size, 1, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
  const uint64_t end = v.u8(at) == kPaletteMarker ? sat_add64(fr->expected_size, kPaletteSize) : fr->expected_size;
  return end_at(buf, buf_size, fr, end);
}

}  // namespace

int header_check_pcx(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kHeaderSize) return 0;
  const uint8_t version = v.u8(kOffVersion);
  const uint8_t bits = v.u8(kOffBitsPerPixel);
  const uint16_t planes_word = v.le16(kOffPlanesWord);
  if (version > 5 || version == 1 || v.u8(kOffEncoding) > 1 || !bits_are_known(bits)) return 0;
  // The reserved byte before the plane count is zero. (Byte 62 is the
  // 16-colour palette's last green value, which ImageMagick and ffmpeg fill
  // in 256-colour pictures; testing it would lose those.)
  if (v.u8(kOffReserved) != 0) return 0;
  if (v.le16(kOffXMin) > v.le16(kOffXMax) || v.le16(kOffYMin) > v.le16(kOffYMax)) return 0;
  if (planes_word == 0 || (planes_word & 1) != 0) return 0;
  if (v.u8(72) != 0 || v.u8(73) != 0 || v.u8(126) != 0 || v.u8(127) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "pcx";
  // The pixel data the header declares; without it the file has an open
  // end and grows until another header.
  const uint64_t height = static_cast<uint64_t>(v.le16(kOffYMax) - v.le16(kOffYMin)) + 1;
  const uint64_t data = height * v.le16(kOffBytesPerLine) * v.u8(kOffPlanes);
  if (data == 0) return 1;
  // Readers use the palette of a one-plane picture, but writers also put it
  // after three- and four-plane 8-bit data (GraphicsMagick does, zero-filled),
  // and those bytes are the file's all the same.
  const bool palette_may_follow = version == kVersion30 && bits == 8;
  next->block_check = palette_may_follow ? block_check_pcx_8bit : block_check_pcx;
  if (v.u8(kOffEncoding) == 1) {
    next->expected_size = kHeaderSize;
    next->extra = data;
  } else {
    next->expected_size = kHeaderSize + data;
  }
  return 1;
}

int block_check_pcx(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return decode(buf, buf_size, fr, false);
}

int block_check_pcx_8bit(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return decode(buf, buf_size, fr, true);
}

void register_pcx(format_tally_t* tally) {
  register_magic(0, kPcxSignature, header_check_pcx, tally);
}
