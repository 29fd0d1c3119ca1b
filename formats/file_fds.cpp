// fwNES disk images: a 16-byte header giving the number of disk sides,
// each side 65500 bytes after it.
#include "formats/file_fds.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kFdsSignature[4] = {'F', 'D', 'S', 0x1A};
constexpr uint32_t kOffSides = 4;
constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kSideSize = 65500;

}  // namespace

int header_check_fds(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kHeaderSize)) return 0;
  return accept_declared_size(next, "fds", v.u8(kOffSides) * kSideSize + kHeaderSize, kHeaderSize);
}

void register_fds(format_tally_t* tally) {
  register_magic(0, kFdsSignature, header_check_fds, tally);
}
