// One meaning for a recogniser's answer: the partition probes, the kinds'
// recognise operations and the whole-disk search say PROBE_ERROR when a
// read they needed failed, never "not recognised"; an error in one
// recogniser does not stop the next, and is reported when nothing is found.
#include "engine/fs/probe_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "engine/fs/fat/fat_boot.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/ntfs.h"
#include "engine/partition/gpt.h"
#include "engine/partition/i386.h"
#include "engine/partition/partition.h"
#include "tests/support/fault_disk.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"
#include "tests/support/temp_dir.h"

namespace {

// The probes built so far, each of which reads the disk.
const fs_probe_id_t kBuiltProbes[] = {PROBE_CHECK_FAT, PROBE_EXFAT,       PROBE_NTFS, PROBE_REFS,
                                      PROBE_CHECK_HPFS, PROBE_CHECK_OS2MB, PROBE_EXT2, PROBE_ISO};

constexpr uint64_t kDiskSize = 1 << 20;

disk_dev_t* vanished_disk() {
  fault_disk_options_t options;
  options.vanish_at_read = 1;
  return fault_disk_new(mem_disk_new(kDiskSize, 512), options);
}

// Test each built probe's answer on a disk that cannot be read (an error),
// on a blank disk (nothing there) and for a partition that starts at the
// disk's end (nothing can be there, and nothing is read).
TEST(ProbeResult, BuiltProbesTellErrorsFromAbsence) {
  for (fs_probe_id_t id : kBuiltProbes) {
    SCOPED_TRACE(fs_probe_name(id));
    disk_dev_t* gone = vanished_disk();
    part_rec_t* part = part_new(&partition_i386);
    part->part_size = kDiskSize;
    EXPECT_EQ(fs_probe_run(id, gone, part, 0), PROBE_ERROR);
    EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    EXPECT_GT(fault_disk_read_count(gone), 0u);
    free(part);
    gone->release(gone);

    disk_dev_t* blank = mem_disk_new(kDiskSize, 512);
    part = part_new(&partition_i386);
    part->part_size = kDiskSize;
    EXPECT_EQ(fs_probe_run(id, blank, part, 0), PROBE_NONE);
    free(part);
    blank->release(blank);

    fault_disk_options_t counting;
    disk_dev_t* counted = fault_disk_new(mem_disk_new(kDiskSize, 512), counting);
    part = part_new(&partition_i386);
    part->part_offset = kDiskSize;
    part->part_size = kDiskSize;
    EXPECT_EQ(fs_probe_run(id, counted, part, 0), PROBE_NONE);
    EXPECT_EQ(fault_disk_read_count(counted), 0u);
    free(part);
    counted->release(counted);
  }
}

// --- The one loop -----------------------------------------------------------

// Stand-in probes in four slots, answering what the row says.
probe_result_t g_answers[4];
std::vector<int> g_called;
template <int I>
probe_result_t scripted_probe(disk_dev_t*, part_rec_t*, int) {
  g_called.push_back(I);
  return g_answers[I];
}
const fs_probe_id_t kSlots[4] = {PROBE_SWAP, PROBE_LVM, PROBE_LVM2, PROBE_BEFS};

class RunProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_probe_set(kSlots[0], scripted_probe<0>);
    fs_probe_set(kSlots[1], scripted_probe<1>);
    fs_probe_set(kSlots[2], scripted_probe<2>);
    fs_probe_set(kSlots[3], scripted_probe<3>);
  }
  void TearDown() override { fs_probe_reset_all(); }
};

// Test that the loop stops at the first hit, tries on after an error, and
// answers PROBE_ERROR only when an error left nothing found.
TEST_F(RunProbes, ErrorsDoNotStopTheOthers) {
  const probe_result_t E = PROBE_ERROR, N = PROBE_NONE, F = PROBE_FOUND;
  struct row_t {
    const char* what;
    std::vector<probe_result_t> answers;
    probe_result_t want;
    size_t called;
  } rows[] = {
      {"first found", {F, E, E, E}, F, 1},
      {"error, then found", {E, F, N, N}, F, 2},
      {"error, then nothing", {E, N, N, N}, E, 4},
      {"nothing, error last", {N, N, N, E}, E, 4},
      {"nothing at all", {N, N, N, N}, N, 4},
      {"errors around a hit", {E, E, F, E}, F, 3},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    for (size_t i = 0; i < 4; i++) g_answers[i] = row.answers[i];
    g_called.clear();
    part_rec_t* part = part_new(&partition_i386);
    EXPECT_EQ(run_probes(nullptr, part, 0, {kSlots[0], kSlots[1], kSlots[2], kSlots[3]}), row.want);
    EXPECT_EQ(g_called.size(), row.called);
    free(part);
  }
}

// Test that an empty slot answers PROBE_NONE, so a family not built yet
// never reads as an error.
TEST_F(RunProbes, EmptySlotIsNone) {
  fs_probe_set(kSlots[0], nullptr);
  part_rec_t* part = part_new(&partition_i386);
  EXPECT_EQ(fs_probe_run(kSlots[0], nullptr, part, 0), PROBE_NONE);
  g_answers[1] = PROBE_ERROR;
  g_called.clear();
  EXPECT_EQ(run_probes(nullptr, part, 0, {kSlots[0], kSlots[1]}), PROBE_ERROR);
  free(part);
}

// Test that each kind's recognise operation passes a probe's read error on
// instead of answering "not recognised", and still takes a later probe's
// hit after it.
TEST_F(RunProbes, KindsPassErrorsOn) {
  struct row_t {
    const char* what;
    const arch_kind_t* kind;
    void (*setup)(part_rec_t*);
    fs_probe_id_t failing;
    fs_probe_id_t later;  // a probe the kind runs after the failing one, or PROBE_COUNT
  } rows[] = {
      {"Intel FAT32", &partition_i386, [](part_rec_t* p) { p->i386_type = 0x0C; }, PROBE_CHECK_FAT, PROBE_COUNT},
      {"Intel NTFS, then exFAT", &partition_i386, [](part_rec_t* p) { p->i386_type = 0x07; }, PROBE_NTFS, PROBE_EXFAT},
      {"Intel Linux", &partition_i386, [](part_rec_t* p) { p->i386_type = 0x83; }, PROBE_EXT2, PROBE_XFS},
      {"GPT data", &partition_gpt, [](part_rec_t* p) { p->gpt_type_guid = kGptTypeMsData; }, PROBE_NTFS, PROBE_EXT2},
      {"Mac FAT", &partition_mac, [](part_rec_t* p) { p->mac_type = 0x0D; }, PROBE_CHECK_FAT, PROBE_COUNT},
      {"Mac HFS+, then HFS", &partition_mac, [](part_rec_t* p) { p->mac_type = 0xAF; }, PROBE_HFSPLUS, PROBE_HFS},
      {"Sun Linux", &partition_sun, [](part_rec_t* p) { p->sun_type = 0x83; }, PROBE_XFS, PROBE_ZFS},
      {"XBox", &partition_xbox, [](part_rec_t* p) { p->xbox_type = 1; }, PROBE_FATX, PROBE_COUNT},
      {"None, NTFS", &partition_none, [](part_rec_t* p) { p->fs_kind = FS_NTFS; }, PROBE_NTFS, PROBE_COUNT},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    // Every probe finds nothing, but the failing one cannot read.
    for (int i = 0; i < PROBE_COUNT; i++) fs_probe_set(static_cast<fs_probe_id_t>(i), scripted_probe<0>);
    fs_probe_set(row.failing, scripted_probe<1>);
    g_answers[0] = PROBE_NONE;
    g_answers[1] = PROBE_ERROR;
    disk_dev_t* disk = mem_disk_new(kDiskSize, 512);
    part_rec_t* part = part_new(row.kind);
    part->part_size = kDiskSize;
    row.setup(part);
    g_called.clear();
    EXPECT_EQ(row.kind->recognise_part(disk, 0, part, 0), PROBE_ERROR);
    EXPECT_NE(std::find(g_called.begin(), g_called.end(), 1), g_called.end());
    if (row.later != PROBE_COUNT) {
      fs_probe_set(row.later, scripted_probe<2>);
      g_answers[2] = PROBE_FOUND;
      EXPECT_EQ(row.kind->recognise_part(disk, 0, part, 0), PROBE_FOUND);
    }
    free(part);
    disk->release(disk);
  }
}

// --- The whole-disk search --------------------------------------------------

class SearchErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_mask_ = engine_log_mask;
    engine_log_mask = ENGINE_LOG_DEFAULT_MASK;
    engine_log_file = scratch_file();
  }
  void TearDown() override {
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
  uint32_t saved_mask_ = 0;
};

// Test the search's answer when some of its reads fail: a hit after a
// failed step is still a hit, a failure with nothing found is an error and
// is logged with the step that could not read, and the None kind still
// lists its one record.
TEST_F(SearchErrors, ReadErrorsAreReported) {
  const fault_mode_t whole = fault_mode_t::whole_read_fails;
  struct row_t {
    const char* what;
    const char* fixture;        // or null for a blank disk
    fault_mode_t mode;
    std::vector<uint64_t> bad;  // 512-byte sectors that cannot be read
    probe_result_t want;
    fs_kind_t kind;
    const char* logged;         // a log line the search must write, or null
  } rows[] = {
      {"blank and readable", nullptr, whole, {}, PROBE_NONE, FS_UNKNOWN, nullptr},
      {"blank, its first sector unreadable", nullptr, whole, {0}, PROBE_ERROR, FS_UNKNOWN,
       "whole disk search: read error in read at 0\n"},
      {"blank, the step at 1 MiB unreadable", nullptr, whole, {2048}, PROBE_ERROR, FS_UNKNOWN,
       "whole disk search: read error in search_type_2048\n"},
      {"FAT32 behind a wiped sector 0, the step at 4 KiB unreadable",
       "fat32_mkfsfat_F32_s1_n_BACKUP32_40m_dd_wiped_sector0", whole, {8, 9, 10, 11, 12, 13, 14, 15}, PROBE_FOUND,
       FS_FAT32, "whole disk search: read error in search_type_8\n"},
      {"FAT16, the first read stopping at sector 1", "fat16_mkfsfat_F16_s4_n_CARD16_16m",
       fault_mode_t::stops_at_bad, {1}, PROBE_FOUND, FS_FAT16, nullptr},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    if (engine_log_file) fclose(engine_log_file);
    engine_log_file = scratch_file();
    disk_dev_t* inner = row.fixture != nullptr ? fs_fixture_disk(row.fixture, 512) : mem_disk_new(64ull << 20, 512);
    ASSERT_NE(inner, nullptr);
    disk_dev_t* disk = faulty_disk_new(inner, row.mode);
    for (uint64_t s : row.bad) faulty_disk_add_bad_sector(disk, s);
    disk->arch = &partition_none;
    part_rec_t* part = part_new(&partition_none);
    EXPECT_EQ(whole_disk_search(disk, part, 0), row.want);
    EXPECT_EQ(part->fs_kind, row.kind);
    if (row.want != PROBE_FOUND) {
      EXPECT_EQ(part->part_offset, 0u);
    }
    if (row.logged != nullptr) {
      EXPECT_NE(read_log().find(row.logged), std::string::npos) << read_log();
    }
    free(part);

    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->part->fs_kind, row.kind);
    EXPECT_EQ(list->part->part_size, disk->usable_size);
    const bool reported = read_log().find("none_read_table: read error, no file system found\n") != std::string::npos;
    EXPECT_EQ(reported, row.want == PROBE_ERROR);
    part_list_destroy(list);
    disk->release(disk);
  }
}

// Test that a device gone from the first read on makes the search report
// the error, whatever the image behind it holds.
TEST_F(SearchErrors, VanishedDevice) {
  fault_disk_options_t options;
  options.vanish_at_read = 1;
  disk_dev_t* inner = fs_fixture_disk("fat32_mkfsfat_F32_s1_n_CARD32_40m", 512);
  ASSERT_NE(inner, nullptr);
  disk_dev_t* disk = fault_disk_new(inner, options);
  disk->arch = &partition_none;
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(whole_disk_search(disk, part, 0), PROBE_ERROR);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  free(part);
  disk->release(disk);
}

}  // namespace
