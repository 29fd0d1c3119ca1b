// AutoCAD drawings (DWG) from release 13 on. A drawing starts with its
// version text "AC10nn" and five zero bytes; its sections are addressed
// through a locator table whose layout differs per release (and is
// encrypted from 2004 on), so the file runs to the next recognised header,
// within the format's size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

constexpr uint32_t kDwgSignatureSize = 11;  // version text, then five zeros

// One row per release version that writes this header: R13, R14 (two
// builds), 2000, 2004, 2007, the 2009 preview, 2010 and 2013.
const unsigned char kDwgSignatures[][kDwgSignatureSize] = {
    {'A', 'C', '1', '0', '1', '2', 0, 0, 0, 0, 0}, {'A', 'C', '1', '0', '1', '3', 0, 0, 0, 0, 0},
    {'A', 'C', '1', '0', '1', '4', 0, 0, 0, 0, 0}, {'A', 'C', '1', '0', '1', '5', 0, 0, 0, 0, 0},
    {'A', 'C', '1', '0', '1', '8', 0, 0, 0, 0, 0}, {'A', 'C', '1', '0', '2', '1', 0, 0, 0, 0, 0},
    {'A', 'C', '1', '0', '2', '3', 0, 0, 0, 0, 0}, {'A', 'C', '1', '0', '2', '4', 0, 0, 0, 0, 0},
    {'A', 'C', '1', '0', '2', '7', 0, 0, 0, 0, 0},
};

constexpr magic_row_t kRows[] = {
    magic_row(0, kDwgSignatures[0], "dwg"),
    magic_row(0, kDwgSignatures[1], "dwg"),
    magic_row(0, kDwgSignatures[2], "dwg"),
    magic_row(0, kDwgSignatures[3], "dwg"),
    magic_row(0, kDwgSignatures[4], "dwg"),
    magic_row(0, kDwgSignatures[5], "dwg"),
    magic_row(0, kDwgSignatures[6], "dwg"),
    magic_row(0, kDwgSignatures[7], "dwg"),
    magic_row(0, kDwgSignatures[8], "dwg"),
};

}  // namespace

int header_check_dwg(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // Every row gives the same file.
  return accept_magic_row(kRows[0], next);
}

void register_dwg(format_tally_t* tally) { register_magic_rows(kRows, header_check_dwg, tally); }
