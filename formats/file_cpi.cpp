// AVCHD and Blu-ray clip information files ("HDMV0100", the .CPI/.CLPI file
// beside each clip). Only the header is recognised; the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[8] = {'H', 'D', 'M', 'V', '0', '1', '0', '0'};

}  // namespace

int header_check_cpi(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "cpi";
  return 1;
}

void register_cpi(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_cpi, tally);
}
