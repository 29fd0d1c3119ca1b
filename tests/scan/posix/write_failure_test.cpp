// Write failures injected natively: RLIMIT_FSIZE makes writes past a size
// fail with EFBIG (a temporary file grown too large for its file system),
// and /dev/full makes them fail with ENOSPC (a full disk).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/carved_file.h"
#include "engine/carve/search_space.h"
#include "scan/found_files.h"
#include "tests/support/carve_driver.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kBs = 4096;

// Lowers the file-size limit for its lifetime; SIGXFSZ is ignored so the
// write fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_;
  sighandler_t old_handler_;
  bool ok_;
};

struct Carving {
  TempDir tmp;
  std::string dir = tmp.path();
  disk_dev_t* disk;
  carve_driver_t run;
  format_descriptor_t desc = {"tst", "", 0, GROUP_PICTURE, 1, 1, nullptr};
  format_tally_t tally = {0, 0, &desc};
  file_recovery cur;
  alloc_data_t* pos;
  uint64_t offset = 0;
  std::vector<uint8_t> window = std::vector<uint8_t>(2 * kBs, 0x33);

  explicit Carving(uint64_t blocks) {
    disk = test_memory_disk_new(std::vector<uint8_t>(blocks * kBs, 0x33));
    GetFoundFileList()->Clear();
    GetFoundFileList()->SetSourceDisk(share_disk(disk));
    const format_enable_t none[] = {{nullptr, 0}};
    carve_driver_init(&run, disk, 0, disk->device_size, none, dir, kBs);
    cur = file_recovery{};
    file_recovery_clear(&cur);
    cur.blocksize = kBs;
    pos = sp_first(&run.space);
  }
  step_result_t Start() {
    file_recovery next;
    next = file_recovery{};
    file_recovery_clear(&next);
    next.blocksize = kBs;
    next.ext = "tst";
    next.tally = &tally;
    finish_result_t finish;
    return start_new_file(&run.params, &run.options, &run.space, &next, &cur, 0, &finish);
  }
  ~Carving() {
    carve_driver_free(&run);
    DestroyFoundFileList();
  }
};

// Test that a temporary file hitting its size limit ends the file where the
// failure shows (its writes are buffered, so at the latest one buffer later),
// with every block recorded and kept, and the pass goes on.
TEST(WriteFailureTest, TooLargeEndsTheFileAndKeepsIt) {
  constexpr uint64_t kBlocks = 200;  // more than one write buffer
  Carving c(kBlocks);
  ASSERT_EQ(c.Start(), STEP_OK);
  finish_result_t finish = FINISH_DROPPED;
  uint64_t grown = 0;
  {
    FileSizeLimit limit(3 * kBs);
    ASSERT_TRUE(limit.ok());
    while (c.cur.tally != nullptr && grown < kBlocks) {
      ASSERT_EQ(file_recovery_grow(&c.run.params, &c.run.options, &c.run.space, &c.cur, &c.pos, &c.offset,
                                   c.window.data(), &finish),
                STEP_OK);
      grown++;
    }
  }
  EXPECT_GT(grown, 3u);
  EXPECT_LT(grown, kBlocks);
  EXPECT_EQ(finish, FINISH_KEPT);
  const auto pictures = GetFoundFileList()->Snapshot(GROUP_PICTURE);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]->size, grown * kBs);
  std::vector<uint64_t> want;
  for (uint64_t i = 0; i < grown; i++) want.push_back(i * kBs);
  EXPECT_EQ(pictures[0]->blocks, want);
  std::vector<uint8_t> unused;
  EXPECT_FALSE(test_read_file(c.dir + "/Picture/f0000000.tst", &unused));
}

// Test that any other write failure (a full work folder) drops the file,
// publishes its start and ends the pass with STEP_CANNOT_WRITE. The full
// disk is a small tmpfs, which needs root; elsewhere the test is skipped.
TEST(WriteFailureTest, FullDiskDropsTheFile) {
  Carving c(20);
  const std::string pictures = c.dir + "/Picture";
  if (geteuid() != 0 || mount("tmpfs", pictures.c_str(), "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  ASSERT_EQ(c.Start(), STEP_OK);
  finish_result_t finish = FINISH_DROPPED;
  c.offset = 0;
  step_result_t step = STEP_OK;
  for (int i = 0; i < 25 && step == STEP_OK && c.cur.tally != nullptr; i++)
    step = file_recovery_grow(&c.run.params, &c.run.options, &c.run.space, &c.cur, &c.pos, &c.offset,
                              c.window.data(), &finish);
  const int left = count_entries(pictures);
  // The dropped file's folder is let go: nothing of the run keeps it busy.
  EXPECT_EQ(umount(pictures.c_str()), 0) << strerror(errno);
  EXPECT_EQ(step, STEP_CANNOT_WRITE);
  EXPECT_EQ(c.cur.tally, nullptr);
  EXPECT_EQ(c.run.params.offset, 0u);
  EXPECT_EQ(left, 0);
  // Every block went back to the search space, whole again, with the file's
  // start marked as the header it was.
  ASSERT_EQ(sp_count(&c.run.space), 1u);
  EXPECT_EQ(sp_first(&c.run.space)->start, 0u);
  EXPECT_EQ(sp_first(&c.run.space)->end, 20u * kBs - 1);
}

// Test that the blocks of a file in progress are collected before they go to
// its temporary file (a scan once made one write call per block), and that
// the file holds every one of them when it is judged.
TEST(WriteFailureTest, TemporaryFileWritesAreBuffered) {
  Carving c(8);
  ASSERT_EQ(c.Start(), STEP_OK);
  finish_result_t finish = FINISH_DROPPED;
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(file_recovery_grow(&c.run.params, &c.run.options, &c.run.space, &c.cur, &c.pos, &c.offset,
                                 c.window.data(), &finish),
              STEP_OK);
  struct stat st;
  ASSERT_EQ(stat(c.cur.path, &st), 0);
  EXPECT_EQ(st.st_size, 0) << "each block was written on its own";
  ASSERT_EQ(file_recovery_flush(&c.cur, &c.run.params, &c.run.space), STEP_OK);
  ASSERT_EQ(stat(c.cur.path, &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), 3u * kBs);
  file_recovery_drop(&c.cur, &c.run.params, &c.run.space);
}

// Test that a link planted at a temporary file's name is not followed: the
// file cannot be created (box 104 follows), and what the link points at is
// left as it was.
TEST(WriteFailureTest, PlantedLinkIsNotFollowed) {
  Carving c(20);
  const std::string target = c.dir + "/victim";
  ASSERT_TRUE(write_file(target, "keep", 4));
  ASSERT_EQ(symlink(target.c_str(), (c.dir + "/Picture/f0000000.tst").c_str()), 0);
  EXPECT_EQ(c.Start(), STEP_CANNOT_CREATE);
  std::vector<uint8_t> kept;
  ASSERT_TRUE(test_read_file(target, &kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
}

// Test that a rebuild whose output cannot be written fails and leaves no
// file behind, under neither the final nor the partial name.
TEST(WriteFailureTest, RebuildWriteFailureLeavesNoFile) {
  const TempDir tmp;
  const std::string& dir = tmp.path();
  std::vector<uint8_t> bytes(64 * kBs);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7);
  auto disk = share_disk(test_memory_disk_new(bytes));
  CFoundFile f(disk, kBs, "f0000000.tst", GROUP_PICTURE);
  for (uint64_t i = 0; i < 16; i++) f.blocks.push_back(i * kBs);
  f.size = 16 * kBs - 5;
  uint64_t done = 0;
  {
    FileSizeLimit limit(5 * kBs);
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(f.Rebuild(dir.c_str(), done, f.size));
  }
  std::vector<uint8_t> unused;
  EXPECT_FALSE(test_read_file(dir + "/f0000000.tst", &unused));
  EXPECT_FALSE(test_read_file(dir + "/f0000000.tst.part", &unused));
  // Without the limit the same entry rebuilds exactly.
  EXPECT_TRUE(f.Rebuild(dir.c_str(), done, f.size));
  std::vector<uint8_t> out;
  ASSERT_TRUE(test_read_file(dir + "/f0000000.tst", &out));
  EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + f.size));
}

}  // namespace
