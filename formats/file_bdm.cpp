// AVCHD and Blu-ray disc navigation: the index table ("INDX0100", INDEX.BDM)
// and the movie object file ("MOBJ0100", MOVIEOBJ.BDM). Only the header is
// recognised; the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kIndex[8] = {'I', 'N', 'D', 'X', '0', '1', '0', '0'};
const unsigned char kMovieObjects[8] = {'M', 'O', 'B', 'J', '0', '1', '0', '0'};

}  // namespace

int header_check_bdm(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "bdm";
  return 1;
}

void register_bdm(format_tally_t* tally) {
  register_magic(0, kIndex, header_check_bdm, tally);
  register_magic(0, kMovieObjects, header_check_bdm, tally);
}
