// 1C:Enterprise 8 databases: whole 4 KiB pages, their count in the header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const unsigned char k1cdMagic[9] = {'1', 'C', 'D', 'B', 'M', 'S', 'V', '8', 0x08};
constexpr uint64_t k1cdPageSize = 4096;
constexpr uint32_t kOffPageCount = 12;
}  // namespace

int header_check_1cd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffPageCount, 4)) return 0;
  const uint64_t pages = v.le32(kOffPageCount);
  if (pages == 0) return 0;
  // In 64 bits: databases of 4 GiB and more are common.
  return accept_declared_size(next, "1cd", pages * k1cdPageSize);
}

void register_1cd(format_tally_t* tally) {
  register_magic(0, k1cdMagic, header_check_1cd, tally);
}
