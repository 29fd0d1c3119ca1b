// Nikon NIS-Elements image files (nd2, version 2 and later): a chunk whose
// name is "ND2 FILE SIGNATURE CHUNK NAME01!" and whose data starts "Ver"
// and the version's digit. The file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[35] = {'N', 'D', '2', ' ', 'F', 'I', 'L', 'E', ' ', 'S', 'I', 'G',
                                  'N', 'A', 'T', 'U', 'R', 'E', ' ', 'C', 'H', 'U', 'N', 'K',
                                  ' ', 'N', 'A', 'M', 'E', '0', '1', '!', 'V', 'e', 'r'};
constexpr uint32_t kOffMagic = 16;  // after the chunk's 16-byte head
constexpr uint64_t kOffVersion = 51;
}  // namespace

int header_check_nd2(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!is_ascii_digit(v.u8(kOffVersion))) return 0;
  file_recovery_clear(next);
  next->ext = "nd2";
  return 1;
}

void register_nd2(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_nd2, tally);
}
