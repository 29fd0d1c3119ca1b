// REX2 loops: an IFF-style "CAT " container whose first chunk is the REX2
// header, sized by the container's length field.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kCat[4] = {'C', 'A', 'T', ' '};

}  // namespace

int header_check_rx2(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < 16 || !v.equals_text(8, "REX2HEAD")) return 0;
  const uint64_t size = v.be32(4);
  if (size < 4) return 0;
  return accept_declared_size(next, "rx2", size + 8);
}

void register_rx2(format_tally_t* tally) {
  register_magic(0, kCat, header_check_rx2, tally);
}
