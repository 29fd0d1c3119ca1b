// MySQL MyISAM index files (FE FE 07 01) and table definitions (FE 01, a
// legacy database type 7 to 10, the frm version 9).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {

// Index files are registered on these four bytes at offset 0; header_check_myi also receives
// buffers matched by kForm, so it compares the full signature again itself.
const unsigned char kIndex[4] = {0xFE, 0xFE, 0x07, 0x01};
const unsigned char kForm[2] = {0xFE, 0x01};

}  // namespace

int header_check_myi(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  static const unsigned char kMyi[4] = {0xFE, 0xFE, 0x07, 0x01};
  const char* ext = nullptr;
  if (v.equals(0, kMyi, sizeof kMyi)) {
    ext = "MYI";
  } else if (v.u8(0) == 0xFE && v.u8(1) == 1 && v.u8(2) >= 7 && v.u8(2) <= 10 && v.u8(3) == 9 && v.u8(5) == 0) {
    ext = "frm";
  } else {
    return 0;
  }
  file_recovery_clear(next);
  next->ext = ext;
  return 1;
}

void register_myi(format_tally_t* tally) {
  register_magic(0, kIndex, header_check_myi, tally);
  register_magic(0, kForm, header_check_myi, tally);
}
