// Guitar Pro 4 and 5 tablatures: the length-prefixed text "FICHIER GUITAR PRO
// v4.xx" or "v5.xx". A version 5 file ends with a fixed 13-byte record; a
// version 4 file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[21] = {0x18, 'F', 'I', 'C', 'H', 'I', 'E', 'R', ' ', 'G', 'U',
                                  'I',  'T', 'A', 'R', ' ', 'P', 'R', 'O', ' ', 'v'};
constexpr uint32_t kOffMajor = 21;
constexpr uint32_t kOffDot = 22;
const unsigned char kFooter[13] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

void final_size_gp5(file_recovery* fr) { file_trim_to_footer(fr, kFooter, sizeof(kFooter), 0); }

int header_check_gp5(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffDot) != '.') return 0;
  const uint8_t major = v.u8(kOffMajor);
  if (major == '4') {
    file_recovery_clear(next);
    next->ext = "gp4";
    return 1;
  }
  if (major != '5') return 0;
  file_recovery_clear(next);
  next->ext = "gp5";
  next->file_check = final_size_gp5;
  return 1;
}

void register_gp5(format_tally_t* tally) { register_magic(0, kMagic, header_check_gp5, tally); }
