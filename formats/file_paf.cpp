// Personal Ancestral File databases: only the header is known.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[11] = {'5', '0', '0', 0x00, '5', '0', '0', 0x00, 'P', 'A', 'F'};

}  // namespace

int header_check_paf(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "paf";
  return 1;
}

void register_paf(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_paf, tally);
}
