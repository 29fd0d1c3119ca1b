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

constexpr magic_row_t kRows[] = {
    magic_row(0, kIndex, "bdm"),
    magic_row(0, kMovieObjects, "bdm"),
};

}  // namespace

int header_check_bdm(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // Every row gives the same file.
  return accept_magic_row(kRows[0], next);
}

void register_bdm(format_tally_t* tally) { register_magic_rows(kRows, header_check_bdm, tally); }
