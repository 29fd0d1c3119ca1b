// Macintosh PICT pictures (version 2), after their 512-byte preamble. The
// header check confirms the frame and the source rectangle of the version 2
// header. The end of the picture is found by following its opcodes to the
// end-of-picture opcode: the 16-bit picture-size word cannot be trusted on
// its own, since many writers (ImageMagick among them) put 0x0200 there
// whatever the picture's length. Only when the opcodes cannot be followed
// (an opcode this walk does not know, or a picture cut short) is the size
// word used, and then only when the size it gives ends on the
// end-of-picture opcode; otherwise the carved bytes are kept.
//
// Beyond the usual rule: the size comes from the opcode walk, not from the
// picture-size word, which real writers leave wrong.
#include "formats/file_pct.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

// Version opcode 0x0011 with version 0x02FF, then the header opcode 0x0C00.
const unsigned char kPctSignature[6] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
constexpr uint32_t kOffSignature = 522;

constexpr uint32_t kOffPicSize = 512;  // u16: low 16 bits of the picture's length
constexpr uint32_t kOffFrame = 514;    // top, left, bottom, right
constexpr uint32_t kOffSrcRect = 540;  // in the version 2 header
constexpr uint32_t kHeaderBytes = 548;
// Preamble, size word, frame and the version opcode: anything shorter
// cannot be a picture.
constexpr uint64_t kMinPictSize = 0x210;

constexpr uint16_t kOpEndPic = 0x00FF;
// A picture is a list of drawing operations; a few thousand are common, a
// million is far past any real picture and bounds the walk over a large
// carved file.
constexpr uint32_t kMaxOpcodes = 1u << 20;
// Pixel maps hold at most 32767 rows (a signed 16-bit rectangle).
constexpr int32_t kMaxRows = 32767;
// Row byte counts are a byte up to this row length, a word above it.
constexpr uint32_t kMaxByteCountRow = 250;
// ImageMagick writes a word count from 201 bytes on.
constexpr uint32_t kMaxImByteCountRow = 200;
// rowBytes below this value: rows are stored unpacked.
constexpr uint32_t kMinPackedRowBytes = 8;
// A pixel map (without its base address): rowBytes and bounds, then 36
// bytes of version, packing, resolution, pixel and component sizes and
// plane, table and reserved fields.
constexpr uint32_t kPixMapRest = 36;
constexpr uint32_t kOffPackType = 2;   // within the rest, after pmVersion
constexpr uint32_t kRectBytes = 8;
constexpr uint32_t kTransferModeBytes = 2;

int16_t as_s16(uint64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Skips a region or polygon: its first word is its own length.
void skip_self_sized(kept_reader& r) {
  const uint64_t n = r.be(2);
  if (n < 2) {
    r.skip(UINT64_MAX);  // fails the reader
    return;
  }
  r.skip(n - 2);
}

// How pixel rows are stored. The format keeps rows shorter than 8 bytes
// unpacked; ImageMagick packs them like the others.
enum class short_rows { unpacked, packed };

// Skips rows rows of pixel data of row length row_bytes: unpacked when
// unpacked, else each row led by its byte count.
void skip_pixel_rows(kept_reader& r, uint32_t row_bytes, int32_t rows, bool unpacked, short_rows short_form) {
  if (rows < 0 || rows > kMaxRows) {
    r.skip(UINT64_MAX);
    return;
  }
  if (unpacked || (row_bytes < kMinPackedRowBytes && short_form == short_rows::unpacked)) {
    r.skip(static_cast<uint64_t>(row_bytes) * static_cast<uint64_t>(rows));
    return;
  }
  unsigned count_bytes = row_bytes > kMaxByteCountRow ? 2 : 1;
  int32_t i = 0;
  if (row_bytes > kMaxImByteCountRow && count_bytes == 1 && rows > 0) {
    // Rows of 201 to 250 bytes: a byte count by the format's rule, a word
    // by ImageMagick's. A packed row of such a length is never empty and
    // never reaches 256 bytes, so a first byte of 0 is the high byte of a
    // word count.
    const uint64_t first = r.be(1);
    if (first == 0) {
      count_bytes = 2;
      r.skip(r.be(1));
    } else {
      r.skip(first);
    }
    i = 1;
  }
  for (; i < rows && r.ok(); i++) r.skip(r.be(count_bytes));
}

// Skips a colour table: seed, flags, the highest entry index, the entries.
void skip_color_table(kept_reader& r) {
  r.skip(4 + 2);
  const uint64_t last = r.be(2);
  r.skip((last + 1) * 8);
}

// The bits opcodes (0x90, 0x91, 0x98, 0x99, 0x9A, 0x9B).
void skip_bits(kept_reader& r, uint16_t op, short_rows short_form) {
  const bool direct = op == 0x9A || op == 0x9B;
  const bool region = (op & 1) != 0;
  const bool packed_op = op != 0x90 && op != 0x91;
  if (direct) r.skip(4);  // base address
  const uint32_t row_word = static_cast<uint32_t>(r.be(2));
  const bool pixmap = direct || (row_word & 0x8000) != 0;
  const uint32_t row_bytes = row_word & (pixmap ? 0x3FFF : 0x7FFF);
  const int16_t top = as_s16(r.be(2));
  r.skip(2);
  const int16_t bottom = as_s16(r.be(2));
  r.skip(2);
  uint32_t pack_type = 0;
  if (pixmap) {
    r.skip(kOffPackType);
    pack_type = static_cast<uint32_t>(r.be(2));
    r.skip(kPixMapRest - kOffPackType - 2);
    if (!direct) skip_color_table(r);
  }
  r.skip(2 * kRectBytes + kTransferModeBytes);  // source, destination, mode
  if (region) skip_self_sized(r);
  const int32_t rows = static_cast<int32_t>(bottom) - top;
  if (direct && pack_type == 2) {
    // 32-bit pixels stored without their pad byte, otherwise unpacked.
    skip_pixel_rows(r, row_bytes / 4 * 3, rows, true, short_form);
    return;
  }
  skip_pixel_rows(r, row_bytes, rows, !packed_op || pack_type == 1, short_form);
}

// A pixel pattern: a type, an 8-byte black-and-white pattern, then a pixel
// map with its colour table and data (type 1) or an RGB colour (type 2).
void skip_pix_pattern(kept_reader& r, short_rows short_form) {
  const uint64_t type = r.be(2);
  r.skip(8);
  if (type == 2) {
    r.skip(6);
    return;
  }
  if (type != 1) {
    r.skip(UINT64_MAX);
    return;
  }
  const uint32_t row_bytes = static_cast<uint32_t>(r.be(2)) & 0x3FFF;
  const int16_t top = as_s16(r.be(2));
  r.skip(2);
  const int16_t bottom = as_s16(r.be(2));
  r.skip(2);
  r.skip(kPixMapRest);
  skip_color_table(r);
  skip_pixel_rows(r, row_bytes, static_cast<int32_t>(bottom) - top, false, short_form);
}

// Skips the data of opcode op. False for an opcode whose length is unknown.
bool skip_opcode_data(kept_reader& r, uint16_t op, short_rows short_form) {
  if (op >= 0x8100) {
    r.skip(r.be(4));
    return true;
  }
  if (op >= 0x8000) return true;
  if (op == 0x0C00) {
    r.skip(24);
    return true;
  }
  if (op >= 0x0100) {
    r.skip(static_cast<uint64_t>(op >> 8) * 2);
    return true;
  }
  if (op >= 0xD0) {
    r.skip(r.be(4));
    return true;
  }
  if (op >= 0xB0) return true;
  if (op >= 0xA2 || (op >= 0x92 && op <= 0x97) || (op >= 0x9C && op <= 0x9F) || (op >= 0x24 && op <= 0x27) ||
      (op >= 0x2C && op <= 0x2F)) {
    r.skip(r.be(2));
    return true;
  }
  if (op >= 0x90 && op <= 0x9B) {
    skip_bits(r, op, short_form);
    return true;
  }
  if (op == 0xA0) {
    r.skip(2);
    return true;
  }
  if (op == 0xA1) {
    r.skip(2);
    r.skip(r.be(2));
    return true;
  }
  if (op >= 0x30) {
    // Shapes: rectangles, rounded rectangles, ovals, arcs, polygons and
    // regions, sixteen opcodes each; the "same" half carries no data.
    const uint32_t shape = (op - 0x30) >> 4;
    const bool same = (op & 0x08) != 0;
    switch (shape) {
      case 0:
      case 1:
      case 2:
        r.skip(same ? 0 : kRectBytes);
        return true;
      case 3:
        r.skip(same ? 4 : kRectBytes + 4);
        return true;
      case 4:
      case 5:
        if (!same) skip_self_sized(r);
        return true;
      default:
        return false;
    }
  }
  switch (op) {
    case 0x00: case 0x17: case 0x18: case 0x19: case 0x1C: case 0x1E:
      return true;
    case 0x01:
      skip_self_sized(r);
      return true;
    case 0x04:
      r.skip(1);
      return true;
    case 0x03: case 0x05: case 0x08: case 0x0D: case 0x11: case 0x15: case 0x16: case 0x23:
      r.skip(2);
      return true;
    case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0x0F: case 0x21:
      r.skip(4);
      return true;
    case 0x1A: case 0x1B: case 0x1D: case 0x1F: case 0x22:
      r.skip(6);
      return true;
    case 0x02: case 0x09: case 0x0A: case 0x10: case 0x20:
      r.skip(8);
      return true;
    case 0x12: case 0x13: case 0x14:
      skip_pix_pattern(r, short_form);
      return true;
    case 0x28:  // long text: a point, a count, the text
      r.skip(4);
      r.skip(r.be(1));
      return true;
    case 0x29: case 0x2A:  // one offset byte, a count, the text
      r.skip(1);
      r.skip(r.be(1));
      return true;
    case 0x2B:
      r.skip(2);
      r.skip(r.be(1));
      return true;
    default:
      return false;
  }
}

// Follows the opcodes from the version opcode; the file offset just past
// the end-of-picture opcode, or 0 when the walk cannot reach it.
uint64_t pict_walk_end(FILE* stream, uint64_t carved, short_rows short_form) {
  kept_reader r(stream, carved);
  r.skip(kOffSignature);
  for (uint32_t n = 0; n < kMaxOpcodes && r.ok(); n++) {
    if ((r.pos() & 1) != 0) r.skip(1);  // opcodes start on even offsets
    const uint16_t op = static_cast<uint16_t>(r.be(2));
    if (!r.ok()) return 0;
    if (op == kOpEndPic) return r.pos();
    if (!skip_opcode_data(r, op, short_form)) return 0;
  }
  return 0;
}

}  // namespace

int header_check_pct(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kHeaderBytes)) return 0;
  const uint16_t top = v.be16(kOffFrame);
  const uint16_t left = v.be16(kOffFrame + 2);
  const uint16_t bottom = v.be16(kOffFrame + 4);
  const uint16_t right = v.be16(kOffFrame + 6);
  if (bottom < top || right < left) return 0;
  const uint16_t s0 = v.be16(kOffSrcRect);
  const uint16_t s1 = v.be16(kOffSrcRect + 2);
  const uint16_t s2 = v.be16(kOffSrcRect + 4);
  const uint16_t s3 = v.be16(kOffSrcRect + 6);
  if (!((s2 >= s0 && s3 >= s1) || (s2 >= s3 && s0 >= s1))) return 0;
  if (top != 0 || left != 0 || s1 != 0) return 0;
  if (!v.equals(kOffSignature, kPctSignature, 4)) return 0;
  file_recovery_clear(next);
  next->ext = "pct";
  next->min_size = v.be16(kOffPicSize);
  next->file_check = final_size_pct;
  return 1;
}

void final_size_pct(file_recovery* fr) {
  if (fr->size < kMinPictSize || fr->size < fr->min_size) {
    fr->size = 0;
    return;
  }
  if (fr->stream == nullptr) return;
  // The format's own row storage first, then ImageMagick's.
  uint64_t walked = pict_walk_end(fr->stream, fr->size, short_rows::unpacked);
  if (walked == 0) walked = pict_walk_end(fr->stream, fr->size, short_rows::packed);
  if (walked != 0) {
    fr->size = walked;
    return;
  }
  // The size word holds the low 16 bits of the length: the largest length
  // not above what was carved that ends on the end-of-picture opcode.
  const uint64_t low = fr->min_size & 0xFFFF;
  const uint64_t candidate = fr->size - ((fr->size - low) & 0xFFFF);
  unsigned char tail[2];
  if (candidate >= kMinPictSize && stream_read_at(fr->stream, candidate - 2, tail, 2) == 2 &&
      byte_view(tail, 2).be16(0) == kOpEndPic)
    fr->size = candidate;
}

void register_pct(format_tally_t* tally) {
  register_magic(kOffSignature, kPctSignature, header_check_pct, tally);
}
