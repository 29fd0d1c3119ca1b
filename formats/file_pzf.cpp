// GraphPrism 4 drawings: "PCFFGRA4". They end with fifteen FF bytes and
// 01 40; the kept file is cut right after the last such ending.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPzfSignature[8] = {'P', 'C', 'F', 'F', 'G', 'R', 'A', '4'};
const unsigned char kPzfFooter[17] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x40};

void final_size_pzf(file_recovery* fr) { file_trim_to_footer(fr, kPzfFooter, sizeof kPzfFooter, 0); }

}  // namespace

int header_check_pzf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "pzf";
  next->file_check = final_size_pzf;
  return 1;
}

void register_pzf(format_tally_t* tally) {
  register_magic(0, kPzfSignature, header_check_pzf, tally);
}
