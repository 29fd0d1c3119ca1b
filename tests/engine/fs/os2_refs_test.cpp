// HPFS, OS/2 Multiboot and ReFS. No tool on this system makes these
// volumes, so their boot sectors are crafted here from the published
// layouts: the HPFS boot sector (BPB with no FATs, OEM "IBM 20.0", type
// "HPFS    "), the OS/2 Boot Manager's (OEM "APJ&WN", type "FAT     ", no
// FATs) and the ReFS volume boot record ("ReFS" name, "FSRS" signature,
// no 55 AA).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/fat/fat_boot.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/hpfs.h"
#include "engine/fs/refs.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

// A boot sector with a DOS 4 BPB: 512-byte sectors, no FATs (neither HPFS
// nor the Boot Manager has one), the OEM name and type text given.
std::vector<uint8_t> bpb_sector(const char* oem, const char* type, uint32_t sectors) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  memcpy(&b[3], oem, strlen(oem));
  put_le16(b, 11, 512);
  b[13] = 1;   // sectors per cluster
  put_le16(b, 14, 1);
  b[16] = 0;   // no FATs
  b[21] = 0xF8;
  put_le16(b, 24, 63);
  put_le16(b, 26, 255);
  put_le32(b, 32, sectors);
  b[36] = 0x80;
  b[38] = 0x29;
  memcpy(&b[43], "NO NAME    ", 11);
  memcpy(&b[54], type, 8);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

std::vector<uint8_t> hpfs_boot() { return bpb_sector("IBM 20.0", "HPFS    ", 65536); }
std::vector<uint8_t> os2mb_boot() { return bpb_sector("APJ&WN  ", "FAT     ", 16065); }

std::vector<uint8_t> refs_boot() {
  std::vector<uint8_t> b(512, 0);
  memcpy(&b[3], "ReFS\0\0\0\0", 8);
  memcpy(&b[16], "FSRS", 4);
  put_le16(b, 0x14, 0x200);                  // size of the boot record
  put_le32(b, 0x18, 0x20000);                // sectors (low half)
  put_le32(b, 0x20, 512);                    // bytes per sector
  put_le32(b, 0x24, 128);                    // sectors per cluster
  b[0x28] = 3;                            // version 3.x
  return b;
}

struct family_row_t {
  const char* what;
  std::vector<uint8_t> boot;
  fs_kind_t kind;
  const char* info;  // after the search
  fs_probe_id_t probe;
};

std::vector<family_row_t> family_rows() {
  return {
      {"HPFS", hpfs_boot(), FS_HPFS, "", PROBE_CHECK_HPFS},
      {"OS/2 Boot Manager", os2mb_boot(), FS_OS2MB, "", PROBE_CHECK_OS2MB},
      {"ReFS", refs_boot(), FS_REFS, "ReFS", PROBE_REFS},
  };
}

// Test that the search finds each at byte 0 with its kind and text and no
// label, and that the None kind keeps it, re-tested by its probe.
TEST(Os2RefsSearch, FoundAtByteZero) {
  for (const family_row_t& row : family_rows()) {
    SCOPED_TRACE(row.what);
    disk_dev_t* disk = mem_disk_new(32ull << 20, 512);
    mem_disk_write(disk, 0, row.boot.data(), row.boot.size());
    disk->arch = &partition_none;
    part_rec_t* part = part_new(&partition_none);
    strcpy(part->volume_name, "stale");
    EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
    EXPECT_EQ(part->fs_kind, row.kind);
    EXPECT_STREQ(part->info_text, row.info);
    EXPECT_STREQ(part->volume_name, "");
    EXPECT_EQ(part->part_offset, 0u);
    free(part);
    detect_arch(disk);
    EXPECT_EQ(disk->arch_detected, &partition_none);
    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->part->fs_kind, row.kind);
    EXPECT_STREQ(partition_none.type_name_of(list->part), fs_kind_name(row.kind));
    part_list_destroy(list);
    disk->release(disk);
  }
}

// Test the probes at a partition's start: HPFS and the Boot Manager set only
// the kind, leaving the texts a previous recogniser wrote; ReFS describes
// itself.
TEST(Os2RefsProbe, AtAPartitionStart) {
  for (const family_row_t& row : family_rows()) {
    SCOPED_TRACE(row.what);
    disk_dev_t* disk = mem_disk_new(32ull << 20, 512);
    mem_disk_write(disk, 1u << 20, row.boot.data(), row.boot.size());
    part_rec_t* part = part_new(&partition_i386);
    part->part_offset = 1u << 20;
    part->part_size = 16u << 20;
    strcpy(part->volume_name, "KEPT");
    strcpy(part->info_text, "kept text");
    EXPECT_EQ(fs_probe_run(row.probe, disk, part, 0), 0);
    EXPECT_EQ(part->fs_kind, row.kind);
    if (row.kind == FS_REFS) {
      EXPECT_STREQ(part->info_text, "ReFS");
      EXPECT_STREQ(part->volume_name, "");
    } else {
      EXPECT_STREQ(part->info_text, "kept text");
      EXPECT_STREQ(part->volume_name, "KEPT");
    }
    // One sector further on there is nothing.
    part_rec_t* other = part_new(&partition_i386);
    other->part_offset = (1u << 20) + 512;
    EXPECT_EQ(fs_probe_run(row.probe, disk, other, 0), 1);
    EXPECT_EQ(other->fs_kind, FS_UNKNOWN);
    free(other);
    free(part);
    disk->release(disk);
  }
}

// Test what each test needs: both ReFS magics, "IBM" with 55 AA, "FAT     "
// with 55 AA; and that the HPFS test is the published one, so the letters
// alone with 55 AA make HPFS.
TEST(Os2RefsProbe, WhatEachTestNeeds) {
  std::vector<uint8_t> b = refs_boot();
  EXPECT_TRUE(refs_boot_test(b.data(), b.size()));
  b[16] = 'X';
  EXPECT_FALSE(refs_boot_test(b.data(), b.size()));
  b = refs_boot();
  b[4] = 'E';
  EXPECT_FALSE(refs_boot_test(b.data(), b.size()));
  EXPECT_FALSE(refs_boot_test(b.data(), 19));

  std::vector<uint8_t> bare(512, 0);
  memcpy(&bare[3], "IBM", 3);
  bare[510] = 0x55;
  bare[511] = 0xAA;
  EXPECT_EQ(test_HPFS(bare.data(), bare.size(), nullptr, nullptr, 0), 0);
  bare[511] = 0;
  EXPECT_EQ(test_HPFS(bare.data(), bare.size(), nullptr, nullptr, 0), 1);
  b = hpfs_boot();
  EXPECT_EQ(test_HPFS(b.data(), 511, nullptr, nullptr, 0), 1);
  b[5] = 'N';
  EXPECT_EQ(test_HPFS(b.data(), b.size(), nullptr, nullptr, 0), 1);

  b = os2mb_boot();
  EXPECT_EQ(test_OS2MB(b.data(), b.size(), nullptr, nullptr, 0), 0);
  memcpy(&b[54], "FAT12   ", 8);
  EXPECT_EQ(test_OS2MB(b.data(), b.size(), nullptr, nullptr, 0), 1);
  b = os2mb_boot();
  b[510] = 0;
  EXPECT_EQ(test_OS2MB(b.data(), b.size(), nullptr, nullptr, 0), 1);
}

// Test that FAT is tried before the Boot Manager: a real FAT boot sector
// whose type text reads "FAT     " stays FAT.
TEST(Os2RefsSearch, FatBeforeBootManager) {
  disk_dev_t* disk = fs_fixture_disk("fat16_mkfsfat_F16_s4_n_CARD16_16m", 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> boot(512);
  ASSERT_EQ(disk->pread(disk, boot.data(), 512, 0), 512);
  memcpy(&boot[54], "FAT     ", 8);
  mem_disk_write(disk, 0, boot.data(), boot.size());
  EXPECT_EQ(test_OS2MB(boot.data(), boot.size(), disk, nullptr, 0), 0);
  disk->arch = &partition_none;
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_FAT16);
  EXPECT_STREQ(part->volume_name, "CARD16");
  free(part);
  disk->release(disk);
}

// Test the read error of the HPFS and Boot Manager probes, and that disks
// with sectors smaller than a boot sector still get a whole one read.
TEST(Os2RefsProbe, ReadsAndSmallSectors) {
  disk_dev_t* tiny = mem_disk_new(500, 512);
  part_rec_t* part = part_new(&partition_i386);
  text_buffer_clear();
  EXPECT_EQ(check_HPFS(tiny, part, 0), 1);
  EXPECT_STREQ(text_buffer_lines[0], "check_HPFS: Read error");
  text_buffer_clear();
  EXPECT_EQ(check_OS2MB(tiny, part, 0), 1);
  EXPECT_STREQ(text_buffer_lines[0], "check_OS2MB: Read error");
  EXPECT_EQ(refs_probe(tiny, part, 0), 1);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  tiny->release(tiny);
  for (uint32_t ss : {128u, 256u, 4096u}) {
    SCOPED_TRACE(ss);
    disk_dev_t* disk = mem_disk_new(1u << 20, ss);
    const std::vector<uint8_t> b = hpfs_boot();
    mem_disk_write(disk, 0, b.data(), b.size());
    EXPECT_EQ(check_HPFS(disk, part, 0), 0);
    EXPECT_EQ(part->fs_kind, FS_HPFS);
    part->fs_kind = FS_UNKNOWN;
    disk->release(disk);
  }
  free(part);
}

}  // namespace
