// SisPorto fetal-monitoring recordings (sp3/spm): a record kind, six
// NULs, the recording's date and time, and at byte 700 a table of 31
// sections (offset, length) whose furthest end sizes the file. No file is
// smaller than the 10 KiB header.
#include "engine/carve/date_text.h"
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagicSp3[8] = {0x03, 0x01, 0, 0, 0, 0, 0, 0};
const unsigned char kMagicSpm[8] = {0x03, 0x02, 0, 0, 0, 0, 0, 0};
constexpr uint64_t kOffYear = 8;  // u16
constexpr uint64_t kOffMonth = 10;
constexpr uint64_t kOffDay = 11;
constexpr uint64_t kOffHour = 12;
constexpr uint64_t kOffMinute = 13;
constexpr uint64_t kOffSecond = 14;
constexpr uint64_t kHeaderSize = 10240;
constexpr uint64_t kOffSections = 700;  // u32 offset, u32 length, 12 more bytes
constexpr uint64_t kSectionSize = 20;
constexpr uint32_t kSectionCount = 31;
}  // namespace

int header_check_sp3(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint16_t year = v.le16(kOffYear);
  const uint8_t month = v.u8(kOffMonth);
  const uint8_t day = v.u8(kOffDay);
  if (year <= 1960 || year >= 2100 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  if (!v.has(kOffSections, kSectionSize * kSectionCount)) return 0;
  uint64_t size = kHeaderSize;
  for (uint32_t k = 0; k < kSectionCount; k++) {
    const uint64_t at = kOffSections + kSectionSize * k;
    const uint64_t offset = v.le32(at);
    const uint64_t length = v.le32(at + 4);
    if (offset == 0 && length == 0) continue;
    // In 64 bits: two 32-bit fields near their top would wrap a 32-bit sum.
    const uint64_t end = offset + length - 1;
    if (end > size) size = end;
  }
  accept_declared_size(next, "sp3", size, kHeaderSize);
  next->file_time = local_time_to_u64(year, month, day, v.u8(kOffHour), v.u8(kOffMinute), v.u8(kOffSecond));
  return 1;
}

void register_sp3(format_tally_t* tally) {
  register_magic(0, kMagicSp3, header_check_sp3, tally);
  register_magic(0, kMagicSpm, header_check_sp3, tally);
}
