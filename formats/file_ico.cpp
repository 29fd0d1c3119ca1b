// Windows icons, sized from their directory: the file ends where the entry
// that ends last ends. Each entry is checked for sizes and depths that
// icons use, since nine short signatures alone would match too often.
#include "formats/file_ico.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Reserved 0, type 1 (icon), then the entry count 1 to 9.
const unsigned char kIcoSignatures[9][6] = {
    {0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 2, 0}, {0, 0, 1, 0, 3, 0}, {0, 0, 1, 0, 4, 0}, {0, 0, 1, 0, 5, 0},
    {0, 0, 1, 0, 6, 0}, {0, 0, 1, 0, 7, 0}, {0, 0, 1, 0, 8, 0}, {0, 0, 1, 0, 9, 0},
};

constexpr uint32_t kHeaderSize = 6;
constexpr uint32_t kEntrySize = 16;
// Entry fields.
constexpr uint32_t kOffWidth = 0;      // byte, 0 = 256
constexpr uint32_t kOffHeight = 1;     // byte
constexpr uint32_t kOffReserved = 3;   // byte, 0 (255 from some writers)
constexpr uint32_t kOffPlanes = 4;     // u16, 0 or 1
constexpr uint32_t kOffBitCount = 6;   // u16
constexpr uint32_t kOffDataSize = 8;   // u32
constexpr uint32_t kOffDataOffset = 12;// u32, past the directory

bool side_is_known(uint8_t side) {
  return side == 0 || side == 16 || side == 24 || side == 32 || side == 48 || side == 64 || side == 128;
}

bool bit_count_is_known(uint16_t bits) {
  return bits == 0 || bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

int header_check_ico(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le16(0) != 0 || v.le16(2) != 1) return 0;
  const uint32_t count = v.le16(4);
  const uint64_t directory_end = kHeaderSize + static_cast<uint64_t>(kEntrySize) * count;
  if (count == 0 || directory_end > v.size) return 0;
  uint64_t end = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint64_t e = kHeaderSize + static_cast<uint64_t>(kEntrySize) * i;
    const uint8_t reserved = v.u8(e + kOffReserved);
    const uint8_t width = v.u8(e + kOffWidth);
    const uint32_t size = v.le32(e + kOffDataSize);
    const uint32_t offset = v.le32(e + kOffDataOffset);
    if (reserved != 0 && reserved != 255) return 0;
    if (v.le16(e + kOffPlanes) > 1) return 0;
    if (width != v.u8(e + kOffHeight) || !side_is_known(width)) return 0;
    if (!bit_count_is_known(v.le16(e + kOffBitCount))) return 0;
    if (size == 0 || offset < directory_end) return 0;
    const uint64_t entry_end = static_cast<uint64_t>(offset) + size;
    if (entry_end > end) end = entry_end;
  }
  return accept_declared_size(next, "ico", end);
}

void register_ico(format_tally_t* tally) {
  for (const auto& sig : kIcoSignatures) register_magic(0, sig, header_check_ico, tally);
}
