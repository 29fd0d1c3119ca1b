// TrueType fonts (and OpenType fonts with TrueType outlines), which start
// with the 1.0 version tag 00 01 00 00. The offset table's binary-search
// fields are all derived from the table count, so three equalities confirm
// the header; the file's length is the end of its furthest table, padded to
// the four-byte boundary every table starts on.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kTtfSignature[5] = {0x00, 0x01, 0x00, 0x00, 0x00};

// Offset table, big-endian.
constexpr uint64_t kOffNumTables = 4;      // u16
constexpr uint64_t kOffSearchRange = 6;    // u16, 16 << entry selector
constexpr uint64_t kOffEntrySelector = 8;  // u16, floor(log2 numTables)
constexpr uint64_t kOffRangeShift = 10;    // u16, 16 * numTables - search range
constexpr uint64_t kTableDirectory = 12;
constexpr uint64_t kTableRecordSize = 16;  // tag, checksum, u32 offset, u32 length
constexpr uint64_t kOffRecordOffset = 8;
constexpr uint64_t kOffRecordLength = 12;

// floor(log2 n), 0 for n below 2.
uint32_t floor_log2(uint32_t n) {
  uint32_t r = 0;
  while (n > 1) {
    n >>= 1;
    r++;
  }
  return r;
}

}  // namespace

int header_check_ttf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t n = v.be16(kOffNumTables);
  const uint32_t search_range = v.be16(kOffSearchRange);
  const uint32_t entry_selector = v.be16(kOffEntrySelector);
  const uint32_t range_shift = v.be16(kOffRangeShift);
  // The selector is compared first, so the shift below is at most 15.
  if (entry_selector != floor_log2(n)) return 0;
  if (search_range != (16u << (entry_selector & 0xFF))) return 0;
  if (16u * n != search_range + range_shift) return 0;
  file_recovery_clear(next);
  next->ext = "ttf";
  const uint64_t directory_end = kTableDirectory + kTableRecordSize * n;
  // A directory longer than the bytes at hand: recognised, open end.
  if (buf_size < directory_end) return 1;
  uint64_t end = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint64_t rec = kTableDirectory + kTableRecordSize * i;
    const uint64_t table_end = static_cast<uint64_t>(v.be32(rec + kOffRecordOffset)) + v.be32(rec + kOffRecordLength);
    if (table_end > end) end = table_end;
  }
  next->expected_size = (end + 3) & ~static_cast<uint64_t>(3);
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_ttf(format_tally_t* tally) {
  register_magic(0, kTtfSignature, header_check_ttf, tally);
}
