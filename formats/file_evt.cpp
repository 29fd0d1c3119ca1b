// Windows NT event logs (.evt): a 48-byte header record, then event
// records, each with its length at 0 and "LfLe" at 4; the end-of-file
// record has 11 11 11 11, 22 22 22 22, 33 33 33 33 and 44 44 44 44 at 4 to
// 19. The block check follows the records; the file ends at the first
// that is neither kind.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[8] = {0x30, 0x00, 0x00, 0x00, 'L', 'f', 'L', 'e'};
constexpr uint64_t kHeaderRecordSize = 48;
constexpr uint64_t kOffFirstLength = 48;  // u32 LE, the first event record's length
constexpr uint64_t kMinRecord = 8;
constexpr uint32_t kHeadSize = 8;
constexpr uint32_t kMinWalkBlockSize = 8;

bool evt_record(byte_view head, uint64_t* length) {
  const uint8_t b = head.u8(4);
  const bool end_part = (b == 0x11 || b == 0x22 || b == 0x33 || b == 0x44) && head.u8(5) == b && head.u8(6) == b &&
                        head.u8(7) == b;
  if (!head.equals_text(4, "LfLe") && !end_part) return false;
  *length = head.le32(0);
  return *length >= kMinRecord;
}

const record_walk_t kRecords = {kHeadSize, evt_record};

}  // namespace

int block_check_evt(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kRecords);
}

int header_check_evt(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(0) != kHeaderRecordSize || v.le32(kOffFirstLength) < kMinRecord) return 0;
  const uint32_t blocksize = next->blocksize;
  file_recovery_clear(next);
  next->ext = "evt";
  if (blocksize >= kMinWalkBlockSize) {
    next->expected_size = kHeaderRecordSize;
    next->block_check = block_check_evt;
    next->file_check = file_check_expected;
  }
  return 1;
}

void register_evt(format_tally_t* tally) { register_magic(0, kMagic, header_check_evt, tally); }
