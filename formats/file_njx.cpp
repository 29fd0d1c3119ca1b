// NJStar Chinese word processor documents: a 4-byte magic and the product
// name "NJStar" at byte 6. The document ends with the marker "NJ*" 04,
// where the file is cut.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[4] = {0x04, 0x4E, 0x6A, 0x0F};
constexpr uint64_t kOffProduct = 6;
const unsigned char kEndMarker[4] = {0x4E, 0x4A, 0x2A, 0x04};

void final_size_njx(file_recovery* fr) { file_trim_to_footer(fr, kEndMarker, sizeof(kEndMarker), 0); }
}  // namespace

int header_check_njx(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(0, kMagic, sizeof(kMagic)) || !v.equals_text(kOffProduct, "NJStar")) return 0;
  file_recovery_clear(next);
  next->ext = "njx";
  next->file_check = final_size_njx;
  return 1;
}

void register_njx(format_tally_t* tally) { register_magic(0, kMagic, header_check_njx, tally); }
