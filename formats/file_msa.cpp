// Mensura files: a head whose 32-bit value at 4 is the whole file's length;
// byte 19 is an at sign in every file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagicB[4] = {0xFB, 0xFF, 0xFF, 0xFF};
const unsigned char kMagicC[4] = {0xFC, 0xFF, 0xFF, 0xFF};

constexpr uint32_t kOffSize = 4;
constexpr uint32_t kOffAt = 19;
}  // namespace

int header_check_msa(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffAt) != '@') return 0;
  return accept_declared_size(next, "msa", v.le32(kOffSize));
}

void register_msa(format_tally_t* tally) {
  register_magic(0, kMagicB, header_check_msa, tally);
  register_magic(0, kMagicC, header_check_msa, tally);
}
