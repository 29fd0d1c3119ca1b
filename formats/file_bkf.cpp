// Windows backup sets (Microsoft Tape Format): a TAPE descriptor block
// starts the set, and the set ends 1024 bytes after the start of its last
// soft file-mark block (SFMB).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {'T', 'A', 'P', 'E'};
const unsigned char kSoftFileMark[4] = {'S', 'F', 'M', 'B'};

// Common block header of the TAPE block.
constexpr uint64_t kOffFirstEvent = 0x08;    // u16, at least the header's 52 bytes
constexpr uint64_t kOffLogicalLo = 0x14;     // format logical address: 0 for the first block
constexpr uint64_t kOffLogicalHi = 0x18;
constexpr uint64_t kOffControlId = 0x24;     // u32, 0
constexpr uint64_t kOffStringType = 0x30;    // 0 none, 1 ANSI, 2 Unicode
constexpr uint64_t kHeaderSize = 52;
constexpr uint32_t kAfterFileMark = 1020;  // the soft file-mark block is 1024 bytes

}  // namespace

void final_size_bkf(file_recovery* fr) { file_trim_to_footer(fr, kSoftFileMark, sizeof(kSoftFileMark), kAfterFileMark); }

int header_check_bkf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kOffLogicalLo) != 0 || v.le32(kOffLogicalHi) != 0 || v.le32(kOffControlId) != 0) return 0;
  if (!v.has(kOffStringType, 1) || v.u8(kOffStringType) > 2 || v.le16(kOffFirstEvent) < kHeaderSize) return 0;
  file_recovery_clear(next);
  next->ext = "bkf";
  next->min_size = kHeaderSize;
  next->file_check = final_size_bkf;
  return 1;
}

void register_bkf(format_tally_t* tally) { register_magic(0, kMagic, header_check_bkf, tally); }
