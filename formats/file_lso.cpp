// Logic Platinum songs: a fixed 14-byte head; the file ends 70 bytes after
// its last FF FF FF 7F 7F 7F mark.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[14] = {0x13, 0x47, 0xC0, 0xAB, 0x17, 0x05, 0x15,
                                  0x00, 0x03, 0x00, 0x24, 0x00, 0x24, 0x00};

const unsigned char kFooter[6] = {0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F};
constexpr uint32_t kKeptAfter = 70;

void final_size_lso(file_recovery* fr) { file_trim_to_footer(fr, kFooter, sizeof(kFooter), kKeptAfter); }

}  // namespace

int header_check_lso(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "lso";
  next->file_check = final_size_lso;
  return 1;
}

void register_lso(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_lso, tally);
}
