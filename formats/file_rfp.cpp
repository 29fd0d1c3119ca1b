// RoboForm passcards: the "URL3:ver3:" magic; the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[10] = {'U', 'R', 'L', '3', ':', 'v', 'e', 'r', '3', ':'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "rfp");

}  // namespace

int header_check_rfp(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_rfp(format_tally_t* tally) { register_magic_row(kRow, header_check_rfp, tally); }
