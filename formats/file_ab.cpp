// Mac OS X Address Book files: a chain of records, each starting "LJ",
// a format byte, a zero byte and its own big-endian length. The block
// check follows the records; the file ends at the first that is not one.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[2] = {'L', 'J'};
constexpr uint64_t kOffLength = 4;    // u32 BE, the whole record
constexpr uint64_t kMinRecord = 8;    // the head alone
constexpr uint32_t kHeadSize = 8;
// Below this block size the record heads cannot be followed.
constexpr uint32_t kMinWalkBlockSize = 8;

bool ab_record(byte_view head, uint64_t* length) {
  if (!head.equals(0, kMagic, sizeof(kMagic)) || head.u8(3) != 0) return false;
  *length = head.be32(kOffLength);
  return *length >= kMinRecord;
}

const record_walk_t kRecords = {kHeadSize, ab_record};

}  // namespace

int block_check_ab(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kRecords);
}

int header_check_ab(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t kind = v.u8(2);
  if (v.u8(3) != 0 || (kind != 0x1A && kind != 0x0A)) return 0;
  const uint64_t first = v.be32(kOffLength);
  if (first < kMinRecord) return 0;
  const uint32_t blocksize = next->blocksize;
  file_recovery_clear(next);
  next->ext = "ab";
  if (blocksize >= kMinWalkBlockSize) {
    next->expected_size = first;
    next->block_check = block_check_ab;
    next->file_check = file_check_expected;
  }
  return 1;
}

void register_ab(format_tally_t* tally) { register_magic(0, kMagic, header_check_ab, tally); }
