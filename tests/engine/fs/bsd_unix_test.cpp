// BSD disklabels, UFS 1 and 2, the Solaris x86 VTOC, SysV4 and BeFS: the
// makefs volumes and the layout-built structures of
// make_apple_unix_fixtures.sh found by the whole-disk search, the None kind
// and the MBR reader, and crafted structures for the limits, the search's
// precedence and the damaged cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/befs.h"
#include "engine/fs/bsd.h"
#include "engine/fs/fat/fat_boot.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/hfs.h"
#include "engine/fs/lvm.h"
#include "engine/fs/md.h"
#include "engine/fs/sun_vtoc.h"
#include "engine/fs/swap.h"
#include "engine/fs/sysv4.h"
#include "engine/fs/ufs.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

struct unix_row_t {
  const char* name;
  fs_kind_t kind;
  const char* info;
  const char* label;
  uint32_t blocksize;
  fs_probe_id_t probe;
};

const unix_row_t kUnixImages[] = {
    {"ufs1_makefs_t_ffs_B_le_o_version_1_16m", FS_UFS_LE, "UFS1 blocksize=1024", "", 1024, PROBE_UFS},
    {"ufs1_makefs_t_ffs_B_be_o_version_1_16m", FS_UFS, "UFS1 blocksize=1024", "", 1024, PROBE_UFS},
    {"ufs2_makefs_t_ffs_B_le_o_version_2_16m", FS_UFS2_LE, "UFS2 blocksize=1024", "", 1024, PROBE_UFS},
    {"ufs2_makefs_t_ffs_B_be_o_version_2_16m", FS_UFS2, "UFS2 blocksize=1024", "", 1024, PROBE_UFS},
    {"bsd_layout_freebsd_8_parts_32m", FS_FREEBSD, "", "torvafree", 0, PROBE_BSD8},
    {"bsd_layout_openbsd_12_parts_32m", FS_OPENBSD, "", "torvaopen", 0, PROBE_BSD16},
    {"sun_layout_x86_vtoc_32m", FS_SUN, "", "", 0, PROBE_SUN},
    {"sysv4_layout_le_16m", FS_SYSV4, "SysV4", "torva", 0, PROBE_SYSV4},
    {"sysv4_layout_be_16m", FS_SYSV4, "SysV4", "bigone", 0, PROBE_SYSV4},
    {"befs_layout_b2048_32m", FS_BEFS, "BeFS blocksize=2048", "Haiku Data", 2048, PROBE_BEFS},
};

// Test that the whole-disk search and the None kind name each volume, and
// that only its own probe (of this group) recognises it.
TEST(BsdUnixFixtures, SearchNoneKindAndProbes) {
  const fs_probe_id_t probes[] = {PROBE_UFS, PROBE_BSD8, PROBE_SUN, PROBE_SYSV4, PROBE_BEFS};
  for (const unix_row_t& row : kUnixImages) {
    SCOPED_TRACE(row.name);
    disk_dev_t* disk = fs_fixture_disk(row.name, 512);
    ASSERT_NE(disk, nullptr);
    disk->arch = &partition_none;
    part_rec_t* part = part_new(&partition_none);
    EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
    EXPECT_EQ(part->fs_kind, row.kind);
    EXPECT_STREQ(part->info_text, row.info);
    EXPECT_STREQ(part->volume_name, row.label);
    EXPECT_EQ(part->blocksize, row.blocksize);
    free(part);
    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->part->fs_kind, row.kind);
    EXPECT_STREQ(list->part->info_text, row.info);
    EXPECT_STREQ(list->part->volume_name, row.label);
    EXPECT_STREQ(partition_none.type_name_of(list->part), fs_kind_name(row.kind));
    part_list_destroy(list);
    for (fs_probe_id_t id : probes) {
      part = part_new(&partition_i386);
      part->part_size = disk->usable_size;
      const bool mine = id == row.probe;
      EXPECT_EQ(fs_probe_run(id, disk, part, 0), mine ? PROBE_FOUND : PROBE_NONE) << fs_probe_name(id);
      if (mine) {
        EXPECT_STREQ(part->volume_name, row.label);
      }
      free(part);
    }
    disk->release(disk);
  }
}

// Test that the MBR reader hands each slice to the probe of its type: the
// BSD slices get their pack name and keep the kind of their type, the
// Solaris and BeFS partitions are named.
TEST(BsdUnixFixtures, MbrSlicesOfTheirTypes) {
  struct expect_t {
    uint32_t order;
    fs_kind_t kind;
    const char* info;
    const char* label;
    const char* type_name;
  };
  const expect_t parts[] = {
      {1, FS_UNKNOWN, "", "torvafree", nullptr},
      {2, FS_UNKNOWN, "", "torvaopen", nullptr},
      {3, FS_HFSPLUS, "HFS+ blocksize=4096 + Backup", "", nullptr},
      {5, FS_SUN, "", "", nullptr},
      {6, FS_BEFS, "BeFS blocksize=2048", "Haiku Data", nullptr},
  };
  disk_dev_t* disk = fs_fixture_disk("mbr_sfdisk_freebsd_openbsd_hfsplus_solaris_befs_192m", 512);
  ASSERT_NE(disk, nullptr);
  detect_arch(disk);
  ASSERT_EQ(disk->arch, &partition_i386);
  part_node_t* list = disk->arch->read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  for (const expect_t& e : parts) {
    SCOPED_TRACE(e.order);
    const part_rec_t* p = nullptr;
    for (part_node_t* n = list; n != nullptr; n = n->next)
      if (n->part->part_order == e.order && n->part->part_status != STATUS_EXT_LINK) p = n->part;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->fs_kind, e.kind);
    EXPECT_STREQ(p->info_text, e.info);
    EXPECT_STREQ(p->volume_name, e.label);
    const char* type_name = partition_i386.type_name_of(p);
    ASSERT_NE(type_name, nullptr);
    EXPECT_STRNE(type_name, "Unknown");
  }
  part_list_destroy(list);
  disk->release(disk);
}

// Test that the Sun disk-label reader hands each slice to the probe of its
// tag (see make_sun_disk_fixture.sh): swap, LVM2, an MD member and a
// big-endian UFS root slice are all named.
TEST(BsdUnixFixtures, SunLabelSlicesOfTheirTags) {
  struct expect_t {
    uint32_t order;
    fs_kind_t kind;
    const char* info;
    const char* label;
  };
  const expect_t parts[] = {
      {0, FS_SWAP2, "SWAP2 version 1, pagesize=4096", ""},
      {1, FS_LVM2, "LVM2", ""},
      {3, FS_MD_090, "md 0.90.0 L.Endian Raid 5: devices 0(8,17) 1(8,33)* 2(8,49)", "md3"},
      {4, FS_UFS, "UFS1 blocksize=1024", ""},
  };
  disk_dev_t* disk = fs_fixture_disk("sun_parted_mklabel_sun_swap_lvm2_md090_ufs1be_96m", 512);
  ASSERT_NE(disk, nullptr);
  detect_arch(disk);
  ASSERT_EQ(disk->arch, &partition_sun);
  part_node_t* list = disk->arch->read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(part_list_count(list), 4u);
  for (const expect_t& e : parts) {
    SCOPED_TRACE(e.order);
    const part_rec_t* p = nullptr;
    for (part_node_t* n = list; n != nullptr; n = n->next)
      if (n->part->part_order == e.order) p = n->part;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->fs_kind, e.kind);
    EXPECT_STREQ(p->info_text, e.info);
    EXPECT_STREQ(p->volume_name, e.label);
  }
  part_list_destroy(list);
  disk->release(disk);
}

std::vector<uint8_t> bsd_label(unsigned parts, const char* pack) {
  std::vector<uint8_t> b(512, 0);
  put_le32(b, kBsdOffMagic, kBsdMagic);
  memcpy(&b[kBsdOffPackName], pack, strlen(pack));
  put_le32(b, 40, 512);
  put_le32(b, kBsdOffMagic2, kBsdMagic);
  put_le16(b, kBsdOffPartCount, static_cast<uint16_t>(parts));
  for (unsigned i = 0; i < parts; i++) put_le32(b, kBsdOffParts + kBsdPartBytes * i, 2048 * (i + 1));
  uint16_t sum = 0;
  for (size_t off = 0; off < kBsdOffParts + kBsdPartBytes * parts; off += 2) sum ^= b[off] | b[off + 1] << 8;
  put_le16(b, 136, sum);
  return b;
}

// Test the label test: the partition count against the maximum, the
// checksum off by one bit, and a count too large for the sector.
TEST(BsdLabel, CountAndChecksum) {
  std::vector<uint8_t> b = bsd_label(12, "twelve");
  EXPECT_EQ(bsd_label_test(b.data(), b.size(), 8), 1);
  EXPECT_EQ(bsd_label_test(b.data(), b.size(), 16), 0);
  b[136] ^= 1;
  EXPECT_EQ(bsd_label_test(b.data(), b.size(), 8), 1);
  EXPECT_EQ(bsd_label_test(b.data(), b.size(), 16), 1);
  b = bsd_label(8, "eight");
  EXPECT_EQ(bsd_label_test(b.data(), b.size(), 8), 0);
  put_le16(b, kBsdOffPartCount, 0xFFFF);
  EXPECT_EQ(bsd_label_test(b.data(), b.size(), 0xFFFF), 1);  // the table would run past the sector
  EXPECT_EQ(bsd_label_test(b.data(), 300, 16), 1);
}

// Test that a FreeBSD slice (MBR type A5) without a label in its sector 1
// is not recognised and keeps its empty label, and that the probe keeps
// the record's kind when it is.
TEST(BsdLabel, ProbeSetsOnlyTheName) {
  disk_dev_t* disk = mem_disk_new(4u << 20, 512);
  part_rec_t* part = part_new(&partition_i386);
  part->part_offset = 1u << 20;
  part->part_size = 2u << 20;
  part->i386_type = 0xA5;
  EXPECT_EQ(fs_probe_run(PROBE_BSD8, disk, part, 0), PROBE_NONE);
  EXPECT_STREQ(part->volume_name, "");
  const std::vector<uint8_t> b = bsd_label(3, "packname_sixteen_and_more");
  mem_disk_write(disk, (1u << 20) + 512, b.data(), b.size());
  part->fs_kind = FS_FREEBSD;
  strcpy(part->info_text, "kept");
  EXPECT_EQ(fs_probe_run(PROBE_BSD8, disk, part, 0), PROBE_FOUND);
  EXPECT_STREQ(part->volume_name, "packname_sixteen");
  EXPECT_EQ(part->fs_kind, FS_FREEBSD);
  EXPECT_STREQ(part->info_text, "kept");
  free(part);
  disk->release(disk);
}

std::vector<uint8_t> fat16_boot() {
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  memcpy(&b[3], "MSDOS5.0", 8);
  put_le16(b, 11, 512);
  b[13] = 4;
  put_le16(b, 14, 4);
  b[16] = 2;
  put_le16(b, 17, 512);
  put_le16(b, 19, 32768);
  b[21] = 0xF8;
  put_le16(b, 22, 32);
  put_le16(b, 24, 63);
  put_le16(b, 26, 255);
  b[38] = 0x29;
  memcpy(&b[54], "FAT16   ", 8);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// Test the search's order: a BSD label in sector 1 outranks a FAT boot
// sector in sector 0.
TEST(BsdUnixSearchOrder, BsdOverFat) {
  disk_dev_t* disk = mem_disk_new(16u << 20, 512);
  const std::vector<uint8_t> boot = fat16_boot();
  mem_disk_write(disk, 0, boot.data(), boot.size());
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_FAT16);
  free(part);
  const std::vector<uint8_t> label = bsd_label(8, "overfat");
  mem_disk_write(disk, 512, label.data(), label.size());
  part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_FREEBSD);
  EXPECT_STREQ(part->volume_name, "overfat");
  free(part);
  disk->release(disk);
}

// Test the UFS places and limits: a big-endian UFS 2 superblock moved to
// 64 KiB is found by the search but not by the probe; fragment sizes out
// of the set and a zero size are refused.
TEST(Ufs, PlacesAndLimits) {
  disk_dev_t* disk = fs_fixture_disk("ufs2_makefs_t_ffs_B_be_o_version_2_16m", 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> sb(kUfsProbeBytes);
  ASSERT_EQ(disk_read(disk, sb.data(), kUfsProbeBytes, kUfsSuperblockOffset), DISK_READ_OK);
  EXPECT_EQ(ufs_sb_test(sb.data(), sb.size()), 0);
  const std::vector<uint8_t> zero(kUfsProbeBytes, 0);
  mem_disk_write(disk, kUfsSuperblockOffset, zero.data(), zero.size());
  mem_disk_write(disk, 65536, sb.data(), sb.size());
  part_rec_t* part = part_new(&partition_i386);
  part->part_size = disk->usable_size;
  EXPECT_EQ(ufs_probe(disk, part, 0), PROBE_NONE);
  free(part);
  disk->arch = &partition_none;
  part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_UFS2);
  EXPECT_STREQ(part->info_text, "UFS2 blocksize=1024");
  free(part);
  disk->release(disk);

  struct row_t {
    uint32_t fsize;
    uint64_t size;
    int result;
  };
  const row_t rows[] = {{512, 1, 0}, {4096, 1, 0}, {8192, 1, 1}, {256, 1, 1}, {1024, 0, 1}, {3072, 1, 1}};
  for (bool big : {false, true}) {
    for (bool ufs2 : {false, true}) {
      for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << big << ufs2 << " " << row.fsize << " " << row.size);
        std::vector<uint8_t> b(kUfsProbeBytes, 0);
        auto u32 = [&](size_t off, uint32_t v) { big ? put_be32(b, off, v) : put_le32(b, off, v); };
        u32(kUfsOffMagic, ufs2 ? kUfs2Magic : kUfs1Magic);
        u32(kUfsOffFsize, row.fsize);
        if (ufs2)
          big ? put_be64(b, kUfsOffSize2, row.size) : put_le64(b, kUfsOffSize2, row.size);
        else
          u32(kUfsOffSize1, static_cast<uint32_t>(row.size));
        memcpy(&b[kUfsOffFsmnt], "/export/home", 12);
        EXPECT_EQ(ufs_sb_test(b.data(), b.size()), row.result);
        if (row.result == 0) {
          part = part_new(&partition_i386);
          ufs_fill_info(part, b.data(), b.size());
          EXPECT_EQ(part->fs_kind, ufs2 ? (big ? FS_UFS2 : FS_UFS2_LE) : (big ? FS_UFS : FS_UFS_LE));
          EXPECT_STREQ(part->volume_name, "/export/home");
          EXPECT_EQ(part->blocksize, row.fsize);
          free(part);
        }
      }
    }
  }
}

// Test BeFS: the probe takes any one magic, the search only the first; a
// block shift of 32 or more gives no block size.
TEST(Befs, MagicsAndShift) {
  std::vector<uint8_t> sb(512, 0);
  memcpy(&sb[0], "OnlyThird", 9);
  put_le32(sb, kBefsOffMagic3, kBefsMagic3);
  put_le32(sb, kBefsOffBlockShift, 12);
  disk_dev_t* disk = mem_disk_new(4u << 20, 512);
  mem_disk_write(disk, 512, sb.data(), sb.size());
  part_rec_t* part = part_new(&partition_i386);
  EXPECT_EQ(befs_probe(disk, part, 0), PROBE_FOUND);
  EXPECT_STREQ(part->info_text, "BeFS blocksize=4096");
  EXPECT_STREQ(part->volume_name, "OnlyThird");
  free(part);
  disk->arch = &partition_none;
  part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_NONE);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  free(part);
  for (uint32_t shift : {31u, 32u, 0xFFFFFFFFu}) {
    put_le32(sb, kBefsOffBlockShift, shift);
    part = part_new(&partition_i386);
    befs_fill_info(part, sb.data(), sb.size());
    EXPECT_EQ(part->blocksize, shift == 31 ? 0x80000000u : 0u) << shift;
    free(part);
  }
  disk->release(disk);
}

// Test the VTOC: both magics needed; slices whose place passes 2^64 from a
// candidate start near the end are left out of the log, not wrapped.
TEST(SunVtoc, MagicsAndSlicePlaces) {
  std::vector<uint8_t> v(512, 0);
  put_le32(v, kSunVtocOffSanity, kSunVtocSanity);
  put_le16(v, kSunVtocOffSectorSize, 0xFFFF);
  put_le16(v, kSunVtocOffSlices, 2);
  put_le32(v, kSunVtocOffSlices + 4, 0xFFFFFFFFu);
  put_le32(v, kSunVtocOffSlices + 8, 0xFFFFFFFFu);
  disk_dev_t* disk = mem_disk_new(1u << 20, 512);
  part_rec_t* part = part_new(&partition_none);
  part->part_offset = UINT64_MAX - 4096;
  EXPECT_EQ(sun_vtoc_test(v.data(), v.size(), disk, part), 1);
  put_le16(v, kSunVtocOffMagic, kSunVtocMagic);
  EXPECT_EQ(sun_vtoc_test(v.data(), v.size(), disk, part), 0);
  EXPECT_EQ(recover_sun(v.data(), v.size(), disk, part), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_SUN);
  put_le32(v, kSunVtocOffSanity, 0);
  EXPECT_EQ(sun_vtoc_test(v.data(), v.size(), disk, part), 1);
  free(part);
  disk->release(disk);
}

// Test that every probe of the group answers a read error on a failing
// device, nothing on a wiped magic or a device shorter than its read.
TEST(BsdUnixDamage, ReadErrorsWipedAndShort) {
  struct row_t {
    const char* image;
    fs_probe_id_t probe;
    uint64_t magic_at;
  };
  const row_t rows[] = {
      {"ufs1_makefs_t_ffs_B_le_o_version_1_16m", PROBE_UFS, 8192 + 1372},
      {"bsd_layout_freebsd_8_parts_32m", PROBE_BSD8, 512},
      {"sun_layout_x86_vtoc_32m", PROBE_SUN, 512 + 508},
      {"sysv4_layout_le_16m", PROBE_SYSV4, 512 + 504},
      {"befs_layout_b2048_32m", PROBE_BEFS, 512 + 32},
  };
  const fault_mode_t modes[] = {fault_mode_t::whole_read_fails, fault_mode_t::stops_at_bad,
                                fault_mode_t::seek_error};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.image);
    for (fault_mode_t mode : modes) {
      disk_dev_t* disk = faulty_disk_new(fs_fixture_disk(row.image, 512), mode);
      faulty_disk_add_bad_sector(disk, row.magic_at / 512);
      part_rec_t* part = part_new(&partition_i386);
      part->part_size = disk->usable_size;
      EXPECT_EQ(fs_probe_run(row.probe, disk, part, 0), PROBE_ERROR);
      EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
      free(part);
      disk->release(disk);
    }
    disk_dev_t* disk = fs_fixture_disk(row.image, 512);
    const uint8_t zero[4] = {0, 0, 0, 0};
    mem_disk_write(disk, row.magic_at, zero, row.probe == PROBE_BEFS ? 4 : 2);
    if (row.probe == PROBE_BEFS) {
      mem_disk_write(disk, 512 + kBefsOffMagic2, zero, 4);
      mem_disk_write(disk, 512 + kBefsOffMagic3, zero, 4);
    }
    part_rec_t* part = part_new(&partition_i386);
    part->part_size = disk->usable_size;
    EXPECT_EQ(fs_probe_run(row.probe, disk, part, 0), PROBE_NONE);
    EXPECT_STREQ(part->volume_name, "");
    free(part);
    disk->release(disk);
  }
  for (fs_probe_id_t id : {PROBE_UFS, PROBE_BSD8, PROBE_BSD16, PROBE_SUN, PROBE_SYSV4, PROBE_BEFS}) {
    disk_dev_t* disk = mem_disk_new(1023, 512);
    part_rec_t* part = part_new(&partition_i386);
    EXPECT_EQ(fs_probe_run(id, disk, part, 0), PROBE_NONE) << fs_probe_name(id);
    free(part);
    disk->release(disk);
  }
}

}  // namespace
