// Silhouette Studio cutting designs: "silhouette04;" and, little-endian at
// byte 14, the length of the data after the 77-byte header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kStudioSignature[13] = {'s', 'i', 'l', 'h', 'o', 'u', 'e', 't', 't', 'e', '0', '4', ';'};
constexpr uint64_t kOffDataLength = 14;  // u32 LE
constexpr uint64_t kHeaderSize = 77;
constexpr uint64_t kMinFileSize = 65;

}  // namespace

int header_check_studio(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  return accept_declared_size(next, "studio", static_cast<uint64_t>(v.le32(kOffDataLength)) + kHeaderSize,
                              kMinFileSize);
}

void register_studio(format_tally_t* tally) {
  register_magic(0, kStudioSignature, header_check_studio, tally);
}
