// Outlook personal folders (pst), Outlook Express mail folders (dbx) and
// Windows address books (wab). The pst and dbx headers give the file's size.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const char kPst[] = "!BDN";
const unsigned char kDbx[4] = {0xCF, 0xAD, 0x12, 0xFE};
const unsigned char kWab[16] = {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11,
                                0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56, 0xA4};
// An address book is known by its magic alone.
constexpr magic_row_t kWabRow = magic_row(0, kWab, "wab");

constexpr uint32_t kOffVersion = 10;
constexpr uint32_t kOffAnsiSize = 168;     // u32, stores of version 14 and 15
constexpr uint32_t kOffUnicodeSize = 184;  // u64, later stores
constexpr uint64_t kMinAnsiSize = 461;
constexpr uint64_t kMinUnicodeSize = 513;
constexpr uint32_t kOffDbxSize = 124;
constexpr uint64_t kMinDbxSize = 128;

void set_declared(file_recovery* next, const char* ext, uint64_t size) {
  file_recovery_clear(next);
  next->ext = ext;
  next->expected_size = size;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
}
}  // namespace

int header_check_pst(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t version = v.u8(kOffVersion);
  uint64_t size = 0;
  if (version == 14 || version == 15) {
    size = v.le32(kOffAnsiSize);
    if (size < kMinAnsiSize) return 0;
  } else {
    size = v.le64(kOffUnicodeSize);
    if ((size >> 32) == 0 && size < kMinUnicodeSize) return 0;
  }
  set_declared(next, "pst", size);
  return 1;
}

int header_check_dbx(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t size = v.le32(kOffDbxSize);
  if (size < kMinDbxSize) return 0;
  set_declared(next, "dbx", size);
  return 1;
}

int header_check_wab(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kWabRow, next);
}

void register_pst(format_tally_t* tally) {
  register_magic(0, kPst, header_check_pst, tally);
  register_magic(0, kDbx, header_check_dbx, tally);
  register_magic_row(kWabRow, header_check_wab, tally);
}
