// Micae / Dahua video recorder streams: records each opening with "DHAV" and
// giving at +12 their whole length (head included, at least the 16-byte head).
// The stream in progress holds what its record walk places: the next
// record, due where the last one's length ends, is its own; a header inside
// a record's length is only claimed by it (carved as a file of its own as
// well), and one anywhere else ends the stream.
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

namespace {

// expected_size is where the walk expects the next record: a record there
// is the stream's own; before it, inside the last record's length, a header
// is claimed. A stream whose records are not followed holds nothing.
hold_t holds_dad(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size) {
  if (fr->block_check != block_check_dad) return HOLD_NONE;
  if (off < fr->expected_size) return HOLD_CLAIM;
  if (off != fr->expected_size || inner != &format_dad || buf == nullptr) return HOLD_NONE;
  const byte_view v(buf, buf_size);
  return v.equals(0, kMagic, sizeof(kMagic)) && v.le32(kOffLength) >= kRecordHead ? HOLD_PROOF : HOLD_NONE;
}

}  // namespace

int header_check_dad(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffLength, 4)) return 0;
  const uint32_t length = v.le32(kOffLength);
  if (length < kRecordHead) return 0;
  file_recovery_clear(next);
  next->ext = "dad";
  next->min_size = length;
  if (next->blocksize >= kRecordHead) {
    next->block_check = block_check_dad;
    next->file_check = file_check_cap_expected;
    next->holds = holds_dad;
  }
  return 1;
}

void register_dad(format_tally_t* tally) { register_magic(0, kMagic, header_check_dad, tally); }
