// dBase III tables. A single 03 byte is a weak signature, so the date of the
// last update and the reserved zeros of the header are tested too. The
// header gives the table's length: its own length, then the records, then
// an optional end-of-file byte 0x1A.
//
// Beyond the usual rule: the header's record count and length size the table
// instead of an open end.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[1] = {0x03};

constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kFieldSize = 32;          // one field descriptor
constexpr uint32_t kOffRecordCount = 4;      // u32
constexpr uint32_t kOffHeaderLength = 8;     // u16, descriptors and the 0x0D terminator included
constexpr uint32_t kOffRecordLength = 10;    // u16, the deletion flag included
constexpr uint8_t kFieldTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;

// The year byte counts from 1900: 1981 to 2019, or 2000 to 2019 written by
// programs that count from 2000.
bool year_is_plausible(uint8_t y) { return y < 20 || (y >= 81 && y <= 119); }

// The table's length when the header describes a well-formed table: at least
// one field, the terminator right after the field descriptors, records at
// least one byte long. 0 otherwise: the file then runs to the next header.
uint64_t table_length(byte_view v) {
  const uint32_t header_len = v.le16(kOffHeaderLength);
  const uint32_t record_len = v.le16(kOffRecordLength);
  if (header_len < kHeaderSize + kFieldSize + 1 || (header_len - kHeaderSize - 1) % kFieldSize != 0) return 0;
  if (record_len == 0) return 0;
  // The terminator is tested when the header lies in the buffer (always, for
  // a header of at most 65535 bytes and a buffer of 64 KiB or more).
  if (!v.has(header_len - 1, 1) || v.u8(header_len - 1) != kFieldTerminator) return 0;
  // Below 2^32 x 2^16 + 2^16: no overflow in 64 bits.
  const uint64_t records = v.le32(kOffRecordCount);
  return header_len + records * record_len;
}
}  // namespace

int header_check_dbf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kHeaderSize) || v.u8(0) != 3) return 0;
  if (!year_is_plausible(v.u8(1))) return 0;
  if (v.u8(2) < 1 || v.u8(2) > 12 || v.u8(3) < 1 || v.u8(3) > 31) return 0;
  for (uint32_t i = 12; i <= 27; i++)
    if (v.u8(i) != 0) return 0;
  if (v.u8(30) != 0 || v.u8(31) != 0) return 0;
  const uint64_t length = table_length(v);
  file_recovery_clear(next);
  next->ext = "dbf";
  if (length != 0) {
    // Room for the end-of-file byte; the final size decides whether it is there.
    next->expected_size = length + 1;
    next->block_check = block_check_expected;
    next->file_check = final_size_dbf;
  }
  return 1;
}

void final_size_dbf(file_recovery* fr) {
  const uint64_t carved = fr->size;
  file_check_expected(fr);
  if (fr->size == 0 || fr->size != fr->expected_size) return;  // cut short by the disk: keep what was carved
  unsigned char last = 0;
  if (stream_read_at(fr->stream, fr->size - 1, &last, 1) != 1 || last != kEndOfFile) fr->size = fr->expected_size - 1;
  if (fr->size > carved) fr->size = carved;
}

void register_dbf(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_dbf, tally);
}
