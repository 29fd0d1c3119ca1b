// Sony Vegas projects: a "riff." container whose head gives the whole
// file's length (32 bits at 16).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[5] = {'r', 'i', 'f', 'f', '.'};

constexpr uint32_t kOffSize = 16;
constexpr uint32_t kMinSize = 20;  // the head itself
}  // namespace

int header_check_veg(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t size = v.le32(kOffSize);
  if (!v.has(kOffSize, 4) || size < kMinSize) return 0;
  file_recovery_clear(next);
  next->ext = "veg";
  next->expected_size = size;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_veg(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_veg, tally);
}
