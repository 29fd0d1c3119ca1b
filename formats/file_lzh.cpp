// LHA/LArc archives. Every member header carries its method ID ("-lh5-")
// at byte 2; the first one is the file's header. Level 0 headers hold the
// member name and are sized by it; level 1 headers have the attribute byte
// 0x20; level 2 headers have nothing more to check. Archives have no length
// field of their own, but each member header gives its own size and the
// size of the packed data after it, and a zero byte follows the last
// member: the final-size check walks the members (checking the header sum
// of levels 0 and 1) and ends the archive after that zero byte. A walk that
// meets anything else, or a member past the carved bytes, leaves the
// archive as carved (up to the next recognised header).
#include <cstring>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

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

// Packed size (u32 LE at 7) in every level; level 2's header size is a
// u16 LE at 0 that counts the whole header.
constexpr uint32_t kOffPackedSize = 7;
constexpr uint32_t kMinHeader = 22;

bool is_method(byte_view h) {
  for (const auto& m : kMethods)
    if (h.equals(kMethodOffset, m, 5)) return true;
  return false;
}

// Ends the archive after the zero byte that follows its last member.
void file_check_lzh(file_recovery* fr) {
  uint64_t at = 0;
  unsigned char raw[2 + 255];
  // Every member moves the walk on by at least a header: the carved bytes
  // bound it.
  for (;;) {
    const size_t got = stream_read_at(fr->stream, at, raw, sizeof raw);
    const byte_view h(raw, got);
    if (got >= 1 && h.u8(0) == 0 && !(got >= kMinHeader + 2 && is_method(h))) {
      fr->size = at + 1;  // the end byte lies in the carved bytes: got >= 1
      return;
    }
    if (got < kMinHeader + 2 || !is_method(h)) return;
    const uint64_t packed = h.le32(kOffPackedSize);
    uint64_t header = 0;
    switch (h.u8(kOffLevel)) {
      case 0:
      case 1: {
        const uint32_t n = h.u8(kOffHeaderSize);
        if (n < kMinHeader || !h.has(2, n)) return;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; i++) sum += h.u8(2 + i);
        if ((sum & 0xFF) != h.u8(1)) return;
        header = 2 + uint64_t{n};
        break;
      }
      case 2:
        header = h.le16(0);
        if (header < kMinHeader + 4) return;
        break;
      default:
        return;
    }
    const uint64_t next = sat_add64(at, header, packed);
    if (next >= fr->size) return;  // cut: the end byte is not carved
    at = next;
  }
}

}  // namespace

int header_check_lzh(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffName)) return 0;
  const uint8_t level = v.u8(kOffLevel);
  if (level == 0) {
    if (v.u8(kOffHeaderSize) != v.u8(kOffNameLen) + kLevel0Fixed) return 0;
    file_recovery_clear(next);
    next->ext = "lzh";
    next->renamer = rename_lzh;
    next->file_check = file_check_lzh;
    return 1;
  }
  if (level == 1 && v.u8(kOffAttribute) != kLevel1Attribute) return 0;
  if (level > 2) return 0;
  file_recovery_clear(next);
  next->ext = "lzh";
  next->file_check = file_check_lzh;
  return 1;
}

void register_lzh(format_tally_t* tally) {
  for (const auto& m : kMethods) register_magic(kMethodOffset, m, header_check_lzh, tally);
}
