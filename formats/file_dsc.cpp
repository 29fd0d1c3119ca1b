// Nikon camera description files (DSC): "MLT" at 588. Like the Canon
// catalog they produce no file; the header only ends the file in progress.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[3] = {'M', 'L', 'T'};
constexpr uint32_t kMagicOffset = 588;
// A three-byte marker is weak: the check wants the whole structure (1 KiB)
// in the bytes handed over.
constexpr uint32_t kMinBuffer = 1024;
}  // namespace

int header_check_dsc(const unsigned char*, uint32_t buf_size, uint32_t, file_recovery* next) {
  if (buf_size < kMinBuffer) return 0;
  file_recovery_clear(next);
  next->ext = "dsc";
  return 1;
}

void register_dsc(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_dsc, tally);
}
