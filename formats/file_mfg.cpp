// Pro/ENGINEER manufacturing assemblies: the text "#UGC:2 MFG_ASSEM". They
// end with the line "#END_OF_UGC"; the kept file is cut after the last one.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMfgSignature[16] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'M',
                                         'F', 'G', '_', 'A', 'S', 'S', 'E', 'M'};

}  // namespace

int header_check_mfg(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "mfg";
  next->file_check = final_size_ugc_footer;
  return 1;
}

void register_mfg(format_tally_t* tally) {
  register_magic(0, kMfgSignature, header_check_mfg, tally);
}
