// AVCHD and Blu-ray clip information files ("HDMV0100", the .CPI/.CLPI file
// beside each clip). Only the header is recognised; the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[8] = {'H', 'D', 'M', 'V', '0', '1', '0', '0'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "cpi");

}  // namespace

int header_check_cpi(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_cpi(format_tally_t* tally) { register_magic_row(kRow, header_check_cpi, tally); }
