// IFF forms: AIFF and AIFC sound files, and IFF pictures whose first chunk
// is their bitmap header. Sized by the form's length field.
#include <cstring>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

int header_check_aif(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  if (buf_size < 16) return 0;
  const uint64_t form_size = rd_be32(buf, buf_size, 4);
  if (form_size < 4) return 0;
  const char* ext;
  if (memcmp(buf + 8, "AIFF", 4) == 0 || memcmp(buf + 8, "AIFC", 4) == 0) {
    ext = "aif";
  } else if (memcmp(buf + 8, "ILBMBMHD", 8) == 0) {
    ext = "iff";
  } else {
    return 0;
  }
  file_recovery_clear(next);
  next->ext = ext;
  next->expected_size = form_size + 8;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_aif(format_tally_t* tally) {
  static const unsigned char kForm[4] = {'F', 'O', 'R', 'M'};
  header_sig_register(0, kForm, sizeof kForm, header_check_aif, tally);
}
