// Windows bitmaps, sized by the file size that their file header declares.
#include "formats/file_bmp.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kBmpSignature[2] = {'B', 'M'};

// File header, little-endian.
constexpr uint32_t kOffFileSize = 2;    // u32, the whole file
constexpr uint32_t kOffReserved = 6;    // 4 bytes, 0
constexpr uint32_t kOffDataOffset = 10; // u32, below the file size
constexpr uint32_t kOffDibSize = 14;    // u32, the DIB header's version
constexpr uint32_t kHeaderSize = 18;
// No bitmap with a palette or a pixel is this small.
constexpr uint32_t kMinFileSize = 65;

// DIB header sizes: OS/2 1.x core, Windows 3 info, the Adobe variants with
// bit masks (52, 56), OS/2 2.x (64), Windows 95 v4 and Windows 98 v5.
bool dib_size_is_known(uint8_t size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

}  // namespace

int header_check_bmp(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kHeaderSize) return 0;
  if (v.le32(kOffReserved) != 0) return 0;
  if (!dib_size_is_known(v.u8(kOffDibSize)) || v.u8(kOffDibSize + 1) != 0 || v.u8(kOffDibSize + 2) != 0 ||
      v.u8(kOffDibSize + 3) != 0)
    return 0;
  const uint32_t file_size = v.le32(kOffFileSize);
  if (v.le32(kOffDataOffset) >= file_size || file_size < kMinFileSize) return 0;
  return accept_declared_size(next, "bmp", file_size, kMinFileSize);
}

void register_bmp(format_tally_t* tally) {
  register_magic(0, kBmpSignature, header_check_bmp, tally);
}
