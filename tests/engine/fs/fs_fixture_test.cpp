// Volumes made by mkfs.fat, mkfs.exfat, mtools, xorriso, mke2fs and mkntfs,
// read by their partition probes, by the whole-disk search and by the None
// kind. The ext and NTFS rows come from make_ext_ntfs_fixtures.sh; the facts
// each row expects (features, block sizes, labels) are in the .txt that
// script wrote beside each image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/ext2.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fat/fat_dir.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/iso9660.h"
#include "engine/fs/ntfs.h"
#include "engine/partition/partition.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/image_fixtures.h"

namespace {

struct fixture_case_t {
  const char* name;
  uint32_t sector_size;
  fs_kind_t kind;
  uint32_t blocksize;
  const char* label;
  const char* info;         // as the whole-disk search leaves it
  bool probe_at_0;          // the kind's partition probe accepts byte 0
  uint64_t superblock_found;
  bool efi;                 // marked as EFI system partition
};

const fixture_case_t kFixtures[] = {
    {"fat12_mkfsfat_F12_n_FLOPPY_1440k", 512, FS_FAT12, 512, "FLOPPY", "FAT12, blocksize=512", true, 0, false},
    {"fat16_mkfsfat_F16_s4_n_CARD16_16m", 512, FS_FAT16, 2048, "CARD16", "FAT16, blocksize=2048", true, 0, false},
    {"fat32_mkfsfat_F32_s1_n_CARD32_40m", 512, FS_FAT32, 512, "CARD32", "FAT32, blocksize=512", true, 0, false},
    {"fat12_mkfsfat_S4096_F12_s1_n_SEC4K12_8m", 4096, FS_FAT12, 4096, "SEC4K12", "FAT12, blocksize=4096", true, 0,
     false},
    {"fat16_mkfsfat_S4096_F16_s1_n_SEC4K16_64m", 4096, FS_FAT16, 4096, "SEC4K16", "FAT16, blocksize=4096", true, 0,
     false},
    {"fat32_mkfsfat_S4096_F32_s1_n_SEC4K32_272m", 4096, FS_FAT32, 4096, "SEC4K32", "FAT32, blocksize=4096", true, 0,
     false},
    {"fat32_mkfsfat_F32_s1_n_BACKUP32_40m_dd_wiped_sector0", 512, FS_FAT32, 512, "BACKUP32",
     "FAT32 found using backup sector, blocksize=512", false, 3072, false},
    {"fat32_mkfsfat_F32_n_EFI_40m", 512, FS_FAT32, 512, "EFI", "FAT32, blocksize=512", true, 0, true},
    {"fat16_mkfsfat_F16_n_SYSTEM_16m_mmd_EFI", 512, FS_FAT16, 2048, "SYSTEM", "FAT16, blocksize=2048", true, 0, true},
    {"fat32_mkfsfat_F32_s1_n_BOOTDISK_40m_mmd_40dirs_then_EFI", 512, FS_FAT32, 512, "BOOTDISK",
     "FAT32, blocksize=512", true, 0, true},
    {"fat16_mkfsfat_F16_n_OLDEFI_16m_mmd_EFI_mrd_EFI", 512, FS_FAT16, 2048, "OLDEFI", "FAT16, blocksize=2048", true,
     0, false},
    // mtools stores "efi" as the short name EFI with a lower-case flag: the
    // short name counts as it stands.
    {"fat16_mkfsfat_F16_n_LOWER_16m_mmd_efi", 512, FS_FAT16, 2048, "LOWER", "FAT16, blocksize=2048", true, 0, true},
    // "Efi" gets a long name, which names the entry: not "EFI".
    {"fat16_mkfsfat_F16_n_MIXED_16m_mmd_Efi", 512, FS_FAT16, 2048, "MIXED", "FAT16, blocksize=2048", true, 0, false},
    {"exfat_mkfsexfat_L_CARDX_64m", 512, FS_EXFAT, 4096, "", "exFAT, blocksize=4096", true, 0, false},
    {"exfat_mkfsexfat_L_CARDX_64m_dd_wiped_sector0", 512, FS_EXFAT, 4096, "",
     "exFAT found using backup sector, blocksize=4096", false, 6144, false},
    {"exfat_mkfsexfat_c32K_L_SEC4KX_64m_losetup_b4096", 4096, FS_EXFAT, 32768, "", "exFAT, blocksize=32768", true, 0,
     false},
    {"exfat_mkfsexfat_c32K_L_SEC4KX_64m_losetup_b4096_dd_wiped_sector0", 4096, FS_EXFAT, 32768, "",
     "exFAT found using backup sector, blocksize=32768", false, 49152, false},
    {"iso9660_xorriso_mkisofs_V_TORVA_ISO", 2048, FS_ISO9660, 2048, "TORVA_ISO", "ISO9660 blocksize=2048", true, 0,
     false},
    // ext2/3/4: the kind follows the feature flags dumpe2fs lists; the
    // wiped primaries are found through the backup superblock of group 3,
    // at (3 x blocks per group + first data block) x block size.
    {"ext2_mke2fs_t_ext2_b1024_L_EXT2K_32m", 512, FS_EXT2, 1024, "EXT2K", "ext2 blocksize=1024 Large_file Sparse_SB",
     true, 0, false},
    {"ext2_mke2fs_t_ext2_b1024_L_EXT2K_32m_dd_wiped_superblock", 512, FS_EXT2, 1024, "EXT2K",
     "ext2 blocksize=1024 Large_file Sparse_SB Backup_SB", false, (3 * 8192 + 1) * 1024ull, false},
    {"ext3_mke2fs_t_ext3_b2048_L_EXT3_2K_128m", 512, FS_EXT3, 2048, "EXT3_2K",
     "ext3 blocksize=2048 Large_file Sparse_SB", true, 0, false},
    {"ext3_mke2fs_t_ext3_b2048_L_EXT3_2K_128m_dd_wiped_superblock", 512, FS_EXT3, 2048, "EXT3_2K",
     "ext3 blocksize=2048 Large_file Sparse_SB Backup_SB", false, 3 * 16384 * 2048ull, false},
    {"ext4_mke2fs_t_ext4_b4096_L_EXT4_4K_512m", 512, FS_EXT4, 4096, "EXT4_4K",
     "ext4 blocksize=4096 Large_file Sparse_SB", true, 0, false},
    {"ext4_mke2fs_t_ext4_b4096_L_EXT4_4K_512m_dd_wiped_superblock", 512, FS_EXT4, 4096, "EXT4_4K",
     "ext4 blocksize=4096 Large_file Sparse_SB Backup_SB", false, 3 * 32768 * 4096ull, false},
    {"ext4_mke2fs_t_ext4_b1024_32m", 512, FS_EXT4, 1024, "", "ext4 blocksize=1024 Large_file Sparse_SB", true, 0,
     false},
    // NTFS at every cluster size mkntfs makes on 512-byte sectors, the label
    // read from the $Volume record.
    {"ntfs_mkntfs_c512_L_NTFS512_16m", 512, FS_NTFS, 512, "NTFS512", "NTFS, blocksize=512", true, 0, false},
    {"ntfs_mkntfs_c1024_L_NTFS1024_16m", 512, FS_NTFS, 1024, "NTFS1024", "NTFS, blocksize=1024", true, 0, false},
    {"ntfs_mkntfs_c2048_L_NTFS2048_16m", 512, FS_NTFS, 2048, "NTFS2048", "NTFS, blocksize=2048", true, 0, false},
    {"ntfs_mkntfs_c4096_L_NTFS4096_16m", 512, FS_NTFS, 4096, "NTFS4096", "NTFS, blocksize=4096", true, 0, false},
    {"ntfs_mkntfs_c8192_L_NTFS8192_16m", 512, FS_NTFS, 8192, "NTFS8192", "NTFS, blocksize=8192", true, 0, false},
    {"ntfs_mkntfs_c16384_L_NTFS16384_64m", 512, FS_NTFS, 16384, "NTFS16384", "NTFS, blocksize=16384", true, 0,
     false},
    {"ntfs_mkntfs_c32768_L_NTFS32768_64m", 512, FS_NTFS, 32768, "NTFS32768", "NTFS, blocksize=32768", true, 0,
     false},
    {"ntfs_mkntfs_c65536_L_NTFS65536_64m", 512, FS_NTFS, 65536, "NTFS65536", "NTFS, blocksize=65536", true, 0,
     false},
    // "CARD€X": the label is 8-bit text, so it ends before the euro sign.
    {"ntfs_mkntfs_c4096_L_CARD_euro_X_16m", 512, FS_NTFS, 4096, "CARD", "NTFS, blocksize=4096", true, 0, false},
    // The backup boot sector is the disk's last sector; the volume starts
    // one volume size minus one sector before it, at byte 0.
    {"ntfs_mkntfs_c4096_L_WIPEDNTFS_16m_dd_wiped_sector0", 512, FS_NTFS, 4096, "WIPEDNTFS",
     "NTFS found using backup sector, blocksize=4096", false, (16ull << 20) - 512, false},
    {"ntfs_mkntfs_s4096_c8192_L_SEC4KNTFS_32m", 4096, FS_NTFS, 8192, "SEC4KNTFS", "NTFS, blocksize=8192", true, 0,
     false},
    {"ntfs_mkntfs_s4096_c8192_L_SEC4KNTFS_32m_dd_wiped_sector0", 4096, FS_NTFS, 8192, "SEC4KNTFS",
     "NTFS found using backup sector, blocksize=8192", false, (32ull << 20) - 4096, false},
};

void PrintTo(const fixture_case_t& c, std::ostream* os) { *os << c.name; }

std::string summary(const part_rec_t& p) {
  char text[512];
  engine_snprintf(text, sizeof text, "kind=%u blocksize=%u label='%s' info='%s' found=%llu table='%s'",
                  static_cast<unsigned>(p.fs_kind), p.blocksize, p.volume_name, p.info_text,
                  static_cast<unsigned long long>(p.superblock_found), p.table_name);
  return text;
}

std::string expected_summary(const fixture_case_t& c) {
  char text[512];
  engine_snprintf(text, sizeof text, "kind=%u blocksize=%u label='%s' info='%s' found=%llu table='%s'",
                  static_cast<unsigned>(c.kind), c.blocksize, c.label, c.info,
                  static_cast<unsigned long long>(c.superblock_found), c.efi ? "EFI System Partition" : "");
  return text;
}

class FixtureTest : public ::testing::TestWithParam<fixture_case_t> {};

// Test that the whole-disk search finds each volume at byte 0 with the
// kind, cluster size, label and text its tool gave it.
TEST_P(FixtureTest, WholeDiskSearchNamesTheVolume) {
  const fixture_case_t& c = GetParam();
  disk_dev_t* disk = fs_fixture_disk(c.name, c.sector_size);
  ASSERT_NE(disk, nullptr);
  disk->arch = &partition_none;
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
  EXPECT_EQ(part->part_offset, 0u);
  EXPECT_EQ(summary(*part), expected_summary(c));
  EXPECT_EQ(guid_equal(part->gpt_type_guid, kEfiSystemPartitionGuid), c.efi);
  free(part);
  disk->release(disk);
}

// Test that the partition probe of the volume's kind accepts an intact
// volume at byte 0 with the same description, and refuses a wiped one.
TEST_P(FixtureTest, ProbeOfTheKindAgrees) {
  const fixture_case_t& c = GetParam();
  disk_dev_t* disk = fs_fixture_disk(c.name, c.sector_size);
  ASSERT_NE(disk, nullptr);
  part_rec_t* part = part_new(&partition_i386);
  part->part_size = disk->usable_size;
  const int result = fs_probe_run(fs_probe_for_kind(c.kind), disk, part, 0);
  EXPECT_EQ(result == 0, c.probe_at_0);
  if (c.probe_at_0) {
    fixture_case_t probe_view = c;
    probe_view.efi = false;  // the probes leave the EFI mark to the search
    EXPECT_EQ(summary(*part), expected_summary(probe_view));
  } else {
    EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  }
  free(part);
  disk->release(disk);
}

// Test that the None kind takes the volume as the whole disk: one record at
// byte 0 spanning the disk, with the right file-system code, and that
// detect_arch keeps the None kind for it.
TEST_P(FixtureTest, NoneKindSpansTheDisk) {
  const fixture_case_t& c = GetParam();
  disk_dev_t* disk = fs_fixture_disk(c.name, c.sector_size);
  ASSERT_NE(disk, nullptr);
  detect_arch(disk);
  EXPECT_EQ(disk->arch, &partition_none);
  EXPECT_EQ(disk->arch_detected, &partition_none);
  part_node_t* list = partition_none.read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->next, nullptr);
  const part_rec_t* part = list->part;
  EXPECT_EQ(part->fs_kind, c.kind);
  EXPECT_EQ(part->part_offset, 0u);
  EXPECT_EQ(part->part_size, disk->usable_size);
  EXPECT_EQ(part->part_order, PART_ORDER_NONE);
  EXPECT_EQ(part->part_status, STATUS_PRIMARY);
  EXPECT_EQ(summary(*part), expected_summary(c));
  EXPECT_STREQ(partition_none.type_name_of(part), fs_kind_name(c.kind));
  part_list_destroy(list);
  disk->release(disk);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<fixture_case_t>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Test that a disk with an MBR partition table never reads as None: the
// search finds nothing at byte 0 (the MBR is not a boot sector and no backup
// copy places a volume there), so detect_arch does not keep the None kind,
// while the FAT32 volume inside the partition is recognised where it lies.
TEST(FixturePartitioned, MbrDiskIsNotNone) {
  disk_dev_t* disk = fs_fixture_disk("mbr_sfdisk_fat32_mkfsfat_offset2048_n_INPART_48m", 512);
  ASSERT_NE(disk, nullptr);
  disk->arch = &partition_none;
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_NONE);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  free(part);

  part_node_t* list = partition_none.read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->part->fs_kind, FS_UNKNOWN);
  part_list_destroy(list);

  detect_arch(disk);
  EXPECT_NE(disk->arch_detected, &partition_none);

  part_rec_t* inner = part_new(&partition_i386);
  inner->part_offset = 2048u * 512;
  inner->part_size = disk->usable_size - inner->part_offset;
  EXPECT_EQ(check_FAT(disk, inner, 0), 0);
  EXPECT_EQ(inner->fs_kind, FS_FAT32);
  EXPECT_STREQ(inner->volume_name, "INPART");
  EXPECT_STREQ(inner->info_text, "FAT32, blocksize=512");
  free(inner);
  disk->release(disk);
}

// Test that the partition-table readers hand each ext and NTFS partition of
// the sfdisk disks to its probe, which names it with the block size, text
// and label that mke2fs and mkntfs gave it (see
// make_ext_ntfs_partition_fixtures.sh), the GPT Linux filesystem partition
// to the Linux probes.
TEST(FixturePartitioned, ExtAndNtfsPartitionsDescribed) {
  struct expect_t {
    uint32_t order;
    fs_kind_t kind;
    uint32_t blocksize;
    const char* info;
    const char* label;
  };
  struct row_t {
    const char* name;
    const arch_kind_t* kind;
    std::vector<expect_t> parts;
  } rows[] = {
      {"mbr_sfdisk_p1ext4_p2ntfsboot_ext_l5ext2_l6ext3_96m",
       &partition_i386,
       {{1, FS_EXT4, 4096, "ext4 blocksize=4096 Large_file Sparse_SB", "MBREXT4"},
        {2, FS_NTFS, 4096, "NTFS, blocksize=4096", "MBRNTFS"},
        {5, FS_EXT2, 1024, "ext2 blocksize=1024 Large_file Sparse_SB", "L5EXT2"},
        {6, FS_EXT3, 2048, "ext3 blocksize=2048 Large_file Sparse_SB", "L6EXT3"}}},
      {"gpt_sfdisk_msdata_ntfs_msdata_ext3_linux_ext2_96m",
       &partition_gpt,
       {{1, FS_NTFS, 8192, "NTFS, blocksize=8192", "GPTNTFS"},
        {2, FS_EXT3, 2048, "ext3 blocksize=2048 Large_file Sparse_SB", "GPTEXT3"},
        {3, FS_EXT2, 1024, "ext2 blocksize=1024 Large_file Sparse_SB", "LINUXDATA"}}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    disk_dev_t* disk = image_fixture_disk("partition", row.name, 512);
    ASSERT_NE(disk, nullptr);
    detect_arch(disk);
    ASSERT_EQ(disk->arch, row.kind);
    part_node_t* list = disk->arch->read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    for (const expect_t& e : row.parts) {
      SCOPED_TRACE(e.order);
      const part_rec_t* p = nullptr;
      for (part_node_t* n = list; n != nullptr; n = n->next)
        if (n->part->part_order == e.order && n->part->part_status != STATUS_EXT_LINK) p = n->part;
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->fs_kind, e.kind);
      EXPECT_EQ(p->blocksize, e.blocksize);
      EXPECT_STREQ(p->info_text, e.info);
      EXPECT_STREQ(p->volume_name, e.label);
      EXPECT_EQ(p->superblock_found, 0u);
    }
    part_list_destroy(list);
    disk->release(disk);
  }
}

// Test that listing a FAT root directory leaves the process-wide DOS time
// bias alone, so dates of files carved afterwards do not move.
TEST(FixtureFatDir, ListingKeepsDosTimeBias) {
  disk_dev_t* disk = fs_fixture_disk("fat16_mkfsfat_F16_n_SYSTEM_16m_mmd_EFI", 512);
  ASSERT_NE(disk, nullptr);
  part_rec_t* part = part_new(&partition_none);
  ASSERT_EQ(check_FAT(disk, part, 0), 0);
  const int32_t saved = dos_time_bias;
  dos_time_bias = 12345;
  EXPECT_EQ(fat_root_has_efi(part, disk), 1);
  EXPECT_EQ(dos_time_bias, 12345);
  dos_time_bias = saved;
  free(part);
  disk->release(disk);
}

// Test that the root listing of a multi-cluster FAT32 root follows its chain:
// the 40 directories and "EFI" are all there, with their long names.
TEST(FixtureFatDir, Fat32RootChainListsEveryEntry) {
  disk_dev_t* disk = fs_fixture_disk("fat32_mkfsfat_F32_s1_n_BOOTDISK_40m_mmd_40dirs_then_EFI", 512);
  ASSERT_NE(disk, nullptr);
  part_rec_t* part = part_new(&partition_none);
  ASSERT_EQ(check_FAT(disk, part, 0), 0);
  dir_listing_t listing;
  ASSERT_EQ(fat_listing_open(part, &listing, disk), 0);
  file_list_t list;
  file_list_init(&list);
  ASSERT_EQ(fat_read_dir(disk, part, &listing, 0, &list), 0);
  unsigned dirs = 0;
  bool efi = false;
  for (const file_entry_t* e = list.next; e != reinterpret_cast<const file_entry_t*>(&list); e = e->next) {
    if (strncmp(e->name, "directory_with_a_long_name_", 27) == 0 && e->mode == 0x41ED) dirs++;
    if (strcmp(e->name, "EFI") == 0) efi = true;
  }
  EXPECT_EQ(dirs, 40u);
  EXPECT_TRUE(efi);
  EXPECT_EQ(free_file_list(&list), 41u);
  fat_listing_close(&listing);
  free(part);
  disk->release(disk);
}

}  // namespace
