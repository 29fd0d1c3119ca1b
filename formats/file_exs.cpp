// Logic's EXS24 sampler instruments: a fixed 8-byte start and "TBOS" at byte
// 16; the instrument's name lies at byte 20. The instrument runs to the next
// recognised header.
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[8] = {0x01, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00};
const unsigned char kMark[4] = {'T', 'B', 'O', 'S'};
constexpr uint32_t kOffMark = 16;
constexpr uint32_t kOffName = 20;
constexpr uint32_t kNameRead = 512;

}  // namespace

// Renamers run after the file is closed: the kept file is opened by its path.
int rename_exs(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char head[kNameRead];
  const size_t got = stream_read_at(f, 0, head, sizeof(head));
  fclose(f);
  if (got == 0) return -1;
  return rename_with_text(fr->path, head, static_cast<uint32_t>(got), kOffName, "exs", 0);
}

int header_check_exs(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(kOffMark, kMark, sizeof(kMark))) return 0;
  file_recovery_clear(next);
  next->ext = "exs";
  next->renamer = rename_exs;
  return 1;
}

void register_exs(format_tally_t* tally) { register_magic(0, kMagic, header_check_exs, tally); }
