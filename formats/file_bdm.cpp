// AVCHD and Blu-ray disc navigation: the index table ("INDX0100", INDEX.BDM)
// and the movie object file ("MOBJ0100", MOVIEOBJ.BDM). Only the header is
// recognised; the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/formats.h"

int header_check_bdm(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "bdm";
  return 1;
}

void register_bdm(format_tally_t* tally) {
  static const unsigned char kIndex[8] = {'I', 'N', 'D', 'X', '0', '1', '0', '0'};
  static const unsigned char kMovieObjects[8] = {'M', 'O', 'B', 'J', '0', '1', '0', '0'};
  header_sig_register(0, kIndex, sizeof(kIndex), header_check_bdm, tally);
  header_sig_register(0, kMovieObjects, sizeof(kMovieObjects), header_check_bdm, tally);
}
