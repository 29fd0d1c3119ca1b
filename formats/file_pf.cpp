// Windows prefetch files (uncompressed, XP to 8.1): the format version,
// "SCCA", and the file's size at byte 12. The executable's name, stored in
// UTF-16 at byte 16, names the recovered file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[7] = {0x00, 0x00, 0x00, 'S', 'C', 'C', 'A'};
constexpr uint32_t kOffMagic = 1;  // byte 0 is the format version
constexpr uint64_t kOffFileSize = 12;
constexpr uint32_t kOffExecutable = 16;  // UTF-16LE, 60 bytes, NUL-padded
constexpr uint32_t kExecutableSize = 60;
constexpr size_t kRenameHead = 84;
}  // namespace

int rename_pf(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char head[kRenameHead];
  const size_t got = fread(head, 1, sizeof(head), f);
  fclose(f);
  // The name field ends at byte 76 even when it holds no NUL.
  const uint32_t end = got < kOffExecutable + kExecutableSize ? static_cast<uint32_t>(got)
                                                              : kOffExecutable + kExecutableSize;
  return rename_with_utf16_text(fr->path, head, end, kOffExecutable, "pf", 0);
}

int header_check_pf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  accept_declared_size(next, "pf", v.le32(kOffFileSize));
  next->renamer = rename_pf;
  return 1;
}

void register_pf(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_pf, tally);
}
