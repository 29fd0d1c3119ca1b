// KeePass 2 password databases: signatures, version and header fields
// precede the encrypted payload, whose length the header does not give; the
// file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[8] = {0x03, 0xD9, 0xA2, 0x9A, 0x67, 0xFB, 0x4B, 0xB5};
// The header fields a database must hold (cipher, seeds, IV, key) take at
// least this much.
constexpr uint64_t kMinSize = 124;

constexpr magic_row_t kRow = magic_row(0, kMagic, "kdbx", kMinSize);

}  // namespace

int header_check_kdbx(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_kdbx(format_tally_t* tally) { register_magic_row(kRow, header_check_kdbx, tally); }
