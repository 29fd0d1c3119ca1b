// Diablo II character saves: the header declares the file's size and holds
// the character's name.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
// Save-file magic and version 0x60 (1.09 and later).
const unsigned char kMagic[8] = {0x55, 0xAA, 0x55, 0xAA, 0x60, 0x00, 0x00, 0x00};
constexpr uint64_t kOffFileSize = 8;
constexpr uint32_t kMinFileSize = 20;
constexpr uint32_t kOffName = 20;  // 16 bytes, zero-padded
constexpr size_t kRenameHead = 512;
}  // namespace

int rename_d2s(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char head[kRenameHead];
  const size_t got = fread(head, 1, sizeof(head), f);
  fclose(f);
  return rename_with_text(fr->path, head, static_cast<uint32_t>(got), kOffName, nullptr, 1);
}

int header_check_d2s(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t size = v.le32(kOffFileSize);
  if (size < kMinFileSize) return 0;
  accept_declared_size(next, "d2s", size);
  next->renamer = rename_d2s;
  return 1;
}

void register_d2s(format_tally_t* tally) { register_magic(0, kMagic, header_check_d2s, tally); }
