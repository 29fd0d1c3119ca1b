// Windows Media Center TV recordings.
#include "formats/file_wtv.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kWtvGuid[16] = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11,
                                    0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};
constexpr uint64_t kWtvOffSectors = 0x5C;  // u32, the file's length in sectors
constexpr uint64_t kWtvSectorSize = 4096;

}  // namespace

int header_check_wtv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t sectors = v.le32(kWtvOffSectors);
  if (sectors == 0) return 0;
  accept_declared_size(next, "wtv", static_cast<uint64_t>(sectors) * kWtvSectorSize);
  // The recording's streams may read as other formats' headers: its
  // declared size claims them, and they are carved as well.
  next->holds = holds_expected;
  return 1;
}

void register_wtv(format_tally_t* tally) {
  register_magic(0, kWtvGuid, header_check_wtv, tally);
}
