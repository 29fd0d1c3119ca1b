// Heredis genealogy files: C0 DE CA FE, four zero bytes and "Heredis" 99
// 20 at the start; the file closes with C0 DE CA FE and 76 more bytes, so
// the final-size check cuts 76 bytes after the last such marker.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[17] = {0xC0, 0xDE, 0xCA, 0xFE, 0x00, 0x00, 0x00, 0x00, 'H',
                                  'e',  'r',  'e',  'd',  'i',  's',  0x99, 0x20};
const unsigned char kFooter[4] = {0xC0, 0xDE, 0xCA, 0xFE};
constexpr uint32_t kAfterFooter = 76;
}  // namespace

void final_size_hr9(file_recovery* fr) { file_trim_to_footer(fr, kFooter, sizeof(kFooter), kAfterFooter); }

int header_check_hr9(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "hr9";
  next->file_check = final_size_hr9;
  return 1;
}

void register_hr9(format_tally_t* tally) { register_magic(0, kMagic, header_check_hr9, tally); }
