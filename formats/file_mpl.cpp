// Blu-ray and AVCHD playlists ("MPLS0100"): only the header is recognised; the
// playlist runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[8] = {'M', 'P', 'L', 'S', '0', '1', '0', '0'};

}  // namespace

int header_check_mpl(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "mpl";
  return 1;
}

void register_mpl(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_mpl, tally);
}
