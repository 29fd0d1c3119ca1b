// InstallShield cabinets ("ISc("): the header file of a set declares its
// length at 0x14; a data cabinet (descriptor size 0 and 0x200 at 0x14)
// declares none and runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kIscMagic[4] = {'I', 'S', 'c', '('};
constexpr uint32_t kOffVersionHigh = 6;  // u16, high half of the version word
constexpr uint16_t kVersionHigh = 0x0100;
constexpr uint32_t kOffVolumeInfo = 8;   // u32, 0
constexpr uint32_t kOffField10 = 0x10;   // u16
constexpr uint32_t kOffField14 = 0x14;   // u32
constexpr uint32_t kDataCabinetMark = 0x200;

}  // namespace

int header_check_hdr(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffField14 + 4)) return 0;
  if (v.le16(kOffVersionHigh) != kVersionHigh || v.le32(kOffVolumeInfo) != 0) return 0;
  const uint32_t field14 = v.le32(kOffField14);
  file_recovery_clear(next);
  if (v.le16(kOffField10) == 0 && field14 == kDataCabinetMark) {
    next->ext = "cab";
    return 1;
  }
  next->ext = "hdr";
  next->expected_size = field14;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_hdr(format_tally_t* tally) {
  register_magic(0, kIscMagic, header_check_hdr, tally);
}
