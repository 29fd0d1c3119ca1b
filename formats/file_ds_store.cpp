// Apple Desktop Services stores (.DS_Store): a buddy-allocator file whose
// 4-byte alignment word and "Bud1" magic are followed by the root block's
// offset, its length and the offset again. The file has no length field
// of its own, so it runs to the next recognised header; the root block
// gives a size it cannot be shorter than.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[8] = {0x00, 0x00, 0x00, 0x01, 'B', 'u', 'd', '1'};

constexpr uint64_t kOffRootOffset = 8;   // u32 BE
constexpr uint64_t kOffRootLength = 12;  // u32 BE
constexpr uint64_t kOffRootCopy = 16;    // u32 BE, equals the offset

}  // namespace

int header_check_ds_store(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffRootCopy, 4) || v.be32(kOffRootOffset) != v.be32(kOffRootCopy)) return 0;
  file_recovery_clear(next);
  next->ext = "DS_Store";
  // Both fields are 32-bit; their sum is taken in 64 bits so a damaged
  // pair cannot wrap to a small minimum.
  next->min_size = static_cast<uint64_t>(v.be32(kOffRootOffset)) + v.be32(kOffRootLength);
  return 1;
}

void register_ds_store(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_ds_store, tally);
}
