// Windows icons, sized from their directory: the file ends where the entry
// that ends last ends. Since a six-byte signature alone would match too
// often, each entry's fields are checked, and the entries' sizes must be the
// usual square ones (16 to 256) unless the pictures whose data lies in the
// first block all are what their entries say: a PNG, or a bitmap header of
// the entry's width. So icons of any size (writers make 20 x 20, 30 x 32 and
// 32 x 26 ones, and more than nine sizes) are found by their pictures, and a
// usual icon whose picture is damaged still by its directory.
// A header inside an icon in progress (holds_ico) is its own where an entry
// places a picture; anywhere else it ends the icon.
// Beyond the usual rule: a bitmap entry whose directory size leaves out its
// transparency mask (a writer's slip) is sized from its bitmap header.
#include "formats/file_ico.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_peek.h"
#include "formats/kept_reader.h"

namespace {

// Reserved 0 and type 1 (icon); the entry count follows.
const unsigned char kIcoSignature[4] = {0, 0, 1, 0};

constexpr uint32_t kHeaderSize = 6;
constexpr uint32_t kEntrySize = 16;
// Entry fields.
constexpr uint32_t kOffWidth = 0;      // byte, 0 = 256
constexpr uint32_t kOffHeight = 1;     // byte, 0 = 256
constexpr uint32_t kOffReserved = 3;   // byte, 0 (255 from some writers)
constexpr uint32_t kOffPlanes = 4;     // u16, 0 or 1
constexpr uint32_t kOffBitCount = 6;   // u16
constexpr uint32_t kOffDataSize = 8;   // u32
constexpr uint32_t kOffDataOffset = 12;// u32, past the directory

// A bitmap entry's header (BITMAPINFOHEADER, little-endian).
constexpr uint32_t kBmpHeaderSize = 40;
constexpr uint32_t kOffBmpWidth = 4;      // i32
constexpr uint32_t kOffBmpHeight = 8;     // i32, the picture and its mask
constexpr uint32_t kOffBmpPlanes = 12;    // u16, 1
constexpr uint32_t kOffBmpBitCount = 14;  // u16
constexpr uint32_t kOffBmpColoursUsed = 32;  // u32, 0 = all

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool side_is_known(uint8_t side) {
  return side == 0 || side == 16 || side == 24 || side == 32 || side == 48 || side == 64 || side == 128;
}

bool bit_count_is_known(uint16_t bits) {
  return bits == 0 || bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// What the picture at an entry's data offset turned out to be.
enum picture_t { kPictureUnseen, kPictureBad, kPicturePng, kPictureBitmap };

// Checks the picture of an entry whose data starts in v at off against the
// entry's width; for a bitmap, *bitmap_size gets its header, palette,
// colour rows and mask rows.
picture_t check_picture(byte_view v, uint64_t off, uint8_t entry_width, uint64_t* bitmap_size) {
  const byte_view p = v.from(off);
  if (p.size < sizeof kPngSignature) return kPictureUnseen;
  if (p.equals(0, kPngSignature, sizeof kPngSignature)) return kPicturePng;
  // Zeros where a picture starts are no picture at all (an icon cut short,
  // a hole in the disk): they neither confirm the entry nor refuse it.
  bool zeros = true;
  for (uint64_t i = 0; i < sizeof kPngSignature && zeros; i++) zeros = p.u8(i) == 0;
  if (zeros) return kPictureUnseen;
  if (!p.has(0, kBmpHeaderSize)) return kPictureUnseen;
  if (p.le32(0) != kBmpHeaderSize || p.le16(kOffBmpPlanes) != 1) return kPictureBad;
  const uint16_t bits = p.le16(kOffBmpBitCount);
  if (bits == 0 || !bit_count_is_known(bits)) return kPictureBad;
  const int32_t width = static_cast<int32_t>(p.le32(kOffBmpWidth));
  const int32_t height = static_cast<int32_t>(p.le32(kOffBmpHeight));
  if (width <= 0 || width > 4096 || height <= 0 || height > 8192) return kPictureBad;
  // An entry width of 0 stands for 256 (and, from some writers, any width).
  if (entry_width != 0 && width != entry_width) return kPictureBad;
  // The height counts the colour rows and the mask rows.
  const uint64_t rows = static_cast<uint64_t>(height) / 2;
  const uint64_t colour_row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  const uint64_t mask_row = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  uint64_t colours = 0;
  if (bits <= 8) {
    colours = p.le32(kOffBmpColoursUsed);
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  }
  *bitmap_size = kBmpHeaderSize + colours * 4 + (colour_row + mask_row) * rows;
  return kPictureBitmap;
}

}  // namespace

int header_check_ico(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le16(0) != 0 || v.le16(2) != 1) return 0;
  const uint32_t count = v.le16(4);
  const uint64_t directory_end = kHeaderSize + static_cast<uint64_t>(kEntrySize) * count;
  if (count == 0 || directory_end > v.size) return 0;
  uint64_t end = 0;
  bool all_square_known = true;
  bool picture_seen = false;
  bool picture_bad = false;
  for (uint32_t i = 0; i < count; i++) {
    const uint64_t e = kHeaderSize + static_cast<uint64_t>(kEntrySize) * i;
    const uint8_t reserved = v.u8(e + kOffReserved);
    const uint8_t width = v.u8(e + kOffWidth);
    const uint32_t size = v.le32(e + kOffDataSize);
    const uint32_t offset = v.le32(e + kOffDataOffset);
    if (reserved != 0 && reserved != 255) return 0;
    if (v.le16(e + kOffPlanes) > 1) return 0;
    if (!bit_count_is_known(v.le16(e + kOffBitCount))) return 0;
    if (size == 0 || offset < directory_end) return 0;
    if (width != v.u8(e + kOffHeight) || !side_is_known(width)) all_square_known = false;
    uint64_t entry_size = size;
    uint64_t bitmap_size = 0;
    switch (check_picture(v, offset, width, &bitmap_size)) {
      case kPictureBad:
        picture_bad = true;
        break;
      case kPicturePng:
        picture_seen = true;
        break;
      case kPictureBitmap:
        picture_seen = true;
        if (bitmap_size > entry_size) entry_size = bitmap_size;
        break;
      case kPictureUnseen:
        break;
    }
    const uint64_t entry_end = static_cast<uint64_t>(offset) + entry_size;
    if (entry_end > end) end = entry_end;
  }
  if (!all_square_known && (!picture_seen || picture_bad)) return 0;
  accept_declared_size(next, "ico", end);
  next->holds = holds_ico;
  return 1;
}

hold_t holds_ico(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*, uint32_t) {
  // Its pictures (large ones are whole PNG files) start where its
  // directory's entries place them.
  bool placed = false;
  const uint64_t carved = fr->size;
  if (fr->stream != nullptr && !kept_peek(fr->stream, [&] {
        kept_reader r(fr->stream, carved, 4);
        const uint64_t count = r.le(2);
        for (uint64_t i = 0; i < count && r.ok() && !placed; i++) {
          r.skip(kOffDataOffset);
          placed = r.le(4) == off && r.ok();
        }
        return true;
      }))
    return HOLD_NONE;
  // Anywhere else, nothing: no check of the icon looks at its pictures'
  // bytes, so an icon cut short would be kept over whatever follows it.
  return placed ? HOLD_PROOF : HOLD_NONE;
}

void register_ico(format_tally_t* tally) { register_magic(0, kIcoSignature, header_check_ico, tally); }
