// PostgreSQL custom-format dumps ("PGDMP"): the integer size at byte 8 tells
// a real header from the text; the dump runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {

const char kMagic[] = "PGDMP";

}  // namespace

int header_check_dump_pgsql(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t int_size = v.u8(8);
  if (int_size < 1 || int_size > 32) return 0;
  file_recovery_clear(next);
  next->ext = "dump";
  return 1;
}

void register_dump_pgsql(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_dump_pgsql, tally);
}
