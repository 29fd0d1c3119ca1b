// BSD/Linux dump(8) archives: 1024-byte records whose header holds the
// record type at 0, the dump date at 4 and the magic at 24 (NFS_MAGIC, or
// the older FS_UFS2_MAGIC). The first record is the tape label (type 1).
// The archive runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagicNfs[4] = {0x6B, 0xEA, 0x00, 0x00};
const unsigned char kMagicUfs2[4] = {0x6C, 0xEA, 0x00, 0x00};
constexpr uint32_t kOffMagic = 24;
constexpr uint32_t kOffType = 0;
constexpr uint32_t kOffDate = 4;  // signed seconds since 1970
constexpr uint32_t kTypeTape = 1;

}  // namespace

int header_check_dump(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kOffType) != kTypeTape) return 0;
  const int32_t date = static_cast<int32_t>(v.le32(kOffDate));
  file_recovery_clear(next);
  next->ext = "dump";
  // A date before 1970 cannot be a file time here: it stays unknown.
  next->file_time = date > 0 ? static_cast<uint64_t>(date) : 0;
  return 1;
}

void register_dump(format_tally_t* tally) {
  register_magic(kOffMagic, kMagicNfs, header_check_dump, tally);
  register_magic(kOffMagic, kMagicUfs2, header_check_dump, tally);
}
