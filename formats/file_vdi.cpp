// VirtualBox disk images (header version 1.1). A fixed-size image is its
// header, block map and every data block, so its size follows from the
// header. A dynamic one holds the blocks written so far, each where its
// entry of the block map places it: the final-size check reads the map and
// ends the image after the furthest block (or the map, when no block is
// written). A map past the carved bytes leaves the image as carved.
// While the image is carved, its block check reads the map as it passes
// (the map lies before the data) and the image claims the blocks the map
// places; a fixed image whose disk size agrees with its blocks claims the
// size it declares. Only claims: the map places guest blocks, not the
// guest's files, so a header inside one (a picture on the guest's disk) is
// carved as a file of its own as well, which gives the user the guest's
// pictures too.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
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
constexpr uint64_t kOffDiskSize = 368;    // u64, bytes of the guest's disk
constexpr uint64_t kOffBlockCount = 384;  // u32, blocks of the disk
constexpr uint64_t kOffAllocated = 388;   // u32, blocks written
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

// The map walk of a dynamic image keeps its state in the record:
// extra = map offset << 32 | block count, error_at = data offset << 32 |
// blocks written, verified_to = block size << 32 | map entries read, and
// expected_size the end of the furthest block the entries read place (0
// once an entry places none the image can hold: then it claims
// nothing).
int block_check_vdi(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const uint64_t map = fr->extra >> 32;
  const uint64_t blocks = fr->extra & 0xFFFFFFFFu;
  const uint64_t data = fr->error_at >> 32;
  const uint64_t allocated = fr->error_at & 0xFFFFFFFFu;
  const uint64_t block_size = fr->verified_to >> 32;
  uint64_t cursor = fr->verified_to & 0xFFFFFFFFu;
  if (cursor >= blocks) return BLOCK_CONTINUE;
  uint64_t end = fr->expected_size;
  const table_walk_t w = walk_table(fr, buf, buf_size, map, 4, blocks, &cursor, [&](uint64_t, byte_view e) {
    const uint32_t at = e.le32(0);
    if (at >= kFirstUnwritten) return true;
    // Each written block has its own place among the blocks written.
    if (at >= allocated) return false;
    const uint64_t block_end = data + (static_cast<uint64_t>(at) + 1) * block_size;
    if (block_end > end) end = block_end;
    return true;
  });
  if (w == TABLE_LOST) {
    fr->expected_size = 0;
    cursor = blocks;
  } else {
    fr->expected_size = end;
  }
  fr->verified_to = (block_size << 32) | cursor;
  return BLOCK_CONTINUE;
}

}  // namespace

int header_check_vdi(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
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
    // The disk the blocks hold, less than one block short of them.
    const uint64_t disk = v.le64(kOffDiskSize);
    if (disk <= data && data - disk < v.le32(kOffBlockSize)) next->holds = holds_expected;
    return 1;
  }
  next->file_check = file_check_vdi;
  // The map walk needs the map after the header and before the data, no
  // bytes stored before each block (neither qemu-img nor VirtualBox write
  // any), and no more blocks written than the disk has.
  const uint64_t map = v.le32(kOffMapOffset);
  const uint64_t blocks = v.le32(kOffBlockCount);
  const uint64_t allocated = v.le32(kOffAllocated);
  const uint64_t block_size = v.le32(kOffBlockSize);
  if (map >= kMinDataOffset && map + blocks * 4 <= data_offset && allocated <= blocks && block_size != 0 &&
      v.le32(kOffBlockExtra) == 0) {
    next->extra = (map << 32) | blocks;
    next->error_at = (static_cast<uint64_t>(data_offset) << 32) | allocated;
    next->verified_to = block_size << 32;
    next->block_check = block_check_vdi;
    next->holds = holds_expected;
  }
  return 1;
}

void register_vdi(format_tally_t* tally) {
  register_magic(kOffSignature, kVdiSignature, header_check_vdi, tally);
}
