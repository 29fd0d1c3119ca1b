// Navision object texts: an object keyword at the start and, somewhere in
// the first block, the version list ("NAVNL" or "NAVW").
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {

// The object keywords a Navision text export starts with.
const char kCodeunit[] = "Codeunit ";
const char kDataport[] = "Dataport ";
const char kForm[] = "Form ";
const char kMenuSuite[] = "MenuSuite ";
const char kReport[] = "Report ";
const char kTable[] = "Table ";
const char kXmlPort[] = "XMLport ";

}  // namespace

int header_check_fob(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t navnl = v.find_text(0, "NAVNL");
  const uint64_t navw = v.find_text(0, "NAVW");
  if (navnl == byte_view::npos && navw == byte_view::npos) return 0;
  uint64_t min_size = 0;
  if (navnl != byte_view::npos) min_size = navnl;
  if (navw != byte_view::npos && navw > min_size) min_size = navw;
  file_recovery_clear(next);
  next->ext = "fob";
  next->min_size = min_size;
  return 1;
}

void register_fob(format_tally_t* tally) {
  register_magic(0, kCodeunit, header_check_fob, tally);
  register_magic(0, kDataport, header_check_fob, tally);
  register_magic(0, kForm, header_check_fob, tally);
  register_magic(0, kMenuSuite, header_check_fob, tally);
  register_magic(0, kReport, header_check_fob, tally);
  register_magic(0, kTable, header_check_fob, tally);
  register_magic(0, kXmlPort, header_check_fob, tally);
}
