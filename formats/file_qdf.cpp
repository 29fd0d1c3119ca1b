// Quicken data files. Quicken's backups are compound documents that hold a
// copy of the data file: a header met inside such a backup belongs to it.
#include <cstring>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[6] = {0xAC, 0x9E, 0xBD, 0x8F, 0x00, 0x00};

bool path_holds(const file_recovery* fr, const char* text) {
  const size_t len = strnlen(fr->path, sizeof fr->path);
  const byte_view p(fr->path, len);
  return p.find_text(0, text) != byte_view::npos;
}
}  // namespace

int header_check_qdf(const unsigned char*, uint32_t, uint32_t, const file_recovery* current,
                     file_recovery* next) {
  if (current_is(current, &format_doc) &&
      path_holds(current, ".qdf-backup") && header_ignored_adv(current, next) == 0)
    return 0;
  file_recovery_clear(next);
  next->ext = "qdf";
  return 1;
}

void register_qdf(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_qdf, tally);
}
