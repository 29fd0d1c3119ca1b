// Exchange (ESE) databases. The database header page is followed by its
// shadow copy one page later: that copy is part of the file, not a new one.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0x00, 0x00};

constexpr uint64_t kShadowHeaderOffset = 4096;
}

// The shadow copy one page in is the database's own.
hold_t holds_edb(const file_recovery*, uint64_t off, const format_descriptor_t* inner, const unsigned char*,
                 uint32_t) {
  return inner == &format_edb && off == kShadowHeaderOffset ? HOLD_PROOF : HOLD_NONE;
}

int header_check_edb(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "edb";
  next->holds = holds_edb;
  return 1;
}

void register_edb(format_tally_t* tally) {
  register_magic(4, kMagic, header_check_edb, tally);
}
