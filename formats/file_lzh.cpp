// LHA/LArc archives. Every member header carries its method ID ("-lh5-")
// at byte 2; the first one is the file's header. Level 0 headers hold the
// member name and are sized by it; level 1 headers have the attribute byte
// 0x20; level 2 headers have nothing more to check. Archives have no length
// field of their own: the file runs until the next recognised header.
#include <cstring>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Method IDs of LHarc, LHA and LArc, each registered at byte 2.
const char kMethods[][6] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
                            "-lh6-", "-lh7-", "-lhd-", "-lzs-", "-lz4-"};
constexpr uint32_t kMethodOffset = 2;

// Header fields at fixed offsets in every level.
constexpr uint32_t kOffHeaderSize = 0;  // level 0 and 1: bytes from byte 2 on
constexpr uint32_t kOffAttribute = 19;
constexpr uint32_t kOffLevel = 20;
constexpr uint32_t kOffNameLen = 21;  // level 0 and 1
constexpr uint32_t kOffName = 22;
// A level 0 header: method, sizes, time, attribute, level, name length,
// the name and the CRC, counted from byte 2.
constexpr uint32_t kLevel0Fixed = 22;
constexpr uint8_t kLevel1Attribute = 0x20;
constexpr uint32_t kRenameRead = 512;

// Renamers run after the file is closed: the kept file is opened by its path.
int rename_lzh(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char raw[kRenameRead];
  const size_t got = stream_read_at(f, 0, raw, sizeof raw);
  fclose(f);
  const byte_view v(raw, got);
  if (got < kLevel0Fixed) return -1;
  const uint32_t name_len = v.u8(kOffNameLen);
  if (got < name_len + kLevel0Fixed) return -1;
  // The title is the stored name up to its first NUL or '.'.
  unsigned char title[256];
  uint32_t n = 0;
  while (n < name_len) {
    const uint8_t c = v.u8(kOffName + n);
    if (c == 0 || c == '.') break;
    title[n++] = c;
  }
  title[n] = 0;
  return rename_with_text(fr->path, title, n, 0, nullptr, 1);
}

}  // namespace

int header_check_lzh(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffName)) return 0;
  const uint8_t level = v.u8(kOffLevel);
  if (level == 0) {
    if (v.u8(kOffHeaderSize) != v.u8(kOffNameLen) + kLevel0Fixed) return 0;
    file_recovery_clear(next);
    next->ext = "lzh";
    next->renamer = rename_lzh;
    return 1;
  }
  if (level == 1 && v.u8(kOffAttribute) != kLevel1Attribute) return 0;
  if (level > 2) return 0;
  file_recovery_clear(next);
  next->ext = "lzh";
  return 1;
}

void register_lzh(format_tally_t* tally) {
  for (const auto& m : kMethods) register_magic(kMethodOffset, m, header_check_lzh, tally);
}
