// Pieces of an XFS file system: the superblock (carved as one file-system
// block) and the allocation-group headers, free-space and inode B-tree
// blocks and version-2 inodes (each carved as one block). They keep XFS
// metadata out of the files around them.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kSuperblockMagic[4] = {'X', 'F', 'S', 'B'};
// Allocation-group free-space and inode headers, the by-block and by-count
// free-space B-trees and the inode B-tree, each with version number 1.
const unsigned char kBlockMagics[5][8] = {
    {'X', 'A', 'G', 'F', 0, 0, 0, 1}, {'X', 'A', 'G', 'I', 0, 0, 0, 1}, {'A', 'B', 'T', 'B', 0, 0, 0, 1},
    {'A', 'B', 'T', 'C', 0, 0, 0, 1}, {'I', 'A', 'B', 'T', 0, 0, 0, 1},
};
const unsigned char kInodeMagic[2] = {'I', 'N'};

// Superblock, big-endian.
constexpr uint64_t kSbOffBlockSize = 4;     // u32
constexpr uint64_t kSbOffSectorSize = 102;  // u16
constexpr uint64_t kSbOffInodeSize = 104;   // u16
constexpr uint64_t kSbOffBlockLog = 120;    // u8, log2 of the block size
constexpr uint64_t kSbOffSectorLog = 121;   // u8
constexpr uint64_t kSbOffInodeLog = 122;    // u8
// Shifts beyond the field's width are undefined; such logs are refused.
constexpr uint32_t kMaxBlockLog = 31;
constexpr uint32_t kMaxU16Log = 15;

// Inode core: version at 4, then an unused pad of 8 bytes at 22 (version 2).
constexpr uint64_t kInodeOffVersion = 4;
constexpr uint8_t kInodeVersion2 = 2;
constexpr uint64_t kInodeOffPad = 22;
constexpr uint32_t kInodePadSize = 8;

constexpr uint64_t kXfsBlockMinSize = 512;

}  // namespace

// An XFS metadata block is carved as the one block that holds it.
int block_check_xfs_one(const unsigned char*, uint32_t, file_recovery*) { return BLOCK_COMPLETE; }

int header_check_xfs_sb(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t block_log = v.u8(kSbOffBlockLog);
  const uint32_t sector_log = v.u8(kSbOffSectorLog);
  const uint32_t inode_log = v.u8(kSbOffInodeLog);
  if (!v.has(kSbOffInodeLog, 1) || block_log > kMaxBlockLog || sector_log > kMaxU16Log || inode_log > kMaxU16Log)
    return 0;
  const uint32_t block_size = v.be32(kSbOffBlockSize);
  if (block_size != (1u << block_log)) return 0;
  if (v.be16(kSbOffSectorSize) != (1u << sector_log)) return 0;
  if (v.be16(kSbOffInodeSize) != (1u << inode_log)) return 0;
  return accept_declared_size(next, "xfs", block_size);
}

int header_check_xfs_block(const unsigned char*, uint32_t, uint32_t in_discovery, file_recovery* next) {
  // These blocks are small and many; left out of the discovery pass so they
  // do not decide the block size.
  if (in_discovery != 0) return 0;
  file_recovery_clear(next);
  next->ext = "xfs";
  next->min_size = kXfsBlockMinSize;
  next->block_check = block_check_xfs_one;
  return 1;
}

int header_check_xfs_inode(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  if (in_discovery != 0) return 0;
  const byte_view v(buf, buf_size);
  if (v.u8(kInodeOffVersion) != kInodeVersion2 || !v.has(kInodeOffPad, kInodePadSize)) return 0;
  for (uint32_t i = 0; i < kInodePadSize; i++) {
    if (v.u8(kInodeOffPad + i) != 0) return 0;
  }
  file_recovery_clear(next);
  next->ext = "xfs";
  next->block_check = block_check_xfs_one;
  return 1;
}

void register_xfs(format_tally_t* tally) {
  register_magic(0, kSuperblockMagic, header_check_xfs_sb, tally);
  for (const auto& magic : kBlockMagics) register_magic(0, magic, header_check_xfs_block, tally);
  register_magic(0, kInodeMagic, header_check_xfs_inode, tally);
}
