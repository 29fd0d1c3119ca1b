// NTFS master file table records. The descriptor has no row in the enable
// list, so no run registers it and MFT records are never carved: a record
// is a small piece of a table whose neighbours are more records, and keeping
// them apart gains the user nothing. The recogniser is still complete, so
// that turning the row on is all it would take, and so that the hostile
// sweep keeps it sound.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMftMagic[4] = {'F', 'I', 'L', 'E'};

// Record header, little-endian.
constexpr uint64_t kOffUsaOffset = 4;        // u16, update sequence array
constexpr uint64_t kOffUsaCount = 6;         // u16, sectors + 1
constexpr uint64_t kOffFirstAttribute = 20;  // u16
constexpr uint64_t kOffFlags = 22;           // u16, in use / directory / ...
constexpr uint64_t kOffBytesInUse = 24;      // u32
constexpr uint64_t kOffBytesAllocated = 28;  // u32
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMinRecordSize = 1024;
constexpr uint32_t kMaxRecordSize = 4096;
constexpr uint16_t kKnownFlags = 0x000F;

}  // namespace

int header_check_mft(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t allocated = v.le32(kOffBytesAllocated);
  if (allocated < kMinRecordSize || allocated > kMaxRecordSize || (allocated & (allocated - 1)) != 0) return 0;
  const uint32_t in_use = v.le32(kOffBytesInUse);
  if (in_use > allocated || in_use % 8 != 0) return 0;
  // One update sequence number, then one fix-up per sector of the record.
  const uint32_t usa_offset = v.le16(kOffUsaOffset);
  const uint32_t usa_count = v.le16(kOffUsaCount);
  if (usa_count != allocated / kSectorSize + 1 || usa_offset % 2 != 0) return 0;
  const uint32_t first_attribute = v.le16(kOffFirstAttribute);
  if (first_attribute < usa_offset + 2 * usa_count || first_attribute % 8 != 0 || first_attribute >= allocated)
    return 0;
  if ((v.le16(kOffFlags) & ~kKnownFlags) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "mft";
  next->expected_size = allocated;
  next->block_check = block_check_expected;
  return 1;
}

void register_mft(format_tally_t* tally) { register_magic(0, kMftMagic, header_check_mft, tally); }
