// StuffIt archives: the text "StuffIt" at the start. A StuffIt 5 archive
// goes on with the rest of its 80-byte identification text, 0x1A, 0x00,
// the version 5 and its flags, then the archive's total size (big-endian
// u32 at 84) and the offset of its first entry (u32 at 88): the archive
// ends there. Any other archive starting so runs until the next
// recognised header.
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kStuffIt[7] = {'S', 't', 'u', 'f', 'f', 'I', 't'};

// StuffIt 5 header, after the identification text.
constexpr uint64_t kOffEof = 80;            // 0x1A, then 0x00
constexpr uint64_t kOffVersion = 82;        // u8, 5
constexpr uint64_t kOffTotalSize = 84;      // u32 BE, the whole archive
constexpr uint64_t kOffFirstEntry = 88;     // u32 BE, within the archive
constexpr uint8_t kVersion5 = 5;
constexpr uint32_t kHeaderSize = 92;        // the first entry lies after these fields

int header_check_stuffit(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t total = v.be32(kOffTotalSize);
  const uint32_t first = v.be32(kOffFirstEntry);
  if (v.u8(kOffEof) == 0x1A && v.u8(kOffEof + 1) == 0 && v.u8(kOffVersion) == kVersion5 && first >= kHeaderSize &&
      first <= total)
    return accept_declared_size(next, "sit", total);
  return header_check_sit(buf, buf_size, in_discovery, next);
}
}  // namespace

void register_stuarc(format_tally_t* tally) {
  register_magic(0, kStuffIt, header_check_stuffit, tally);
}
