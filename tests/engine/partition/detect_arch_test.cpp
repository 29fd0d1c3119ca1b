// Autodetection of the partition-table kind, the None kind's one-record
// list, the whole-disk entry, and the probe registry that the kinds reach
// the file-system recognisers through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "engine/disk/read_cache.h"
#include "engine/fs/bsd.h"
#include "engine/fs/ext2.h"
#include "engine/fs/fat/fat_boot.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/iso9660.h"
#include "engine/fs/md.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/swap.h"
#include "engine/fs/xfs.h"
#include "engine/partition/partition.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

// Restores the registry, the log mask and the log file after each test.
class Detect : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_probe_reset_all();
    saved_search_ = whole_disk_search_set(nullptr);
    saved_mask_ = engine_log_mask;
  }
  void TearDown() override {
    fs_probe_reset_all();
    whole_disk_search_set(saved_search_);
    engine_log_mask = saved_mask_;
    if (engine_log_file) fclose(engine_log_file);
    engine_log_file = nullptr;
  }
  std::string read_log() {
    fflush(engine_log_file);
    rewind(engine_log_file);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, engine_log_file)) out += buf;
    return out;
  }
  whole_disk_search_fn saved_search_;
  uint32_t saved_mask_;
};

uint32_t mask_seen_by_search;
int search_calls;

// A whole-disk search that finds nothing but notes the log mask it ran
// under, and writes a log line that must not appear.
probe_result_t silent_search(disk_dev_t*, part_rec_t*, int) {
  search_calls++;
  mask_seen_by_search = engine_log_mask;
  log_write(ENGINE_LOG_ERROR, "search ran\n");
  return PROBE_NONE;
}

// A whole-disk search that finds NTFS at byte 0.
probe_result_t ntfs_search(disk_dev_t*, part_rec_t* part, int) {
  part->fs_kind = FS_NTFS;
  part->blocksize = 4096;
  strcpy(part->info_text, "NTFS, blocksize=4096");
  return PROBE_FOUND;
}

int ntfs_probe_calls;
probe_result_t ntfs_probe_ok(disk_dev_t*, part_rec_t* part, int) {
  ntfs_probe_calls++;
  part->fs_kind = FS_NTFS;
  return PROBE_FOUND;
}
probe_result_t probe_fails(disk_dev_t*, part_rec_t*, int) { return PROBE_NONE; }

// Test that a blank disk falls back to the None kind, with nothing detected,
// the trial reads muted and the mask restored.
TEST_F(Detect, BlankDiskFallsBackToNone) {
  engine_log_file = scratch_file();
  engine_log_mask = 0x2CA;
  whole_disk_search_set(silent_search);
  search_calls = 0;
  mask_seen_by_search = 12345;
  disk_dev_t* disk = wrap_read_cache(mem_disk_new(64 << 20, 512, "blank"));
  disk->arch = &partition_gpt;  // whatever it was before
  disk->arch_detected = &partition_gpt;
  detect_arch(disk);
  EXPECT_EQ(disk->arch, &partition_none);
  EXPECT_EQ(disk->arch_detected, nullptr);
  EXPECT_EQ(engine_log_mask, 0x2CAu) << "mask restored";
  EXPECT_EQ(search_calls, 1);
  EXPECT_EQ(mask_seen_by_search, 0u) << "trial reads run with the log muted";
  EXPECT_EQ(read_log(), "Partition table type defaults to None\n");
  disk->release(disk);
}

// Test the same on a blank image file opened by the platform's backend.
TEST_F(Detect, BlankImageFileFallsBackToNone) {
  const TempDir dir;
  const std::string path = dir.file("blank.img");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> zeros(1 << 16, 0);
  for (int i = 0; i < 128; i++) ASSERT_EQ(fwrite(zeros.data(), 1, zeros.size(), f), zeros.size());
  ASSERT_EQ(fclose(f), 0);
  engine_log_mask = ENGINE_LOG_DEFAULT_MASK;
  disk_dev_t* disk = wrap_read_cache(disk_open(path.c_str()));
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->usable_size, 8u << 20);
  detect_arch(disk);
  EXPECT_EQ(disk->arch, &partition_none);
  EXPECT_EQ(disk->arch_detected, nullptr);
  EXPECT_EQ(engine_log_mask, static_cast<uint32_t>(ENGINE_LOG_DEFAULT_MASK));
  part_node_t* list = disk->arch->read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->part->fs_kind, FS_UNKNOWN);
  EXPECT_EQ(list->part->part_size, 8u << 20);
  part_list_destroy(list);
  disk->release(disk);
}

// Test that a file system at byte 0 keeps the None kind.
TEST_F(Detect, FileSystemAtByteZeroKeepsNone) {
  engine_log_file = scratch_file();
  whole_disk_search_set(ntfs_search);
  fs_probe_set(PROBE_NTFS, ntfs_probe_ok);
  ntfs_probe_calls = 0;
  disk_dev_t* disk = mem_disk_new(64 << 20, 512, "ntfs");
  detect_arch(disk);
  EXPECT_EQ(disk->arch, &partition_none);
  EXPECT_EQ(disk->arch_detected, &partition_none);
  EXPECT_EQ(ntfs_probe_calls, 1) << "the None kind re-tests the recorded file system";
  const std::string log = read_log();
  EXPECT_EQ(log.find("Partition table type (auto): None\n"), 0u) << log;
  disk->release(disk);
}

// A disk whose MBR lists one FAT32 (LBA) partition of 1 MiB at 1 MiB.
disk_dev_t* one_partition_mbr_disk() {
  disk_dev_t* disk = mem_disk_new(64 << 20, 512, "mbr");
  uint8_t mbr[512] = {};
  uint8_t* e = mbr + 446;
  e[4] = 0x0C;
  const uint32_t start = 2048, count = 2048;
  for (int i = 0; i < 4; i++) {
    e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
    e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
  }
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  mem_disk_write(disk, 0, mbr, sizeof mbr);
  return disk;
}

// Test that detect_arch hands back the list it read: the same records a
// second reading of the kept kind's table gives, so callers need none.
TEST_F(Detect, HandsBackTheListItRead) {
  disk_dev_t* disk = one_partition_mbr_disk();
  part_node_t* list = nullptr;
  EXPECT_EQ(detect_arch(disk, &list), PROBE_FOUND);
  EXPECT_EQ(disk->arch, &partition_i386);
  ASSERT_NE(list, nullptr);
  part_node_t* again = disk->arch->read_table(disk, 0, 0);
  part_node_t* a = list;
  part_node_t* b = again;
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    EXPECT_EQ(a->part->part_offset, b->part->part_offset);
    EXPECT_EQ(a->part->part_size, b->part->part_size);
    EXPECT_EQ(a->part->i386_type, b->part->i386_type);
    EXPECT_EQ(a->part->fs_kind, b->part->fs_kind);
    EXPECT_EQ(a->part->part_status, b->part->part_status);
    EXPECT_EQ(a->part->arch, b->part->arch);
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(list->part->part_offset, 1u << 20);
  EXPECT_EQ(list->part->i386_type, 0x0Cu);
  part_list_destroy(again);
  part_list_destroy(list);
  disk->release(disk);
}

// Test that detect_arch tells a disk of no kind from one it could not read,
// and hands back the None kind's whole-disk record for both; a read that
// fails on the way to a kind it finds does not change the answer.
TEST_F(Detect, TellsAReadErrorFromNoTable) {
  struct Row {
    const char* what;
    bool mbr;
    int bad_sector;  // -1: none
    probe_result_t answer;
    const arch_kind_t* arch;
  } rows[] = {
      {"blank disk", false, -1, PROBE_NONE, &partition_none},
      {"unreadable first sector", false, 0, PROBE_ERROR, &partition_none},
      {"MBR, GPT header unreadable", true, 1, PROBE_FOUND, &partition_i386},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    disk_dev_t* inner = r.mbr ? one_partition_mbr_disk() : mem_disk_new(64 << 20, 512, "blank");
    disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::whole_read_fails);
    if (r.bad_sector >= 0) faulty_disk_add_bad_sector(disk, static_cast<uint64_t>(r.bad_sector));
    part_node_t* list = nullptr;
    EXPECT_EQ(detect_arch(disk, &list), r.answer);
    EXPECT_EQ(disk->arch, r.arch);
    ASSERT_NE(list, nullptr);
    if (r.arch == &partition_none) {
      EXPECT_EQ(list->next, nullptr);
      EXPECT_EQ(list->part->fs_kind, FS_UNKNOWN);
      EXPECT_EQ(list->part->part_offset, 0u);
      EXPECT_EQ(list->part->part_size, disk->usable_size);
    }
    part_list_destroy(list);
    disk->release(disk);
  }
}

// Test the None kind's one record: whole disk, primary, unnumbered, whatever
// the search found; the file-system fields only when it found something.
TEST_F(Detect, NoneRecordSpansTheDisk) {
  struct Row {
    const char* what;
    whole_disk_search_fn search;
    fs_probe_fn ntfs;
    fs_kind_t want_fs;
    const char* want_info;
    const char* first_text;  // null: the line text comes first
  } rows[] = {
      {"nothing found", nullptr, nullptr, FS_UNKNOWN, "", nullptr},
      {"search finds nothing", silent_search, nullptr, FS_UNKNOWN, "", nullptr},
      {"NTFS found", ntfs_search, ntfs_probe_ok, FS_NTFS, "NTFS, blocksize=4096", nullptr},
      // The search's values stay when the re-test fails.
      {"NTFS found, re-test fails", ntfs_search, probe_fails, FS_NTFS, "NTFS, blocksize=4096", "Invalid NTFS boot"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    whole_disk_search_set(r.search);
    fs_probe_set(PROBE_NTFS, r.ntfs);
    disk_dev_t* disk = mem_disk_new(3 << 20, 512, "none");
    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->next, nullptr);
    const part_rec_t* p = list->part;
    EXPECT_EQ(p->part_offset, 0u);
    EXPECT_EQ(p->part_size, disk->usable_size);
    EXPECT_EQ(p->part_order, PART_ORDER_NONE);
    EXPECT_EQ(p->part_status, STATUS_PRIMARY);
    EXPECT_EQ(p->fs_kind, r.want_fs);
    EXPECT_STREQ(p->info_text, r.want_info);
    EXPECT_EQ(p->arch, &partition_none);
    int line = 0;
    if (r.first_text) {
      EXPECT_STREQ(text_buffer_lines[line++], r.first_text);
    }
    EXPECT_EQ(std::string(text_buffer_lines[line]), std::string(part_line_text(p, disk)));
    part_list_destroy(list);
    disk->release(disk);
  }
}

// Test that the whole-disk entry is added to a list of partitions, and not
// added when the disk's single partition already spans the disk.
TEST_F(Detect, WholeDiskEntry) {
  disk_dev_t* disk = mem_disk_new(8 << 20, 512, "whole");
  part_node_t* list = partition_none.read_table(disk, 0, 0);
  list = part_list_add_whole_disk(list, disk);
  EXPECT_EQ(part_list_count(list), 1u) << "the None record already spans the disk";
  part_list_destroy(list);

  list = nullptr;
  part_rec_t* p = part_new(&partition_none);
  p->part_offset = 1 << 20;
  p->part_size = 2 << 20;
  p->fs_kind = FS_FAT32;
  list = part_list_insert(list, p, 0, nullptr);
  list = part_list_add_whole_disk(list, disk);
  ASSERT_EQ(part_list_count(list), 2u);
  const part_rec_t* whole = list->part;
  EXPECT_STREQ(whole->volume_name, "Whole disk");
  EXPECT_EQ(whole->part_size, disk->usable_size);
  EXPECT_EQ(whole->part_order, PART_ORDER_NONE);
  EXPECT_EQ(whole->part_status, STATUS_DEL);
  EXPECT_EQ(std::string(part_line_text(whole, disk)).substr(0, 4), "    ") << "three blanks and a blank letter";
  part_list_destroy(list);
  disk->release(disk);
}

// Test that kinds whose readers are not built find no table.
TEST_F(Detect, KindsNotBuiltReturnNoList) {
  disk_dev_t* disk = mem_disk_new(8 << 20, 512, "kinds");
  const arch_kind_t* kinds[] = {&partition_i386, &partition_gpt, &partition_mac,
                                &partition_sun,  &partition_xbox, &partition_humax};
  for (const arch_kind_t* k : kinds) EXPECT_EQ(k->read_table(disk, 0, 0), nullptr) << k->name;
  disk->release(disk);
}

// --- Probe registry ---------------------------------------------------------

std::vector<std::string> probe_order;
template <fs_probe_id_t Id, int Result>
probe_result_t recording_probe(disk_dev_t*, part_rec_t*, int) {
  probe_order.push_back(fs_probe_name(Id));
  return static_cast<probe_result_t>(Result);
}

// Test that an empty slot answers "not recognised", and that set, get and
// reset work slot by slot.
TEST_F(Detect, RegistrySlots) {
  part_rec_t* p = part_new(&partition_none);
  // The built-in probes read a disk: empty their slots first, so every slot
  // is empty here.
  for (fs_probe_id_t id : {PROBE_CHECK_FAT, PROBE_EXFAT, PROBE_ISO, PROBE_NTFS, PROBE_REFS, PROBE_CHECK_HPFS,
                           PROBE_CHECK_OS2MB, PROBE_EXT2}) {
    EXPECT_NE(fs_probe_set(id, nullptr), nullptr) << fs_probe_name(id);
  }
  // Every family has its probe now: each of the other slots holds one too.
  for (int id = 0; id < PROBE_COUNT; id++) {
    const fs_probe_fn was = fs_probe_set(static_cast<fs_probe_id_t>(id), nullptr);
    if (id != PROBE_CHECK_FAT && id != PROBE_EXFAT && id != PROBE_ISO && id != PROBE_NTFS && id != PROBE_REFS &&
        id != PROBE_CHECK_HPFS && id != PROBE_CHECK_OS2MB && id != PROBE_EXT2) {
      EXPECT_NE(was, nullptr) << fs_probe_name(static_cast<fs_probe_id_t>(id));
    }
  }
  for (int id = 0; id < PROBE_COUNT; id++) {
    EXPECT_EQ(fs_probe_run(static_cast<fs_probe_id_t>(id), nullptr, p, 0), 1) << fs_probe_name(static_cast<fs_probe_id_t>(id));
  }
  EXPECT_EQ(fs_probe_set(PROBE_EXT2, ntfs_probe_ok), nullptr);
  EXPECT_EQ(fs_probe_get(PROBE_EXT2), ntfs_probe_ok);
  EXPECT_EQ(fs_probe_run(PROBE_EXT2, nullptr, p, 0), 0);
  EXPECT_EQ(fs_probe_set(PROBE_EXT2, nullptr), ntfs_probe_ok);
  EXPECT_EQ(fs_probe_run(PROBE_EXT2, nullptr, p, 0), 1);
  EXPECT_STREQ(fs_probe_name(PROBE_CHECK_FAT), "check_FAT");
  free(p);
}

// Test the fixed order of the Linux file-system probes and that the first
// recognising one ends the run.
TEST_F(Detect, LinuxProbesInOrder) {
  fs_probe_set(PROBE_JFS, recording_probe<PROBE_JFS, 1>);
  fs_probe_set(PROBE_REISER, recording_probe<PROBE_REISER, 1>);
  fs_probe_set(PROBE_EXT2, recording_probe<PROBE_EXT2, 1>);
  fs_probe_set(PROBE_CRAMFS, recording_probe<PROBE_CRAMFS, 1>);
  fs_probe_set(PROBE_XFS, recording_probe<PROBE_XFS, 1>);
  fs_probe_set(PROBE_LUKS, recording_probe<PROBE_LUKS, 1>);
  fs_probe_set(PROBE_BTRFS, recording_probe<PROBE_BTRFS, 1>);
  fs_probe_set(PROBE_F2FS, recording_probe<PROBE_F2FS, 1>);
  fs_probe_set(PROBE_GFS2, recording_probe<PROBE_GFS2, 1>);
  fs_probe_set(PROBE_ZFS, recording_probe<PROBE_ZFS, 1>);
  fs_probe_set(PROBE_CHECK_FAT, recording_probe<PROBE_CHECK_FAT, 0>);  // not a Linux probe
  probe_order.clear();
  EXPECT_EQ(probe_linux_fs(nullptr, nullptr, 0), 1);
  EXPECT_EQ(probe_order, (std::vector<std::string>{"jfs_probe", "reiser_probe", "ext2_probe", "cramfs_probe",
                                                   "xfs_probe", "luks_probe", "btrfs_probe", "f2fs_probe",
                                                   "gfs2_probe", "zfs_probe"}));
  fs_probe_set(PROBE_XFS, recording_probe<PROBE_XFS, 0>);
  probe_order.clear();
  EXPECT_EQ(probe_linux_fs(nullptr, nullptr, 0), 0);
  EXPECT_EQ(probe_order.back(), "xfs_probe");
  EXPECT_EQ(probe_order.size(), 5u);
}

// Test the None kind's re-test by file-system kind: which probe runs, and
// the texts of a failed MD or NTFS re-test.
TEST_F(Detect, NoneRecogniseDispatch) {
  struct Row {
    fs_kind_t kind;
    const char* probe;  // null: nothing runs
    const char* fail_text;
  } rows[] = {
      {FS_UNKNOWN, nullptr, ""},       {FS_EXTENDED, nullptr, ""},
      {FS_FAT16, "check_FAT", ""},     {FS_EXT4, "ext2_probe", ""},
      {FS_SWAP2_8K_BE, "swap_probe", ""}, {FS_OPENBSD, "bsd_probe/16", ""},
      {FS_ISO9660, "iso_probe", ""},   {FS_MD_1X, "check_MD", "Invalid RAID superblock"},
      {FS_NTFS, "ntfs_probe", "Invalid NTFS boot"}, {FS_XFS5, "xfs_probe", ""},
  };
  fs_probe_set(PROBE_CHECK_FAT, recording_probe<PROBE_CHECK_FAT, 1>);
  fs_probe_set(PROBE_EXT2, recording_probe<PROBE_EXT2, 1>);
  fs_probe_set(PROBE_SWAP, recording_probe<PROBE_SWAP, 1>);
  fs_probe_set(PROBE_BSD16, recording_probe<PROBE_BSD16, 1>);
  fs_probe_set(PROBE_ISO, recording_probe<PROBE_ISO, 1>);
  fs_probe_set(PROBE_CHECK_MD, recording_probe<PROBE_CHECK_MD, 1>);
  fs_probe_set(PROBE_NTFS, recording_probe<PROBE_NTFS, 1>);
  fs_probe_set(PROBE_XFS, recording_probe<PROBE_XFS, 1>);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "fs_kind " << r.kind);
    part_rec_t* p = part_new(&partition_none);
    p->fs_kind = r.kind;
    probe_order.clear();
    text_buffer_clear();
    const int result = partition_none.recognise_part(nullptr, 0, p, 0);
    if (r.probe == nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(probe_order.empty());
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(probe_order, std::vector<std::string>{r.probe});
    }
    EXPECT_STREQ(text_buffer_lines[0], r.fail_text);
    free(p);
  }
}

}  // namespace
