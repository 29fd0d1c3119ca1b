// StorageCraft ShadowProtect images. The image ends with a sector whose
// first 8 bytes are set and whose other 504 bytes are zero; the final-size
// check scans the kept file sector by sector for it, and an image cut
// before it is rejected.
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kSpfMagic[12] = {'S', 'P', 'F', 'I', 0x00, 0x02, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00};

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kEndMarkBytes = 8;  // the set bytes at the start of the end sector
// Read this many sectors at a time from the kept file.
constexpr uint32_t kReadChunk = 16384;

// Whether a 512-byte sector is the image's end sector.
bool is_end_sector(byte_view sector) {
  bool mark = false;
  for (uint32_t i = 0; i < kEndMarkBytes; i++) mark = mark || sector.u8(i) != 0;
  if (!mark) return false;
  for (uint32_t i = kEndMarkBytes; i < kSectorSize; i++) {
    if (sector.u8(i) != 0) return false;
  }
  return true;
}

}  // namespace

void final_size_spf(file_recovery* fr) {
  const uint64_t carved = fr->size;
  std::vector<unsigned char> chunk(kReadChunk);
  uint64_t pos = 0;
  // The walk is bounded by the kept bytes: a read there comes back short.
  while (pos < carved) {
    const size_t got = stream_read_at(fr->stream, pos, chunk.data(), chunk.size());
    const byte_view v(chunk.data(), got);
    for (uint64_t s = 0; s + kSectorSize <= got; s += kSectorSize) {
      if (is_end_sector(v.sub(s, kSectorSize))) {
        fr->size = pos + s + kSectorSize;
        return;
      }
    }
    if (got < chunk.size()) break;
    pos += got;
  }
  // No end sector in the carved bytes: the image is incomplete.
  fr->size = 0;
}

int header_check_spf(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "spf";
  next->file_check = final_size_spf;
  return 1;
}

void register_spf(format_tally_t* tally) { register_magic(0, kSpfMagic, header_check_spf, tally); }
