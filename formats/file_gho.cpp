// Norton Ghost images. The header's bytes 8 to 15 are fixed in every image
// the tool writes; the image runs until the next recognised header or its
// size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kGhoMagic[3] = {0xFE, 0xEF, 0x01};
const unsigned char kGhoFixed[8] = {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint64_t kOffGhoFixed = 8;

}  // namespace

int header_check_gho(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(kOffGhoFixed, kGhoFixed, sizeof kGhoFixed)) return 0;
  file_recovery_clear(next);
  next->ext = "gho";
  return 1;
}

void register_gho(format_tally_t* tally) { register_magic(0, kGhoMagic, header_check_gho, tally); }
