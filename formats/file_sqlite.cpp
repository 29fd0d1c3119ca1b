// SQLite databases. The header's page count is only valid when the change
// counter equals the version-valid-for number (older writers left the count
// stale); then the file is page size x page count bytes, else it runs to the
// next recognised header. That size only claims what lies inside it (a
// property list or a picture stored in the database): such a header keeps
// the database going and is carved as a file of its own as well.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const char kMagic[] = "SQLite format 3\0";  // the text and its terminating NUL

constexpr uint32_t kOffPageSize = 16;     // u16 BE; 1 stands for 65536
constexpr uint32_t kOffChangeCounter = 24;
constexpr uint32_t kOffPageCount = 28;
constexpr uint32_t kOffVersionValidFor = 92;
constexpr uint32_t kMinPageSize = 512;
constexpr uint32_t kMaxPageSize = 65536;
constexpr uint64_t kHeaderSize = 100;
}  // namespace

int header_check_sqlite(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kHeaderSize)) return 0;
  uint32_t page_size = v.be16(kOffPageSize);
  if (page_size == 1) page_size = kMaxPageSize;
  if (page_size < kMinPageSize || (page_size & (page_size - 1)) != 0) return 0;
  const uint64_t pages = v.be32(kOffPageCount);
  file_recovery_clear(next);
  next->ext = "sqlite";
  next->min_size = kHeaderSize;
  if (pages != 0 && v.be32(kOffChangeCounter) == v.be32(kOffVersionValidFor)) {
    next->expected_size = pages * page_size;  // at most 2^32 x 2^16
    next->block_check = block_check_expected;
    next->file_check = file_check_expected;
    next->holds = holds_expected;
  }
  return 1;
}

void register_sqlite(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_sqlite, tally);
}
