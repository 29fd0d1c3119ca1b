// Lotus 1-2-3 release 4 and later worksheets ("wk4"): the catalogue row
// carries the BOF record that opens them. The records are not walked: the
// file runs to the next header.
#include "engine/carve/file_recovery.h"
#include "formats/format_kit.h"

int header_check_wk4(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept_signature_only(next, "wk4");
}
