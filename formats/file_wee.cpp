// weecast recordings: "WEEX!" records; the first carries the stream's
// "onMetaData" and the file ends 17 bytes after its last record head.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[7] = {'W', 'E', 'E', 'X', '!', 0x01, 0x00};

constexpr uint32_t kOffLf = 26;
constexpr uint32_t kOffMeta = 27;
// The record head that opens the file also closes it.
const unsigned char kFooter[7] = {'W', 'E', 'E', 'X', '!', 0x01, 0x00};
constexpr uint32_t kKeptAfter = 17;

void final_size_wee(file_recovery* fr) { file_trim_to_footer(fr, kFooter, sizeof(kFooter), kKeptAfter); }

}  // namespace

int header_check_wee(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffLf) != '\n' || !v.equals_text(kOffMeta, "onMetaData")) return 0;
  file_recovery_clear(next);
  next->ext = "wee";
  next->file_check = final_size_wee;
  return 1;
}

void register_wee(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_wee, tally);
}
