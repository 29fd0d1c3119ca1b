// OneNote sections: the header's file-type GUID, and the expected file
// length further on.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kGuid[16] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                                 0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};

constexpr uint32_t kOffExpectedLength = 196;
constexpr uint64_t kMinSize = 200;
}  // namespace

int header_check_one(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The declared length is a little-endian u32 at byte 196; fewer than 200 bytes could not even
  // hold that field, so such a length rejects the candidate.
  const uint64_t length = v.le32(kOffExpectedLength);
  if (length < kMinSize) return 0;
  // For example, 0x1000 at byte 196 declares a 4096-byte file, while 150 is refused before this
  // call.
  return accept_declared_size(next, "one", length, kMinSize);
}

void register_one(format_tally_t* tally) {
  register_magic(0, kGuid, header_check_one, tally);
}
