// Blue Iris recordings: records each opening with "BLUE" and giving at +12
// the length of what follows their 32-byte head. A record of length 0 closes
// the recording. Each record opens like the recording: one on a block inside
// a recording in progress is the recording's where the record walk expects
// the next record; inside a record its declared length claims the block.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[8] = {'B', 'L', 'U', 'E', ' ', 0x00, 0x10, 0x00};
const unsigned char kRecord[4] = {'B', 'L', 'U', 'E'};
constexpr uint32_t kRecordHead = 16;
constexpr uint32_t kOffLength = 12;
constexpr uint64_t kRecordFixed = 32;

}  // namespace

int block_check_bvr(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

namespace {

hold_t holds_bvr(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size) {
  if (buf == nullptr) return HOLD_CLAIM;
  if (fr->block_check != block_check_bvr) return HOLD_NONE;
  if (off == fr->expected_size)
    return inner == &format_bvr && byte_view(buf, buf_size).equals(0, kRecord, sizeof(kRecord)) ? HOLD_PROOF
                                                                                                 : HOLD_NONE;
  return off < fr->expected_size ? HOLD_CLAIM : HOLD_NONE;
}

}  // namespace

int block_check_bvr(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view w(buf, buf_size);
  // Every record moves at least 32 bytes on: the walk leaves the window.
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, kRecordHead, &at);
    if (place != WINDOW_INSIDE || at + kRecordHead >= buf_size) return BLOCK_CONTINUE;
    const byte_view head = w.sub(at, kRecordHead);
    if (!head.equals(0, kRecord, sizeof(kRecord))) return BLOCK_COMPLETE;
    const uint32_t length = head.le32(kOffLength);
    fr->expected_size = sat_add64(fr->expected_size, kRecordFixed, length);
    if (length == 0) return BLOCK_COMPLETE;  // the closing record belongs to the file
  }
}

int header_check_bvr(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "bvr";
  next->block_check = block_check_bvr;
  next->file_check = file_check_expected;
  next->holds = holds_bvr;
  return 1;
}

void register_bvr(format_tally_t* tally) { register_magic(0, kMagic, header_check_bvr, tally); }
