// bzip2 streams: "BZh", the block-size digit and the magic of the first
// block (the BCD digits of pi). The stream's end marker is not byte-aligned,
// so the file runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kBz2Magic[3] = {'B', 'Z', 'h'};
const unsigned char kBlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr uint32_t kOffLevel = 3;
constexpr uint32_t kOffBlockMagic = 4;

}  // namespace

int header_check_bz2(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffLevel) < '0') return 0;
  if (!v.equals(kOffBlockMagic, kBlockMagic, sizeof kBlockMagic)) return 0;
  file_recovery_clear(next);
  next->ext = "bz2";
  return 1;
}

void register_bz2(format_tally_t* tally) {
  register_magic(0, kBz2Magic, header_check_bz2, tally);
}
