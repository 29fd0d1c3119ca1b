// Terraria player files of the early encrypted form: a fixed 16-byte
// block opens every file, and every file is 1856 bytes long.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[16] = {0x0F, 0x77, 0x67, 0xFE, 0xB1, 0x4A, 0xB2, 0xEF,
                                  0xFC, 0x6A, 0x9B, 0x4B, 0x78, 0x5B, 0xF4, 0x56};
constexpr uint64_t kFileSize = 1856;
}  // namespace

int header_check_plr(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept_declared_size(next, "plr", kFileSize);
}

void register_plr(format_tally_t* tally) { register_magic(0, kMagic, header_check_plr, tally); }
