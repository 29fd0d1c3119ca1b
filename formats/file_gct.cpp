// XFI fuel-injection calibration files: a "JLGEN2XFI" start and a fixed
// size of 2416 bytes.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[9] = {'J', 'L', 'G', 'E', 'N', '2', 'X', 'F', 'I'};
constexpr uint64_t kFileSize = 2416;
}  // namespace

int header_check_gct(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept_declared_size(next, "gct", kFileSize);
}

void register_gct(format_tally_t* tally) { register_magic(0, kMagic, header_check_gct, tally); }
