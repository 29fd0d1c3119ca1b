// Raw DV (DIF) streams as camcorders and capture programs write them: frames
// of 80-byte DIF blocks, 120000 bytes a frame in the 525-line system and
// 144000 in the 625-line one, each frame opening with a header block
// (1F 07 00, the system flag in byte 3, the application ids in bytes 4 to
// 7). The stream has no length: the frames are followed while their header
// blocks hold, and the final size keeps only whole frames whose DIF blocks
// all carry the stream's sequence nibble. Layout: IEC 61834-2 and SMPTE 314M.
// Every frame opens like the stream: one on a block inside a stream in
// progress is the stream's where the frame walk expects the next frame.
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kDifHeader[3] = {0x1F, 0x07, 0x00};
const unsigned char kApplicationIds[3] = {0x78, 0x78, 0x78};
constexpr uint32_t kOffSystem = 3;
constexpr uint8_t kSystem625 = 0x80;
constexpr uint32_t kOffIds = 5;
constexpr uint64_t kFrame625 = 144000;
constexpr uint64_t kFrame525 = 120000;
constexpr uint32_t kFrameHead = 8;
constexpr uint32_t kDifBlock = 80;
// The first bytes of the kept file the final size reads for the sequence
// nibble and the frame size.
constexpr uint32_t kFileHead = 512;

// A frame's header block: 1F 07 00, two bytes of flags, 78 78 78.
bool frame_head_ok(byte_view h) { return h.equals(0, kDifHeader, 3) && h.equals(kOffIds, kApplicationIds, 3); }

uint64_t frame_size_of(uint8_t system_byte) { return (system_byte & kSystem625) != 0 ? kFrame625 : kFrame525; }

int walk_frames(const unsigned char* buf, uint32_t buf_size, file_recovery* fr, uint64_t frame) {
  const byte_view w(buf, buf_size);
  // Each step moves a whole frame on, far more than any window.
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, kFrameHead, &at);
    if (place != WINDOW_INSIDE || at + kFrameHead >= buf_size) return BLOCK_CONTINUE;
    if (!frame_head_ok(w.sub(at, kFrameHead))) return BLOCK_COMPLETE;
    fr->expected_size += frame;
  }
}

// One block check per frame size: the record holds no other place for it.
int block_check_dv_625(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return walk_frames(buf, buf_size, fr, kFrame625);
}
int block_check_dv_525(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return walk_frames(buf, buf_size, fr, kFrame525);
}

// What a stream in progress says of a header on a block inside it: the next
// frame where the walk put it is its own; frames have no declared length
// that could claim anything else.
hold_t holds_dv(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                uint32_t buf_size) {
  if (buf == nullptr || fr->block_check == nullptr || off != fr->expected_size) return HOLD_NONE;
  return inner == &format_dv && frame_head_ok(byte_view(buf, buf_size).sub(0, kFrameHead)) ? HOLD_PROOF : HOLD_NONE;
}

}  // namespace

void final_size_dv(file_recovery* fr) {
  unsigned char head[kFileHead];
  if (fr->size < kFileHead || stream_read_at(fr->stream, 0, head, sizeof(head)) != sizeof(head)) return;
  const byte_view hv(head, sizeof(head));
  const uint64_t frame = frame_size_of(hv.u8(kOffSystem));
  const uint8_t nibble = hv.u8(1) & 0x0F;
  const uint64_t whole = fr->size / frame * frame;
  // Only the last two whole frames are read: damage shows at the end of a
  // carved stream, where other data took over.
  uint64_t pos = whole >= 2 * frame ? whole - 2 * frame : 0;
  std::vector<unsigned char> f(static_cast<size_t>(frame));
  while (pos < fr->size) {
    if (stream_read_at(fr->stream, pos, f.data(), f.size()) != f.size()) break;
    const byte_view fv(f.data(), f.size());
    for (uint64_t b = 0; b < frame; b += kDifBlock)
      if ((fv.u8(b + 1) & 0x0F) != nibble) {
        fr->size = pos;
        return;
      }
    pos += frame;
  }
  fr->size = pos;
}

int header_check_dv(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!frame_head_ok(v.sub(0, kFrameHead))) return 0;
  const bool is625 = (v.u8(kOffSystem) & kSystem625) != 0;
  file_recovery_clear(next);
  next->ext = "dv";
  next->file_check = final_size_dv;
  if (next->blocksize >= kFrameHead) {
    next->block_check = is625 ? block_check_dv_625 : block_check_dv_525;
    next->holds = holds_dv;
  }
  return 1;
}

void register_dv(format_tally_t* tally) { register_magic(0, kDifHeader, header_check_dv, tally); }
