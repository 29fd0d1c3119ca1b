// Contax raw pictures: recognised by the maker's text at byte 25 only.

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_camera_raw.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kAreco[] = "ARECOYK";

constexpr magic_row_t kRow = magic_row(25, kAreco, "raw");

}  // namespace

int header_check_raw(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_raw(format_tally_t* tally) { register_magic_row(kRow, header_check_raw, tally); }
