// Pro/ENGINEER tool paths: the text "#UGC:2 MFG_TOOL_PATH" followed by more
// header text. They end with the line "#END_OF_UGC"; the kept file is cut
// after the last one.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kTphSignature[20] = {'#', 'U', 'G', 'C', ':', '2', ' ', 'M', 'F', 'G',
                                         '_', 'T', 'O', 'O', 'L', '_', 'P', 'A', 'T', 'H'};
constexpr uint64_t kOffHeaderText = 20;
constexpr uint64_t kHeaderTextSize = 4;

}  // namespace

int header_check_tph(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffHeaderText, kHeaderTextSize)) return 0;
  for (uint64_t i = 0; i < kHeaderTextSize; i++) {
    if (!is_ascii_print(v.u8(kOffHeaderText + i))) return 0;
  }
  file_recovery_clear(next);
  next->ext = "tph";
  next->file_check = final_size_ugc_footer;
  return 1;
}

void register_tph(format_tally_t* tally) {
  register_magic(0, kTphSignature, header_check_tph, tally);
}
