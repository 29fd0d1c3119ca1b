// Berkeley DB files (little-endian): the metadata page at the start holds
// the access method's magic number and version at offset 12, the page size
// at 20 and, at 32, the number of the database's last page. Pages are
// numbered from the metadata page (0) and lie page size apart, so the file
// is last page + 1 pages long. A page size Berkeley DB does not write
// leaves the file running to the next recognised header. A metadata page
// that is not page 0 is a sub-database's, inside its file: no file starts
// there.
//
// Beyond that field: a Btree or Recno file of version 8 (Berkeley DB 3.1
// to 4.0) has no last page number (its bytes 32 to 39 are unused), so it is
// sized from its pages, each of which holds its own number.
#include <initializer_list>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// Btree (versions 8 and 9: Berkeley DB 4.2 to 5.3) and Hash (8 and 9)
// metadata, magic and version as one run of bytes at 12.
const unsigned char kHash8[8] = {0x61, 0x15, 0x06, 0x00, 0x08, 0x00, 0x00, 0x00};
const unsigned char kHash9[8] = {0x61, 0x15, 0x06, 0x00, 0x09, 0x00, 0x00, 0x00};
const unsigned char kBtree8[8] = {0x62, 0x31, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00};
const unsigned char kBtree9[8] = {0x62, 0x31, 0x05, 0x00, 0x09, 0x00, 0x00, 0x00};
constexpr uint32_t kOffMagic = 12;

// Metadata page, little-endian.
constexpr uint64_t kOffPageSize = 20;  // u32, a power of two, 512 to 64 KiB
constexpr uint64_t kOffLastPage = 32;  // u32
constexpr uint32_t kMinPageSize = 512;
constexpr uint32_t kMaxPageSize = 65536;
constexpr uint64_t kMinSize = 20;

// Every page starts with its log sequence number (8 bytes), its own number
// (u32 at 8) and, at 25, its type; the metadata page is page 0.
constexpr uint64_t kOffPageNumber = 8;
constexpr uint64_t kOffPageType = 25;
constexpr uint64_t kPageHeaderSize = 26;
// Page types Berkeley DB defines (0 a free page, 9 the metadata page of a
// Btree, also of each sub-database).
constexpr uint8_t kMaxPageType = 16;

// Whether the page at window index i is page `number` of the database.
bool is_own_page(byte_view window, uint32_t i, uint64_t number) {
  return window.le32(i + kOffPageNumber) == number && window.u8(i + kOffPageType) <= kMaxPageType;
}

// Walks the pages of a database that keeps no last page number, as the
// blocks arrive: expected_size is the end of the last page that holds its
// own number (the start of the next one to see), extra the page size. The
// file ends at the first page that is not its own: zeros, or another file.
int block_check_berkeley_pages(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view window(buf, buf_size);
  const uint64_t page = fr->extra;
  for (;;) {
    const uint64_t at = fr->expected_size;
    uint32_t i = 0;
    const window_place_t place = window_locate(fr, buf_size, at, kPageHeaderSize, &i);
    if (place == WINDOW_AHEAD) return BLOCK_CONTINUE;
    if (place == WINDOW_BEHIND) {
      // Pages lie whole in blocks or blocks in pages, and every block comes
      // here: not reached. Should it be, the carved bytes are kept.
      fr->expected_size = UINT64_MAX;
      return BLOCK_CONTINUE;
    }
    if (!is_own_page(window, i, at / page)) return BLOCK_COMPLETE;
    fr->expected_size = at + page;
  }
}

}  // namespace

int header_check_berkeley_db(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // A database starts with its metadata page, page 0. Each sub-database of
  // a file has a metadata page of its own further in, holding its number.
  if (v.le32(kOffPageNumber) != 0) return 0;
  const uint32_t page = v.le32(kOffPageSize);
  if (page < kMinPageSize || page > kMaxPageSize || (page & (page - 1)) != 0) {
    file_recovery_clear(next);
    next->ext = "db";
    next->min_size = kMinSize;
    return 1;
  }
  // A Btree or Recno file of version 8 keeps no last page number.
  if (v.equals(kOffMagic, kBtree8, sizeof kBtree8)) {
    file_recovery_clear(next);
    next->ext = "db";
    next->min_size = kMinSize;
    next->extra = page;
    next->expected_size = page;
    next->block_check = block_check_berkeley_pages;
    next->file_check = file_check_cap_expected;
    return 1;
  }
  const uint64_t pages = static_cast<uint64_t>(v.le32(kOffLastPage)) + 1;
  return accept_declared_size(next, "db", pages * page, kMinSize);
}

void register_berkeley_db(format_tally_t* tally) {
  for (const auto* magic : {&kHash8, &kHash9, &kBtree8, &kBtree9})
    register_magic(kOffMagic, *magic, header_check_berkeley_db, tally);
}
