// WordPerfect documents (and other Corel products' files) with the 16-byte
// WordPerfect prefix: FF "WPC", the document pointer, product and file
// type, major and minor version. From 6.x on (major version 2, minor other
// than 0) the prefix also stores the file's size.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[4] = {0xFF, 'W', 'P', 'C'};
constexpr uint64_t kOffDocumentPointer = 4;  // u32, where the document area starts
constexpr uint64_t kOffFileType = 9;
constexpr uint64_t kOffMajor = 10;
constexpr uint64_t kOffMinor = 11;
constexpr uint64_t kOffFileSize = 20;  // u32, 6.x and later
constexpr uint8_t kTypeDocument = 0x0A;
constexpr uint8_t kTypeDocument6 = 0x2C;  // the type written by later suites
// The prefix and the 6.x index header before the document area.
constexpr uint32_t kMinPointerSized = 24;
constexpr uint32_t kMinPointer = 20;
}  // namespace

int header_check_wpd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t pointer = v.le32(kOffDocumentPointer);
  const uint8_t type = v.u8(kOffFileType);
  const uint8_t major = v.u8(kOffMajor);
  const uint8_t minor = v.u8(kOffMinor);
  if (type == kTypeDocument && major == 2 && minor != 0) {
    const uint32_t size = v.le32(kOffFileSize);
    if (pointer < kMinPointerSized || size < pointer) return 0;
    return accept_declared_size(next, "wpd", size);
  }
  if ((type == kTypeDocument && (major == 2 || major == 0)) || (type == kTypeDocument6 && major >= 2 && major <= 4)) {
    if (pointer < kMinPointer) return 0;
    file_recovery_clear(next);
    next->ext = "wpd";
    next->min_size = pointer;
    return 1;
  }
  return 0;
}

void register_wpd(format_tally_t* tally) { register_magic(0, kMagic, header_check_wpd, tally); }
