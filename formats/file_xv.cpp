// XV thumbnails ("P7 332" files of the xv viewer's thumbnail folders). The
// header says nothing of the size: the file grows until another header or
// the size limit.
#include "formats/file_xv.h"

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kXvSignature[7] = {'P', '7', ' ', '3', '3', '2', '\n'};
// The comment or size line after the signature is text.
constexpr uint32_t kOffText = 7;
constexpr uint32_t kTextBytes = 3;

}  // namespace

int header_check_xv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffText, kTextBytes)) return 0;
  for (uint32_t i = 0; i < kTextBytes; i++)
    if (!is_ascii_print(v.u8(kOffText + i))) return 0;
  file_recovery_clear(next);
  next->ext = "xv";
  return 1;
}

void register_xv(format_tally_t* tally) {
  register_magic(0, kXvSignature, header_check_xv, tally);
}
