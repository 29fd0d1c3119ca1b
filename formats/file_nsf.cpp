// Lotus Notes databases.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[6] = {0x1A, 0x00, 0x00, 0x04, 0x00, 0x00};

}  // namespace

int header_check_nsf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The six-byte magic alone is not enough: bytes 16 and 17 must also read 0x25 and 0x85.
  if (v.u8(16) != 0x25 || v.u8(17) != 0x85) return 0;
  // No size or end check is set, so the file runs until the next recognised header.
  file_recovery_clear(next);
  next->ext = "nsf";
  return 1;
}

void register_nsf(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_nsf, tally);
}
