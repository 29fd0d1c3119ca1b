// KeePass 1 password databases: the 124-byte header is followed by the
// encrypted groups and entries, whose length the header does not give; the
// file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[8] = {0x03, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5};
constexpr uint64_t kHeaderSize = 124;

constexpr magic_row_t kRow = magic_row(0, kMagic, "kdb", kHeaderSize);

}  // namespace

int header_check_kdb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_kdb(format_tally_t* tally) { register_magic_row(kRow, header_check_kdb, tally); }
