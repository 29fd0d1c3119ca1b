// The whole-disk search and the None kind on blank, tiny, damaged and
// crafted disks, and the ISO 9660 descriptor tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/iso9660.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

// Runs the search on a fresh None record; returns the record (caller frees).
part_rec_t* search(disk_dev_t* disk, probe_result_t* hit) {
  disk->arch = &partition_none;
  part_rec_t* part = part_new(&partition_none);
  *hit = whole_disk_search(disk, part, 0);
  return part;
}

// Test that blank and tiny disks end the search without a file system, and
// that the None kind still gives its one whole-disk record.
TEST(WholeDiskSearch, BlankAndTinyDisks) {
  struct {
    uint64_t size;
    uint32_t sector_size;
  } rows[] = {{64ull << 20, 512}, {1ull << 30, 4096}, {0, 512}, {1, 512}, {511, 512}, {512, 512},
              {4096, 4096},       {8191, 512},        {32768, 512}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.size << "/" << row.sector_size);
    disk_dev_t* disk = mem_disk_new(row.size, row.sector_size);
    probe_result_t hit = PROBE_NONE;
    part_rec_t* part = search(disk, &hit);
    EXPECT_EQ(hit, PROBE_NONE);
    EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    free(part);
    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->part->fs_kind, FS_UNKNOWN);
    EXPECT_EQ(list->part->part_status, STATUS_PRIMARY);
    EXPECT_EQ(list->part->part_order, PART_ORDER_NONE);
    EXPECT_EQ(list->part->part_size, row.size);
    EXPECT_EQ(list->part->part_offset, 0u);
    part_list_destroy(list);
    detect_arch(disk);
    EXPECT_EQ(disk->arch, &partition_none);
    EXPECT_EQ(disk->arch_detected, nullptr);
    disk->release(disk);
  }
}

// Test that a disk whose every read fails ends the search with file-system
// code 0, whatever the image behind it holds, in each failure mode, and that
// the search says it could not read rather than that nothing is there.
TEST(WholeDiskSearch, ReadFailingDisks) {
  const fault_mode_t modes[] = {fault_mode_t::whole_read_fails, fault_mode_t::stops_at_bad,
                                fault_mode_t::seek_error};
  for (fault_mode_t mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    disk_dev_t* inner = fs_fixture_disk("fat32_mkfsfat_F32_s1_n_CARD32_40m", 512);
    ASSERT_NE(inner, nullptr);
    disk_dev_t* disk = faulty_disk_new(inner, mode);
    for (uint64_t s = 0; s < 2200; s++) faulty_disk_add_bad_sector(disk, s);
    for (uint64_t s = disk->usable_size / 512 - 8; s < disk->usable_size / 512; s++) faulty_disk_add_bad_sector(disk, s);
    probe_result_t hit = PROBE_NONE;
    part_rec_t* part = search(disk, &hit);
    EXPECT_EQ(hit, PROBE_ERROR);
    EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    free(part);
    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->part->fs_kind, FS_UNKNOWN);
    part_list_destroy(list);
    disk->release(disk);
  }
}

// Test that a read which delivers only its first sector still lets sector 0
// be tested (on the bytes that came back), while nothing past them is.
TEST(WholeDiskSearch, ShortHeadReadUsesOnlyWhatArrived) {
  disk_dev_t* inner = fs_fixture_disk("fat16_mkfsfat_F16_s4_n_CARD16_16m", 512);
  ASSERT_NE(inner, nullptr);
  disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::stops_at_bad);
  faulty_disk_add_bad_sector(disk, 1);
  probe_result_t hit = PROBE_NONE;
  part_rec_t* part = search(disk, &hit);
  EXPECT_EQ(hit, PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_FAT16);
  EXPECT_STREQ(part->volume_name, "CARD16");
  free(part);

  // With sector 0 itself unreadable the boot sector is never looked at,
  // even though the zero-filled buffer is still around; the search reports
  // the read error, since it found nothing.
  faulty_disk_clear_bad_sectors(disk);
  faulty_disk_add_bad_sector(disk, 0);
  part = search(disk, &hit);
  EXPECT_EQ(hit, PROBE_ERROR);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  free(part);
  disk->release(disk);
}

// Test that the FAT32 backup at 3072 is taken only when it places the
// volume at byte 0: a FAT12 boot sector there starts a volume at 3072.
TEST(WholeDiskSearch, BackupStepsNeedAVolumeAtByteZero) {
  disk_dev_t* floppy = fs_fixture_disk("fat12_mkfsfat_F12_n_FLOPPY_1440k", 512);
  ASSERT_NE(floppy, nullptr);
  std::vector<uint8_t> boot(512);
  ASSERT_EQ(floppy->pread(floppy, boot.data(), 512, 0), 512);
  floppy->release(floppy);

  disk_dev_t* disk = mem_disk_new(8ull << 20, 512);
  mem_disk_write(disk, 3072, boot.data(), boot.size());
  probe_result_t hit = PROBE_NONE;
  part_rec_t* part = search(disk, &hit);
  EXPECT_EQ(hit, PROBE_NONE);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  EXPECT_EQ(part->part_offset, 0u);
  free(part);
  disk->release(disk);

  // The same for exFAT: a 4096-byte-sector main boot sector seen at 12 x 512
  // on a 512-byte-sector disk belongs to a volume elsewhere.
  disk_dev_t* x4k = fs_fixture_disk("exfat_mkfsexfat_c32K_L_SEC4KX_64m_losetup_b4096", 4096);
  ASSERT_NE(x4k, nullptr);
  std::vector<uint8_t> xboot(512);
  ASSERT_EQ(x4k->pread(x4k, xboot.data(), 512, 0), 512);
  x4k->release(x4k);
  disk = mem_disk_new(8ull << 20, 512);
  mem_disk_write(disk, 12 * 512, xboot.data(), xboot.size());
  part = search(disk, &hit);
  EXPECT_EQ(hit, PROBE_NONE);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  free(part);
  disk->release(disk);
}

// Test that the intact primary boot sector is preferred: the same volume
// seen at byte 0 gives the plain text, not the backup wording.
TEST(WholeDiskSearch, PrimaryBeforeBackup) {
  disk_dev_t* disk = fs_fixture_disk("fat32_mkfsfat_F32_s1_n_BACKUP32_40m_dd_wiped_sector0", 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> backup(512);
  ASSERT_EQ(disk->pread(disk, backup.data(), 512, 3072), 512);
  mem_disk_write(disk, 0, backup.data(), backup.size());
  probe_result_t hit = PROBE_NONE;
  part_rec_t* part = search(disk, &hit);
  EXPECT_EQ(hit, PROBE_FOUND);
  EXPECT_STREQ(part->info_text, "FAT32, blocksize=512");
  EXPECT_EQ(part->superblock_found, 0u);
  free(part);
  disk->release(disk);
}

// --- ISO 9660 ----------------------------------------------------------------

std::vector<uint8_t> pvd(uint32_t blocks, uint16_t block_size) {
  std::vector<uint8_t> d(2048, 0);
  d[0] = 1;
  memcpy(&d[1], "CD001", 5);
  memset(&d[40], ' ', 32);
  memcpy(&d[40], "MY_DISC", 7);
  // Both-byte-order fields: little-endian, then big-endian.
  put_le32(d, 80, blocks);
  put_be32(d, 84, blocks);
  put_le16(d, 128, block_size);
  put_be16(d, 130, block_size);
  return d;
}

// Test the descriptor's agreeing copies, including sizes with a byte of
// 0x80 or above, and the texts that follow.
TEST(Iso9660, DescriptorCopies) {
  struct {
    const char* what;
    std::vector<uint8_t> desc;
    int result;
    const char* info;
    uint32_t blocksize;
    uint64_t size;
  } rows[] = {
      {"standard", pvd(185, 2048), 0, "ISO9660 blocksize=2048", 2048, 185ull * 2048},
      {"160 blocks", pvd(160, 2048), 0, "ISO9660 blocksize=2048", 2048, 160ull * 2048},
      {"0x80808080 blocks", pvd(0x80808080u, 2048), 0, "ISO9660 blocksize=2048", 2048, 0x80808080ull * 2048},
      {"block size 0", pvd(160, 0), 0, "ISO", 0, 0},
      {"block size 3000", pvd(160, 3000), 0, "ISO", 0, 0},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    part_rec_t* part = part_new(&partition_none);
    EXPECT_EQ(iso_from_search(row.desc.data(), row.desc.size(), part), row.result);
    EXPECT_EQ(part->fs_kind, FS_ISO9660);
    EXPECT_STREQ(part->info_text, row.info);
    EXPECT_STREQ(part->volume_name, "MY_DISC");
    EXPECT_EQ(part->blocksize, row.blocksize);
    EXPECT_EQ(part->part_size, row.size);
    free(part);
  }
  // Copies that disagree.
  std::vector<uint8_t> d = pvd(160, 2048);
  d[87] = 0x11;
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(iso_from_search(d.data(), d.size(), part), 0);
  EXPECT_STREQ(part->info_text, "ISO");
  EXPECT_EQ(part->part_size, 0u);
  free(part);
  // Not a primary volume descriptor.
  for (size_t at : {size_t{0}, size_t{1}, size_t{5}}) {
    std::vector<uint8_t> bad = pvd(160, 2048);
    bad[at] ^= 0x40;
    part = part_new(&partition_none);
    EXPECT_EQ(iso_from_search(bad.data(), bad.size(), part), 1);
    EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    free(part);
  }
  part = part_new(&partition_none);
  EXPECT_EQ(iso_from_search(d.data(), 5, part), 1);
  free(part);
}

// Test that the search finds an ISO image written to a stick and the None
// kind keeps the whole disk as its size.
TEST(Iso9660, OnAStick) {
  disk_dev_t* disk = mem_disk_new(64ull << 20, 512);
  std::vector<uint8_t> d = pvd(160, 2048);
  mem_disk_write(disk, 32768, d.data(), d.size());
  probe_result_t hit = PROBE_NONE;
  part_rec_t* part = search(disk, &hit);
  EXPECT_EQ(hit, PROBE_FOUND);
  EXPECT_EQ(part->part_size, 160ull * 2048);
  free(part);
  part_node_t* list = partition_none.read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->part->fs_kind, FS_ISO9660);
  EXPECT_EQ(list->part->part_size, disk->usable_size);
  EXPECT_STREQ(list->part->info_text, "ISO9660 blocksize=2048");
  part_list_destroy(list);
  disk->release(disk);
}

}  // namespace

namespace {

// Test that on disks whose sectors are smaller than a boot sector the
// recognisers read whole boot sectors (never past a short buffer): a
// 512-byte FAT boot sector is refused by its sector-size test and the
// search ends without a file system, while exFAT, whose boot test does not
// depend on the disk's sector size, is still recognised by its probe.
TEST(SmallSectors, BootSectorsAreReadWhole) {
  for (uint32_t ss : {128u, 256u}) {
    SCOPED_TRACE(ss);
    disk_dev_t* fat = fs_fixture_disk("fat16_mkfsfat_F16_s4_n_CARD16_16m", ss);
    ASSERT_NE(fat, nullptr);
    part_rec_t* part = part_new(&partition_none);
    text_buffer_clear();
    EXPECT_EQ(check_FAT(fat, part, 0), 1);
    char expected[128];
    engine_snprintf(expected, sizeof expected, "check_FAT: number of bytes per sector mismatches 512 (FAT) != %u (HD)", ss);
    EXPECT_STREQ(text_buffer_lines[0], expected);
    free(part);
    probe_result_t hit = PROBE_NONE;
    part = search(fat, &hit);
    EXPECT_EQ(hit, PROBE_NONE);
    free(part);
    fat->release(fat);

    disk_dev_t* x = fs_fixture_disk("exfat_mkfsexfat_L_CARDX_64m", ss);
    ASSERT_NE(x, nullptr);
    part = part_new(&partition_i386);
    EXPECT_EQ(exfat_probe(x, part, 0), 0);
    EXPECT_STREQ(part->info_text, "exFAT, blocksize=4096");
    free(part);
    x->release(x);
  }
}

}  // namespace
