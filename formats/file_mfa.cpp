// Multimedia Fusion 2 / The Games Factory 2 project files (mfa): "MMF2" and
// the format version 4. The project ends with a "!DNE!" marker followed by
// a 132-byte trailer; the file is cut there.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[8] = {'M', 'M', 'F', '2', 0x04, 0x00, 0x00, 0x00};
const unsigned char kEndMarker[5] = {'!', 'D', 'N', 'E', '!'};
constexpr uint32_t kTrailerSize = 132;

void final_size_mfa(file_recovery* fr) { file_trim_to_footer(fr, kEndMarker, sizeof(kEndMarker), kTrailerSize); }
}  // namespace

int header_check_mfa(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "mfa";
  next->file_check = final_size_mfa;
  return 1;
}

void register_mfa(format_tally_t* tally) { register_magic(0, kMagic, header_check_mfa, tally); }
