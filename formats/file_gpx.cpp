// Guitar Pro 6 documents: a "BCFZ" compressed container; bytes 8 to 15 are the
// same in every document Guitar Pro 6 writes. The document runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {'B', 'C', 'F', 'Z'};
const unsigned char kFixed[8] = {0x68, 0x48, 0x68, 0xCD, 0x4C, 0x00, 0x01, 0x80};
constexpr uint32_t kOffFixed = 8;

}  // namespace

int header_check_gpx(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(kOffFixed, kFixed, sizeof(kFixed))) return 0;
  file_recovery_clear(next);
  next->ext = "gpx";
  return 1;
}

void register_gpx(format_tally_t* tally) { register_magic(0, kMagic, header_check_gpx, tally); }
