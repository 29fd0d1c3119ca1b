// Linux MD RAID members, LVM1 and LVM2 physical volumes, LUKS volumes and
// swap areas: the real-tool and layout-built images of
// make_raid_lvm_luks_swap_fixtures.sh found by the whole-disk search, the
// None kind and the partition readers, and crafted superblocks for the
// places, limits and damaged cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fat/fat_boot.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/luks.h"
#include "engine/fs/lvm.h"
#include "engine/fs/md.h"
#include "engine/fs/swap.h"
#include "engine/partition/gpt.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/fs_probe_kit.h"
#include "tests/support/test_disks.h"

namespace {

struct image_row_t {
  const char* name;
  fs_kind_t kind;
  const char* search_info;  // after the whole-disk search
  const char* info;         // after the None kind's re-test by the probe
  const char* label;
  uint32_t blocksize;
  // Whether the whole-disk search nominates it: its 1.1 row looks for the
  // little-endian version word only.
  bool searched = true;
};

const image_row_t kImages[] = {
    {"swap_mkswap_p4096_L_SWAP4K_1m", FS_SWAP2, "SWAP2 version 1, pagesize=4096", "SWAP2 version 1, pagesize=4096", "",
     4096},
    {"swap_mkswap_p8192_L_SWAP8K_1m", FS_SWAP2_8K, "SWAP2 version 1, pagesize=8192", "SWAP2 version 1, pagesize=8192",
     "", 8192},
    {"swap_layout_be_v1_p8192_1m", FS_SWAP2_8K_BE, "SWAP2 version 1, pagesize=8192", "SWAP2 version 1, pagesize=8192",
     "", 8192},
    // With 4 KiB pages the other byte order is not told apart.
    {"swap_layout_be_v1_p4096_1m", FS_SWAP2, "SWAP2 version 16777216, pagesize=4096",
     "SWAP2 version 16777216, pagesize=4096", "", 4096},
    {"swap_layout_v0_p4096_1m", FS_SWAP, "SWAP version 0, pagesize=4096", "SWAP version 0, pagesize=4096", "", 4096},
    {"swap_layout_v0_p8192_1m", FS_SWAP_8K, "SWAP version 0, pagesize=8192", "SWAP version 0, pagesize=8192", "",
     8192},
    {"luks1_cryptsetup_luksFormat_type_luks1_4m", FS_LUKS, "LUKS 1 (Data size unknown)", "LUKS 1", "", 0},
    {"luks2_cryptsetup_luksFormat_type_luks2_8m", FS_LUKS, "LUKS 2 (Data size unknown)", "LUKS 2", "", 0},
    {"lvm2_pvcreate_8m", FS_LVM2, "LVM2", "LVM2", "", 0},
    {"lvm1_layout_vg_legacy_16m", FS_LVM, "LVM", "LVM", "", 0},
    {"md_layout_090_le_32m", FS_MD_090, "md 0.90.0 L.Endian Raid 5: devices 0(8,17) 1(8,33)* 2(8,49)",
     "md 0.90.0 L.Endian Raid 5: devices 0(8,17) 1(8,33)* 2(8,49)", "md3", 0},
    {"md_layout_090_be_32m", FS_MD_090, "md 0.90.0 B.Endian Raid 1: devices 0(3,1)* 1(3,65)",
     "md 0.90.0 B.Endian Raid 1: devices 0(3,1)* 1(3,65)", "md7", 0},
    {"md_layout_10_le_32m", FS_MD_1X, "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)",
     "md 1.x L.Endian Raid 1 - Array Slot : 1 (0, 1)", "torva:boot", 0},
    {"md_layout_11_le_32m", FS_MD_1X, "md 1.x L.Endian Raid 5 - Array Slot : 2 (0, 1, 2)",
     "md 1.x L.Endian Raid 5 - Array Slot : 2 (0, 1, 2)", "torva:data", 0},
    {"md_layout_11_be_32m", FS_MD_1X, "md 1.x B.Endian Raid 6 - Array Slot : 0 (0, failed, 2, 3)",
     "md 1.x B.Endian Raid 6 - Array Slot : 0 (0, failed, 2, 3)", "ppc:array", 0, false},
    {"md_layout_12_le_32m", FS_MD_1X, "md 1.x L.Endian Raid 10 - Array Slot : 3 (0, 1, empty, 2)",
     "md 1.x L.Endian Raid 10 - Array Slot : 3 (0, 1, empty, 2)", "torva:home", 0},
};

// Test that the whole-disk search names each image, and that the None
// kind's listing (the search, then the probe of the kind found) keeps it
// with the probe's text.
TEST(ContainerFixtures, WholeDiskSearchAndNoneKind) {
  for (const image_row_t& row : kImages) {
    SCOPED_TRACE(row.name);
    disk_dev_t* disk = fs_fixture_disk(row.name, 512);
    ASSERT_NE(disk, nullptr);
    disk->arch = &partition_none;
    part_rec_t* part = part_new(&partition_none);
    if (!row.searched) {
      EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_NONE);
      EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
      free(part);
      disk->release(disk);
      continue;
    }
    EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
    EXPECT_EQ(part->fs_kind, row.kind);
    EXPECT_STREQ(part->info_text, row.search_info);
    EXPECT_STREQ(part->volume_name, row.label);
    EXPECT_EQ(part->part_offset, 0u);
    free(part);
    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->part->fs_kind, row.kind);
    EXPECT_STREQ(list->part->info_text, row.info);
    EXPECT_STREQ(list->part->volume_name, row.label);
    EXPECT_STREQ(partition_none.type_name_of(list->part), fs_kind_name(row.kind));
    part_list_destroy(list);
    disk->release(disk);
  }
}

// Test each probe on its image as a partition of the image's size, and
// that the probe of every other family leaves it alone.
TEST(ContainerFixtures, ProbesOnEachImage) {
  const fs_probe_id_t probes[] = {PROBE_SWAP, PROBE_LUKS, PROBE_LVM, PROBE_LVM2, PROBE_CHECK_MD};
  for (const image_row_t& row : kImages) {
    SCOPED_TRACE(row.name);
    disk_dev_t* disk = fs_fixture_disk(row.name, 512);
    ASSERT_NE(disk, nullptr);
    for (fs_probe_id_t id : probes) {
      SCOPED_TRACE(fs_probe_name(id));
      part_rec_t* part = part_new(&partition_i386);
      part->part_size = disk->usable_size;
      const bool mine = fs_probe_for_kind(row.kind) == id;
      EXPECT_EQ(fs_probe_run(id, disk, part, 0), mine ? PROBE_FOUND : PROBE_NONE);
      if (mine) {
        EXPECT_EQ(part->fs_kind, row.kind);
        EXPECT_STREQ(part->info_text, row.info);
        EXPECT_STREQ(part->volume_name, row.label);
      } else {
        EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
      }
      free(part);
    }
    disk->release(disk);
  }
}

// Test that the MBR and GPT readers hand each member to the probe of its
// partition type, which names it (see make_raid_lvm_luks_swap_fixtures.sh).
TEST(ContainerFixtures, PartitionedDisksNameTheirMembers) {
  struct row_t {
    const char* name;
    const arch_kind_t* kind;
    std::vector<listed_part_t> parts;
  };
  const row_t rows[] = {
      {"mbr_sfdisk_swap_luks1_lvm2_md090_64m",
       &partition_i386,
       {{1, FS_SWAP2, "SWAP2 version 1, pagesize=4096", ""},
        {2, FS_LUKS, "LUKS 1", ""},
        {3, FS_LVM2, "LVM2", ""},
        {4, FS_MD_090, "md 0.90.0 L.Endian Raid 5: devices 0(8,17) 1(8,33)* 2(8,49)", "md3"}}},
      {"gpt_sfdisk_luks2_lvm1_md12_64m",
       &partition_gpt,
       {{1, FS_LUKS, "LUKS 2", ""},
        {2, FS_LVM, "LVM", ""},
        {3, FS_MD_1X, "md 1.x L.Endian Raid 10 - Array Slot : 3 (0, 1, empty, 2)", "torva:home"}}},
  };
  for (const row_t& row : rows) expect_listed_parts(row.name, row.kind, row.parts);
}

// --- Crafted superblocks ------------------------------------------------------

std::vector<uint8_t> md1_sb(bool big, uint64_t super_offset, uint32_t max_dev, uint16_t role) {
  std::vector<uint8_t> b(4096, 0);
  auto u32 = [&](size_t off, uint32_t v) { big ? put_be32(b, off, v) : put_le32(b, off, v); };
  u32(0, kMdMagic);
  u32(4, 1);
  memcpy(&b[32], "crafted", 7);
  u32(72, 1);
  big ? put_be64(b, 144, super_offset) : put_le64(b, 144, super_offset);
  u32(160, 0);
  u32(220, max_dev);
  for (uint32_t i = 0; i < max_dev && 256 + 2 * i < b.size(); i++)
    big ? put_be16(b, 256 + 2 * i, role) : put_le16(b, 256 + 2 * i, role);
  return b;
}

std::vector<uint8_t> md090_sb(uint32_t fill) {
  std::vector<uint8_t> b(4096, 0);
  put_le32(b, 0, kMdMagic);
  put_le32(b, 8, 90);
  put_le32(b, 28, fill);
  put_le32(b, 44, fill);
  for (unsigned i = 0; i < kMd090Disks; i++)
    for (unsigned w = 0; w < 5; w++) put_le32(b, kMd090OffDisks + kMd090DiskBytes * i + 4 * w, fill);
  return b;
}

// Test where the 0.90 and 1.0 superblocks are looked for, and that a member
// too small for the 0.90 block is not given a place below its start.
TEST(MdPlaces, AlignedToTheMembersEnd) {
  uint64_t sector = 0;
  EXPECT_TRUE(md_090_sector(1000000ull * 512, &sector));
  EXPECT_EQ(sector, 999808u);
  EXPECT_TRUE(md_090_sector(65536, &sector));
  EXPECT_EQ(sector, 0u);
  EXPECT_FALSE(md_090_sector(65535, &sector));
  EXPECT_FALSE(md_090_sector(0, &sector));
  EXPECT_TRUE(md_10_sector(1000ull * 512, &sector));
  EXPECT_EQ(sector, 984u);
  EXPECT_FALSE(md_10_sector(16ull * 512, &sector));
  EXPECT_TRUE(md_10_sector(17ull * 512, &sector));
  EXPECT_EQ(sector, 0u);
}

// Test check_MD on small members: a 0.90 superblock that would need a place
// before the member's start is not read, and nothing is found.
TEST(MdPlaces, SmallMembersDoNotUnderflow) {
  for (uint64_t size : {0ull, 512ull, 8192ull, 32768ull, 65535ull}) {
    SCOPED_TRACE(size);
    disk_dev_t* disk = mem_disk_new(1u << 20, 512);
    const std::vector<uint8_t> sb = md090_sb(1);
    // A superblock just before the member, where a wrapped place would land.
    mem_disk_write(disk, (1u << 20) - 65536, sb.data(), sb.size());
    part_rec_t* part = part_new(&partition_i386);
    part->part_offset = (1u << 20) - 32768;
    part->part_size = size;
    EXPECT_EQ(check_MD(disk, part, 0), PROBE_NONE);
    EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    free(part);
    disk->release(disk);
  }
}

// Test that check_MD holds a 1.x superblock to its place (super offset)
// while the whole-disk search's 1.2 step tests only the version and magic.
TEST(MdPlaces, SuperOffsetMustMatchTheProbesPlace) {
  disk_dev_t* disk = mem_disk_new(1u << 20, 512);
  std::vector<uint8_t> sb = md1_sb(false, 16, 2, 0);
  mem_disk_write(disk, 4096, sb.data(), sb.size());
  part_rec_t* part = part_new(&partition_i386);
  part->part_size = 1u << 20;
  EXPECT_EQ(check_MD(disk, part, 0), PROBE_NONE);
  EXPECT_EQ(search_type_8(part, disk), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_MD_1X);
  free(part);
  sb = md1_sb(true, 8, 2, 0);
  mem_disk_write(disk, 4096, sb.data(), sb.size());
  part = part_new(&partition_i386);
  part->part_size = 1u << 20;
  EXPECT_EQ(check_MD(disk, part, 0), PROBE_FOUND);
  EXPECT_STREQ(part->info_text, "md 1.x B.Endian Raid 1 - Array Slot : 0 (0, 0)");
  EXPECT_STREQ(part->volume_name, "crafted");
  free(part);
  disk->release(disk);
}

// Test the texts at their limits: no role list past 384 devices, a long
// role list cut inside the text, and a 0.90 device list of 32-bit numbers
// that would run past the text.
TEST(MdTexts, BoundedAtTheirLimits) {
  part_rec_t* part = part_new(&partition_i386);
  std::vector<uint8_t> sb = md1_sb(false, 0, 400, 3);
  md_fill_info_le(sb.data(), sb.size(), part, 0);
  EXPECT_STREQ(part->info_text, "md 1.x L.Endian Raid 1 - Array Slot : 0");
  sb = md1_sb(false, 0, 384, 0xFFFE);
  md_fill_info_le(sb.data(), sb.size(), part, 0);
  std::string text = part->info_text;
  EXPECT_EQ(text.rfind("md 1.x L.Endian Raid 1 - Array Slot : 0 (failed, failed", 0), 0u);
  EXPECT_EQ(text.back(), ')');
  EXPECT_LT(text.size(), sizeof part->info_text);
  EXPECT_GT(text.size(), 118u);
  // 0.90: the list is cut before an entry that would not fit whole. Two
  // entries bring the text to 100 characters, below the length at which
  // the list stops; the third (35 characters) would run past the text.
  sb = md090_sb(0);
  put_le32(sb, 28, 4294967295u);
  put_le32(sb, 44, 4294967295u);
  const uint32_t disks[3][3] = {{4294967295u, 4294967295u, 1}, {4294967295u, 4294967295u, 4294967},
                                {4294967295u, 4294967295u, 4294967295u}};
  for (unsigned i = 0; i < 3; i++)
    for (unsigned w = 0; w < 3; w++) put_le32(sb, kMd090OffDisks + kMd090DiskBytes * i + 4 * w, disks[i][w]);
  put_le32(sb, kMd090OffThisDisk + 4, 4294967295u);
  put_le32(sb, kMd090OffThisDisk + 8, 4294967295u);
  md_fill_info_le(sb.data(), sb.size(), part, 1);
  EXPECT_STREQ(part->info_text,
               "md 0.90.0 L.Endian Raid 4294967295: devices 4294967295(4294967295,1) "
               "4294967295(4294967295,4294967)");
  EXPECT_STREQ(part->volume_name, "md4294967295");
  // With room left, the member's own entry is starred.
  put_le32(sb, kMd090OffDisks + 4, 9);
  put_le32(sb, kMd090OffDisks + 8, 1);
  put_le32(sb, kMd090OffDisks + kMd090DiskBytes + 8, 2);
  put_le32(sb, kMd090OffThisDisk + 8, 2);
  md_fill_info_le(sb.data(), sb.size(), part, 0);
  EXPECT_STREQ(part->info_text,
               "md 0.90.0 L.Endian Raid 4294967295: devices 4294967295(9,1) 4294967295(4294967295,2)* "
               "4294967295(4294967295,4294967295)");
  // A major version of 2 is no member of these arrays.
  sb = md1_sb(false, 0, 2, 0);
  put_le32(sb, 4, 2);
  disk_dev_t* disk = mem_disk_new(1u << 20, 512);
  EXPECT_EQ(md_sb_test_le(part, disk, sb.data(), sb.size()), 1);
  put_le32(sb, 4, 1);
  EXPECT_EQ(md_sb_test_le(part, disk, sb.data(), sb.size()), 0);
  EXPECT_EQ(md_sb_test_be(part, disk, sb.data(), sb.size()), 1);
  EXPECT_EQ(md_sb_test_le(part, disk, sb.data(), 4095), 1);  // cut short
  disk->release(disk);
  free(part);
}

// Test the LVM limits: extent size 8 is refused and 16 taken; a label
// whose header offset is 401 is refused.
TEST(LvmHeaders, Limits) {
  std::vector<uint8_t> h(1024, 0);
  memcpy(&h[0], "HM", 2);
  put_le16(h, kLvm1OffVersion, 1);
  put_le32(h, kLvm1OffPeAreaSize, 4096);
  memcpy(&h[kLvm1OffVgName], "vg0", 3);
  put_le32(h, kLvm1OffPeSize, 16);
  put_le32(h, kLvm1OffPeTotal, 1024);
  put_le32(h, kLvm1OffPeAllocated, 1024);
  EXPECT_EQ(lvm_pv_test(h.data(), h.size()), 0);
  put_le32(h, kLvm1OffPeSize, 8);
  EXPECT_EQ(lvm_pv_test(h.data(), h.size()), 1);
  put_le32(h, kLvm1OffPeSize, 16);
  put_le32(h, kLvm1OffPeTotal, 1025);
  EXPECT_EQ(lvm_pv_test(h.data(), h.size()), 1);
  put_le32(h, kLvm1OffPeTotal, 1024);
  memset(&h[kLvm1OffVgName], 'v', 65);
  EXPECT_EQ(lvm_pv_test(h.data(), h.size()), 1);
  EXPECT_EQ(lvm_pv_test(h.data(), 400), 1);  // cut short

  std::vector<uint8_t> label(512, 0);
  memcpy(&label[0], "LABELONE", 8);
  memcpy(&label[kLvm2OffType], "LVM2 001", 8);
  put_le32(label, kLvm2OffHeaderOffset, 400);
  EXPECT_EQ(lvm2_label_test(label.data(), label.size()), 0);
  put_le32(label, kLvm2OffHeaderOffset, 401);
  EXPECT_EQ(lvm2_label_test(label.data(), label.size()), 1);
}

// Test the swap signature places: the end of a 4 KiB or 8 KiB page only.
TEST(SwapSignature, Places) {
  std::vector<uint8_t> page(8192, 0);
  EXPECT_EQ(swap_sig_test(page.data(), page.size()), 1);
  memcpy(&page[4086], "SWAPSPACE2", 10);
  EXPECT_EQ(swap_sig_test(page.data(), page.size()), 0);
  EXPECT_EQ(swap_sig_test(page.data(), 4095), 1);  // the signature does not fit
  memset(&page[4086], 0, 10);
  memcpy(&page[4085], "SWAPSPACE2", 10);
  EXPECT_EQ(swap_sig_test(page.data(), page.size()), 1);
}

// --- Precedence of the whole-disk search -----------------------------------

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
  b[36] = 0x80;
  b[38] = 0x29;
  memcpy(&b[43], "CRAFTED    ", 11);
  memcpy(&b[54], "FAT16   ", 8);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// Test that a FAT boot sector at byte 0 loses to an MD member superblock at
// the disk's end (the array holds the file system), and to a swap
// signature in the same first page.
TEST(ContainerSearchOrder, RaidFirstAndSwapOverFat) {
  const std::vector<uint8_t> boot = fat16_boot();
  {
    disk_dev_t* disk = mem_disk_new(16u << 20, 512);
    mem_disk_write(disk, 0, boot.data(), boot.size());
    part_rec_t* part = part_new(&partition_none);
    EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
    EXPECT_EQ(part->fs_kind, FS_FAT16);  // the boot sector alone is FAT
    free(part);
    const std::vector<uint8_t> sb = md090_sb(1);
    uint64_t sector = 0;
    ASSERT_TRUE(md_090_sector(16u << 20, &sector));
    mem_disk_write(disk, sector * 512, sb.data(), sb.size());
    part = part_new(&partition_none);
    EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
    EXPECT_EQ(part->fs_kind, FS_MD_090);
    free(part);
    disk->release(disk);
  }
  {
    disk_dev_t* disk = mem_disk_new(16u << 20, 512);
    mem_disk_write(disk, 0, boot.data(), boot.size());
    mem_disk_write(disk, 4086, "SWAPSPACE2", 10);
    part_rec_t* part = part_new(&partition_none);
    EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
    EXPECT_EQ(part->fs_kind, FS_SWAP2);
    free(part);
    disk->release(disk);
  }
}

// --- Damage -----------------------------------------------------------------

// Test that every probe answers a read error on a failing device rather
// than "not recognised", and that a wiped magic or a device cut short is
// not recognised.
TEST(ContainerDamage, ReadErrorsWipedMagicAndTruncation) {
  struct row_t {
    const char* image;
    fs_probe_id_t probe;
    uint64_t magic_at;    // a byte of the magic that is wiped
  };
  const row_t rows[] = {
      {"swap_mkswap_p4096_L_SWAP4K_1m", PROBE_SWAP, 4086},
      {"luks1_cryptsetup_luksFormat_type_luks1_4m", PROBE_LUKS, 0},
      {"lvm2_pvcreate_8m", PROBE_LVM2, 512 + 24},
      {"lvm1_layout_vg_legacy_16m", PROBE_LVM, 0},
      {"md_layout_11_le_32m", PROBE_CHECK_MD, 0},
      {"md_layout_10_le_32m", PROBE_CHECK_MD, ((32u << 20) / 512 - 16) / 8 * 8 * 512},
  };
  const fault_mode_t modes[] = {fault_mode_t::whole_read_fails, fault_mode_t::stops_at_bad,
                                fault_mode_t::seek_error};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.image);
    for (fault_mode_t mode : modes) {
      disk_dev_t* disk = faulty_disk_new(fs_fixture_disk(row.image, 512), mode);
      const uint64_t sectors = disk->usable_size / 512;
      for (uint64_t s = 0; s < 32; s++) faulty_disk_add_bad_sector(disk, s);
      for (uint64_t s = sectors - 160; s < sectors; s++) faulty_disk_add_bad_sector(disk, s);
      part_rec_t* part = part_new(&partition_i386);
      part->part_size = disk->usable_size;
      EXPECT_EQ(fs_probe_run(row.probe, disk, part, 0), PROBE_ERROR);
      EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
      free(part);
      disk->release(disk);
    }
    disk_dev_t* disk = fs_fixture_disk(row.image, 512);
    part_rec_t* part = part_new(&partition_i386);
    part->part_size = disk->usable_size;
    EXPECT_EQ(fs_probe_run(row.probe, disk, part, 0), PROBE_FOUND);
    const uint8_t zero = 0;
    mem_disk_write(disk, row.magic_at, &zero, 1);
    free(part);
    part = part_new(&partition_i386);
    part->part_size = disk->usable_size;
    EXPECT_EQ(fs_probe_run(row.probe, disk, part, 0), PROBE_NONE);
    EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    free(part);
    disk->release(disk);
  }
  // A device one byte shorter than what each probe reads, with the magic
  // in place: nothing, and no error.
  struct short_row_t {
    fs_probe_id_t probe;
    uint64_t size;
    uint64_t magic_at;
    const char* magic;
  };
  const short_row_t short_rows[] = {
      {PROBE_SWAP, 8191, 4086, "SWAPSPACE2"},
      {PROBE_LUKS, 511, 0, "LUKS\xBA\xBE"},
      {PROBE_LVM, 1023, 0, "HM"},
      {PROBE_LVM2, 1023, 536, "LVM2 001"},
      {PROBE_CHECK_MD, 4095, 0, "\xFC\x4E\x2B\xA9\x01"},
  };
  for (const short_row_t& row : short_rows) {
    disk_dev_t* disk = mem_disk_new(row.size, 512);
    mem_disk_write(disk, row.magic_at, row.magic, strlen(row.magic));
    part_rec_t* part = part_new(&partition_i386);
    part->part_size = row.size;
    EXPECT_EQ(fs_probe_run(row.probe, disk, part, 0), PROBE_NONE) << fs_probe_name(row.probe);
    EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    free(part);
    disk->release(disk);
  }
}

}  // namespace
