// Volumes made by the Linux file-system tools, and the structures no tool
// here makes built from their layouts (see make_linux_fs_fixtures.sh): each
// found by the whole-disk search and kept
// by the None kind when the disk holds it alone, and named by its probe
// when it lies in partition 1 of an MBR or a GPT disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/fs/btrfs.h"
#include "engine/fs/cramfs.h"
#include "engine/fs/f2fs.h"
#include "engine/fs/fatx.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/gfs2.h"
#include "engine/fs/jfs.h"
#include "engine/fs/netware.h"
#include "engine/fs/reiserfs.h"
#include "engine/fs/vmfs.h"
#include "engine/fs/wbfs.h"
#include "engine/fs/xfs.h"
#include "engine/fs/zfs.h"
#include "engine/partition/partition.h"
#include "tests/support/fs_fixtures.h"

namespace {

struct linux_fixture_t {
  const char* name;     // the whole volume: <name>.sparse.gz
  const char* wrapped;  // "<fs tag>_<rest>" of its MBR and GPT copies, or null
  fs_kind_t kind;
  uint32_t blocksize;
  const char* label;
  const char* info;
};

const linux_fixture_t kFixtures[] = {
    {"xfs_mkfsxfs_L_TORVAXFS_300m", "xfs_mkfsxfs_L_TORVAXFS_300m", FS_XFS5, 4096, "TORVAXFS",
     "XFS CRC enabled, blocksize=4096"},
    {"xfs_mkfsxfs_m_crc0_b1024_L_OLDXFS_300m", nullptr, FS_XFS4, 1024, "OLDXFS",
     "XFS 6.2+ - bitmap version, blocksize=1024"},
    {"btrfs_mkfsbtrfs_L_TORVABTRFS_128m", "btrfs_mkfsbtrfs_L_TORVABTRFS_128m", FS_BTRFS, 4096, "TORVABTRFS",
     "btrfs blocksize=4096"},
    // F2FS keeps its label in UTF-16; the recogniser shows none.
    {"f2fs_mkfsf2fs_l_TORVAF2FS_64m", "f2fs_mkfsf2fs_l_TORVAF2FS_64m", FS_F2FS, 4096, "", "F2FS, blocksize=4096"},
    {"jfs_jfsmkfs_L_TORVAJFS_32m", "jfs_jfsmkfs_L_TORVAJFS_32m", FS_JFS, 4096, "TORVAJFS", "JFS 1, blocksize=4096"},
    {"reiserfs_mkreiserfs_l_TORVAREISER_64m", "reiserfs_mkreiserfs_l_TORVAREISER_64m", FS_REISER36, 4096, "TORVAREISER",
     "ReiserFS 3.6 with standard journal blocksize=4096"},
    {"reiserfs_mkreiserfs_format_3.5_64m", nullptr, FS_REISER35, 4096, "",
     "ReiserFS 3.5 with standard journal blocksize=4096"},
    {"reiser4_mkfsreiser4_L_TORVAR4_64m", "reiser4_mkfsreiser4_L_TORVAR4_64m", FS_REISER4, 4096, "",
     "ReiserFS 4 blocksize=4096"},
    {"cramfs_mkfscramfs_n_TORVACRAMFS_1m", "cramfs_mkfscramfs_n_TORVACRAMFS_1m", FS_CRAMFS, 0, "TORVACRAMFS", "cramfs"},
    {"cramfs_mkfscramfs_p_n_PADDEDCRAMFS_1m", "cramfs_mkfscramfs_p_n_PADDEDCRAMFS_1m", FS_CRAMFS, 0, "PADDEDCRAMFS",
     "cramfs"},
    // GFS2 is named only: no block size, label or text.
    {"gfs2_mkfsgfs2_p_lock_nolock_j1_64m", "gfs2_mkfsgfs2_p_lock_nolock_j1_64m", FS_GFS2, 0, "", ""},
    // Built from their published layouts (build_layout_image.py).
    {"zfs_layout_vdev_labels_64m", "zfs_layout_vdev_labels_64m", FS_ZFS, 0, "", "ZFS 1 (Data size unknown)"},
    {"vmfs_layout_lvm_header_v5_4m", nullptr, FS_VMFS, 0, "", "VMFS 5"},
    {"wbfs_layout_head_4m", nullptr, FS_WBFS, 0, "", "WBFS"},
    {"fatx_layout_superblock_4m", nullptr, FS_FATX, 0, "", "FATX"},
    {"netware_layout_partition_sector_4m", nullptr, FS_NETWARE, 0, "", ""},
};

void expect_described(const part_rec_t* p, const linux_fixture_t& f) {
  EXPECT_EQ(p->fs_kind, f.kind);
  EXPECT_EQ(p->blocksize, f.blocksize);
  EXPECT_STREQ(p->volume_name, f.label);
  EXPECT_STREQ(p->info_text, f.info);
}

class LinuxFsFixture : public ::testing::TestWithParam<linux_fixture_t> {};

// Test that the whole-disk search finds the volume at byte 0 and that the
// None kind lists the disk as that one file system.
TEST_P(LinuxFsFixture, WholeDisk) {
  const linux_fixture_t& f = GetParam();
  disk_dev_t* disk = fs_fixture_disk(f.name, 512);
  ASSERT_NE(disk, nullptr);
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_FOUND);
  EXPECT_EQ(part->part_offset, 0u);
  expect_described(part, f);
  free(part);

  detect_arch(disk);
  EXPECT_EQ(disk->arch_detected, &partition_none);
  disk->arch = &partition_none;
  part_node_t* list = partition_none.read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->next, nullptr);
  expect_described(list->part, f);
  EXPECT_STREQ(partition_none.type_name_of(list->part), fs_kind_name(f.kind));
  part_list_destroy(list);
  disk->release(disk);
}

// Test that the MBR and GPT readers hand partition 1 to the Linux probes,
// which describe it as at byte 0 of the whole disk, and that the probe of
// its kind alone does so too.
class LinuxFsPartitioned : public ::testing::TestWithParam<linux_fixture_t> {};

TEST_P(LinuxFsPartitioned, InsideMbrAndGpt) {
  const linux_fixture_t& f = GetParam();
  struct table_t {
    const char* prefix;
    const arch_kind_t* kind;
  } tables[] = {{"mbr_sfdisk_p1", &partition_i386}, {"gpt_sgdisk_p1", &partition_gpt}};
  for (const table_t& t : tables) {
    const std::string name = std::string(t.prefix) + f.wrapped;
    SCOPED_TRACE(name);
    disk_dev_t* disk = fs_fixture_disk(name, 512);
    ASSERT_NE(disk, nullptr);
    detect_arch(disk);
    ASSERT_EQ(disk->arch, t.kind) << (disk->arch != nullptr ? disk->arch->name : "none");
    part_node_t* list = disk->arch->read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    const part_rec_t* p = nullptr;
    for (part_node_t* n = list; n != nullptr; n = n->next)
      if (n->part->part_order == 1) p = n->part;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->part_offset, 1048576u);
    expect_described(p, f);
    part_list_destroy(list);

    part_rec_t* part = part_new(t.kind);
    part->part_offset = 1048576;
    part->part_size = disk->usable_size - 2 * 1048576;
    EXPECT_EQ(fs_probe_run(fs_probe_for_kind(f.kind), disk, part, 0), PROBE_FOUND);
    expect_described(part, f);
    free(part);
    disk->release(disk);
  }
}

// The volumes that were also copied into MBR and GPT disks.
std::vector<linux_fixture_t> wrapped_fixtures() {
  std::vector<linux_fixture_t> out;
  for (const linux_fixture_t& f : kFixtures)
    if (f.wrapped != nullptr) out.push_back(f);
  return out;
}

std::string case_name(const ::testing::TestParamInfo<linux_fixture_t>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Images, LinuxFsFixture, ::testing::ValuesIn(kFixtures), case_name);
INSTANTIATE_TEST_SUITE_P(Images, LinuxFsPartitioned, ::testing::ValuesIn(wrapped_fixtures()), case_name);

}  // namespace
