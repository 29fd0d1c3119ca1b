// VirtualDJ files ("VDJ" and a fixed head): only the header is recognised;
// the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[12] = {'V', 'D', 'J', 0, 0, 0, 0, 0, 0x24, 0, 0, 0};

constexpr magic_row_t kRow = magic_row(0, kMagic, "vdj");

}  // namespace

int header_check_vdj(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_vdj(format_tally_t* tally) { register_magic_row(kRow, header_check_vdj, tally); }
