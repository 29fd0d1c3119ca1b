// Apple binary property lists ("bplist00"). The file ends with a 32-byte
// trailer: five unused zero bytes, the sort version, the sizes of an offset
// and of an object reference (1, 2, 4 or 8), then big-endian u64 object
// count, top object and offset-table offset. The offset table lies right
// in front of the trailer, so a trailer at file offset T satisfies
// offset-table offset + count x offset size = T: the block check looks for
// that trailer and ends the file after it. Without one the file runs to
// the next recognised header.
//
// Property lists are stored inside QuickBooks files and SQLite databases;
// what such a file says of one inside it is its own answer.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const char kMagic[] = "bplist00";

constexpr uint64_t kTrailerSize = 32;
constexpr uint32_t kOffOffsetSize = 6;
constexpr uint32_t kOffRefSize = 7;
constexpr uint32_t kOffObjectCount = 8;
constexpr uint32_t kOffTopObject = 16;
constexpr uint32_t kOffTableOffset = 24;
constexpr uint64_t kHeaderSize = 8;  // "bplist00"

bool is_field_size(uint8_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }

// Whether the 32 bytes at t (a view of exactly the trailer) are the trailer
// of a property list whose trailer starts at file offset at.
bool is_trailer(byte_view t, uint64_t at) {
  for (uint32_t i = 0; i < 5; i++)
    if (t.u8(i) != 0) return false;
  const uint8_t offset_size = t.u8(kOffOffsetSize);
  if (!is_field_size(offset_size) || !is_field_size(t.u8(kOffRefSize))) return false;
  const uint64_t count = t.be64(kOffObjectCount);
  const uint64_t table = t.be64(kOffTableOffset);
  if (count == 0 || t.be64(kOffTopObject) >= count) return false;
  // The objects lie between the header and the offset table.
  if (table <= kHeaderSize || table >= at) return false;
  // count x offset size == at - table, without overflow.
  const uint64_t span = at - table;
  return span % offset_size == 0 && span / offset_size == count;
}
}  // namespace

int header_check_plist(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "plist";
  // A block smaller than a trailer could not show one whole: open end.
  if (next->blocksize >= kTrailerSize) {
    next->block_check = block_check_plist;
    next->file_check = file_check_expected;
    next->expected_size = UINT64_MAX;  // no trailer seen yet: keep all that is carved
  }
  return 1;
}

int block_check_plist(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  if (buf_size < 2 * kTrailerSize) return BLOCK_CONTINUE;
  // Trailers that end inside the new block; those ending earlier were
  // looked at with the previous block.
  const uint64_t from = fr->size + 1 >= kTrailerSize ? fr->size + 1 - kTrailerSize : 0;
  const uint64_t at = window_find_if(fr, buf, buf_size, from, kTrailerSize, [](byte_view t, uint64_t off) {
    return is_field_size(t.u8(kOffOffsetSize)) && is_trailer(t, off);  // cheap filter first
  });
  if (at == WINDOW_NOT_FOUND) return BLOCK_CONTINUE;
  fr->expected_size = at + kTrailerSize;
  return BLOCK_COMPLETE;
}

void register_plist(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_plist, tally);
}
