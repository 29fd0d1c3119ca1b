// Binvox voxel grids: a text header ("#binvox 1", "dim", "translate",
// "scale", "data") and run-length voxel pairs whose total only the grid's
// dimensions bound; the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kBinvoxSignature[] = "#binvox 1\ndim ";

constexpr magic_row_t kRow = magic_row(0, kBinvoxSignature, "binvox");

}  // namespace

int header_check_binvox(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_binvox(format_tally_t* tally) { register_magic_row(kRow, header_check_binvox, tally); }
