// FontLab font sources: 1A "WLF10" 03 00. The file closes with a fixed
// end record (00 05 00 00 00 02 00 00 00), after which nothing belongs to
// it: the kept file is cut right after the last such record.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kVfbSignature[8] = {0x1A, 'W', 'L', 'F', '1', '0', 0x03, 0x00};
const unsigned char kVfbFooter[9] = {0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};

void final_size_vfb(file_recovery* fr) { file_trim_to_footer(fr, kVfbFooter, sizeof kVfbFooter, 0); }

}  // namespace

int header_check_vfb(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "vfb";
  next->file_check = final_size_vfb;
  return 1;
}

void register_vfb(format_tally_t* tally) {
  register_magic(0, kVfbSignature, header_check_vfb, tally);
}
