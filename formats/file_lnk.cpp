// Windows shell links. The size follows the link's structures: the target
// ID list, the link information, the counted strings and the extra-data
// blocks up to their terminal block.
//
// Beyond the usual rule: the extra-data blocks are followed to their terminal
// block, and the link information's size counts its own size field.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// Header size 0x4C and the shell link class identifier.
const unsigned char kMagic[20] = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr uint64_t kOffFlags = 0x14;
constexpr uint64_t kOffReserved = 0x42;  // ten reserved bytes, all zero
constexpr uint64_t kReservedSize = 10;
constexpr uint64_t kHeaderSize = 0x4C;

constexpr uint32_t kHasIdList = 1u << 0;
constexpr uint32_t kHasLinkInfo = 1u << 1;
constexpr uint32_t kIsUnicode = 1u << 7;
// Name, relative path, working directory, arguments, icon location.
constexpr unsigned kFirstString = 2;
constexpr unsigned kLastString = 6;
constexpr unsigned kCountedFlags[] = {11, 12};
// Extra-data blocks: u32 size with the head; a size below 4 is the terminal
// block. Links written by the shell carry a handful of them.
constexpr uint32_t kTerminalBlock = 4;
constexpr uint32_t kMaxExtraBlocks = 64;

}  // namespace

// The link's size from its structures in the buffer, 0 when they do not
// fit in it.
uint64_t lnk_compute_size(byte_view v) {
  const uint64_t b = v.size;
  if (b < 8) return 0;
  const uint32_t flags = v.le32(kOffFlags);
  uint64_t pos = kHeaderSize;
  if ((flags & kHasIdList) != 0) {
    pos = pos + 2 + v.le16(pos);
    if (pos >= b - 4) return 0;
  }
  if ((flags & kHasLinkInfo) != 0) {
    // The link information's size counts its own size field.
    const uint64_t length = v.le32(pos);
    if (length < 4) return 0;
    pos = sat_add64(pos, length);
    if (pos >= b - 2) return 0;
  }
  for (unsigned bit = kFirstString; bit <= kLastString; bit++) {
    if ((flags & (1u << bit)) == 0) continue;
    uint64_t length = v.le16(pos);
    if ((flags & kIsUnicode) != 0) length *= 2;
    pos = pos + 2 + length;
    if (pos >= b - 2) return 0;
  }
  for (unsigned bit : kCountedFlags) {
    if ((flags & (1u << bit)) == 0) continue;
    pos = pos + 2 + v.le16(pos);
    if (pos >= b - 2) return 0;
  }
  // The extra-data blocks end with a terminal block of four bytes.
  for (uint32_t n = 0; n < kMaxExtraBlocks; n++) {
    if (pos >= b - 4) return 0;
    const uint64_t size = v.le32(pos);
    if (size < kTerminalBlock) return pos + 4;
    pos = sat_add64(pos, size);
  }
  return 0;
}

int header_check_lnk(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  static const unsigned char kZeros[kReservedSize] = {0};
  if (!v.equals(kOffReserved, kZeros, kReservedSize)) return 0;
  const uint64_t size = lnk_compute_size(v);
  if (size == 0) return 0;
  return accept_declared_size(next, "lnk", size < buf_size ? size : buf_size);
}

void register_lnk(format_tally_t* tally) { register_magic(0, kMagic, header_check_lnk, tally); }
