// HFS, HFS+ and HFSX: the hformat volume and the layout-built HFS+/HFSX
// volumes of make_apple_unix_fixtures.sh found by the whole-disk search,
// the None kind and the MBR, GPT and Apple partition map readers, and
// crafted headers for the limits and damaged cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/hfs.h"
#include "engine/partition/gpt.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/fs_probe_kit.h"
#include "tests/support/test_disks.h"

namespace {

struct hfs_row_t {
  const char* name;
  fs_kind_t kind;
  const char* info;
  const char* label;
  uint32_t blocksize;
};

const hfs_row_t kHfsImages[] = {
    {"hfs_hformat_l_Torva_HFS_16m", FS_HFS, "HFS blocksize=512", "Torva HFS", 512},
    {"hfsplus_layout_b4096_32m", FS_HFSPLUS, "HFS+ blocksize=4096 + Backup", "", 4096},
    {"hfsx_layout_b8192_32m", FS_HFSX, "HFSX blocksize=8192 + Backup", "", 8192},
};

// Test that the whole-disk search and the None kind name each volume, and
// that its probe does at the volume's start while the other does not.
TEST(HfsFixtures, SearchNoneKindAndProbes) {
  for (const hfs_row_t& row : kHfsImages) {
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
    EXPECT_EQ(part->superblock_home, 1024u);
    free(part);
    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->part->fs_kind, row.kind);
    EXPECT_STREQ(list->part->info_text, row.info);
    EXPECT_STREQ(partition_none.type_name_of(list->part), fs_kind_name(row.kind));
    part_list_destroy(list);
    for (fs_probe_id_t id : {PROBE_HFS, PROBE_HFSPLUS}) {
      part = part_new(&partition_i386);
      part->part_size = disk->usable_size;
      const bool mine = fs_probe_for_kind(row.kind) == id;
      EXPECT_EQ(fs_probe_run(id, disk, part, 0), mine ? PROBE_FOUND : PROBE_NONE) << fs_probe_name(id);
      if (mine) {
        EXPECT_STREQ(part->info_text, row.info);
      }
      free(part);
    }
    disk->release(disk);
  }
}

// Test that the partition readers hand each Apple volume to its probe.
TEST(HfsFixtures, PartitionedDisks) {
  struct row_t {
    const char* name;
    const arch_kind_t* kind;
    std::vector<listed_part_t> parts;
  };
  const row_t rows[] = {
      {"mbr_sfdisk_freebsd_openbsd_hfsplus_solaris_befs_192m",
       &partition_i386,
       {{3, FS_HFSPLUS, "HFS+ blocksize=4096 + Backup", ""}}},
      {"gpt_sfdisk_apple_hfs_hfsx_64m",
       &partition_gpt,
       {{1, FS_HFS, "HFS blocksize=512", "Torva HFS"}, {2, FS_HFSX, "HFSX blocksize=8192 + Backup", ""}}},
      {"mac_parted_mklabel_mac_hfsplus_48m", &partition_mac, {{2, FS_HFSPLUS, "HFS+ blocksize=4096 + Backup", ""}}},
  };
  for (const row_t& row : rows) expect_listed_parts(row.name, row.kind, row.parts);
}

// Test the " + Backup" rule: a partition whose size ends 1 KiB before the
// volume's end does not find the alternate header, nor does a volume
// whose alternate header was wiped.
TEST(HfsPlusBackup, OnlyAtTheTablesEnd) {
  disk_dev_t* disk = fs_fixture_disk("hfsplus_layout_b4096_32m", 512);
  ASSERT_NE(disk, nullptr);
  const uint64_t size = disk->usable_size;
  part_rec_t* part = part_new(&partition_i386);
  part->part_size = size - 1024;
  EXPECT_EQ(hfsplus_probe(disk, part, 0), PROBE_FOUND);
  EXPECT_STREQ(part->info_text, "HFS+ blocksize=4096");
  part->part_size = 0;  // no size: no place for the copy
  EXPECT_EQ(hfsplus_probe(disk, part, 0), PROBE_FOUND);
  EXPECT_STREQ(part->info_text, "HFS+ blocksize=4096");
  const uint8_t zero[2] = {0, 0};
  mem_disk_write(disk, size - 1024, zero, 2);
  part->part_size = size;
  EXPECT_EQ(hfsplus_probe(disk, part, 0), PROBE_FOUND);
  EXPECT_STREQ(part->info_text, "HFS+ blocksize=4096");
  free(part);
  disk->release(disk);
}

std::vector<uint8_t> hfs_mdb(uint32_t block_size, uint16_t blocks, uint16_t first, uint16_t free_blocks,
                             const std::string& name) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 'B';
  b[1] = 'D';
  put_be16(b, kHfsOffAllocBlocks, blocks);
  put_be32(b, kHfsOffBlockSize, block_size);
  put_be16(b, kHfsOffFirstBlock, first);
  put_be16(b, kHfsOffFreeBlocks, free_blocks);
  b[kHfsOffNameLen] = static_cast<uint8_t>(name.size());
  memcpy(&b[kHfsOffName], name.data(), name.size());
  return b;
}

// Test the HFS limits: the largest volume the block map can describe
// passes and one allocation block more fails; block sizes that are not
// powers of two from 512, no blocks and more free than all fail; a name
// longer than 27 characters is cut.
TEST(HfsMdb, Limits) {
  struct row_t {
    uint32_t block_size;
    uint16_t blocks;
    uint16_t first;
    uint16_t free_blocks;
    int result;
  };
  const row_t rows[] = {
      // 64 MiB blocks: 32783 of them with the boot blocks and the first
      // block's offset stay below 2 TiB + 1 GiB; 32784 reach past it.
      {1u << 26, 32783, 65535, 0, 0},
      {1u << 26, 32784, 0, 0, 1},
      {512, 1, 0, 0, 0},
      {256, 100, 0, 0, 1},
      {1536, 100, 0, 0, 1},
      {0, 100, 0, 0, 1},
      {4096, 0, 0, 0, 1},
      {4096, 100, 0, 101, 1},
      {4096, 100, 0, 100, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.block_size << "x" << row.blocks);
    const std::vector<uint8_t> mdb = hfs_mdb(row.block_size, row.blocks, row.first, row.free_blocks, "V");
    EXPECT_EQ(hfs_mdb_test(mdb.data(), mdb.size()), row.result);
  }
  std::vector<uint8_t> mdb = hfs_mdb(4096, 100, 0, 0, std::string(30, 'n'));
  part_rec_t* part = part_new(&partition_i386);
  hfs_fill_info(part, mdb.data(), mdb.size());
  EXPECT_EQ(std::string(part->volume_name), std::string(27, 'n'));
  EXPECT_STREQ(part->info_text, "HFS blocksize=4096");
  mdb = hfs_mdb(4096, 100, 0, 0, "x");
  mdb[kHfsOffNameLen] = 255;  // past the field: cut at 27 all the same
  hfs_fill_info(part, mdb.data(), mdb.size());
  EXPECT_EQ(strlen(part->volume_name), 1u);
  free(part);
}

std::vector<uint8_t> hfsplus_vh(const char* sig, uint16_t version, uint32_t block_size, uint32_t total,
                                uint32_t free_blocks) {
  std::vector<uint8_t> b(512, 0);
  memcpy(&b[0], sig, 2);
  put_be16(b, kHfsPlusOffVersion, version);
  put_be32(b, kHfsPlusOffBlockSize, block_size);
  put_be32(b, kHfsPlusOffTotalBlocks, total);
  put_be32(b, kHfsPlusOffFreeBlocks, free_blocks);
  return b;
}

// Test the HFS+ header test: signature and version go together; block
// size a power of two from 512; free blocks not above the total.
TEST(HfsPlusHeader, Tests) {
  struct row_t {
    const char* sig;
    uint16_t version;
    uint32_t block_size;
    uint32_t total;
    uint32_t free_blocks;
    int result;
  };
  const row_t rows[] = {
      {"H+", 4, 4096, 100, 10, 0}, {"HX", 5, 512, 100, 100, 0}, {"H+", 5, 4096, 100, 10, 1},
      {"HX", 4, 4096, 100, 10, 1}, {"H+", 4, 256, 100, 10, 1},  {"H+", 4, 6144, 100, 10, 1},
      {"H+", 4, 4096, 10, 11, 1},  {"BD", 4, 4096, 100, 10, 1}, {"H+", 4, 0x80000000u, 0xFFFFFFFFu, 0, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.sig << row.version << " " << row.block_size);
    const std::vector<uint8_t> vh = hfsplus_vh(row.sig, row.version, row.block_size, row.total, row.free_blocks);
    EXPECT_EQ(hfsplus_vh_test(vh.data(), vh.size()), row.result);
  }
  // The largest volume the header can state: its alternate header lies far
  // past any disk, and the search does not wrap the place around.
  disk_dev_t* disk = mem_disk_new(1u << 20, 512);
  const std::vector<uint8_t> vh = hfsplus_vh("H+", 4, 0x80000000u, 0xFFFFFFFFu, 0);
  part_rec_t* part = part_new(&partition_none);
  part->part_offset = UINT64_MAX - 4096;
  EXPECT_EQ(hfsplus_from_search(vh.data(), vh.size(), disk, part), PROBE_FOUND);
  EXPECT_STREQ(part->info_text, "HFS+ blocksize=2147483648");
  free(part);
  disk->release(disk);
}

// Test that the probes answer a read error on a failing device, nothing on
// a wiped signature or a device shorter than the header's place.
TEST(HfsDamage, ReadErrorsWipedAndShort) {
  const fault_mode_t modes[] = {fault_mode_t::whole_read_fails, fault_mode_t::stops_at_bad,
                                fault_mode_t::seek_error};
  for (const hfs_row_t& row : kHfsImages) {
    SCOPED_TRACE(row.name);
    const fs_probe_id_t probe = fs_probe_for_kind(row.kind);
    for (fault_mode_t mode : modes) {
      disk_dev_t* disk = faulty_disk_new(fs_fixture_disk(row.name, 512), mode);
      faulty_disk_add_bad_sector(disk, 2);
      part_rec_t* part = part_new(&partition_i386);
      part->part_size = disk->usable_size;
      EXPECT_EQ(fs_probe_run(probe, disk, part, 0), PROBE_ERROR);
      EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
      free(part);
      disk->release(disk);
    }
    disk_dev_t* disk = fs_fixture_disk(row.name, 512);
    mem_disk_write(disk, 1024, "\0", 1);
    part_rec_t* part = part_new(&partition_i386);
    part->part_size = disk->usable_size;
    EXPECT_EQ(fs_probe_run(probe, disk, part, 0), PROBE_NONE);
    free(part);
    disk->release(disk);
  }
  disk_dev_t* disk = mem_disk_new(1535, 512);
  mem_disk_write(disk, 1024, "BD", 2);
  part_rec_t* part = part_new(&partition_i386);
  EXPECT_EQ(hfs_probe(disk, part, 0), PROBE_NONE);
  EXPECT_EQ(hfsplus_probe(disk, part, 0), PROBE_NONE);
  free(part);
  disk->release(disk);
}

}  // namespace
