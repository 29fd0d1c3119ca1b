// Outlook personal folders (pst), Outlook Express mail folders (dbx) and
// Windows address books (wab). The pst and dbx headers give the file's size.
// The catalogue row carries the three magics.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
constexpr uint32_t kOffVersion = 10;
constexpr uint32_t kOffAnsiSize = 168;     // u32, stores of version 14 and 15
constexpr uint32_t kOffUnicodeSize = 184;  // u64, later stores
constexpr uint64_t kMinAnsiSize = 461;
constexpr uint64_t kMinUnicodeSize = 513;
constexpr uint32_t kOffDbxSize = 124;
constexpr uint64_t kMinDbxSize = 128;

}  // namespace

int header_check_pst(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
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
  return accept_declared_size(next, "pst", size);
}

int header_check_dbx(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t size = v.le32(kOffDbxSize);
  if (size < kMinDbxSize) return 0;
  return accept_declared_size(next, "dbx", size);
}

// An address book is known by its magic alone.
int header_check_wab(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept_signature_only(next, "wab");
}
