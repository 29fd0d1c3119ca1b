// TeX DVI pages: the preamble (pre, id 2, TeX's num and den) opens the
// file; the postamble ends it with post_post (249), a pointer back to the
// postamble (post, 248), the id byte and four to seven 223 bytes that pad
// the file to a multiple of four bytes. The block check looks for that
// ending, so the file ends after its padding instead of running on to the
// next recognised header.
//
// Beyond the usual rule: the postamble's ending ends the file instead of an
// open end.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// pre, id 2, num 25400000, den 473628672 and the high half of mag.
const unsigned char kDviPreamble[12] = {0xF7, 0x02, 0x01, 0x83, 0x92, 0xC0, 0x1C, 0x3B, 0x00, 0x00, 0x00, 0x00};

constexpr uint64_t kOffCommentLength = 14;  // k, the comment's length
constexpr uint64_t kPreambleFixed = 15;     // pre .. k, the comment follows

constexpr uint8_t kPost = 0xF8;
constexpr uint8_t kPostPost = 0xF9;
constexpr uint8_t kPad = 0xDF;  // 223
// post_post, q (u32 big-endian), the id byte and the first four pad bytes.
constexpr uint64_t kPostPostMin = 10;
// The id byte after post_post: 2, or 3 for the vertical typesetting of
// Japanese TeX.
constexpr uint8_t kIdTex = 2;
constexpr uint8_t kIdJapanese = 3;

// The end of the file when a post_post ending starts at window index at (file
// offset off); 0 when the bytes there are not one, or when its padding is
// not yet wholly inside the window.
uint64_t dvi_end_at(byte_view v, uint32_t at, uint64_t off, const file_recovery* fr, uint32_t buf_size) {
  if (!v.has(at, kPostPostMin)) return 0;
  const uint8_t id = v.u8(at + 5);
  if (id != kIdTex && id != kIdJapanese) return 0;
  // q points back at the postamble, behind post_post and past the preamble.
  const uint64_t q = v.be32(at + 1);
  if (q < kPreambleFixed || q >= off) return 0;
  uint32_t post_at = 0;
  if (window_locate(fr, buf_size, q, 1, &post_at) == WINDOW_INSIDE && v.u8(post_at) != kPost) return 0;
  // Four to seven pad bytes bring the file to a multiple of four.
  const uint64_t end = (off + kPostPostMin + 3) / 4 * 4;
  const uint64_t pads = end - (off + 6);
  if (!v.has(at + 6, pads)) return 0;
  for (uint64_t i = 0; i < pads; ++i)
    if (v.u8(at + 6 + i) != kPad) return 0;
  return end;
}

}  // namespace

int block_check_dvi(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
void final_size_dvi(file_recovery* fr);

int header_check_dvi(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kPreambleFixed)) return 0;
  file_recovery_clear(next);
  next->ext = "dvi";
  next->min_size = kPreambleFixed + v.u8(kOffCommentLength);
  next->block_check = block_check_dvi;
  next->file_check = final_size_dvi;
  return 1;
}

int block_check_dvi(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // The ending lies past the preamble; the window's first half may hold
  // bytes in front of the file.
  uint64_t at = window_search_start(fr, buf_size, kPreambleFixed);
  for (;;) {
    at = v.find(at, &kPostPost, 1);
    if (at == byte_view::npos) return BLOCK_CONTINUE;
    const uint64_t off = window_file_offset(fr, buf_size, at);
    const uint64_t end = dvi_end_at(v, static_cast<uint32_t>(at), off, fr, buf_size);
    if (end != 0) {
      fr->expected_size = end;
      return BLOCK_COMPLETE;
    }
    ++at;
  }
}

// The size where the ending was found; a file whose ending never came keeps
// the bytes carved.
void final_size_dvi(file_recovery* fr) {
  if (fr->expected_size != 0 && fr->expected_size <= fr->size) fr->size = fr->expected_size;
}

void register_dvi(format_tally_t* tally) {
  register_magic(0, kDviPreamble, header_check_dvi, tally);
}
