// VirtualBox disk images (header version 1.1). A fixed-size image is its
// header, block map and every data block, so its size follows from the
// header. A dynamic one holds the blocks written so far, each where its
// entry of the block map places it: the final-size check reads the map and
// ends the image after the furthest block (or the map, when no block is
// written). A map past the carved bytes leaves the image as carved.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"
#include "formats/kept_reader.h"

namespace {

// The image signature, after the 64-byte text line that names the tool.
const unsigned char kVdiSignature[4] = {0x7F, 0x10, 0xDA, 0xBE};
constexpr uint32_t kOffSignature = 64;

// Header, little-endian, offsets from the start of the file.
constexpr uint64_t kOffVersion = 68;      // u32, 0x00010001 (1.1)
constexpr uint64_t kOffImageType = 76;    // u32, 1 dynamic, 2 fixed
constexpr uint64_t kOffMapOffset = 340;   // u32, the block map: one u32 per block
constexpr uint64_t kOffDataOffset = 344;  // u32, first data block
constexpr uint64_t kOffBlockSize = 376;   // u32, bytes per block
constexpr uint64_t kOffBlockExtra = 380;  // u32, bytes stored before each block
constexpr uint64_t kOffBlockCount = 384;  // u32, blocks of the disk
// Map entries at or above this mark a block not written (all ones) or
// reading as zeros.
constexpr uint32_t kFirstUnwritten = 0xFFFFFFFE;

constexpr uint32_t kVdiVersion11 = 0x00010001;
constexpr uint32_t kVdiTypeFixed = 2;
// The header sector comes before the data.
constexpr uint32_t kMinDataOffset = 512;

// Ends a dynamic image after the furthest block its map places.
void file_check_vdi(file_recovery* fr) {
  unsigned char head[kOffBlockCount + 4];
  if (stream_read_at(fr->stream, 0, head, sizeof head) != sizeof head) return;
  const byte_view h(head, sizeof head);
  const uint64_t map = h.le32(kOffMapOffset);
  const uint64_t data = h.le32(kOffDataOffset);
  const uint64_t blocks = h.le32(kOffBlockCount);
  const uint64_t stride = static_cast<uint64_t>(h.le32(kOffBlockSize)) + h.le32(kOffBlockExtra);
  // The map lies in the carved bytes, which bounds the walk.
  if (blocks > fr->size / 4 || map + blocks * 4 > fr->size || stride == 0) return;
  kept_reader r(fr->stream, fr->size, map);
  uint64_t end = data > map + blocks * 4 ? data : map + blocks * 4;
  for (uint64_t i = 0; i < blocks; i++) {
    const uint64_t at = r.le(4);
    if (!r.ok()) return;
    if (at >= kFirstUnwritten) continue;
    const uint64_t block_end = sat_add64(data, sat_mul64(at + 1, stride));
    if (block_end > end) end = block_end;
  }
  if (end <= fr->size) fr->size = end;
}

}  // namespace

int header_check_vdi(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kOffVersion) != kVdiVersion11) return 0;
  const uint32_t data_offset = v.le32(kOffDataOffset);
  if (data_offset < kMinDataOffset) return 0;
  file_recovery_clear(next);
  next->ext = "vdi";
  if (v.le32(kOffImageType) == kVdiTypeFixed) {
    // Computed in 64 bits: a fixed image of 4 GiB or more is common.
    const uint64_t data = sat_mul64(v.le32(kOffBlockCount), v.le32(kOffBlockSize));
    next->expected_size = sat_add64(data, data_offset);
    next->block_check = block_check_expected;
    next->file_check = file_check_expected;
  } else {
    next->file_check = file_check_vdi;
  }
  return 1;
}

void register_vdi(format_tally_t* tally) {
  register_magic(kOffSignature, kVdiSignature, header_check_vdi, tally);
}
