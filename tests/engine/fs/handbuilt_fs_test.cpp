// ZFS, VMFS, WBFS, FATX and NetWare, on structures built from their
// published layouts: what each test needs, the texts, the XBox kind naming
// its FATX partitions, and the probes on truncated and failing disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/fatx.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/netware.h"
#include "engine/fs/vmfs.h"
#include "engine/fs/wbfs.h"
#include "engine/fs/zfs.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_probe_kit.h"

namespace {

std::vector<uint8_t> zfs_header() { return fixture_bytes("zfs_layout_vdev_labels_64m", kZfsBootHeaderOffset, 512); }
std::vector<uint8_t> vmfs_header() { return fixture_bytes("vmfs_layout_lvm_header_v5_4m", kVmfsHeaderOffset, 1024); }

// Test the VMFS version bound and the texts of the versions.
TEST(HandBuiltFs, VmfsVersionBound) {
  const std::vector<uint8_t> base = vmfs_header();
  ASSERT_FALSE(base.empty());
  struct row_t {
    uint32_t version;
    probe_result_t result;
    const char* info;
  } rows[] = {{5, PROBE_FOUND, "VMFS 5"}, {20, PROBE_FOUND, "VMFS 20"}, {21, PROBE_NONE, ""},
              {0xFFFFFFFFu, PROBE_NONE, ""}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.version);
    std::vector<uint8_t> h = base;
    put_le32(h, kVmfsOffVersion, row.version);
    part_rec_t* part = part_new(&partition_none);
    part->blocksize = 77;
    EXPECT_EQ(vmfs_from_search(h.data(), h.size(), nullptr, part), row.result);
    EXPECT_STREQ(part->info_text, row.info);
    EXPECT_EQ(part->blocksize, row.result == PROBE_FOUND ? 0u : 77u);
    free(part);
    disk_dev_t* disk = disk_with(4 << 20, kVmfsHeaderOffset, h);
    part = part_new(&partition_none);
    EXPECT_EQ(vmfs_probe(disk, part, 0), row.result);
    EXPECT_EQ(part->fs_kind, row.result == PROBE_FOUND ? FS_VMFS : FS_UNKNOWN);
    free(part);
    disk->release(disk);
  }
}

// Test the ZFS text with the header's version and that the whole 64-bit
// magic is needed.
TEST(HandBuiltFs, ZfsMagicAndVersion) {
  std::vector<uint8_t> h = zfs_header();
  ASSERT_FALSE(h.empty());
  part_rec_t* part = part_new(&partition_none);
  put_le32(h, kZfsOffVersion, 28);
  EXPECT_EQ(zfs_from_search(h.data(), h.size(), nullptr, part), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_ZFS);
  EXPECT_STREQ(part->info_text, "ZFS 28 (Data size unknown)");
  free(part);
  h[7] = 0x01;  // the top byte of the magic
  part = part_new(&partition_none);
  EXPECT_EQ(zfs_from_search(h.data(), h.size(), nullptr, part), PROBE_NONE);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  free(part);
}

// Test that the NetWare probe sets only the kind, while the search's
// recogniser also empties the label and text.
TEST(HandBuiltFs, NetwareSetsTheKindOnly) {
  const std::vector<uint8_t> sector = fixture_bytes("netware_layout_partition_sector_4m", 0, 512);
  ASSERT_FALSE(sector.empty());
  disk_dev_t* disk = disk_with(4 << 20, 1 << 20, sector);
  part_rec_t* part = part_new(&partition_i386);
  part->part_offset = 1 << 20;
  strcpy(part->volume_name, "KEPT");
  strcpy(part->info_text, "kept text");
  EXPECT_EQ(netware_probe(disk, part, 0), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_NETWARE);
  EXPECT_STREQ(part->volume_name, "KEPT");
  EXPECT_STREQ(part->info_text, "kept text");
  EXPECT_EQ(netware_from_search(sector.data(), sector.size(), nullptr, part), PROBE_FOUND);
  EXPECT_STREQ(part->volume_name, "");
  EXPECT_STREQ(part->info_text, "");
  // The signature one byte off is not NetWare.
  std::vector<uint8_t> moved(512, 0);
  memcpy(&moved[0], "Nw_PaRtItIoN", 12);
  EXPECT_EQ(netware_from_search(moved.data(), moved.size(), nullptr, part), PROBE_NONE);
  free(part);
  disk->release(disk);
}

// Test that the XBox kind lists the partitions that lie on a 1000 MiB disk
// and names each FATX one, the second ending at the disk's end.
TEST(HandBuiltFs, XboxPartitionsNamedFatx) {
  disk_dev_t* disk = fs_fixture_disk("xbox_layout_brfr_two_fatx_1000m", 512);
  ASSERT_NE(disk, nullptr);
  detect_arch(disk);
  ASSERT_EQ(disk->arch, &partition_xbox);
  part_node_t* list = partition_xbox.read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  const uint64_t starts[] = {0x80000, 0x2EE80000};
  size_t n = 0;
  for (part_node_t* node = list; node != nullptr; node = node->next, n++) {
    ASSERT_LT(n, 2u);
    const part_rec_t* p = node->part;
    EXPECT_EQ(p->part_offset, starts[n]);
    EXPECT_EQ(p->fs_kind, FS_FATX);
    EXPECT_STREQ(p->info_text, "FATX");
    EXPECT_STREQ(p->volume_name, "");
    EXPECT_STREQ(partition_xbox.type_name_of(p), "FATX");
  }
  EXPECT_EQ(n, 2u);
  part_list_destroy(list);
  disk->release(disk);
}

// Test the probes on a truncated and on a failing disk, and that a whole
// disk of FATX has no type name in the None kind.
TEST(HandBuiltFs, TruncatedAndFailing) {
  struct row_t {
    const char* what;
    fs_probe_id_t probe;
    std::vector<uint8_t> bytes;
    uint64_t at;
    uint32_t read;
  } rows[] = {
      {"zfs", PROBE_ZFS, zfs_header(), kZfsBootHeaderOffset, 512},
      {"vmfs", PROBE_VMFS, vmfs_header(), kVmfsHeaderOffset, 1024},
      {"wbfs", PROBE_WBFS, fixture_bytes("wbfs_layout_head_4m", 0, 1024), 0, 1024},
      {"fatx", PROBE_FATX, fixture_bytes("fatx_layout_superblock_4m", 0, 4096), 0, 4096},
      {"netware", PROBE_NETWARE, fixture_bytes("netware_layout_partition_sector_4m", 0, 512), 0, 512},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.bytes.empty());
    disk_dev_t* disks[] = {disk_with(row.at + row.read - 1, row.at, row.bytes),
                           failing_disk_with(8 << 20, row.at, row.bytes, row.at + row.read - 512)};
    const probe_result_t results[] = {PROBE_NONE, PROBE_ERROR};
    for (int i = 0; i < 2; i++) {
      part_rec_t* part = part_new(&partition_none);
      EXPECT_EQ(fs_probe_run(row.probe, disks[i], part, 0), results[i]);
      EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
      free(part);
      disks[i]->release(disks[i]);
    }
  }
  part_rec_t* part = part_new(&partition_none);
  part->fs_kind = FS_FATX;
  EXPECT_EQ(partition_none.type_name_of(part), nullptr);
  free(part);
}

}  // namespace
