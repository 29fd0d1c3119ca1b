// Presto page layouts, recognised by a version record at byte 2500. A
// kept file is renamed with the text that follows it (the layout's title).
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPzhSignature[10] = {0x00, 0x00, 0x01, 0x38, 0x2E, 0x30, 0x00, 0x02, 0x05, 0x03};
constexpr uint32_t kSignatureOffset = 2500;
constexpr uint64_t kMinFileSize = 2510;
constexpr uint64_t kOffTitle = 2510;
constexpr size_t kTitleSize = 512;

}  // namespace

int rename_pzh(file_recovery* fr) {
  FILE* stream = temp_stream_open(fr->path, "rb");
  if (stream == nullptr) return 0;
  unsigned char title[kTitleSize];
  const size_t got = stream_read_at(stream, kOffTitle, title, sizeof title);
  fclose(stream);
  if (got == 0) return 0;
  rename_with_text(fr->path, title, static_cast<uint32_t>(got), 0, "pzh", 0);
  return 0;
}

int header_check_pzh(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "pzh";
  next->min_size = kMinFileSize;
  next->renamer = rename_pzh;
  return 1;
}

void register_pzh(format_tally_t* tally) {
  register_magic(kSignatureOffset, kPzhSignature, header_check_pzh, tally);
}
