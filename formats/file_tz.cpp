// Compiled time-zone files (TZif, as zic writes them): the magic, a version
// byte (NUL for version 1, '2' for version 2) and fifteen reserved NULs.
// The counts that follow are not summed here, so the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagicV1[20] = {'T', 'Z', 'i', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const unsigned char kMagicV2[20] = {'T', 'Z', 'i', 'f', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}  // namespace

int header_check_tz(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "tz";
  return 1;
}

void register_tz(format_tally_t* tally) {
  header_sig_register(0, kMagicV1, sizeof(kMagicV1), header_check_tz, tally);
  header_sig_register(0, kMagicV2, sizeof(kMagicV2), header_check_tz, tally);
}
