// Impulse Tracker modules ("IMPM"): a 192-byte header, then tables of
// offsets to the instruments, samples and patterns. The header's bytes 58
// to 61 (the high half of the message offset and the low half of the
// reserved word) are zero in every module Impulse Tracker and its
// followers write. The module runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {'I', 'M', 'P', 'M'};
constexpr uint32_t kOffZero = 58;

}  // namespace

int header_check_it(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffZero, 4) || v.le32(kOffZero) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "it";
  return 1;
}

void register_it(format_tally_t* tally) { register_magic(0, kMagic, header_check_it, tally); }
