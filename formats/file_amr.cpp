// Adaptive Multi-Rate (narrow band) speech files in the single-channel
// storage format: the text "#!AMR" and a line feed, then frames, each a
// header byte (padding bit, 4-bit frame type, quality bit, two padding bits)
// followed by the speech bits of its type. The file has no length field: the
// frames are followed until one cannot be a frame.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[6] = {'#', '!', 'A', 'M', 'R', 0x0A};
constexpr uint64_t kFirstFrame = sizeof(kMagic);
// Bytes of a frame the test looks at: its header and three more, so that
// the zeros after a file are not taken for a frame of type 0.
constexpr uint32_t kFrameProbe = 4;

// Frame length, header byte included, by the 4-bit frame type. Types 0 to 7
// are the eight speech modes (4.75 to 12.2 kbit/s), 8 the comfort-noise
// frame (39 bits) that recorders with discontinuous transmission write in
// silences, 15 the empty frame written for each silent 20 ms; 9 to 14 are
// not used by this codec, so a byte naming them ends the stream. Sizes:
// 3GPP TS 26.101, and the storage format of RFC 4867 section 5.
constexpr uint8_t kFrameLength[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};

// The length of the frame starting at f (at least kFrameProbe bytes), or 0
// when it cannot be a frame.
uint32_t amr_frame_length(byte_view f) {
  const uint8_t t = f.u8(0);
  // The padding bits (7, 1 and 0) are always clear.
  if ((t & 0x83) != 0) return 0;
  if (t == 0 && f.u8(1) == 0 && f.u8(2) == 0 && f.u8(3) == 0) return 0;
  return kFrameLength[(t >> 3) & 0x0F];
}

}  // namespace

int block_check_amr(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view w(buf, buf_size);
  // Every frame is at least one byte long, so the walk leaves the window
  // after at most buf_size frames.
  for (;;) {
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kFrameProbe, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    const uint32_t length = amr_frame_length(w.sub(at, kFrameProbe));
    if (length == 0) return BLOCK_COMPLETE;  // the file ends before this byte
    fr->expected_size += length;
  }
}

int header_check_amr(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kFirstFrame, kFrameProbe) || amr_frame_length(v.sub(kFirstFrame, kFrameProbe)) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "amr";
  next->expected_size = kFirstFrame;
  next->block_check = block_check_amr;
  next->file_check = file_check_expected;
  return 1;
}

void register_amr(format_tally_t* tally) { register_magic(0, kMagic, header_check_amr, tally); }
