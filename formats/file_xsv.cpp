// Grand Theft Auto San Andreas saves from the Xbox: "BLOCKL" and three
// fixed bytes at byte 20; every save is 202772 bytes long.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[9] = {'B', 'L', 'O', 'C', 'K', 'L', 0xDC, 0x1D, 0x64};
constexpr uint32_t kOffMagic = 20;
constexpr uint64_t kFileSize = 202772;
}  // namespace

int header_check_xsv(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept_declared_size(next, "xsv", kFileSize);
}

void register_xsv(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_xsv, tally);
}
