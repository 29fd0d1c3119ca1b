// Netpbm pictures: PBM (P1 text, P4 raw), PGM (P2, P5) and PPM (P3, P6).
// Only files whose magic is followed by a comment line ("P6" LF "# ...", as
// ImageMagick and GIMP write them) are nominated: the two-byte magic alone
// is far too common to start a file on.
//
// The header is magic, width, height and (except for bitmaps) the maximum
// sample value, as decimal numbers between blanks and comments. A raw
// picture's length follows from them. A text picture is measured by
// counting its samples in the kept file, after a block check that ends it
// at the first byte that is not text.
// Beyond the usual rule: a text picture keeps the blanks and the line end
// that follow its last sample.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kP1[5] = {'P', '1', '\n', '#', ' '};
const unsigned char kP2[5] = {'P', '2', '\n', '#', ' '};
const unsigned char kP3[5] = {'P', '3', '\n', '#', ' '};
const unsigned char kP4[5] = {'P', '4', '\n', '#', ' '};
const unsigned char kP5[5] = {'P', '5', '\n', '#', ' '};
const unsigned char kP6[5] = {'P', '6', '\n', '#', ' '};

constexpr uint64_t kMagicSize = 2;
// Widths and heights above this are not pictures; it also keeps the
// decimal reader from overflowing. Products of them saturate.
constexpr uint64_t kMaxDimension = 0x7FFFFFFF;
constexpr uint64_t kMaxSampleValue = 65535;
// Header comments longer than this are not a picture's: the header must
// then lie in the first block the header check sees anyway.
constexpr uint64_t kMaxHeaderSize = 16384;
// The kept file is read in chunks of this size when counting text samples.
constexpr size_t kChunkSize = 4096;
// Blanks after the last sample are looked through this far for the line
// end; writers put one, a padded line a few dozen.
constexpr size_t kMaxLineRest = 256;

// Whether c may appear in a text picture: printable ASCII and blanks.
bool is_text_byte(uint8_t c) { return is_ascii_print(c) || is_ascii_space(c); }

// One parsed header.
struct pnm_header_t {
  char kind;           // '1' .. '6'
  uint64_t width;
  uint64_t height;
  uint64_t max_value;  // 1 for bitmaps
  uint64_t size;       // bytes of the header, its last blank included
};

// Reads the header from v (the file's first bytes). False when it is
// malformed, out of range or not wholly in v.
bool parse_header(byte_view v, pnm_header_t* h) {
  h->kind = static_cast<char>(v.u8(1));
  const bool bitmap = h->kind == '1' || h->kind == '4';
  const int fields = bitmap ? 2 : 3;
  uint64_t values[3] = {0, 1, 1};
  uint64_t pos = kMagicSize;
  const uint64_t limit = v.size < kMaxHeaderSize ? v.size : kMaxHeaderSize;
  for (int f = 0; f < fields; f++) {
    // Blanks and comments (a '#' to the end of its line) before each number.
    for (;;) {
      if (pos >= limit) return false;
      const uint8_t c = v.u8(pos);
      if (is_ascii_space(c)) {
        pos++;
      } else if (c == '#') {
        while (pos < limit && v.u8(pos) != '\n' && v.u8(pos) != '\r') pos++;
      } else {
        break;
      }
    }
    if (pos >= limit || !is_ascii_digit(v.u8(pos))) return false;
    uint64_t n = 0;
    while (pos < limit && is_ascii_digit(v.u8(pos))) {
      n = n * 10 + (v.u8(pos) - '0');
      if (n > kMaxDimension) return false;
      pos++;
    }
    values[f] = n;
  }
  // Exactly one blank ends the header.
  if (pos >= limit || !is_ascii_space(v.u8(pos))) return false;
  h->width = values[0];
  h->height = values[1];
  h->max_value = bitmap ? 1 : values[2];
  h->size = pos + 1;
  return h->width != 0 && h->height != 0 && h->max_value != 0 && h->max_value <= kMaxSampleValue;
}

// Samples per pixel times pixels: the numbers a text picture holds.
uint64_t sample_count(const pnm_header_t& h) {
  const uint64_t per_pixel = (h.kind == '3' || h.kind == '6') ? 3 : 1;
  return sat_mul64(sat_mul64(per_pixel, h.width), h.height);
}

// Bytes of a raw picture's samples.
uint64_t raster_size(const pnm_header_t& h) {
  if (h.kind == '4') return sat_mul64((h.width + 7) / 8, h.height);
  const uint64_t bytes = h.max_value > 255 ? 2 : 1;
  return sat_mul64(sample_count(h), bytes);
}

// A text picture goes on while its bytes are text; it ends with the block
// that holds the first other byte.
int block_check_pnm_text(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view block = window_new_block(buf, buf_size);
  for (uint64_t i = 0; i < block.size; i++) {
    if (!is_text_byte(block.u8(i))) return BLOCK_COMPLETE;
  }
  return BLOCK_CONTINUE;
}

// Counts the samples of a text picture in the kept file. The file ends
// after its last sample and the rest of its line: the blanks after it
// (ImageMagick and netpbm write one before every line end) and the line
// end; a file whose text stops first keeps the text up to its last whole
// sample.
void final_size_pnm_text(file_recovery* fr) {
  unsigned char head[kMaxHeaderSize];
  pnm_header_t h;
  if (!parse_header(byte_view(head, stream_read_at(fr->stream, 0, head, sizeof head)), &h)) {
    fr->size = 0;
    return;
  }
  const uint64_t wanted = sample_count(h);
  const bool single_chars = h.kind == '1';  // bitmap samples need no blanks between them
  uint64_t found = 0;
  uint64_t last_end = h.size;  // offset after the last whole sample
  bool in_number = false, in_comment = false;
  unsigned char chunk[kChunkSize];
  uint64_t pos = h.size;
  while (found < wanted && pos < fr->size) {
    const size_t got = stream_read_at(fr->stream, pos, chunk, sizeof chunk);
    if (got == 0) break;
    const byte_view c(chunk, got);
    uint64_t i = 0;
    bool stop = false;
    for (; i < c.size && found < wanted && pos + i < fr->size; i++) {
      const uint8_t b = c.u8(i);
      if (!is_text_byte(b)) {
        stop = true;
        break;
      }
      if (in_comment) {
        if (b == '\n' || b == '\r') in_comment = false;
        continue;
      }
      if (is_ascii_digit(b)) {
        if (single_chars) {
          found++;
          last_end = pos + i + 1;
        } else {
          in_number = true;
        }
        continue;
      }
      if (in_number) {
        found++;
        last_end = pos + i;
        in_number = false;
        if (found == wanted) break;
      }
      if (b == '#') in_comment = true;
    }
    pos += i;
    if (stop || i == 0) break;
  }
  // A last number cut by the end of the text (or of the carved bytes) ends there.
  if (in_number) {
    found++;
    last_end = pos;
  }
  uint64_t end = last_end;
  if (found == wanted && end < fr->size) {
    // The rest of the last sample's line belongs to the file: blanks, then
    // LF, CR LF or CR. Blanks that no line end follows are not taken.
    unsigned char rest[kMaxLineRest];
    const byte_view e(rest, stream_read_at(fr->stream, end, rest, sizeof rest));
    uint64_t i = 0;
    while (i < e.size && (e.u8(i) == ' ' || e.u8(i) == '\t')) i++;
    if (e.has(i, 1) && e.u8(i) == '\n') {
      end += i + 1;
    } else if (e.has(i, 1) && e.u8(i) == '\r') {
      end += i + ((e.has(i + 1, 1) && e.u8(i + 1) == '\n') ? 2 : 1);
    }
  }
  if (end > fr->size) end = fr->size;
  fr->size = end;
}

int accept_pnm(const unsigned char* buf, uint32_t buf_size, file_recovery* next, const char* ext) {
  const byte_view v(buf, buf_size);
  if (!is_ascii_print(v.u8(5)) || !is_ascii_print(v.u8(6)) || !is_ascii_print(v.u8(7))) return 0;
  file_recovery_clear(next);
  next->ext = ext;
  pnm_header_t h;
  // A header that does not parse within the first bytes: recognised, open end.
  if (!parse_header(v, &h)) return 1;
  if (h.kind >= '4') {
    next->expected_size = sat_add64(h.size, raster_size(h));
    next->block_check = block_check_expected;
    next->file_check = file_check_expected;
  } else {
    next->block_check = block_check_pnm_text;
    next->file_check = final_size_pnm_text;
  }
  return 1;
}

}  // namespace

int header_check_pbm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return accept_pnm(buf, buf_size, next, "pbm");
}

int header_check_pgm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return accept_pnm(buf, buf_size, next, "pgm");
}

int header_check_ppm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return accept_pnm(buf, buf_size, next, "ppm");
}

void register_pnm(format_tally_t* tally) {
  register_magic(0, kP1, header_check_pbm, tally);
  register_magic(0, kP4, header_check_pbm, tally);
  register_magic(0, kP2, header_check_pgm, tally);
  register_magic(0, kP5, header_check_pgm, tally);
  register_magic(0, kP3, header_check_ppm, tally);
  register_magic(0, kP6, header_check_ppm, tally);
}
