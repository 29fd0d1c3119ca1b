// SQL Server data files: the file header page shares its first bytes with
// the log files and differs in the file kind at byte 22.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {0x01, 0x0F, 0x00, 0x00};

}  // namespace

int header_check_mdf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, 28)) return 0;
  for (uint32_t i = 8; i <= 21; i++)
    if (v.u8(i) != 0) return 0;
  if (v.u8(22) != 1 || v.u8(23) != 0 || v.u8(24) != 0x63 || v.u8(25) != 0 || v.u8(26) != 0 || v.u8(27) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "mdf";
  return 1;
}

void register_mdf(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_mdf, tally);
}
