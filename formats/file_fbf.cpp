// SymBackup backup files: a fixed text header; the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[16] = {'S', 'y', 'm', 'B', 'a', 'k', 'U', 'p', ' ', ' ', '1', '.', '0', 0x0A, 0x1A, 0x01};

constexpr magic_row_t kRow = magic_row(0, kMagic, "fbf");

}  // namespace

int header_check_fbf(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_fbf(format_tally_t* tally) { register_magic_row(kRow, header_check_fbf, tally); }
