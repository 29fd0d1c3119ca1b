// IFF forms: AIFF and AIFC sound files, and IFF pictures whose first chunk
// is their bitmap header. Sized by the form's length field.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kForm[4] = {'F', 'O', 'R', 'M'};

}  // namespace

int header_check_aif(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < 16) return 0;
  const uint64_t form_size = v.be32(4);
  if (form_size < 4) return 0;
  const char* ext;
  if (v.equals_text(8, "AIFF") || v.equals_text(8, "AIFC")) {
    ext = "aif";
  } else if (v.equals_text(8, "ILBMBMHD")) {
    ext = "iff";
  } else {
    return 0;
  }
  return accept_declared_size(next, ext, form_size + 8);
}

void register_aif(format_tally_t* tally) {
  register_magic(0, kForm, header_check_aif, tally);
}
