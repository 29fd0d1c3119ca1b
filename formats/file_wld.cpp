// Terraria files of the 1.3 form: the game's file version, the magic
// "relogic" and a file kind at byte 11: 1 a map, 2 a world, 3 a player.
// The files are compressed or encrypted past their head, so they run to the
// next recognised header. A world is renamed after the name it stores.
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[10] = {0x00, 0x00, 0x00, 'r', 'e', 'l', 'o', 'g', 'i', 'c'};
constexpr uint32_t kOffMagic = 1;  // byte 0 is the low byte of the game's file version
constexpr uint64_t kOffKind = 11;
constexpr uint8_t kKindMap = 1;
constexpr uint8_t kKindWorld = 2;
constexpr uint8_t kKindPlayer = 3;

// A world's first section pointer (u32 at byte 26) leads to its header
// section, which opens with the world's name: a length byte, then the name.
constexpr uint64_t kOffNamePointer = 26;
constexpr size_t kNameWindow = 256;

// Reads n bytes at off of the file at path; the count read, 0 on failure.
size_t read_at_path(const char* path, uint64_t off, unsigned char* buf, size_t n) {
  FILE* f = temp_stream_open(path, "rb");
  if (f == nullptr) return 0;
  const size_t got = stream_read_at(f, off, buf, n);
  fclose(f);
  return got;
}
}  // namespace

int rename_wld(file_recovery* fr) {
  unsigned char head[kOffNamePointer + 4];
  const byte_view h(head, read_at_path(fr->path, 0, head, sizeof(head)));
  if (!h.has(kOffNamePointer, 4)) return -1;
  unsigned char name[kNameWindow];
  const byte_view n(name, read_at_path(fr->path, h.le32(kOffNamePointer), name, sizeof(name)));
  if (!n.has(0, 1)) return -1;
  // The name is 8-bit text; widened to UTF-16 it goes through the renamer
  // that puts a title into the file name (letters and digits only).
  const uint64_t length = n.u8(0);
  unsigned char wide[2 * kNameWindow];
  uint32_t w = 0;
  for (uint64_t i = 1; i <= length && n.has(i, 1); i++) {
    wide[w++] = n.u8(i);
    wide[w++] = 0;
  }
  if (w == 0) return -1;
  return rename_with_utf16_text(fr->path, wide, w, 0, nullptr, 1);
}

int header_check_wld(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t kind = v.u8(kOffKind);
  if (kind != kKindMap && kind != kKindWorld && kind != kKindPlayer) return 0;
  file_recovery_clear(next);
  if (kind == kKindMap) {
    next->ext = "map";
  } else if (kind == kKindWorld) {
    next->ext = "wld";
    next->renamer = rename_wld;
  } else {
    next->ext = "plr";
  }
  return 1;
}

void register_wld(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_wld, tally);
}
