// Micae / Dahua video recorder streams: records each opening with "DHAV" and
// giving at +12 their whole length (head included, at least the 16-byte head).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[4] = {'D', 'H', 'A', 'V'};
constexpr uint32_t kRecordHead = 16;
constexpr uint32_t kOffLength = 12;

}  // namespace

int block_check_dad(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view w(buf, buf_size);
  // Every record moves at least 16 bytes on: the walk leaves the window.
  for (;;) {
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kRecordHead, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    const byte_view head = w.sub(at, kRecordHead);
    const uint32_t length = head.le32(kOffLength);
    if (!head.equals(0, kMagic, sizeof(kMagic)) || length < kRecordHead) return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, length);
  }
}

int header_check_dad(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffLength, 4)) return 0;
  const uint32_t length = v.le32(kOffLength);
  if (length < kRecordHead) return 0;
  // A record where the stream being carved expects its next one, or any
  // record when that stream's records are not followed, belongs to it.
  if (current_is(current, &format_dad) &&
      (current->expected_size == current->size || current->blocksize < kRecordHead)) {
    note_skipped_header(next);
    return 0;
  }
  file_recovery_clear(next);
  next->ext = "dad";
  next->min_size = length;
  if (next->blocksize >= kRecordHead) {
    next->block_check = block_check_dad;
    next->file_check = file_check_cap_expected;
  }
  return 1;
}

void register_dad(format_tally_t* tally) { register_magic(0, kMagic, header_check_dad, tally); }
