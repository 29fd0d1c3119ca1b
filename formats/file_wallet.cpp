// Armory bitcoin wallets: 0xBA "WALLET" NUL; the file runs to the next
// recognised header (at most the format's 10 MiB limit).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[8] = {0xBA, 'W', 'A', 'L', 'L', 'E', 'T', 0x00};

constexpr magic_row_t kRow = magic_row(0, kMagic, "wallet");

}  // namespace

int header_check_wallet(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_wallet(format_tally_t* tally) { register_magic_row(kRow, header_check_wallet, tally); }
