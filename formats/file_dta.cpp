// Stata data files (format 113 and 114 heads, byte order 2 = little-endian,
// file type 1): only the header is known, the file runs to the next header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kV113[3] = {0x71, 0x02, 0x01};
const unsigned char kV114[3] = {0x72, 0x02, 0x01};

constexpr magic_row_t kRows[] = {
    magic_row(0, kV113, "dta"),
    magic_row(0, kV114, "dta"),
};

}  // namespace

int header_check_dta(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // Every row gives the same file.
  return accept_magic_row(kRows[0], next);
}

void register_dta(format_tally_t* tally) { register_magic_rows(kRows, header_check_dta, tally); }
