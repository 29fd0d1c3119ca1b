// The disk list of the scan context: what reading a disk's partition table
// answered stays on the disk's entry, so a disk whose table could not be
// read is never taken for one without a table.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "scan/scan_context.h"
#include "tests/support/fault_disk.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
const char kMbrImage[] = "mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m";

// Test the answer the disk entry keeps after a refresh, for a disk with a
// table, a blank one, and the same blank disk failing to read its first
// sectors or every sector; the whole disk stays choosable in each case.
TEST(ScanContextDisks, TableAnswerStaysOnTheDiskEntry) {
  struct Case {
    const char* name;
    bool partitioned;           // the MBR fixture, else a blank memory disk
    uint64_t bad_from, bad_to;  // reads touching this range fail
    probe_result_t answer;
    const char* kind;  // the kind the disk is read as
  } cases[] = {
      {"a partitioned disk", true, 0, 0, PROBE_FOUND, "Intel"},
      {"a blank disk", false, 0, 0, PROBE_NONE, "None"},
      {"a blank disk whose first MiB cannot be read", false, 0, kMiB, PROBE_ERROR, "None"},
      {"a partitioned disk that cannot be read at all", true, 0, UINT64_MAX, PROBE_ERROR, "None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScanContext ctx;
    ctx.disk_source = [&c]() {
      disk_dev_t* disk =
          c.partitioned ? image_fixture_disk("partition", kMbrImage, 512) : mem_disk_new(8 * kMiB, 512, "blank");
      if (disk != nullptr && c.bad_to != c.bad_from) {
        fault_disk_options_t faults;
        faults.short_start = c.bad_from;
        faults.short_end = c.bad_to;
        disk = fault_disk_new(disk, faults);
      }
      return disk_list_add(nullptr, disk);
    };
    ctx.RefreshDiskList();
    ASSERT_NE(ctx.disks, nullptr);
    const disk_dev_t* disk = ctx.disks->disk;
    EXPECT_EQ(disk->arch_answer, c.answer);
    ASSERT_NE(disk->arch, nullptr);
    EXPECT_STREQ(disk->arch->name, c.kind);
    EXPECT_EQ(disk->arch_detected != nullptr, c.answer == PROBE_FOUND);
    // The whole disk is listed whatever the table said.
    ASSERT_FALSE(ctx.volumes.empty());
    EXPECT_EQ(ctx.volumes.front()->part_offset, 0u);
    EXPECT_EQ(ctx.volumes.front()->part_size, disk->usable_size);
  }
}

}  // namespace
