// ARJ archives: every header starts with 60 EA and a basic-header size; the
// main header (file type 2) gives the archiver versions, the flags, the
// creation and modification times and, with the "archive size" flag, the
// whole archive's size. Without it the archive ends after its last
// end-of-archive header (60 EA and a size of 0).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kArjMagic[2] = {0x60, 0xEA};
const unsigned char kEndOfArchive[4] = {0x60, 0xEA, 0x00, 0x00};

constexpr uint32_t kOffBasicSize = 2;     // u16, 1 .. kMaxBasicSize
constexpr uint32_t kOffVersion = 5;       // archiver version
constexpr uint32_t kOffMinVersion = 6;    // version needed to extract
constexpr uint32_t kOffFlags = 8;
constexpr uint32_t kOffFileType = 10;     // 2 for the main header
constexpr uint32_t kOffCreated = 12;      // u32 DOS date-time
constexpr uint32_t kOffModified = 16;     // u32 DOS date-time
constexpr uint32_t kOffArchiveSize = 20;  // u32 with kFlagArchiveSize
constexpr uint16_t kMaxBasicSize = 2600;  // the format's own limit
constexpr uint8_t kMaxVersion = 12;
constexpr uint8_t kFlagGarbled = 0x01;
constexpr uint8_t kFlagArchiveSize = 0x40;
constexpr uint8_t kTypeMain = 2;
constexpr uint32_t kMinArchiveSize = 35;

void final_size_arj(file_recovery* fr) { file_trim_to_footer(fr, kEndOfArchive, sizeof kEndOfArchive, 0); }

}  // namespace

int header_check_arj(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffArchiveSize + 4)) return 0;
  const uint16_t basic_size = v.le16(kOffBasicSize);
  if (basic_size < 1 || basic_size > kMaxBasicSize) return 0;
  const uint8_t version = v.u8(kOffVersion);
  if (v.u8(kOffMinVersion) > version || version > kMaxVersion) return 0;
  const uint8_t flags = v.u8(kOffFlags);
  if ((flags & kFlagGarbled) != 0 || v.u8(kOffFileType) != kTypeMain) return 0;
  const uint32_t archive_size = v.le32(kOffArchiveSize);
  if ((flags & kFlagArchiveSize) != 0 && archive_size < kMinArchiveSize) return 0;
  file_recovery_clear(next);
  next->ext = "arj";
  if ((flags & kFlagArchiveSize) != 0) {
    next->expected_size = archive_size;
    next->block_check = block_check_expected;
    next->file_check = file_check_expected;
  } else {
    next->file_check = final_size_arj;
  }
  // DOS date-times: the date in the high half, the time in the low half.
  const uint32_t created = v.le32(kOffCreated);
  const uint32_t modified = v.le32(kOffModified);
  const uint32_t later = created > modified ? created : modified;
  const int64_t t = fat_datetime_to_time(static_cast<uint16_t>(later >> 16), static_cast<uint16_t>(later & 0xFFFF));
  next->file_time = t > 0 ? static_cast<uint64_t>(t) : 0;
  return 1;
}

void register_arj(format_tally_t* tally) {
  register_magic(0, kArjMagic, header_check_arj, tally);
}
