// Berkeley DB files (little-endian): the metadata page at the start holds
// the access method's magic number and version at offset 12. Page counts are
// not kept in a form a header can trust, so the file runs to the next header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
constexpr uint32_t kOffMagic = 12;
// Magic (Btree 0x053162, Hash 0x061561) and version 8 or 9, little-endian.
const unsigned char kHash8[8] = {0x61, 0x15, 0x06, 0x00, 0x08, 0x00, 0x00, 0x00};
const unsigned char kHash9[8] = {0x61, 0x15, 0x06, 0x00, 0x09, 0x00, 0x00, 0x00};
const unsigned char kBtree8[8] = {0x62, 0x31, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00};
const unsigned char kBtree9[8] = {0x62, 0x31, 0x05, 0x00, 0x09, 0x00, 0x00, 0x00};
// The magic and version end at 20.
constexpr uint64_t kMinSize = 20;

constexpr magic_row_t kRows[] = {
    magic_row(kOffMagic, kHash8, "db", kMinSize),
    magic_row(kOffMagic, kHash9, "db", kMinSize),
    magic_row(kOffMagic, kBtree8, "db", kMinSize),
    magic_row(kOffMagic, kBtree9, "db", kMinSize),
};

}  // namespace

int header_check_berkeley_db(const unsigned char*, uint32_t, uint32_t, const file_recovery*,
                             file_recovery* next) {
  // Every row gives the same file.
  return accept_magic_row(kRows[0], next);
}

void register_berkeley_db(format_tally_t* tally) { register_magic_rows(kRows, header_check_berkeley_db, tally); }
