// Symantec (Norton Ghost / Backup Exec System Recovery) v2i backup images.
// Only the header is recognised; an image runs until the next recognised
// header or its size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kV2iMagic[4] = {'$', 'C', 'A', 'N'};
// The u32 LE at 20 holds this constant in every image header.
constexpr uint64_t kOffHeaderTag = 20;
constexpr uint32_t kV2iHeaderTag = 0x00080413;

}  // namespace

int header_check_v2i(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kOffHeaderTag) != kV2iHeaderTag) return 0;
  file_recovery_clear(next);
  next->ext = "v2i";
  return 1;
}

void register_v2i(format_tally_t* tally) { register_magic(0, kV2iMagic, header_check_v2i, tally); }
