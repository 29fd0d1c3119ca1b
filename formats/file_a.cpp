// Unix ar archives and the Debian packages built on them: the global
// "!<arch>\n" magic, then members, each a 60-byte header that ends with
// "`\n" and gives the data's size in decimal, the data padded to an even
// length. Nothing closes the archive: it ends where no member header
// follows the last member. The block check walks the headers so the file
// ends there. A header found where the walk puts a member header or a
// member's data (a Debian package's compressed tar, an object file) is
// the archive's own; one elsewhere inside a member's data is only claimed
// by the member's size. Thin archives ("!<thin>\n", whose members stay
// outside) are not recognised.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kArMagic[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
// The first member header runs from byte 8 to byte 0x43; its last two bytes
// are the "`\n" terminator.
constexpr uint32_t kOffFirstHeaderEnd = 0x42;
// dpkg-deb names the first member "debian-binary".
const char kDebianStart[] = "!<arch>\ndebian";

// Member header, 60 bytes: name 16, date 12, uid 6, gid 6, mode 8 (octal),
// size 10 (decimal), terminator 2.
constexpr uint64_t kMemberHeader = 60;
constexpr uint64_t kOffDate = 16;
constexpr uint64_t kOffSize = 48;
constexpr uint64_t kSizeLen = 10;
constexpr uint64_t kOffTerminator = 58;

// The walk keeps the file offset of the next member header in
// expected_size, where the data of the last member walked starts in
// error_at (0: it has none), and in extra whether the archive's end was
// found there or a damaged member header was (the walk then knows no more
// of the archive).
constexpr uint64_t kWalkEnded = 1;
constexpr uint64_t kWalkLost = 2;

// Digits (of the given largest value) then blanks: the numeric fields as
// every writer fills them; empty fields (all blanks) pass where allowed.
bool is_number_field(byte_view f, uint8_t largest_digit, bool may_be_blank, uint64_t* value) {
  uint64_t i = 0, v = 0;
  for (; i < f.size && f.u8(i) >= '0' && f.u8(i) <= largest_digit; i++) v = v * 10 + (f.u8(i) - '0');
  const bool digits = i > 0;
  for (; i < f.size; i++)
    if (f.u8(i) != ' ') return false;
  if (value != nullptr) *value = v;
  return digits || may_be_blank;
}

// Whether the 60 bytes of h are a member header; its data size in *size.
bool is_member_header(byte_view h, uint64_t* size) {
  if (!h.has(0, kMemberHeader) || h.u8(kOffTerminator) != '`' || h.u8(kOffTerminator + 1) != '\n') return false;
  // Date, owner, group (decimal) and mode (octal); the symbol tables of
  // some writers leave them blank.
  if (!is_number_field(h.sub(kOffDate, 12), '9', true, nullptr) || !is_number_field(h.sub(28, 6), '9', true, nullptr) ||
      !is_number_field(h.sub(34, 6), '9', true, nullptr) || !is_number_field(h.sub(40, 8), '7', true, nullptr))
    return false;
  return is_number_field(h.sub(kOffSize, kSizeLen), '9', false, size);
}

// Whether 60 bytes that are no member header are one that was damaged: its
// terminator stands where a header's does. Other bytes there (zeros, the
// next file) end the archive, which nothing closes; a damaged header shows
// nothing of where the archive ends.
bool is_damaged_member_header(byte_view h) {
  return h.has(0, kMemberHeader) && h.u8(kOffTerminator) == '`' && h.u8(kOffTerminator + 1) == '\n';
}

uint64_t member_end(uint64_t header_at, uint64_t size) {
  return sat_add64(header_at, kMemberHeader, sat_add64(size, size & 1));
}

// Follows the member headers as the blocks arrive. The file ends with the
// block where the bytes due as the next header are none.
int block_check_a(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  if (fr->extra == kWalkEnded) return BLOCK_COMPLETE;
  if (fr->extra == kWalkLost) return BLOCK_CONTINUE;
  for (;;) {
    uint32_t i = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kMemberHeader, &i) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    uint64_t size = 0;
    if (!is_member_header(v.sub(i, kMemberHeader), &size)) {
      // A damaged header: the archive runs on to the next file, as one
      // whose end is not known.
      fr->extra = is_damaged_member_header(v.sub(i, kMemberHeader)) ? kWalkLost : kWalkEnded;
      return fr->extra == kWalkEnded ? BLOCK_COMPLETE : BLOCK_CONTINUE;
    }
    fr->error_at = size != 0 ? fr->expected_size + kMemberHeader : 0;
    fr->expected_size = member_end(fr->expected_size, size);
  }
}

// Walks the member headers of the kept file: the archive ends before the
// bytes that are no member header. A member whose data runs past the
// carved bytes was cut: the carved size stays.
void final_size_a(file_recovery* fr) {
  const uint64_t carved = fr->size;
  uint64_t pos = sizeof(kArMagic);
  while (pos < carved) {
    unsigned char raw[kMemberHeader];
    uint64_t size = 0;
    const size_t got = stream_read_at(fr->stream, pos, raw, sizeof raw);
    if (got != sizeof raw || !is_member_header(byte_view(raw, sizeof raw), &size)) {
      // A damaged header shows nothing of where the archive ends: the
      // carved bytes stay.
      if (got != sizeof raw || !is_damaged_member_header(byte_view(raw, sizeof raw))) fr->size = pos;
      return;
    }
    pos = member_end(pos, size);
  }
  if (pos == carved) fr->size = pos;
}

// The walk proves a member header due at off, or one that starts in the
// block before and runs on, and the first byte of a member's data; the rest
// of a member's data is only claimed by its size.
hold_t holds_a(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
               uint32_t buf_size) {
  if (fr->extra == kWalkEnded || fr->extra == kWalkLost) return HOLD_NONE;
  const uint64_t next = fr->expected_size;
  if (off < next) return off == fr->error_at ? HOLD_PROOF : HOLD_CLAIM;
  if (buf == nullptr) return HOLD_NONE;
  uint64_t size = 0;
  if (off == next) return is_member_header(byte_view(buf, buf_size), &size) ? HOLD_PROOF : HOLD_NONE;
  // A header cut by the block's start: its first bytes end the previous
  // block, which lies in front of buf.
  const uint64_t back = off - next;
  if (back >= kMemberHeader || back > fr->blocksize) return HOLD_NONE;
  return is_member_header(byte_view(buf - back, back + buf_size), &size) ? HOLD_PROOF : HOLD_NONE;
}

}  // namespace

int header_check_a(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffFirstHeaderEnd) != 0x60 || v.u8(kOffFirstHeaderEnd + 1) != 0x0A) return 0;
  file_recovery_clear(next);
  next->ext = v.equals_text(0, kDebianStart) ? "deb" : "a";
  next->expected_size = sizeof(kArMagic);
  next->block_check = block_check_a;
  next->file_check = final_size_a;
  next->holds = holds_a;
  return 1;
}

void register_a(format_tally_t* tally) { register_magic(0, kArMagic, header_check_a, tally); }
