// Canon camera catalog files (CTG): a drive letter then ":\DCIM\". They are
// not worth a file of their own, but their header still ends the file in
// progress, so the catalog's blocks are not taken into another file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[7] = {':', '\\', 'D', 'C', 'I', 'M', '\\'};
constexpr uint32_t kMagicOffset = 1;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "ctg");

}  // namespace

int header_check_ctg(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_ctg(format_tally_t* tally) { register_magic_row(kRow, header_check_ctg, tally); }
