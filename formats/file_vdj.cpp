// VirtualDJ files ("VDJ" and a fixed head): only the header is recognised;
// the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[12] = {'V', 'D', 'J', 0, 0, 0, 0, 0, 0x24, 0, 0, 0};

}  // namespace

int header_check_vdj(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "vdj";
  return 1;
}

void register_vdj(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_vdj, tally);
}
