// AxCrypt 1 encrypted files: a GUID, then header blocks (u32 length with
// the 5-byte head, type byte), the last of which, the data block, gives
// the length of the encrypted data that follows the headers.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// The AxCrypt GUID and the first header block's head: length 0x15, type 2
// (the preamble with its HMAC).
const unsigned char kMagic[21] = {0xC0, 0xB9, 0x07, 0x2E, 0x4F, 0x93, 0xF1, 0x46, 0xA0, 0x15, 0x79,
                                  0x2C, 0xA1, 0xD9, 0xE8, 0x21, 0x15, 0x00, 0x00, 0x00, 0x02};

constexpr uint64_t kFirstBlock = 16;    // after the GUID
constexpr uint64_t kSecondBlock = 37;   // after the preamble block
constexpr uint32_t kBlockHead = 5;      // u32 length, type
constexpr uint8_t kTypeData = 63;       // the data block: u64 length of the encrypted data
constexpr uint32_t kDataBlockSize = 13;
// AxCrypt writes about a dozen header blocks; a walk that meets more is
// reading something else.
constexpr uint32_t kMaxHeaderBlocks = 256;

}  // namespace

void final_size_axx(file_recovery* fr) {
  uint64_t pos = kFirstBlock;
  for (uint32_t n = 0; n < kMaxHeaderBlocks; n++) {
    unsigned char head[kDataBlockSize];
    const size_t got = stream_read_at(fr->stream, pos, head, sizeof(head));
    if (got < kBlockHead) return;
    const byte_view h(head, got);
    const uint64_t length = h.le32(0);
    if (length < kBlockHead) return;
    if (h.u8(4) == kTypeData) {
      if (length != kDataBlockSize || got < kDataBlockSize) return;
      // An end that wraps past 2^64 exceeds every file.
      const uint64_t end = sat_add64(pos, length, h.le64(kBlockHead));
      fr->size = end <= fr->size ? end : 0;
      return;
    }
    pos += length;
  }
}

int header_check_axx(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t second = v.le32(kSecondBlock);
  if (second < kBlockHead) return 0;
  file_recovery_clear(next);
  next->ext = "axx";
  next->min_size = second + kSecondBlock;
  next->file_check = final_size_axx;
  return 1;
}

void register_axx(format_tally_t* tally) { register_magic(0, kMagic, header_check_axx, tally); }
