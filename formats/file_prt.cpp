// Pro/ENGINEER part models: the text "#UGC:2 PART ". They end with the
// line "#END_OF_UGC"; the kept file is cut after the last one.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPrtSignature[12] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'P', 'A', 'R', 'T', ' '};

}  // namespace

int header_check_prt(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "prt";
  next->file_check = final_size_ugc_footer;
  return 1;
}

void register_prt(format_tally_t* tally) {
  register_magic(0, kPrtSignature, header_check_prt, tally);
}
