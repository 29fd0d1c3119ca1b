// ext2/ext3/ext4 structures met while carving: a superblock (the primary
// one at the start of a 1 KiB-aligned block, or a backup copy at the start
// of a block group) and the first block of a directory, which starts with
// the "." and ".." entries. Both are followed as one-block files that are
// never written, so they end the file in progress and stay out of the
// carved files.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/fs/ext2.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kExtMagic[2] = {0x53, 0xEF};
constexpr uint32_t kOffExtMagic = 56;  // s_magic inside the superblock

// A directory block: the "." entry (inode at 0, record length 12 at 4,
// name length 1, type 2 (directory), ".", padding) and then "..".
const unsigned char kDotEntry[8] = {0x0C, 0x00, 0x01, 0x02, '.', 0x00, 0x00, 0x00};
constexpr uint32_t kOffDotEntry = 4;
constexpr uint64_t kOffDotDotHead = 18;       // u32 LE: name length, type, ".."
constexpr uint32_t kDotDotHead = 0x2E2E0202;  // 2, 2, '.', '.'
constexpr uint64_t kOffDotDotPad = 22;        // two zero bytes after ".."

int block_check_one_block(const unsigned char*, uint32_t buf_size, file_recovery* fr) {
  fr->expected_size = buf_size / 2;
  return BLOCK_COMPLETE;
}

}  // namespace

int header_check_ext_superblock(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  if (ext2_superblock_check(buf, buf_size, nullptr) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "ext";
  // No expected size: the check completes the file with the block that
  // holds the superblock.
  next->block_check = block_check_expected;
  return 1;
}

int header_check_ext_dirblock(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kOffDotDotHead) != kDotDotHead || !v.has(kOffDotDotPad, 2)) return 0;
  if (v.u8(kOffDotDotPad) != 0 || v.u8(kOffDotDotPad + 1) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "ext";
  next->block_check = block_check_one_block;
  return 1;
}

void register_ext_superblock(format_tally_t* tally) {
  register_magic(kOffExtMagic, kExtMagic, header_check_ext_superblock, tally);
  register_magic(kOffDotEntry, kDotEntry, header_check_ext_dirblock, tally);
}
