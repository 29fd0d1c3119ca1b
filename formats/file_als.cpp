// Ableton Live sets in their binary form: AB 1E 56 78 03, then at byte 11 the
// length-prefixed class name "LiveDocument". The set ends with a fixed
// closing record followed by seven bytes.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[5] = {0xAB, 0x1E, 0x56, 0x78, 0x03};
const unsigned char kClass[13] = {0x0C, 'L', 'i', 'v', 'e', 'D', 'o', 'c', 'u', 'm', 'e', 'n', 't'};
constexpr uint32_t kOffClass = 11;
const unsigned char kFooter[22] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
                                   0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x01};
constexpr uint32_t kFooterExtra = 7;

}  // namespace

void final_size_als(file_recovery* fr) { file_trim_to_footer(fr, kFooter, sizeof(kFooter), kFooterExtra); }

int header_check_als(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(kOffClass, kClass, sizeof(kClass))) return 0;
  file_recovery_clear(next);
  next->ext = "als";
  next->file_check = final_size_als;
  return 1;
}

void register_als(format_tally_t* tally) { register_magic(0, kMagic, header_check_als, tally); }
