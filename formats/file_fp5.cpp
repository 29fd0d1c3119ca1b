// FileMaker Pro 5/6 databases: only the header is known.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[16] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
                                  0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0xC0, 0x00};

}  // namespace

int header_check_fp5(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "fp5";
  return 1;
}

void register_fp5(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_fp5, tally);
}
