// Ciel accounting files: "CamBFile", version 1 and seven NULs; the file
// runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[16] = {'C', 'a', 'm', 'B', 'F', 'i', 'l', 'e', 0x01, 0, 0, 0, 0, 0, 0, 0};

constexpr magic_row_t kRow = magic_row(0, kMagic, "sgcta");

}  // namespace

int header_check_sgcta(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_sgcta(format_tally_t* tally) { register_magic_row(kRow, header_check_sgcta, tally); }
