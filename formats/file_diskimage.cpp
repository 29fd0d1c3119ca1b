// SunPCI disk images, recognised by the "SPCI" tag at byte 12 of their
// header. No size is declared: the image grows until another header or the
// size limit.
#include "formats/file_diskimage.h"

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kSpciTag[4] = {'S', 'P', 'C', 'I'};
constexpr uint32_t kOffTag = 12;

}  // namespace

int header_check_diskimage(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  if (!byte_view(buf, buf_size).equals(kOffTag, kSpciTag, sizeof(kSpciTag))) return 0;
  file_recovery_clear(next);
  next->ext = "diskimage";
  return 1;
}

void register_diskimage(format_tally_t* tally) {
  register_magic(kOffTag, kSpciTag, header_check_diskimage, tally);
}
