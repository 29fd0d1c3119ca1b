// Veeam incremental backup files. The signature (a format number, a hash
// kind and the text "md5") is the whole test; a backup runs until the next
// recognised header or its size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kVibMagic[12] = {0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'm', 'd', '5', 0x00};
constexpr uint32_t kOffVibMagic = 4;

constexpr magic_row_t kRow = magic_row(kOffVibMagic, kVibMagic, "vib");

}  // namespace

int header_check_vib(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_vib(format_tally_t* tally) { register_magic_row(kRow, header_check_vib, tally); }
