// Blu-ray and AVCHD playlists ("MPLS0100"): only the header is recognised; the
// playlist runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[8] = {'M', 'P', 'L', 'S', '0', '1', '0', '0'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "mpl");

}  // namespace

int header_check_mpl(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_mpl(format_tally_t* tally) { register_magic_row(kRow, header_check_mpl, tally); }
