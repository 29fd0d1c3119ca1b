/*
 * Checks the scan parameter routines: one step of the pass state machine, the set-up at the start
 * of a run, and the lookup from a file group to its slot in the parameters. Each test fills a
 * zeroed scan_params_t with marker values, calls one routine, and checks which fields it changed
 * and which it kept. Options start from scan_options_reset and only the fields that pick a branch
 * are overridden.
 */
#include <gtest/gtest.h>

#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/disk/disk.h"

namespace {

// Test every transition of the pass state machine for the option sets that
// select each branch.
TEST(PassStatus, TransitionTable) {
  // from is the pass before the step and want the pass expected after it; the three option values
  // in between pick the branch.
  struct Row {
    uint32_t from;
    int check_level, keep_broken, ext2_mode;
    uint32_t want;
  } rows[] = {
      {PASS_DISCOVERY, 1, 0, 0, PASS_CARVE},
      {PASS_DISCOVERY, 1, 0, 1, PASS_CARVE_EXT2},
      {PASS_SPARE, 1, 0, 0, PASS_DISCOVERY},
      {PASS_CARVE, 1, 0, 0, PASS_DONE},
      {PASS_CARVE, 1, 1, 0, PASS_KEEP_BROKEN},
      {PASS_CARVE, 2, 1, 0, PASS_EXTRA},
      {PASS_CARVE, 0, 1, 0, PASS_DONE},
      {PASS_EXTRA, 2, 1, 0, PASS_KEEP_BROKEN},
      {PASS_EXTRA, 2, 0, 0, PASS_DONE},
      {PASS_CARVE_EXT2, 1, 0, 1, PASS_DONE},
      {PASS_CARVE_EXT2, 1, 1, 1, PASS_KEEP_BROKEN_EXT2},
      {PASS_CARVE_EXT2, 2, 0, 1, PASS_EXTRA_EXT2},
      {PASS_EXTRA_EXT2, 2, 1, 1, PASS_KEEP_BROKEN_EXT2},
      {PASS_EXTRA_EXT2, 2, 0, 1, PASS_DONE},
      {PASS_KEEP_BROKEN, 1, 1, 0, PASS_DONE},
      {PASS_KEEP_BROKEN_EXT2, 1, 1, 1, PASS_DONE},
  };
  for (const Row& r : rows) {
    scan_options_t options;
    scan_options_reset(&options);
    options.check_level = r.check_level;
    options.keep_broken = r.keep_broken;
    options.ext2_mode = r.ext2_mode;
    scan_params_t params{};
    params.pass_status = r.from;
    // offset and filenbr get non-zero markers so the checks below can tell whether the step reset
    // them.
    params.offset = 1234;
    params.filenbr = 7;
    pass_status_next(&params, &options);
    SCOPED_TRACE(testing::Message() << "from " << r.from << " level " << r.check_level << " broken " << r.keep_broken
                                    << " ext2 " << r.ext2_mode);
    EXPECT_EQ(params.pass_status, r.want);
    EXPECT_EQ(params.offset, kOffsetUnset);
    // filenbr is cleared only when leaving PASS_DISCOVERY: starting at 7, discovery gives 0, while
    // carve gives 7.
    EXPECT_EQ(params.filenbr, r.from == PASS_DISCOVERY ? 0u : 7u);
  }
}

// Test that a run takes the disk's sector size only when no block size is
// known, so a discovered block size survives into the next run.
TEST(ScanParams, InitKeepsKnownBlockSize) {
  disk_dev_t disk{};
  disk.sector_size = 4096;
  scan_options_t options;
  scan_options_reset(&options);
  // A kept size of 0 means no size is known, so the disk's 4096 is expected; 512 and 65536 must
  // survive even though they differ from the sector size.
  for (uint32_t kept : {0u, 512u, 65536u}) {
    scan_params_t params{};
    params.disk = &disk;
    params.blocksize = kept;
    params.picture.file_count = 9;
    params.filenbr = 3;
    scan_params_init(&params, &options);
    EXPECT_EQ(params.blocksize, kept == 0 ? 4096u : kept);
    EXPECT_EQ(params.pass_status, static_cast<uint32_t>(PASS_DISCOVERY));
    EXPECT_EQ(params.offset, kOffsetUnset);
    EXPECT_EQ(params.picture.file_count, 0u);
    EXPECT_EQ(params.filenbr, 0u);
    ASSERT_NE(params.tallies, nullptr);
    // Frees what init set up, so each iteration starts from the same state.
    free(params.tallies);
    header_sig_free_all();
  }
}

TEST(ScanParams, GroupSlots) {
  scan_params_t params{};
  EXPECT_EQ(scan_params_group_slot(&params, GROUP_VIDEO), &params.video);
  EXPECT_EQ(scan_params_group_slot(&params, GROUP_PICTURE), &params.picture);
  EXPECT_EQ(scan_params_group_slot(&params, GROUP_MUSIC), &params.music);
  EXPECT_EQ(scan_params_group_slot(&params, GROUP_OTHER), &params.other);
  // 0x11 is expected to land in the other slot too.
  EXPECT_EQ(scan_params_group_slot(&params, 0x11), &params.other);
}

}  // namespace
