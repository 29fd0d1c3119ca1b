// Binvox voxel grids: a text header ("#binvox 1", "dim", "translate",
// "scale", "data") and run-length voxel pairs whose total only the grid's
// dimensions bound; the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kBinvoxSignature[] = "#binvox 1\ndim ";

}  // namespace

int header_check_binvox(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "binvox";
  return 1;
}

void register_binvox(format_tally_t* tally) {
  register_magic(0, kBinvoxSignature, header_check_binvox, tally);
}
