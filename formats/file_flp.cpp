// FL Studio (Fruity Loops) projects: the "FLhd" chunk of 6 bytes, then the
// "FLdt" chunk whose 32-bit length at byte 18 covers the rest of the file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[8] = {'F', 'L', 'h', 'd', 0x06, 0x00, 0x00, 0x00};
const unsigned char kData[4] = {'F', 'L', 'd', 't'};
constexpr uint32_t kOffData = 14;
constexpr uint32_t kOffLength = 18;
constexpr uint64_t kHeadBytes = 22;  // both chunk heads and the header chunk

}  // namespace

int header_check_flp(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(kOffData, kData, sizeof(kData)) || !v.has(kOffLength, 4)) return 0;
  const uint32_t length = v.le32(kOffLength);
  if (length == 0) return 0;
  file_recovery_clear(next);
  next->ext = "flp";
  next->expected_size = uint64_t{length} + kHeadBytes;  // 64-bit: no wrap
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_flp(format_tally_t* tally) { register_magic(0, kMagic, header_check_flp, tally); }
