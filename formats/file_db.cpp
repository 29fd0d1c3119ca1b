// Berkeley DB files (little-endian): the metadata page at the start holds
// the access method's magic number and version at offset 12, the page size
// at 20 and, at 32, the number of the database's last page. Pages are
// numbered from the metadata page (0) and lie page size apart, so the file
// is last page + 1 pages long. A page size Berkeley DB does not write
// leaves the file running to the next recognised header.
#include <initializer_list>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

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

}  // namespace

int header_check_berkeley_db(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                             file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t page = v.le32(kOffPageSize);
  if (page < kMinPageSize || page > kMaxPageSize || (page & (page - 1)) != 0) {
    file_recovery_clear(next);
    next->ext = "db";
    next->min_size = kMinSize;
    return 1;
  }
  const uint64_t pages = static_cast<uint64_t>(v.le32(kOffLastPage)) + 1;
  return accept_declared_size(next, "db", pages * page, kMinSize);
}

void register_berkeley_db(format_tally_t* tally) {
  for (const auto* magic : {&kHash8, &kHash9, &kBtree8, &kBtree9})
    register_magic(kOffMagic, *magic, header_check_berkeley_db, tally);
}
