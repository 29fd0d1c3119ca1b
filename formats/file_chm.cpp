// Compiled HTML help (ITSF version 3): the header section at 0x60 holds the
// whole file's size, of which the low 32 bits are taken. The file ends at
// that size.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// "ITSF", version 3, header length 0x60, and the 1 that follows.
const unsigned char kChmMagic[16] = {'I', 'T', 'S', 'F', 0x03, 0x00, 0x00, 0x00,
                                     0x60, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
constexpr uint32_t kOffFileSize = 0x68;  // low half of the u64 in header section 0
// The ITSF header and header section 0 (0x60 + 0x18) come first, rounded
// down to the smallest file a writer can make.
constexpr uint32_t kMinChmSize = 108;

}  // namespace

int header_check_chm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffFileSize, 4)) return 0;
  const uint32_t size = v.le32(kOffFileSize);
  if (size < kMinChmSize) return 0;
  return accept_declared_size(next, "chm", size);
}

void register_chm(format_tally_t* tally) {
  register_magic(0, kChmMagic, header_check_chm, tally);
}
