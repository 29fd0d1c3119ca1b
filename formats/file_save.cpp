// Assassin's Creed II saves: the game's UTF-16LE tag "ACII" at byte 8; the
// file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
// UTF-16LE "ACII" at byte 8.
const unsigned char kMagic[8] = {'A', 0, 'C', 0, 'I', 0, 'I', 0};
constexpr uint32_t kOffMagic = 8;

constexpr magic_row_t kRow = magic_row(kOffMagic, kMagic, "save");

}  // namespace

int header_check_save(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_save(format_tally_t* tally) { register_magic_row(kRow, header_check_save, tally); }
