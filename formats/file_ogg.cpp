// Ogg audio and video (Vorbis, Opus, Theora ...), followed page by page.
// A page found on a block inside a stream in progress is the stream's when
// the page walk expects one right there; a stream's first page (its
// beginning-of-stream flag set) starts a file of its own.
#include "formats/file_ogg.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Capture pattern and stream structure version 0.
const unsigned char kOggPage[5] = {'O', 'g', 'g', 'S', 0};
constexpr uint32_t kPageOffType = 5;       // bit 1: first page of a stream
constexpr uint8_t kPageFirstOfStream = 0x02;
constexpr uint32_t kPageOffSegments = 26;  // count of lacing bytes after it
constexpr uint32_t kPageFixedSize = 27;
// The largest page header: the fixed part and 255 lacing bytes. Pages are
// followed only when a block holds one whole, so that a header never spans
// more than the two blocks a block check sees.
constexpr uint32_t kPageMaxHeader = kPageFixedSize + 255;
// A Theora identification packet: the first packet of its page, which is
// the file's first page, or the second one behind an Ogg Skeleton head.
const unsigned char kTheoraIdent[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
constexpr uint64_t kTheoraFirstPage = 28;
constexpr uint64_t kTheoraSecondPage = 120;

}  // namespace

int header_check_ogg(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  file_recovery_clear(next);
  next->expected_size = 0;
  if (next->blocksize > kPageMaxHeader) {
    next->block_check = block_check_ogg;
    next->file_check = file_check_expected;
    next->holds = holds_ogg;
  }
  if (v.equals(kTheoraFirstPage, kTheoraIdent, sizeof(kTheoraIdent))) {
    next->ext = "Ogg";
  } else if (v.equals(kTheoraSecondPage, kTheoraIdent, sizeof(kTheoraIdent))) {
    next->ext = "ogv";
  } else {
    next->ext = "ogg";
  }
  return 1;
}

int block_check_ogg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  for (;;) {
    uint32_t at = 0;
    // A page head behind the window cannot be followed any more; one that
    // reaches past the window waits for the next block.
    if (window_locate(fr, buf_size, fr->expected_size, kPageFixedSize, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    if (!v.equals(at, kOggPage, sizeof(kOggPage))) return BLOCK_COMPLETE;
    const uint32_t segments = v.u8(at + kPageOffSegments);
    if (window_locate(fr, buf_size, fr->expected_size, kPageFixedSize + segments, &at) != WINDOW_INSIDE)
      return BLOCK_CONTINUE;
    uint64_t length = kPageFixedSize + segments;
    for (uint32_t i = 0; i < segments; i++) length += v.u8(at + kPageFixedSize + i);
    fr->expected_size = sat_add64(fr->expected_size, length);
  }
}

hold_t holds_ogg(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size) {
  // Nothing more is known once the stream is complete: its pages were
  // followed as they came.
  if (buf == nullptr) return HOLD_CLAIM;
  if (fr->block_check != block_check_ogg) return HOLD_NONE;
  const byte_view v(buf, buf_size);
  if (off == fr->expected_size)
    return inner == &format_ogg && v.equals(0, kOggPage, sizeof(kOggPage)) &&
                   (v.u8(kPageOffType) & kPageFirstOfStream) == 0
               ? HOLD_PROOF
               : HOLD_NONE;
  // Inside the page the walk is in: its lacing values declare its length.
  return off < fr->expected_size ? HOLD_CLAIM : HOLD_NONE;
}

void register_ogg(format_tally_t* tally) { register_magic(0, kOggPage, header_check_ogg, tally); }
