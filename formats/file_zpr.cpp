// ZBrush projects: "ZBrush File." with the tag "RPZ" at byte 76.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kZprSignature[12] = {'Z', 'B', 'r', 'u', 's', 'h', ' ', 'F', 'i', 'l', 'e', '.'};
const unsigned char kRpzTag[3] = {'R', 'P', 'Z'};
constexpr uint64_t kOffRpzTag = 76;

}  // namespace

int header_check_zpr(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // Only the tag is tested here: the index already matched the signature at byte 0 before calling
  // this check.
  if (!v.equals(kOffRpzTag, kRpzTag, sizeof kRpzTag)) return 0;
  file_recovery_clear(next);
  next->ext = "zpr";
  // No size or end check is given, so the project runs to the next recognised header or its size
  // limit.
  return 1;
}

void register_zpr(format_tally_t* tally) {
  register_magic(0, kZprSignature, header_check_zpr, tally);
}
