// Reason song files: only named; they grow until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kReason[] = "Propellerheads Reason Song File";

constexpr magic_row_t kRow = magic_row(0, kReason, "rns");

}  // namespace

int header_check_rns(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_rns(format_tally_t* tally) { register_magic_row(kRow, header_check_rns, tally); }
