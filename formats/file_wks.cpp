// Lotus 1-2-3 worksheets: the BOF record opens the file. Release 1 and 2
// files (wks/wk1) carry BOF length 2 and version 0x0404 followed by the
// RANGE record; release 4 and later (wk4) a 26-byte BOF with version
// 0x1002. The records are not walked: the file runs to the next header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
// BOF (type 0, length 2, version 0x0404), then RANGE (type 6, length 8).
const unsigned char kMagicWks[10] = {0x00, 0x00, 0x02, 0x00, 0x04, 0x04, 0x06, 0x00, 0x08, 0x00};
// BOF (type 0, length 26), version 0x1002, then the file's release.
const unsigned char kMagicWk4[8] = {0x00, 0x00, 0x1A, 0x00, 0x02, 0x10, 0x04, 0x00};

constexpr magic_row_t kWksRow = magic_row(0, kMagicWks, "wks");
constexpr magic_row_t kWk4Row = magic_row(0, kMagicWk4, "wk4");

}  // namespace

int header_check_wks(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kWksRow, next);
}

int header_check_wk4(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kWk4Row, next);
}

void register_wks(format_tally_t* tally) {
  register_magic_row(kWksRow, header_check_wks, tally);
  register_magic_row(kWk4Row, header_check_wk4, tally);
}
