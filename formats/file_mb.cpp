// Maya binary scenes: an IFF-style "FOR4" group whose type at byte 8 is
// "Maya" (or "MAYA"); the big-endian size at byte 4 plus the 8-byte head
// is the file's length. Maya's "MPLE" groups (extension "mp") are only
// recognised.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMayaSignature[8] = {'M', 'a', 'y', 'a', 'F', 'O', 'R', '4'};
const unsigned char kMayaUpperSignature[8] = {'M', 'A', 'Y', 'A', 'F', 'O', 'R', '4'};
const unsigned char kMpleSignature[8] = {'M', 'P', 'L', 'E', 'F', 'O', 'R', '4'};
constexpr uint32_t kSignatureOffset = 8;

const unsigned char kFor4[4] = {'F', 'O', 'R', '4'};
constexpr uint64_t kOffGroupSize = 4;  // u32 BE
constexpr uint64_t kGroupHeadSize = 8;
constexpr uint64_t kMinGroupSize = 8;
constexpr uint64_t kMinFileSize = 16;

}  // namespace

int header_check_mb(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(0, kFor4, sizeof kFor4)) return 0;
  const uint64_t size = v.be32(kOffGroupSize);
  if (size < kMinGroupSize) return 0;
  return accept_declared_size(next, "mb", size + kGroupHeadSize, kMinFileSize);
}

int header_check_mb_mp(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(0, kFor4, sizeof kFor4)) return 0;
  file_recovery_clear(next);
  next->ext = "mp";
  next->min_size = kMinFileSize;
  return 1;
}

void register_mb(format_tally_t* tally) {
  register_magic(kSignatureOffset, kMayaSignature, header_check_mb, tally);
  register_magic(kSignatureOffset, kMayaUpperSignature, header_check_mb, tally);
  register_magic(kSignatureOffset, kMpleSignature, header_check_mb_mp, tally);
}
