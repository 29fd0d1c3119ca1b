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
}  // namespace

int header_check_wks(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "wks";
  return 1;
}

int header_check_wk4(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "wk4";
  return 1;
}

void register_wks(format_tally_t* tally) {
  register_magic(0, kMagicWks, header_check_wks, tally);
  register_magic(0, kMagicWk4, header_check_wk4, tally);
}
