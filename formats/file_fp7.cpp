// FileMaker Pro 7 and later databases: whole 4 KiB pages; the header names
// the writing product, which tells the FileMaker 12 format apart.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[19] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05,
                                  0x00, 0x02, 0x00, 0x02, 0xC0, 'H',  'B',  'A',  'M'};

// The product name at 542 ends by 548, so a buffer shorter than this is refused before any read.
constexpr uint32_t kMinHeaderBytes = 560;
constexpr uint32_t kOffHbam = 525;
constexpr uint32_t kOffProduct = 542;
constexpr uint64_t kPageSize = 4096;
}  // namespace

int header_check_fp7(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The magic already ends in "HBAM" at 15; a second copy must also stand at 525.
  if (v.size < kMinHeaderBytes || !v.equals_text(kOffHbam, "HBAM")) return 0;
  file_recovery_clear(next);
  // Only the text "Pro 12" at 542 selects fp12; any other product keeps fp7.
  next->ext = v.equals_text(kOffProduct, "Pro 12") ? "fp12" : "fp7";
  next->min_size = kPageSize;
  next->file_check = final_size_fp7;
  return 1;
}

// Cuts a partial last page: a 10000-byte carve keeps 8192 bytes, two whole pages.
void final_size_fp7(file_recovery* fr) { fr->size -= fr->size % kPageSize; }

void register_fp7(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_fp7, tally);
}
