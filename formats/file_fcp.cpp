// Final Cut Pro projects: A2 "KeyG" at the start. The project runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[5] = {0xA2, 'K', 'e', 'y', 'G'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "fcp");

}  // namespace

int header_check_fcp(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_fcp(format_tally_t* tally) { register_magic_row(kRow, header_check_fcp, tally); }
