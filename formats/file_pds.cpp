// Reson sonar data files (PDS): a fixed binary record head followed by a
// "[HEADER]" text section. The file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
// Record type 12, version 8, nine reserved NULs, the header record's
// kind, then the text header's opening tag.
const unsigned char kMagic[25] = {0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x02, 0x00, 0x00, 0x04, '[',  'H',  'E',  'A',  'D',  'E',  'R',  ']'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "pds");

}  // namespace

int header_check_pds(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_pds(format_tally_t* tally) { register_magic_row(kRow, header_check_pds, tally); }
