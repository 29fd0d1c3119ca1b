// DjVu documents: an IFF-85 "FORM" chunk behind the four bytes "AT&T"; the
// big-endian chunk length gives the document's size (single pages and
// bundled documents alike).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kDjvMagic[8] = {'A', 'T', '&', 'T', 'F', 'O', 'R', 'M'};

constexpr uint64_t kOffFormLength = 8;  // u32 big-endian, bytes after the length field
constexpr uint64_t kFormHead = 12;      // "AT&T", "FORM", the length
// The largest document accepted: the format's size limit.
constexpr uint64_t kMaxDjvSize = 0xC800000;

}  // namespace

int header_check_djv(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kFormHead)) return 0;
  const uint64_t length = v.be32(kOffFormLength);
  if (length == 0 || length + kFormHead > kMaxDjvSize) return 0;
  return accept_declared_size(next, "djv", length + kFormHead);
}

void register_djv(format_tally_t* tally) {
  register_magic(0, kDjvMagic, header_check_djv, tally);
}
