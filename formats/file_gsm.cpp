// Raw GSM 06.10 full-rate speech streams: 33-byte frames, each starting with
// the nibble D (the frame mark of the "gsm" storage format libgsm writes),
// one frame for every 20 ms. There is no header or length: the frames are
// followed until one does not start with the mark. Every block of a stream
// looks like a stream's start: one inside a stream in progress is the
// stream's where the frame walk expects the next frame.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Sixteen one-byte signatures: the first byte is any of D0 to DF.
const unsigned char kMarks[16][1] = {{0xD0}, {0xD1}, {0xD2}, {0xD3}, {0xD4}, {0xD5}, {0xD6}, {0xD7},
                                     {0xD8}, {0xD9}, {0xDA}, {0xDB}, {0xDC}, {0xDD}, {0xDE}, {0xDF}};

constexpr uint32_t kFrame = 33;
constexpr uint64_t kMinSize = kFrame;
// A block is taken for a stream's start only when at least this many frame
// marks below the block size agree: a lone D nibble is far too common.
constexpr uint32_t kMinFramesTested = 3;

bool is_frame_mark(uint8_t b) { return (b & 0xF0) == 0xD0; }

}  // namespace

int block_check_gsm(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

namespace {

// What a stream in progress says of a header on a block inside it. The
// frame walk leaves expected_size at the first frame not yet seen, less than
// a frame before the block; when the frame marks of the stream's own grid
// hold from there through the whole block, the stream verifiably goes on
// over it (a block starting inside a frame passes the header check too when
// the bytes at that place of each frame agree). Otherwise the block is no
// part of the stream. The previous block lies in front of buf.
hold_t holds_gsm(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size) {
  if (buf == nullptr || inner != &format_gsm || fr->block_check != block_check_gsm) return HOLD_NONE;
  if (fr->expected_size > off || off - fr->expected_size >= kFrame) return HOLD_NONE;
  const uint64_t block = fr->blocksize < buf_size ? fr->blocksize : buf_size;
  for (uint64_t at = fr->expected_size; at < off + block; at += kFrame) {
    const uint8_t mark = at < off ? buf[-static_cast<int64_t>(off - at)] : buf[at - off];
    if (!is_frame_mark(mark)) return HOLD_NONE;
  }
  return HOLD_PROOF;
}

}  // namespace

int block_check_gsm(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view w(buf, buf_size);
  // Each step moves 33 bytes on, so the walk leaves the window after at
  // most buf_size / 33 frames.
  for (;;) {
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kFrame, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    if (!is_frame_mark(w.u8(at))) return BLOCK_COMPLETE;  // the file ends before this frame
    fr->expected_size += kFrame;
  }
}

int header_check_gsm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t limit = next->blocksize < buf_size ? next->blocksize : buf_size;
  if (limit == 0) return 0;
  uint32_t tested = 0;
  for (uint32_t at = 0; at < limit; at += kFrame, tested++)
    if (!is_frame_mark(v.u8(at))) return 0;
  if (tested < kMinFramesTested) return 0;
  file_recovery_clear(next);
  next->ext = "gsm";
  next->min_size = kMinSize;
  next->expected_size = 0;
  next->block_check = block_check_gsm;
  next->file_check = file_check_expected;
  next->holds = holds_gsm;
  return 1;
}

void register_gsm(format_tally_t* tally) {
  for (const auto& mark : kMarks) register_magic(0, mark, header_check_gsm, tally);
}
