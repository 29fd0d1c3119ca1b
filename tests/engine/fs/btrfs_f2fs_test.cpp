// btrfs and F2FS: the superblock tests on superblocks written by
// mkfs.btrfs and mkfs.f2fs and changed one field at a time, the texts, and
// the probes on damaged, truncated and failing disks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/fs/btrfs.h"
#include "engine/fs/f2fs.h"
#include "engine/fs/fs_probe.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_probe_kit.h"

namespace {

// Fixture image names handed to fixture_bytes; the label, block size and texts the tests expect
// all come from what these images hold.
const char kBtrfs[] = "btrfs_mkfsbtrfs_L_TORVABTRFS_128m";
const char kF2fs[] = "f2fs_mkfsf2fs_l_TORVAF2FS_64m";
constexpr uint64_t kMirror1 = 64ull << 20;  // btrfs's first superblock mirror

// Each helper reads one superblock out of its fixture at the fixed on-disk offset, and tests copy
// the result before editing so every edit starts from the unmodified bytes.
std::vector<uint8_t> btrfs_primary() { return fixture_bytes(kBtrfs, kBtrfsSuperblockOffset, kBtrfsSuperblockBytes); }
std::vector<uint8_t> f2fs_sb() { return fixture_bytes(kF2fs, kF2fsSuperblockOffset, kF2fsSuperblockRead); }

using edit_t = std::function<void(std::vector<uint8_t>&)>;

// Test the btrfs test: the magic and a sector size that is not 0.
TEST(BtrfsSuperblockTest, MagicAndSectorSize) {
  const std::vector<uint8_t> base = btrfs_primary();
  ASSERT_EQ(base.size(), kBtrfsSuperblockBytes);
  EXPECT_EQ(btrfs_sb_test(base.data(), base.size()), 0);
  std::vector<uint8_t> sb = base;
  // Changing one byte of the magic is enough for the test to answer 1.
  sb[kBtrfsOffMagic] = '-';
  EXPECT_EQ(btrfs_sb_test(sb.data(), sb.size()), 1);
  sb = base;
  put_le32(sb, kBtrfsOffSectorSize, 0);
  EXPECT_EQ(btrfs_sb_test(sb.data(), sb.size()), 1);
  // A length of kBtrfsOffSectorSize + 3 stops one byte short of the end of the 4-byte sector size
  // field, so the unmodified superblock is still refused.
  EXPECT_EQ(btrfs_sb_test(base.data(), kBtrfsOffSectorSize + 3), 1);
}

// Test the backup wording: given where the copy found is a backup copy (it
// records the position of the first mirror), never for a primary in a
// partition that starts 1 MiB into its disk.
TEST(BtrfsProbe, BackupWordingOnlyForABackupCopy) {
  const std::vector<uint8_t> primary = btrfs_primary();
  const std::vector<uint8_t> mirror = fixture_bytes(kBtrfs, kMirror1, kBtrfsSuperblockBytes);
  ASSERT_FALSE(primary.empty());
  ASSERT_FALSE(mirror.empty());
  // The copy's bytenr field holds its own position, 64 MiB, and that recorded position is what
  // marks it as a backup even when it sits where the primary belongs.
  ASSERT_EQ(byte_view(mirror.data(), mirror.size()).le64(kBtrfsOffBytenr), kMirror1);
  // With at = 1048576 the superblock lands at 1 MiB + kBtrfsSuperblockOffset on the disk, where a
  // partition starting at 1 MiB expects its primary.
  const uint64_t at = 1 << 20;
  struct row_t {
    const char* what;
    // The reference binds to primary and mirror, which live until the end of the test and so
    // outlive the loop.
    const std::vector<uint8_t>& sb;
    const char* info;
  } rows[] = {
      {"primary", primary, "btrfs blocksize=4096"},
      {"mirror where the primary belongs", mirror, "btrfs blocksize=4096 Backup superblock"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    disk_dev_t* disk = disk_with(4 << 20, at + kBtrfsSuperblockOffset, row.sb);
    part_rec_t* part = part_new(&partition_i386);
    part->part_offset = at;
    // Both rows put their bytes at the same disk position, so only the superblock's content can
    // change the info text.
    EXPECT_EQ(btrfs_probe(disk, part, 0), PROBE_FOUND);
    EXPECT_EQ(part->fs_kind, FS_BTRFS);
    EXPECT_EQ(part->blocksize, 4096u);
    EXPECT_STREQ(part->volume_name, "TORVABTRFS");
    EXPECT_STREQ(part->info_text, row.info);
    // part_new's record goes back through free, and the disk goes back through its own release
    // hook.
    free(part);
    disk->release(disk);
  }
}

// Test the label: 256 bytes in the superblock, at most 127 kept.
TEST(BtrfsFillInfo, LongLabelIsCut) {
  std::vector<uint8_t> sb = btrfs_primary();
  ASSERT_FALSE(sb.empty());
  memset(&sb[kBtrfsOffLabel], 'L', kBtrfsLabelLen);
  part_rec_t* part = part_new(&partition_i386);
  btrfs_fill_info(part, sb.data(), sb.size());
  // Filling every label byte leaves no zero in the label, so the 127-character result shows that
  // btrfs_fill_info makes the cut itself.
  EXPECT_EQ(std::string(part->volume_name), std::string(127, 'L'));
  free(part);
}

// Test the probe on damaged, truncated and failing disks, and that the
// search recogniser records where the superblock lives.
TEST(BtrfsProbe, DamagedTruncatedAndFailing) {
  const std::vector<uint8_t> sb = btrfs_primary();
  ASSERT_FALSE(sb.empty());
  std::vector<uint8_t> no_sector = sb;
  put_le32(no_sector, kBtrfsOffSectorSize, 0);
  const uint64_t at = (1 << 20) + kBtrfsSuperblockOffset;
  struct row_t {
    const char* what;
    // Each row builds its disk when the array is initialised, so all four disks exist before the
    // loop, and each is released inside it.
    disk_dev_t* disk;
    probe_result_t result;
  } rows[] = {
      {"healthy", disk_with(4 << 20, at, sb), PROBE_FOUND},
      {"no sector size", disk_with(4 << 20, at, no_sector), PROBE_NONE},
      {"disk ends inside the superblock", disk_with(at + 2048, at, {}), PROBE_NONE},
      {"read error", failing_disk_with(4 << 20, at, sb, at + 512), PROBE_ERROR},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    part_rec_t* part = part_new(&partition_i386);
    part->part_offset = 1 << 20;
    // The partition offset of 1 MiB matches the place where disk_with wrote the superblock.
    EXPECT_EQ(fs_probe_run(PROBE_BTRFS, row.disk, part, 0), row.result);
    // Only a found result may set the kind; the other results leave the record at FS_UNKNOWN.
    EXPECT_EQ(part->fs_kind, row.result == PROBE_FOUND ? FS_BTRFS : FS_UNKNOWN);
    free(part);
    row.disk->release(row.disk);
  }
  part_rec_t* part = part_new(&partition_none);
  // recover_btrfs works on a buffer with no disk, and the zero sector size alone makes it refuse.
  EXPECT_EQ(recover_btrfs(no_sector.data(), no_sector.size(), nullptr, part), PROBE_NONE);
  EXPECT_EQ(recover_btrfs(sb.data(), sb.size(), nullptr, part), PROBE_FOUND);
  EXPECT_EQ(part->superblock_home, kBtrfsSuperblockOffset);
  EXPECT_EQ(part->superblock_size, kBtrfsSuperblockBytes);
  free(part);
}

// Test each field of the F2FS test.
TEST(F2fsSuperblockTest, SizeLogs) {
  const std::vector<uint8_t> base = f2fs_sb();
  ASSERT_EQ(base.size(), kF2fsSuperblockRead);
  // In the rows, a sector size log of 9 or 12 passes and 8 or 13 fails. The sector and per-block
  // logs must add up to the block log: 9+3 and 12+0 pass, 9+2 fails. A count of 1<<32 passes, so
  // all 64 bits of the block count are read.
  struct row_t {
    const char* what;
    edit_t edit;
    int result;
  } rows[] = {
      {"as made", [](std::vector<uint8_t>&) {}, 0},
      {"magic", [](std::vector<uint8_t>& b) { put_le32(b, 0, kF2fsMagic + 1); }, 1},
      {"512-byte sectors, 8 per block",
       [](std::vector<uint8_t>& b) { put_le32(b, kF2fsOffLogSectorSize, 9); put_le32(b, kF2fsOffLogSectorsPerBlock, 3); }, 0},
      {"512-byte sectors, 4 per block",
       [](std::vector<uint8_t>& b) { put_le32(b, kF2fsOffLogSectorSize, 9); put_le32(b, kF2fsOffLogSectorsPerBlock, 2); }, 1},
      {"4 KiB sectors, 1 per block",
       [](std::vector<uint8_t>& b) { put_le32(b, kF2fsOffLogSectorSize, 12); put_le32(b, kF2fsOffLogSectorsPerBlock, 0); }, 0},
      {"256-byte sectors",
       [](std::vector<uint8_t>& b) { put_le32(b, kF2fsOffLogSectorSize, 8); put_le32(b, kF2fsOffLogSectorsPerBlock, 4); }, 1},
      {"8 KiB sectors",
       [](std::vector<uint8_t>& b) { put_le32(b, kF2fsOffLogSectorSize, 13); put_le32(b, kF2fsOffLogSectorsPerBlock, 0); }, 1},
      {"sectors per block log 2^32-1",
       [](std::vector<uint8_t>& b) { put_le32(b, kF2fsOffLogSectorsPerBlock, 0xFFFFFFFFu); }, 1},
      {"8 KiB blocks", [](std::vector<uint8_t>& b) { put_le32(b, kF2fsOffLogBlockSize, 13); }, 1},
      {"segments of 1024 blocks", [](std::vector<uint8_t>& b) { put_le32(b, kF2fsOffLogBlocksPerSeg, 10); }, 1},
      {"no blocks", [](std::vector<uint8_t>& b) { put_le64(b, kF2fsOffBlockCount, 0); }, 1},
      {"only the high half of the count", [](std::vector<uint8_t>& b) { put_le64(b, kF2fsOffBlockCount, 1ull << 32); }, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> sb = base;
    // Each row edits its own fresh copy of base, so no edit leaks into the next row.
    row.edit(sb);
    EXPECT_EQ(f2fs_sb_test(sb.data(), sb.size()), row.result);
  }
  // A buffer one byte short of kF2fsFieldsEnd is refused even though its bytes are valid.
  EXPECT_EQ(f2fs_sb_test(base.data(), kF2fsFieldsEnd - 1), 1);
}

// Test the two wordings and that the label is emptied.
TEST(F2fsFillInfo, Wordings) {
  const std::vector<uint8_t> sb = f2fs_sb();
  ASSERT_FALSE(sb.empty());
  part_rec_t* part = part_new(&partition_i386);
  // The stale label shows that f2fs_fill_info empties volume_name rather than leaving it
  // untouched.
  strcpy(part->volume_name, "stale");
  f2fs_fill_info(part, sb.data(), sb.size());
  EXPECT_EQ(part->fs_kind, FS_F2FS);
  EXPECT_EQ(part->blocksize, 4096u);
  EXPECT_STREQ(part->volume_name, "");
  EXPECT_STREQ(part->info_text, "F2FS, blocksize=4096");
  // Setting superblock_found to 4096 switches the text to the backup wording on the same
  // superblock.
  part->superblock_found = 4096;
  f2fs_fill_info(part, sb.data(), sb.size());
  EXPECT_STREQ(part->info_text, "F2FS found using backup sector, blocksize=4096");
  free(part);
}

// Test the F2FS probe on damaged, truncated and failing disks.
TEST(F2fsProbe, DamagedTruncatedAndFailing) {
  const std::vector<uint8_t> sb = f2fs_sb();
  ASSERT_FALSE(sb.empty());
  const uint64_t at = (1 << 20) + kF2fsSuperblockOffset;
  std::vector<uint8_t> wiped = sb;
  // Zeroing the four bytes at offset 0 wipes the magic and leaves every other field as made.
  put_le32(wiped, 0, 0);
  // The read error is placed at at + 3072, inside the superblock read, while the short disk ends
  // at at + 2048 and so cannot hold the whole read.
  struct row_t {
    const char* what;
    disk_dev_t* disk;
    probe_result_t result;
  } rows[] = {
      {"healthy", disk_with(4 << 20, at, sb), PROBE_FOUND},
      {"wiped magic", disk_with(4 << 20, at, wiped), PROBE_NONE},
      {"disk ends inside the read", disk_with(at + 2048, at, {}), PROBE_NONE},
      {"read error", failing_disk_with(4 << 20, at, sb, at + 3072), PROBE_ERROR},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    part_rec_t* part = part_new(&partition_i386);
    part->part_offset = 1 << 20;
    EXPECT_EQ(fs_probe_run(PROBE_F2FS, row.disk, part, 0), row.result);
    // As with btrfs, only PROBE_FOUND sets FS_F2FS, and the wiped, short and failing disks leave
    // the kind unknown.
    EXPECT_EQ(part->fs_kind, row.result == PROBE_FOUND ? FS_F2FS : FS_UNKNOWN);
    free(part);
    row.disk->release(row.disk);
  }
}

}  // namespace
