// Ahnenblatt genealogy files: a dBASE-style "dbf" start with the program's
// name at 8. No length field: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[10] = {'A', 'H', 'N', 'E', 'N', 'B', 'L', 'A', 'T', 'T'};
constexpr uint32_t kMagicOffset = 8;
const unsigned char kStart[4] = {'d', 'b', 'f', 0x00};
}  // namespace

int header_check_ahn(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  if (!byte_view(buf, buf_size).equals(0, kStart, sizeof(kStart))) return 0;
  file_recovery_clear(next);
  next->ext = "ahn";
  return 1;
}

void register_ahn(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_ahn, tally);
}
