// Pro/ENGINEER drawings: the text "#UGC:2 DRAWING" and the model's name or
// release after it. They end with the line "#END_OF_UGC"; the kept file is
// cut after the last one.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const char kDrwSignature[] = "#UGC:2 DRAWING";
// The text that follows the signature: four printable bytes.
constexpr uint64_t kOffAfterSignature = 14;
constexpr uint64_t kPrintableCount = 4;

}  // namespace

int header_check_drw(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  for (uint64_t i = 0; i < kPrintableCount; i++)
    if (!v.has(kOffAfterSignature + i, 1) || !is_ascii_print(v.u8(kOffAfterSignature + i))) return 0;
  file_recovery_clear(next);
  next->ext = "drw";
  next->file_check = final_size_ugc_footer;
  return 1;
}

void register_drw(format_tally_t* tally) {
  register_magic(0, kDrwSignature, header_check_drw, tally);
}
