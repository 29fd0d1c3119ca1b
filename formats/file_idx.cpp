// RT60 recorder index files: 48-byte records each opening with "RT60". The
// records are followed block by block; the file keeps the blocks carved up
// to the first that breaks them.
//
// Beyond the usual rule: a block with "XVID" at byte 8 is left to the recorder
// video module.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[4] = {'R', 'T', '6', '0'};
// The recorders' video files start with "RT60" too, with their codec at 8.
const unsigned char kVideoCodec[4] = {'X', 'V', 'I', 'D'};
constexpr uint32_t kOffCodec = 8;
constexpr uint32_t kRecordHead = 4;
constexpr uint64_t kRecord = 48;
constexpr uint64_t kMinSize = kRecord;

}  // namespace

int block_check_idx(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view w(buf, buf_size);
  // Every record moves 48 bytes on: the walk leaves the window.
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, kRecordHead, &at);
    if (place != WINDOW_INSIDE || at + kRecordHead >= buf_size) return BLOCK_CONTINUE;
    if (!w.equals(at, kMagic, sizeof(kMagic))) return BLOCK_COMPLETE;
    fr->expected_size += kRecord;
  }
}

// Inside an index file every aligned record looks like a start: the file
// holds each as its own. (A block with the video codec is no index record:
// the video file's check takes it, and it ends the index file.)
hold_t holds_idx(const file_recovery*, uint64_t, const format_descriptor_t* inner, const unsigned char*, uint32_t) {
  return inner == &format_idx ? HOLD_PROOF : HOLD_NONE;
}

int header_check_idx(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  // A video file's start is left to the video file's check: taken for an
  // index file, the video would end after its first block.
  if (byte_view(buf, buf_size).equals(kOffCodec, kVideoCodec, sizeof(kVideoCodec))) return 0;
  file_recovery_clear(next);
  next->ext = "idx";
  next->min_size = kMinSize;
  next->block_check = block_check_idx;
  next->holds = holds_idx;
  return 1;
}

void register_idx(format_tally_t* tally) { register_magic(0, kMagic, header_check_idx, tally); }
