// Unix ar archives and the Debian packages built on them: the global
// "!<arch>\n" magic, then 60-byte member headers that end with "`\n". The
// archive has no length of its own: it runs until the next recognised
// header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kArMagic[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
// The first member header runs from byte 8 to byte 0x43; its last two bytes
// are the "`\n" terminator.
constexpr uint32_t kOffFirstHeaderEnd = 0x42;
// dpkg-deb names the first member "debian-binary".
const char kDebianStart[] = "!<arch>\ndebian";

}  // namespace

int header_check_a(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                   file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffFirstHeaderEnd) != 0x60 || v.u8(kOffFirstHeaderEnd + 1) != 0x0A) return 0;
  file_recovery_clear(next);
  next->ext = v.equals_text(0, kDebianStart) ? "deb" : "a";
  return 1;
}

void register_a(format_tally_t* tally) { register_magic(0, kArMagic, header_check_a, tally); }
