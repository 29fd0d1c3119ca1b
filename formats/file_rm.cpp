// RealMedia files: only named; they grow until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kRmf[9] = {'.', 'R', 'M', 'F', 0, 0, 0, 0x12, 0};

}  // namespace

int header_check_rm(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                    file_recovery* next) {
  // The file header counts the headers that follow it: at least the
  // properties, a stream and the data.
  const byte_view v(buf, buf_size);
  if (v.size < 18 || v.be32(14) < 3) return 0;
  file_recovery_clear(next);
  next->ext = "rm";
  return 1;
}

void register_rm(format_tally_t* tally) {
  register_magic(0, kRmf, header_check_rm, tally);
}
