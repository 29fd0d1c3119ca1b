// Blender scene files. A 12-byte header ("BLENDER", the pointer size "_" for
// 4 bytes or "-" for 8, the byte order "v" little or "V" big, the version)
// is followed by a chain of file blocks, each a head (code, data length,
// old address, structure index, count) and its data; the block "ENDB" ends
// the file. The block checks follow the chain, so the file ends right after
// the "ENDB" head.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kBlendSignature[7] = {'B', 'L', 'E', 'N', 'D', 'E', 'R'};
constexpr uint64_t kOffPointerSize = 7;  // "_" 4-byte or "-" 8-byte pointers
constexpr uint64_t kOffEndian = 8;       // "v" little-endian, else big-endian
constexpr uint64_t kFirstBlockHead = 12;
// Block head: code[4], u32 data length at +4, old address (4 or 8 bytes),
// structure index u32, count u32.
constexpr uint32_t kHeadSize32 = 20;
constexpr uint32_t kHeadSize64 = 24;
constexpr uint64_t kOffLength = 4;
// Below this block size a block head could not be read from the window.
constexpr uint32_t kMinBlockSize = 20;

// Follows the block heads that lie wholly in the window. Every step moves
// the cursor by at least a head, so the walk ends within the window.
int follow_blocks(const unsigned char* buf, uint32_t buf_size, file_recovery* fr, uint32_t head_size,
                  bool big_endian) {
  const byte_view v(buf, buf_size);
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, head_size, &at);
    // Behind: the head's blocks are gone; ahead: a later block brings it.
    if (place != WINDOW_INSIDE) return BLOCK_CONTINUE;
    if (v.equals_text(at, "ENDB")) {
      fr->expected_size += head_size;
      return BLOCK_COMPLETE;
    }
    const uint32_t length = big_endian ? v.be32(at + kOffLength) : v.le32(at + kOffLength);
    fr->expected_size = sat_add64(fr->expected_size, head_size, length);
  }
}

}  // namespace

int block_check_blend_le32(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return follow_blocks(buf, buf_size, fr, kHeadSize32, false);
}

int block_check_blend_le64(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return follow_blocks(buf, buf_size, fr, kHeadSize64, false);
}

int block_check_blend_be32(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return follow_blocks(buf, buf_size, fr, kHeadSize32, true);
}

int block_check_blend_be64(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return follow_blocks(buf, buf_size, fr, kHeadSize64, true);
}

int header_check_blend(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t pointer_size = v.u8(kOffPointerSize);
  if (pointer_size != '_' && pointer_size != '-') return 0;
  const bool wide = pointer_size == '-';
  const bool little = v.u8(kOffEndian) == 'v';
  file_recovery_clear(next);
  next->ext = "blend";
  if (next->blocksize >= kMinBlockSize) {
    next->expected_size = kFirstBlockHead;
    next->file_check = file_check_expected;
    if (little) {
      next->block_check = wide ? block_check_blend_le64 : block_check_blend_le32;
    } else {
      next->block_check = wide ? block_check_blend_be64 : block_check_blend_be32;
    }
  }
  return 1;
}

void register_blend(format_tally_t* tally) {
  register_magic(0, kBlendSignature, header_check_blend, tally);
}
