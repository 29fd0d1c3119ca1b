// Web Open Font Format (version 1) files. The header declares the whole
// file's length; the optional metadata and private blocks must lie inside it.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kWoffSignature[4] = {'w', 'O', 'F', 'F'};

// WOFF header, big-endian.
constexpr uint64_t kOffLength = 8;         // u32, the whole file
constexpr uint64_t kOffReserved = 14;      // u16, always 0
constexpr uint64_t kOffMetaOffset = 24;    // u32, 0 when there is no metadata
constexpr uint64_t kOffMetaLength = 28;    // u32
constexpr uint64_t kOffPrivOffset = 36;    // u32, 0 when there is no private data
constexpr uint64_t kOffPrivLength = 40;    // u32
constexpr uint64_t kHeaderSize = 44;

// Whether an optional block (offset, length) fits the file: absent (offset
// 0), or after the header and ending within the declared length. 64-bit
// sums, so no offset + length can wrap.
bool block_fits(uint64_t offset, uint64_t length, uint64_t file_length) {
  if (offset == 0) return true;
  return offset >= kHeaderSize && offset + length <= file_length;
}

}  // namespace

int header_check_woff(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t length = v.be32(kOffLength);
  if (length < kHeaderSize) return 0;
  if (v.be16(kOffReserved) != 0) return 0;
  if (!block_fits(v.be32(kOffMetaOffset), v.be32(kOffMetaLength), length)) return 0;
  if (!block_fits(v.be32(kOffPrivOffset), v.be32(kOffPrivLength), length)) return 0;
  return accept_declared_size(next, "woff", length);
}

void register_woff(format_tally_t* tally) {
  register_magic(0, kWoffSignature, header_check_woff, tally);
}
