// Firefox bookmark backups ("mozLz40"): the magic, the decompressed size,
// then one LZ4 block. The block's own length is not stored; the
// decompressed size caps the file: JSON text only shrinks under LZ4.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMozLz4Magic[8] = {'m', 'o', 'z', 'L', 'z', '4', '0', 0x00};
constexpr uint32_t kOffDecompressedSize = 8;
}  // namespace

int header_check_jsonlz4(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t decompressed = v.le32(kOffDecompressedSize);
  if (decompressed == 0) return 0;
  file_recovery_clear(next);
  next->ext = "jsonlz4";
  next->expected_size = decompressed;
  next->block_check = block_check_expected;
  next->file_check = file_check_cap_expected;
  return 1;
}

void register_jsonlz4(format_tally_t* tally) {
  register_magic(0, kMozLz4Magic, header_check_jsonlz4, tally);
}
