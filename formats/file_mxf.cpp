// Material Exchange Format: a chain of KLV items (a 16-byte key, a BER
// length, the value). A closed and complete header partition names the
// offset of the footer partition; the file is followed from there, item by
// item, to the first bytes that are not an item key.
#include "formats/file_mxf.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPartitionPack[11] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                          0x01, 0x0D, 0x01, 0x02};

// Every SMPTE universal label starts with these bytes.
constexpr unsigned char kKeyPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
constexpr uint32_t kKeySize = 16;
// Partition pack key, bytes 13 and 14: header partition, closed and complete.
constexpr uint32_t kOffPartitionKind = 13;
constexpr uint32_t kOffPartitionStatus = 14;
constexpr uint8_t kHeaderPartition = 0x02;
constexpr uint8_t kClosedComplete = 0x04;
// Partition pack value: major version (u16), minor version (u16), KAG size
// (u32), this partition (u64), previous partition (u64), footer partition
// (u64), all big-endian.
constexpr uint32_t kValMajorVersion = 0;
constexpr uint32_t kValThisPartition = 8;
constexpr uint32_t kValFooterPartition = 24;
constexpr uint32_t kValFooterEnd = 32;
constexpr uint16_t kMajorVersion = 1;
// A BER long form carries the value length in up to eight bytes; wider
// lengths cannot describe an item any file holds.
constexpr uint32_t kMaxBerBytes = 8;

enum ber_t { BER_SHORT_HEAD, BER_BAD, BER_GOOD };

// Reads the BER length at byte 16 of the item at the start of item: the
// bytes the key and length take (*head) and the value length (*value).
// The short form (below 0x80) is the length itself; 0x81 to 0x88 are
// followed by that many big-endian length bytes. 0x80 (the indefinite
// form, which no MXF item may use) and wider forms are not lengths.
ber_t read_ber(byte_view item, uint64_t* head, uint64_t* value) {
  if (!item.has(0, kKeySize + 1)) return BER_SHORT_HEAD;
  const uint8_t first = item.u8(kKeySize);
  if (first < 0x80) {
    *head = kKeySize + 1;
    *value = first;
    return BER_GOOD;
  }
  const uint32_t n = first & 0x7F;
  if (n == 0 || n > kMaxBerBytes) return BER_BAD;
  if (!item.has(kKeySize + 1, n)) return BER_SHORT_HEAD;
  *head = kKeySize + 1 + n;
  *value = item.be(kKeySize + 1, n);
  return BER_GOOD;
}

}  // namespace

int header_check_mxf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffPartitionKind) != kHeaderPartition || v.u8(kOffPartitionStatus) != kClosedComplete) return 0;
  uint64_t head = 0;
  uint64_t value = 0;
  if (read_ber(v, &head, &value) != BER_GOOD || value < kValFooterEnd) return 0;
  const byte_view pack = v.sub(head, kValFooterEnd);
  if (pack.empty()) return 0;
  // The header partition of a file starts the file, and every MXF version
  // so far is major version 1.
  if (pack.be16(kValMajorVersion) != kMajorVersion || pack.be64(kValThisPartition) != 0) return 0;
  const uint64_t footer = pack.be64(kValFooterPartition);
  // A closed header names its footer, which lies after the partition pack.
  if (footer < head + value) return 0;
  file_recovery_clear(next);
  next->ext = "mxf";
  next->expected_size = footer;
  next->block_check = block_check_mxf;
  next->file_check = file_check_expected;
  return 1;
}

int block_check_mxf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // Each pass moves the cursor by at least one key: the window bounds it.
  for (;;) {
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kKeySize + 1, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    const byte_view item = v.from(at);
    if (!item.equals(0, kKeyPrefix, sizeof(kKeyPrefix))) return BLOCK_COMPLETE;
    uint64_t head = 0;
    uint64_t value = 0;
    switch (read_ber(item, &head, &value)) {
      case BER_SHORT_HEAD:
        return BLOCK_CONTINUE;  // the length bytes come with the next block
      case BER_BAD:
        return BLOCK_COMPLETE;  // an item that cannot be stepped over ends the file
      case BER_GOOD:
        break;
    }
    fr->expected_size = sat_add64(fr->expected_size, head, value);
  }
}

void register_mxf(format_tally_t* tally) {
  register_magic(0, kPartitionPack, header_check_mxf, tally);
}
