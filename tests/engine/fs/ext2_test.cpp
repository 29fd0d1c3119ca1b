// The ext2/3/4 recogniser on superblocks written by mke2fs and changed one
// field at a time: the superblock test and its numbered answers, the kind
// and description from the feature flags, and the backup-superblock rule of
// the search.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/byte_view.h"
#include "engine/fs/ext2.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fs_search.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

const char kExt2[] = "ext2_mke2fs_t_ext2_b1024_L_EXT2K_32m";
// mke2fs -b 1024: 8192 blocks per group, first data block 1.
constexpr uint64_t kGroup3Copy1k = (3 * 8192 + 1) * 1024ull;

std::vector<uint8_t> read_at(const char* fixture, uint64_t offset, uint32_t count) {
  std::vector<uint8_t> out(count);
  disk_dev_t* disk = fs_fixture_disk(fixture, 512);
  if (disk == nullptr) return {};
  EXPECT_EQ(disk->pread(disk, out.data(), count, offset), static_cast<int32_t>(count));
  disk->release(disk);
  return out;
}

std::vector<uint8_t> primary_superblock() { return read_at(kExt2, 1024, 1024); }

using edit_t = std::function<void(std::vector<uint8_t>&)>;

// Test that each test of the superblock check answers with its own number,
// in order, and that the partition size counts only when it is known.
TEST(Ext2SuperblockCheck, NumberedTests) {
  const std::vector<uint8_t> base = primary_superblock();
  ASSERT_EQ(base.size(), 1024u);
  // The volume mke2fs made: 32768 blocks of 1 KiB.
  const uint64_t fs_bytes = 32ull << 20;
  struct row_t {
    const char* what;
    edit_t edit;
    uint64_t part_size;  // 0: no partition record at all
    int result;
  } rows[] = {
      {"as made", [](std::vector<uint8_t>&) {}, 0, 0},
      {"as made, in its partition", [](std::vector<uint8_t>&) {}, fs_bytes, 0},
      {"magic", [](std::vector<uint8_t>& b) { put_le16(b, kExt2OffMagic, 0xEF54); }, 0, 1},
      {"free blocks above blocks", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffFreeBlocksCount, 32769); }, 0, 2},
      {"free inodes above inodes",
       [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffFreeInodesCount, byte_view(b.data(), 1024).le32(0) + 1); }, 0, 3},
      {"s_errors 0", [](std::vector<uint8_t>& b) { put_le16(b, kExt2OffErrors, 0); }, 0, 0},
      {"s_errors 3", [](std::vector<uint8_t>& b) { put_le16(b, kExt2OffErrors, 3); }, 0, 0},
      {"s_errors 4", [](std::vector<uint8_t>& b) { put_le16(b, kExt2OffErrors, 4); }, 0, 4},
      {"s_state 3", [](std::vector<uint8_t>& b) { put_le16(b, kExt2OffState, 3); }, 0, 0},
      {"s_state 4", [](std::vector<uint8_t>& b) { put_le16(b, kExt2OffState, 4); }, 0, 5},
      {"no blocks",
       [](std::vector<uint8_t>& b) {
         put_le32(b, kExt2OffBlocksCount, 0);
         put_le32(b, kExt2OffFreeBlocksCount, 0);
       },
       0, 6},
      {"64 KiB blocks", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffLogBlockSize, 6); }, 0, 0},
      {"128 KiB blocks", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffLogBlockSize, 7); }, 0, 7},
      {"shift of 2^31", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffLogBlockSize, 0x80000000u); }, 0, 7},
      {"no blocks per group", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffBlocksPerGroup, 0); }, 0, 8},
      // 200 MiB claimed in a 100 MiB partition, and the same without one.
      {"larger than its partition", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffBlocksCount, 204800); },
       100ull << 20, 8},
      {"larger, no partition size", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffBlocksCount, 204800); }, 0, 0},
      {"one block past its partition", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffBlocksCount, 32769); },
       fs_bytes, 8},
      // 2^32 - 1 blocks of 64 KiB: the product needs 48 bits, and must not
      // wrap into passing.
      {"huge in a small partition",
       [](std::vector<uint8_t>& b) {
         put_le32(b, kExt2OffBlocksCount, 0xFFFFFFFFu);
         put_le32(b, kExt2OffLogBlockSize, 6);
       },
       fs_bytes, 8},
      // The 64-bit feature with a high half of 1: 2^32 more blocks, so a
      // free count of 2^32 passes, and the free high half counts too.
      {"64-bit high halves",
       [](std::vector<uint8_t>& b) {
         put_le32(b, kExt2OffFeatureIncompat, byte_view(b.data(), 1024).le32(kExt2OffFeatureIncompat) | 0x80);
         put_le32(b, kExt2OffBlocksCountHi, 1);
         put_le32(b, kExt2OffFreeBlocksHi, 1);
       },
       0, 0},
      {"64-bit free above blocks",
       [](std::vector<uint8_t>& b) {
         put_le32(b, kExt2OffFeatureIncompat, byte_view(b.data(), 1024).le32(kExt2OffFeatureIncompat) | 0x80);
         put_le32(b, kExt2OffFreeBlocksHi, 1);
       },
       0, 2},
      // Without the feature the high halves are ignored: free 2^32 + x is
      // just x.
      {"high halves without the feature", [](std::vector<uint8_t>& b) { put_le32(b, kExt2OffFreeBlocksHi, 7); }, 0, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> sb = base;
    row.edit(sb);
    part_rec_t* part = part_new(&partition_i386);
    part->part_size = row.part_size;
    EXPECT_EQ(ext2_superblock_check(sb.data(), sb.size(), row.part_size != 0 ? part : nullptr), row.result);
    // A partition record of size 0 is the same as none.
    if (row.part_size == 0) {
      EXPECT_EQ(ext2_superblock_check(sb.data(), sb.size(), part), row.result);
    }
    free(part);
  }
  // Fewer bytes than a superblock are not one, whatever they hold.
  EXPECT_EQ(ext2_superblock_check(base.data(), 1023, nullptr), 1);
  EXPECT_EQ(ext2_superblock_check(base.data(), 0, nullptr), 1);
}

// Test the 64-bit block count: the high half counts only with the feature.
TEST(Ext2SuperblockCheck, BlockCount64) {
  std::vector<uint8_t> sb = primary_superblock();
  ASSERT_EQ(sb.size(), 1024u);
  put_le32(sb, kExt2OffBlocksCountHi, 1);
  EXPECT_EQ(ext2_blocks_count(sb.data(), sb.size()), 32768u);
  put_le32(sb, kExt2OffFeatureIncompat, byte_view(sb.data(), 1024).le32(kExt2OffFeatureIncompat) | 0x80);
  EXPECT_EQ(ext2_blocks_count(sb.data(), sb.size()), (1ull << 32) + 32768);
}

// Test that the feature flags decide the kind as listed (flexible block
// groups alone do not make ext4) and the description's order of words.
TEST(Ext2FillInfo, KindAndText) {
  const std::vector<uint8_t> base = primary_superblock();
  ASSERT_EQ(base.size(), 1024u);
  struct row_t {
    const char* what;
    uint32_t compat, incompat, ro_compat, log_block_size;
    uint16_t group;
    fs_kind_t kind;
    const char* info;
  } rows[] = {
      {"bare", 0, 0, 0, 0, 0, FS_EXT2, "ext2 blocksize=1024"},
      {"flex_bg only", 0, 0x200, 0, 0, 0, FS_EXT2, "ext2 blocksize=1024"},
      {"journal and flex_bg", 0x4, 0x200, 0, 0, 0, FS_EXT3, "ext3 blocksize=1024"},
      {"journal, 4 KiB, sparse, large", 0x4, 0, 0x3, 2, 0, FS_EXT3, "ext3 blocksize=4096 Large_file Sparse_SB"},
      {"huge files", 0, 0, 0x8, 0, 0, FS_EXT4, "ext4 blocksize=1024"},
      {"group checksums", 0, 0, 0x10, 0, 0, FS_EXT4, "ext4 blocksize=1024"},
      {"dir link count", 0, 0, 0x20, 0, 0, FS_EXT4, "ext4 blocksize=1024"},
      {"extra inode size", 0, 0, 0x40, 0, 0, FS_EXT4, "ext4 blocksize=1024"},
      {"64-bit", 0x4, 0x80, 0, 0, 0, FS_EXT4, "ext4 blocksize=1024"},
      {"mmp", 0, 0x100, 0, 0, 0, FS_EXT4, "ext4 blocksize=1024"},
      {"recover, journal device, backup", 0x4, 0xC, 0x1, 1, 3, FS_EXT3,
       "ext3 blocksize=2048 Sparse_SB Recover Journal_dev Backup_SB"},
      {"64 KiB blocks", 0, 0, 0x2, 6, 0, FS_EXT2, "ext2 blocksize=65536 Large_file"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> sb = base;
    put_le32(sb, kExt2OffFeatureCompat, row.compat);
    put_le32(sb, kExt2OffFeatureIncompat, row.incompat);
    put_le32(sb, kExt2OffFeatureRoCompat, row.ro_compat);
    put_le32(sb, kExt2OffLogBlockSize, row.log_block_size);
    put_le16(sb, kExt2OffBlockGroupNr, row.group);
    part_rec_t* part = part_new(&partition_none);
    ext2_fill_info(part, sb.data(), sb.size(), 0);
    EXPECT_EQ(part->fs_kind, row.kind);
    EXPECT_EQ(part->blocksize, 1024u << row.log_block_size);
    EXPECT_STREQ(part->info_text, row.info);
    EXPECT_STREQ(part->volume_name, "EXT2K");
    free(part);
  }
  // A label of all 16 bytes has no terminator in the superblock.
  std::vector<uint8_t> sb = base;
  memcpy(&sb[kExt2OffVolumeName], "0123456789ABCDEF", 16);
  part_rec_t* part = part_new(&partition_none);
  ext2_fill_info(part, sb.data(), sb.size(), 0);
  EXPECT_STREQ(part->volume_name, "0123456789ABCDEF");
  free(part);
}

// Test that the probe reads the superblock at 1024 from the partition start,
// refuses a volume larger than the partition, and leaves the superblock
// position fields alone.
TEST(Ext2Probe, InsideAPartition) {
  disk_dev_t* src = fs_fixture_disk(kExt2, 512);
  ASSERT_NE(src, nullptr);
  std::vector<uint8_t> image(4u << 20);
  ASSERT_EQ(src->pread(src, image.data(), image.size(), 0), static_cast<int32_t>(image.size()));
  src->release(src);
  disk_dev_t* disk = mem_disk_new(64ull << 20, 512);
  mem_disk_write(disk, 1u << 20, image.data(), image.size());
  part_rec_t* part = part_new(&partition_i386);
  part->part_offset = 1u << 20;
  part->part_size = 32u << 20;
  part->superblock_found = 77;
  EXPECT_EQ(ext2_probe(disk, part, 0), 0);
  EXPECT_EQ(part->fs_kind, FS_EXT2);
  EXPECT_STREQ(part->volume_name, "EXT2K");
  EXPECT_EQ(part->superblock_found, 77u);
  EXPECT_EQ(part->superblock_home, 0u);
  free(part);
  part = part_new(&partition_i386);
  part->part_offset = 1u << 20;
  part->part_size = (32u << 20) - 1024;
  EXPECT_EQ(ext2_probe(disk, part, 0), 1);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  part->part_offset = 0;
  part->part_size = 0;
  EXPECT_EQ(ext2_probe(disk, part, 0), 1);
  free(part);
  disk->release(disk);
}

// Test the backup rule of recover_EXT2 on the copy mke2fs wrote into group
// 3: the start moves back by the copy's offset, and a copy further in than
// the candidate start is refused (keeping what the description wrote).
TEST(RecoverExt2, BackupCopyMovesTheStart) {
  const std::vector<uint8_t> copy = read_at(kExt2, kGroup3Copy1k, 1024);
  ASSERT_EQ(copy.size(), 1024u);
  ASSERT_EQ(byte_view(copy.data(), 1024).le16(kExt2OffBlockGroupNr), 3u);
  struct row_t {
    const char* what;
    uint64_t candidate;
    int result;
    uint64_t start;
  } rows[] = {
      {"volume at byte 0", kGroup3Copy1k, 0, 0},
      {"volume at 1 MiB", kGroup3Copy1k + (1u << 20), 0, 1u << 20},
      {"volume before the disk", kGroup3Copy1k - 512, 1, kGroup3Copy1k - 512},
      {"copy read at byte 0", 0, 1, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    part_rec_t* part = part_new(&partition_none);
    part->part_offset = row.candidate;
    EXPECT_EQ(recover_EXT2(copy.data(), copy.size(), nullptr, part), row.result);
    EXPECT_EQ(part->part_offset, row.start);
    EXPECT_EQ(part->fs_kind, FS_EXT2);
    EXPECT_STREQ(part->info_text, "ext2 blocksize=1024 Large_file Sparse_SB Backup_SB");
    EXPECT_EQ(part->superblock_home, 1024u);
    EXPECT_EQ(part->superblock_size, 1024u);
    if (row.result == 0) {
      EXPECT_EQ(part->superblock_found, kGroup3Copy1k);
    }
    free(part);
  }
  // The farthest copy the fields can name, group 65535 of 2^32 - 1 blocks
  // of 64 KiB, still has a 64-bit offset; a block size field out of range
  // has none.
  std::vector<uint8_t> far = copy;
  put_le16(far, kExt2OffBlockGroupNr, 0xFFFF);
  put_le32(far, kExt2OffBlocksPerGroup, 0xFFFFFFFFu);
  put_le32(far, kExt2OffLogBlockSize, 6);
  uint64_t offset = 0;
  ASSERT_TRUE(ext2_copy_offset(far.data(), far.size(), &offset));
  EXPECT_EQ(offset, (0xFFFFull * 0xFFFFFFFFull + 1) * 65536);
  part_rec_t* part = part_new(&partition_none);
  part->part_offset = UINT64_MAX - 1023;
  EXPECT_EQ(recover_EXT2(far.data(), far.size(), nullptr, part), 0);
  EXPECT_EQ(part->part_offset, UINT64_MAX - 1023 - offset);
  free(part);
  put_le32(far, kExt2OffLogBlockSize, 7);
  EXPECT_FALSE(ext2_copy_offset(far.data(), far.size(), &offset));
}

// Test that the whole-disk search meets ext2 before any test of sector 0: a
// FAT boot sector written over sector 0 of an ext2 volume does not hide it.
TEST(Ext2Search, SuperblockBeforeSectorZero) {
  const std::vector<uint8_t> fat_boot = read_at("fat16_mkfsfat_F16_s4_n_CARD16_16m", 0, 512);
  ASSERT_EQ(fat_boot.size(), 512u);
  disk_dev_t* disk = fs_fixture_disk(kExt2, 512);
  ASSERT_NE(disk, nullptr);
  mem_disk_write(disk, 0, fat_boot.data(), fat_boot.size());
  disk->arch = &partition_none;
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_EXT2);
  EXPECT_EQ(part->superblock_home, 1024u);
  free(part);
  disk->release(disk);
}

// Test that a backup superblock at the place of group 3 is taken only when
// it places the file system at byte 0: the same bytes saying group 1 start
// a volume 16 MiB in, which is not a file system of the whole disk.
TEST(Ext2Search, BackupNeedsAVolumeAtByteZero) {
  std::vector<uint8_t> copy = read_at(kExt2, kGroup3Copy1k, 1024);
  ASSERT_EQ(copy.size(), 1024u);
  struct row_t {
    uint16_t group;
    int hit;
  } rows[] = {{3, 1}, {1, 0}, {0, 0}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.group);
    put_le16(copy, kExt2OffBlockGroupNr, row.group);
    disk_dev_t* disk = mem_disk_new(32ull << 20, 512);
    mem_disk_write(disk, kGroup3Copy1k, copy.data(), copy.size());
    disk->arch = &partition_none;
    part_rec_t* part = part_new(&partition_none);
    EXPECT_EQ(whole_disk_search(disk, part, 0), row.hit ? PROBE_FOUND : PROBE_NONE);
    EXPECT_EQ(part->part_offset, 0u);
    EXPECT_EQ(part->fs_kind, row.hit ? FS_EXT2 : FS_UNKNOWN);
    free(part);
    disk->release(disk);
  }
}

}  // namespace
