// Oracle export dumps: "EXPORT:V" and a version digit after a 3-byte head.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[11] = {0x03, 0x00, 0x01, 'E', 'X', 'P', 'O', 'R', 'T', ':', 'V'};

}  // namespace

int header_check_dmp(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // Byte 11, the one right after the 11-byte magic, must be the version digit that follows
  // "EXPORT:V". No size is read, so none is set for the carved file.
  if (!is_ascii_digit(v.u8(11))) return 0;
  file_recovery_clear(next);
  next->ext = "dmp";
  return 1;
}

void register_dmp(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_dmp, tally);
}
