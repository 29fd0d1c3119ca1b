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
}  // namespace

int header_check_kdb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "kdb";
  next->min_size = kHeaderSize;
  return 1;
}

void register_kdb(format_tally_t* tally) { register_magic(0, kMagic, header_check_kdb, tally); }
