// ACE archives: every header starts with a 16-bit CRC and a 16-bit size;
// the main header (type 0) holds "**ACE**" at byte 7. The final size comes
// from walking the headers of the kept file, each checked by its CRC, and
// the packed data that file headers announce.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kAceMagic[7] = {'*', '*', 'A', 'C', 'E', '*', '*'};
constexpr uint32_t kOffMagic = 7;

// Header: u16 CRC, u16 size (counted from the type byte on), u8 type,
// u16 flags, u32 additional (packed) size when flag bit 0 is set.
constexpr uint32_t kHeadRead = 11;
constexpr uint32_t kOffHeadCrc = 0, kOffHeadSize = 2, kOffHeadType = 4, kOffHeadFlags = 5, kOffAddSize = 7;
constexpr uint64_t kHeadCrcStart = 4;
constexpr uint16_t kMinHeadSize = 3;  // type and flags
constexpr uint16_t kFlagAddSize = 0x0001;
constexpr uint32_t kCrcChunk = 4096;
constexpr uint64_t kAceMinSize = 30;

bool is_walked_type(uint8_t t) { return t == 0 || t == 1 || t == 2 || t == 5; }

// Whether the low half of the CRC-32 register (no final inversion) over
// the n header bytes at off is crc.
bool head_crc_matches(FILE* stream, uint64_t off, uint32_t n, uint16_t crc) {
  unsigned char chunk[kCrcChunk];
  uint32_t reg = 0xFFFFFFFFu;
  while (n > 0) {
    const uint32_t want = n < kCrcChunk ? n : kCrcChunk;
    if (stream_read_at(stream, off, chunk, want) != want) return false;
    reg = crc32_update(reg, chunk, want);
    off += want;
    n -= want;
  }
  return static_cast<uint16_t>(reg & 0xFFFF) == crc;
}

void final_size_ace(file_recovery* fr) {
  // The carved bytes: the walk never names a size past them, or the
  // rebuild would copy whatever follows on the disk.
  const uint64_t carved = fr->size;
  fr->error_at = 0;
  fr->verified_to = 0;
  fr->size = 0;
  uint64_t pos = 0;
  // Every header moves the walk on by at least 4 + kMinHeadSize bytes and
  // the walk stops at the carved end, so it ends.
  while (pos < carved) {
    unsigned char raw[kHeadRead];
    const size_t got = stream_read_at(fr->stream, pos, raw, sizeof raw);
    if (got == 0) break;
    const byte_view h(raw, got);
    if (got < kHeadRead) {
      fr->error_at = pos;
      fr->size = 0;
      return;
    }
    const uint16_t head_size = h.le16(kOffHeadSize);
    const uint8_t type = h.u8(kOffHeadType);
    if (type == 0 && head_size == 0) break;
    if (!is_walked_type(type) || head_size < kMinHeadSize ||
        !head_crc_matches(fr->stream, pos + kHeadCrcStart, head_size, h.le16(kOffHeadCrc))) {
      fr->error_at = pos;
      fr->size = 0;
      return;
    }
    pos += kHeadCrcStart + head_size;
    if ((h.le16(kOffHeadFlags) & kFlagAddSize) != 0) pos += h.le32(kOffAddSize);
    fr->size = pos;
  }
  // Packed data that runs past the carved bytes: the archive is cut where
  // the carving stopped.
  if (fr->size > carved) fr->size = carved;
}

}  // namespace

int header_check_ace(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le16(kOffHeadSize) < kMinHeadSize || v.u8(kOffHeadType) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "ace";
  next->min_size = kAceMinSize;
  next->file_check = final_size_ace;
  return 1;
}

void register_ace(format_tally_t* tally) {
  register_magic(kOffMagic, kAceMagic, header_check_ace, tally);
}
