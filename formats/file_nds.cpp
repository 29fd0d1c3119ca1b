// Nintendo DS cartridge images, recognised by the start of the Nintendo
// logo at byte 192 of the header. No size is used: the image grows until
// another header or the size limit. The kept file is named again from the
// game title at its start.
#include "formats/file_nds.h"

#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kNdsLogoStart[6] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A};
constexpr uint32_t kOffLogo = 192;
constexpr uint32_t kOffGameCode = 12;
constexpr uint32_t kTitleSize = 12;
constexpr uint64_t kMinSize = 384;

}  // namespace

int header_check_nds(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffLogo + sizeof(kNdsLogoStart))) return 0;
  if (v.equals_text(kOffGameCode, "NTRJ")) return 0;
  file_recovery_clear(next);
  next->ext = "nds";
  next->min_size = kMinSize;
  next->renamer = rename_nds;
  return 1;
}

int rename_nds(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char title[kTitleSize];
  const size_t got = stream_read_at(f, 0, title, sizeof(title));
  fclose(f);
  if (got != sizeof(title)) return -1;
  return rename_with_text(fr->path, title, sizeof(title), 0, "nds", 0);
}

void register_nds(format_tally_t* tally) {
  register_magic(kOffLogo, kNdsLogoStart, header_check_nds, tally);
}
