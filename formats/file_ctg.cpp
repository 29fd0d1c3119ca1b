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
}  // namespace

int header_check_ctg(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "ctg";
  return 1;
}

void register_ctg(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_ctg, tally);
}
