// Paessler PRTG data files: an 8-byte head (1, then zeros) and the
// constant DB E4 40 at bytes 13 and 21, the high bytes of the two
// timestamps (doubles) that follow. The file runs to the next header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[8] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kStamp[3] = {0xDB, 0xE4, 0x40};
constexpr uint64_t kOffFirstStamp = 13;
constexpr uint64_t kOffSecondStamp = 21;
}  // namespace

int header_check_prd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(kOffFirstStamp, kStamp, sizeof(kStamp)) || !v.equals(kOffSecondStamp, kStamp, sizeof(kStamp)))
    return 0;
  file_recovery_clear(next);
  next->ext = "prd";
  return 1;
}

void register_prd(format_tally_t* tally) { register_magic(0, kMagic, header_check_prd, tally); }
