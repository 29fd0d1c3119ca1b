// The scan and recovery worker driven headless through a scripted host:
// Scan then Recover of images holding test-format files, progress figures,
// output-folder numbering, and the failure, disk-full and cancel roads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/carve/block_reader.h"
#include "engine/carve/passes.h"
#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/temp_stream.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "formats/formats.h"
#include "platform/os/os.h"
#include "scan/found_files.h"
#include "scan/scan_context.h"
#include "scan/scan_file.h"
#include "scan/scan_host.h"
#include "tests/support/carve_driver.h"
#include "tests/support/fault_disk.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"
#include "tests/support/test_format.h"

#ifdef _WIN32
#include <direct.h>
#define chdir _chdir
#define getcwd _getcwd
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/posix/loop_mount.h"
#endif

namespace {

// Records every call; answers the chooser from a script.
class FakeHost : public ScanHost {
 public:
  void ShowOutcome(Outcome outcome) override { boxes.push_back(OutcomeName(outcome)); }
  bool WaitForSource(bool during_scan, uint32_t attempt) override {
    waits.push_back({during_scan, attempt});
    return on_wait ? on_wait(during_scan, attempt) : false;
  }
  std::string ChooseSaveFolder() override {
    chooser_calls++;
    if (on_choose) on_choose();
    return next_folder;
  }
  std::string SourceRoot() override { return source_root; }
  bool HasProgressWindow() override { return true; }
  bool ProgressDone() override { return done; }
  void SendProgress(uint32_t percent, intptr_t count) override {
    progress.push_back({percent, count});
    if (percent == 100 && count != 0) done = true;
    if (on_progress) on_progress(percent);
  }
  void ShowScanStage(ScanStage stage) override { stages.push_back(stage); }
  void StartProgressTimer() override { timer_running = true; }
  void StopProgressTimer() override { timer_running = false; }
  void EnableRecoverButton() override { recover_enabled = true; }
  void UpdateTabLayout() override {}

  // The outcomes' names of the boxes asked for, in order.
  std::vector<std::string> boxes;
  std::vector<std::pair<uint32_t, intptr_t>> progress;
  std::vector<ScanStage> stages;
  std::function<void(uint32_t)> on_progress;
  std::function<void()> on_choose;
  // Each time the host was asked to wait for a lost source: during a scan
  // or not, and the ask's number; on_wait answers (none: give it up).
  std::vector<std::pair<bool, uint32_t>> waits;
  std::function<bool(bool, uint32_t)> on_wait;
  std::string next_folder, source_root;
  int chooser_calls = 0;
  bool done = false, timer_running = false, recover_enabled = false;
};

// Test files planted in an image file, at offsets on a 512-byte grid.
struct PlantedImage {
  std::string path;
  std::vector<std::vector<uint8_t>> files;
  std::vector<uint64_t> offsets;  // where each file starts in the image
};

PlantedImage MakeImage(const TempDir& dir, int count, size_t file_size_step) {
  PlantedImage img;
  img.path = dir.file("disk.img");
  const uint64_t size = 8u << 20;
  {
    std::ofstream out(img.path, std::ios::binary);
    std::vector<char> zeros(size, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  uint64_t at = 64 * 1024;
  for (int i = 0; i < count; i++) {
    const test_file_kind_t kind = i % 3 == 2 ? TEST_FILE_FOOTER : TEST_FILE_LENGTH;
    auto file = test_file_make(kind, 3000 + i * file_size_step, 1700000000 + i, 11 + i);
    EXPECT_TRUE(test_file_write_at(img.path.c_str(), at, file));
    img.files.push_back(file);
    img.offsets.push_back(at);
    at += (file.size() + 4095) / 4096 * 4096 + 4096;
  }
  return img;
}

// A scan context whose only disk is the given image file, read through a
// fault disk with the given faults when there are any.
struct Rig {
  explicit Rig(const std::string& image, const fault_disk_options_t* faults = nullptr) {
    // Test programs run in parallel: each rig works in a folder of its own.
    ctx.work_root = work.path() + "/";
    ctx.owner = &host;
    ctx.enable_list = test_format_enable_list;
    ctx.disk_source = [image, faults]() {
      disk_dev_t* disk = disk_open(image.c_str());
      if (disk != nullptr && faults != nullptr) disk = fault_disk_new(disk, *faults);
      return disk_list_add(nullptr, disk);
    };
    ctx.RefreshDiskList();
    worker.scan_context = &ctx;
  }
  void ScanWholeDisk() {
    EXPECT_EQ(ctx.volumes.size(), 1u);
    ctx.selected = ctx.volumes.front();
    ctx.stop_requested = 0;  // the host clears it before starting the worker
    worker.Scan();
  }
  // Runs a recovery and keeps what it gave back.
  void Recover() { report = worker.Recover(); }
  void TickAll() {
    auto* list = GetFoundFileList();
    for (uint32_t g : {GROUP_PICTURE, GROUP_MUSIC, GROUP_VIDEO, GROUP_OTHER})
      for (auto& f : list->Snapshot(g)) f->selected = 1;
  }
  TempDir work;
  FakeHost host;
  CScanContext ctx;
  CScanFile worker;
  RecoveryReport report;
};

std::multiset<std::vector<uint8_t>> FilesUnder(const std::string& folder) {
  std::multiset<std::vector<uint8_t>> got;
  for (const char* group : {"Picture", "Music", "Video", "Other"}) {
    std::string dir = folder + "/" + group;
    if (!os_is_directory(dir)) continue;
    auto* list = GetFoundFileList();
    for (uint32_t g : {GROUP_PICTURE, GROUP_MUSIC, GROUP_VIDEO, GROUP_OTHER}) {
      for (auto& f : list->Snapshot(g)) {
        if (!f->disk) continue;  // a slot, not a file
        std::vector<uint8_t> bytes;
        if (test_read_file(dir + "/" + f->name, &bytes)) got.insert(bytes);
        EXPECT_FALSE(os_file_exists(dir + "/" + f->name + ".part")) << f->name;
      }
    }
  }
  return got;
}

// error.txt's UTF-16LE units as 8-bit text (its names are ASCII); the
// padding of the error record reads as NULs.
std::string Utf16Text(const std::vector<uint8_t>& units) {
  std::string text;
  for (size_t i = 0; i + 1 < units.size(); i += 2) text += static_cast<char>(units[i]);
  return text;
}

// Test the whole road: scan an image as the whole disk, tick everything,
// recover into TorvaRecoveryDir.1, then again into .2; the files come back
// byte-identical and the temporary tree is gone.
TEST(ScanWorker, ScanThenRecoverPlantedImage) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 9, 5000);
  Rig rig(img.path);
  ASSERT_EQ(rig.ctx.volumes.size(), 1u);
  EXPECT_EQ(rig.ctx.volumes[0]->part_offset, 0u);
  EXPECT_EQ(rig.ctx.volumes[0]->part_size, 8u << 20);
  rig.ScanWholeDisk();
  EXPECT_EQ(rig.ctx.scan_done.load(), 1);
  EXPECT_TRUE(rig.host.recover_enabled);
  EXPECT_FALSE(rig.host.timer_running);
  ASSERT_FALSE(rig.host.progress.empty());
  EXPECT_EQ(rig.host.progress.back(), std::make_pair(100u, PROGRESS_FINISHED));
  EXPECT_FALSE(os_file_exists(rig.ctx.temp_dir)) << rig.ctx.temp_dir;
  EXPECT_EQ(GetFoundFileList()->Count(GROUP_ALL), img.files.size());

  rig.TickAll();
  const std::string dest = dir.file("dest");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  uint64_t total = 0;
  for (auto& f : img.files) total += f.size();
  EXPECT_EQ(rig.ctx.SelectedBytes(), total);

  for (int round = 1; round <= 2; round++) {
    rig.host.done = false;
    rig.Recover();
    EXPECT_EQ(rig.worker.recover_done.load(), 1u);
    EXPECT_EQ(rig.report.end, RecoveryEnd::kWhole);
    EXPECT_EQ(rig.report.output_number, round);
    auto got = FilesUnder(dest + "/TorvaRecoveryDir." + std::to_string(round));
    EXPECT_EQ(got, std::multiset<std::vector<uint8_t>>(img.files.begin(), img.files.end()));
    EXPECT_TRUE(rig.host.boxes.empty());
  }
}

// Test that several ticked groups mean their union, each in its own folder,
// for the selected total and the recovery.
TEST(ScanWorker, SeveralGroupsAreTheirUnion) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 6, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  uint64_t pictures = 0, videos = 0;
  for (auto& f : GetFoundFileList()->Snapshot(GROUP_PICTURE)) pictures += f->size;
  for (auto& f : GetFoundFileList()->Snapshot(GROUP_VIDEO)) videos += f->size;
  ASSERT_GT(pictures, 0u);
  ASSERT_GT(videos, 0u);
  struct Row {
    uint32_t mask;
    uint64_t want;
  } rows[] = {{GROUP_ALL, pictures + videos},
              {GROUP_PICTURE, pictures},
              {GROUP_VIDEO | GROUP_PICTURE, pictures + videos},
              {GROUP_MUSIC, 0}};
  for (const Row& r : rows) {
    rig.ctx.recover_mask = r.mask;
    EXPECT_EQ(rig.ctx.SelectedBytes(), r.want) << std::hex << r.mask;
  }
  const std::string dest = dir.file("dest");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  rig.ctx.recover_mask = GROUP_VIDEO | GROUP_PICTURE;
  rig.host.done = false;
  rig.Recover();
  EXPECT_EQ(rig.report.end, RecoveryEnd::kWhole);
  EXPECT_TRUE(os_is_directory(dest + "/TorvaRecoveryDir.1/Picture"));
  EXPECT_TRUE(os_is_directory(dest + "/TorvaRecoveryDir.1/Video"));
  EXPECT_EQ(FilesUnder(dest + "/TorvaRecoveryDir.1").size(), img.files.size());
}

TEST(ScanWorker, NoSelectionEndsAtOnce) {
  FakeHost host;
  CScanContext ctx;
  ctx.owner = &host;
  CScanFile worker;
  worker.scan_context = &ctx;
  // The work folder lies in this program's own temporary folder, where no
  // other scan can have left one.
  ASSERT_FALSE(os_file_exists(ctx.temp_dir)) << ctx.temp_dir;
  worker.Scan();
  EXPECT_EQ(ctx.scan_done.load(), 1);
  EXPECT_FALSE(os_file_exists(ctx.temp_dir)) << "no folder is made for a scan without a selection";
  EXPECT_EQ(worker.ProgressPercent(), 0u);
}

// Test the progress figure of each pass state, never dividing by zero.
TEST(ScanWorker, ProgressPercentTable) {
  CScanContext ctx;
  CScanFile worker;
  worker.scan_context = &ctx;
  part_rec_t part{};
  part.part_offset = 1000;
  part.part_size = 10000;
  ctx.params->partition = &part;
  struct Row {
    uint32_t status;
    uint64_t offset, part_size;
    uint32_t filenbr;
    uint8_t done;
    uint64_t reads_ok, reads_failed;
    uint32_t want;
  } rows[] = {
      {PASS_DISCOVERY, 0, 10000, 7, 0, 0, 0, 7},     {PASS_CARVE, kOffsetUnset, 10000, 0, 0, 0, 0, 0},
      {PASS_CARVE, 1000, 10000, 0, 0, 0, 0, 0},      {PASS_CARVE, 6000, 10000, 0, 0, 0, 0, 50},
      {PASS_CARVE, 500, 10000, 0, 0, 0, 0, 0},       {PASS_CARVE, 11000, 10000, 0, 0, 0, 0, 100},
      {PASS_CARVE, 6000, 0, 0, 0, 0, 0, 0},          {PASS_DONE, 0, 10000, 0, 0, 0, 0, 0},
      {PASS_DONE, 0, 10000, 0, 1, 0, 0, 100},        {PASS_CARVE, 1000 + (1ull << 60), 1ull << 61, 0, 0, 0, 0, 50},
      // Discovery while every read so far failed: the position, below 100.
      {PASS_DISCOVERY, 6000, 10000, 0, 0, 0, 9, 50}, {PASS_DISCOVERY, 10999, 10000, 0, 0, 0, 9, 99},
      {PASS_DISCOVERY, kOffsetUnset, 10000, 0, 0, 0, 9, 0},
      // Once one read succeeded, the headers found again.
      {PASS_DISCOVERY, 6000, 10000, 3, 0, 1, 9, 3},
  };
  for (const Row& r : rows) {
    ctx.params->pass_status = r.status;
    ctx.params->offset = r.offset;
    ctx.params->filenbr = r.filenbr;
    part.part_size = r.part_size;
    ctx.scan_done = r.done;
    ctx.control.reads_ok = r.reads_ok;
    ctx.control.reads_failed = r.reads_failed;
    EXPECT_EQ(worker.ProgressPercent(), r.want) << "status " << r.status << " offset " << r.offset;
  }
  ctx.params->partition = nullptr;
}

// Test that the percentage the ticks show never goes back within a scan and
// stays below 100 until the scan has ended: the carving pass starting again
// at the first byte after discovery, the come-back to areas stepped over,
// and the moment between the last pass and the scan's end all hold the bar
// where it was.
TEST(ScanWorker, ShownPercentNeverGoesBack) {
  CScanContext ctx;
  CScanFile worker;
  worker.scan_context = &ctx;
  part_rec_t part{};
  part.part_size = 10000;
  ctx.params->partition = &part;
  ctx.control.reads_ok = 1;
  struct Step {
    uint32_t status;
    uint64_t offset;
    uint32_t filenbr;
    uint8_t done;
    uint32_t raw, shown;
  } steps[] = {
      {PASS_DISCOVERY, 0, 4, 0, 4, 4},      {PASS_DISCOVERY, 0, 10, 0, 10, 10},
      {PASS_CARVE, kOffsetUnset, 0, 0, 0, 10},  // the carving pass starts at the first byte
      {PASS_CARVE, 500, 0, 0, 5, 10},       {PASS_CARVE, 9000, 0, 0, 90, 90},
      {PASS_CARVE, 2000, 0, 0, 20, 90},     // coming back to an area stepped over
      {PASS_CARVE, 9999, 0, 0, 99, 99},     {PASS_CARVE, 10000, 0, 0, 100, 99},
      {PASS_DONE, 0, 0, 0, 0, 99},          // passes over, the scan not yet ended
      {PASS_DONE, 0, 0, 1, 100, 100},
  };
  for (const Step& st : steps) {
    ctx.params->pass_status = st.status;
    ctx.params->offset = st.offset;
    ctx.params->filenbr = st.filenbr;
    ctx.scan_done = st.done;
    EXPECT_EQ(worker.ProgressPercent(), st.raw) << "status " << st.status << " offset " << st.offset;
    EXPECT_EQ(worker.ShownPercent(), st.shown) << "status " << st.status << " offset " << st.offset;
  }
  ctx.params->partition = nullptr;
}

// Test the outcome of a scan by how much of its source could be read: a
// source of which not one read succeeded ends as a lost source (also when
// the user stopped it), with the final progress sent once, and its progress
// moves while the reads fail; a source read even in part is scanned.
TEST(ScanWorker, SourceWithoutOneGoodReadEndsAsLost) {
  constexpr uint64_t kSize = uint64_t{4} << 20;
  struct Case {
    const char* name;
    uint64_t bad_start, bad_end;  // reads touching this range deliver nothing
    uint64_t stop_at_read;        // the user stops at this read; 0 never
    bool lost;
  } cases[] = {
      {"every read fails", 0, kSize, 0, true},
      {"every read fails, stopped by the user", 0, kSize, 200, true},
      {"the second half fails", kSize / 2, kSize, 0, false},
      {"every read succeeds", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    FakeHost host;
    CScanContext ctx;
    CScanFile worker;
    ctx.work_root = work.path() + "/";
    ctx.owner = &host;
    ctx.enable_list = test_format_enable_list;
    worker.scan_context = &ctx;
    // The progress figure a tick would show, at every read of the
    // discovery pass.
    std::vector<uint32_t> discovery_percents;
    ctx.disk_source = [&]() {
      disk_dev_t* mem = mem_disk_new(kSize, 512, "unreadable");
      fault_disk_options_t options;
      options.short_start = c.bad_start;
      options.short_end = c.bad_end;
      options.before_read = [&](uint64_t read_no, uint64_t) {
        if (ctx.params->pass_status == PASS_DISCOVERY) discovery_percents.push_back(worker.ProgressPercent());
        if (read_no == c.stop_at_read) ctx.stop_requested = 1;
      };
      return disk_list_add(nullptr, fault_disk_new(mem, options));
    };
    ctx.RefreshDiskList();
    ASSERT_EQ(ctx.volumes.size(), 1u);
    ctx.selected = ctx.volumes.front();
    ctx.stop_requested = 0;
    discovery_percents.clear();  // the listing's own reads
    worker.Scan();

    EXPECT_EQ(ctx.scan_done.load(), 1);
    EXPECT_EQ(ctx.device_lost.load(), c.lost ? 1u : 0u);
    EXPECT_EQ(worker.NothingRead(), c.lost);
    const size_t finals = std::count(host.progress.begin(), host.progress.end(),
                                     std::pair<uint32_t, intptr_t>{100, PROGRESS_FINISHED});
    // A user's stop sends none (the window has gone), a lost source always
    // one, and never two.
    EXPECT_EQ(finals, c.lost || c.stop_at_read == 0 ? 1u : 0u);
    if (c.lost) {
      EXPECT_EQ(ctx.stop_requested.load(), 1u) << "a lost source stops the run";
      EXPECT_EQ(GetFoundFileList()->Count(GROUP_ALL), 0u);
      if (c.stop_at_read == 0) {
        // The bar moved through the disk while every read failed (up to
        // the last read area, whose sectors are then tried one by one), and
        // never reached 100 before the end.
        ASSERT_FALSE(discovery_percents.empty());
        EXPECT_TRUE(std::is_sorted(discovery_percents.begin(), discovery_percents.end()));
        EXPECT_GE(discovery_percents.back(), (kSize - kPassReadSize) * 100 / kSize);
        EXPECT_LT(discovery_percents.back(), 100u);
      }
    }
  }
}

// Test that a file the scan cut at an unreadable area is written as far as
// it was read but not counted as recovered: it fails as a file the source
// cannot give back does (counted, named in error.txt), the recovery goes on
// with the other files, and the failure is reported once, at its end.
TEST(ScanWorker, CutFileIsNotRecoveredAsWhole) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 3, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  const auto pictures = GetFoundFileList()->Snapshot(GROUP_PICTURE);
  ASSERT_GE(pictures.size(), 2u);
  pictures[0]->read_cut = 1;  // as the scan marks a file it cut
  const std::string dest = dir.file("out");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  rig.Recover();
  EXPECT_EQ(rig.worker.recover_done.load(), 1u);
  // Written as far as it was read: in part, not a failed file, and the
  // recovery is no failure that would refuse the next one.
  EXPECT_EQ(rig.report.end, RecoveryEnd::kInPart);
  EXPECT_FALSE(rig.worker.LastRecoveryFailed());
  EXPECT_TRUE(rig.host.boxes.empty()) << "the recovery tells no one of its end: its caller does";
  // The report gives the three kinds and the error file, which is there
  // when the recovery has ended.
  EXPECT_EQ(rig.report.ticked, img.files.size());
  EXPECT_EQ(rig.report.whole, img.files.size() - 1);
  EXPECT_EQ(rig.report.in_part, 1u);
  EXPECT_EQ(rig.report.not_written, 0u);
  EXPECT_EQ(rig.report.error_file, dest + "/TorvaRecoveryDir.1/error.txt");
  EXPECT_TRUE(os_file_exists(rig.report.error_file));
  // Every file is there, the cut one as far as it was read.
  EXPECT_EQ(FilesUnder(dest + "/TorvaRecoveryDir.1").size(), img.files.size());
  std::vector<uint8_t> err;
  ASSERT_TRUE(test_read_file(dest + "/TorvaRecoveryDir.1/error.txt", &err));
  const std::string text = Utf16Text(err);
  // A cut file is named with the error of a bad sector's read, the same
  // number on every system (Windows' ERROR_CRC).
  EXPECT_EQ(text.compare(0, 9, std::string("error:23\0", 9)), 0) << text;
  EXPECT_NE(text.find(std::string("error:23 Picture/") + pictures[0]->name + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(std::string(" Picture/") + pictures[1]->name), std::string::npos) << text;
}

TEST(ScanWorker, OutputFolderNumbering) {
  TempDir dir;
  EXPECT_EQ(NextRecoveryDirNumber(dir.path()), 1);
  ASSERT_TRUE(os_create_directory(dir.file("TorvaRecoveryDir.1")));
  ASSERT_TRUE(os_create_directory(dir.file("TorvaRecoveryDir.2")));
  EXPECT_EQ(NextRecoveryDirNumber(dir.path()), 3);
}

// Test that the next number goes on from one taken before, while that folder
// stands, without asking about the numbers below it again; and starts from 1
// when it was removed.
TEST(ScanWorker, OutputFolderNumberGoesOnFromTheLastTaken) {
  TempDir dir;
  for (int n : {2, 3, 4, 5}) ASSERT_TRUE(os_create_directory(dir.file("TorvaRecoveryDir." + std::to_string(n))));
  EXPECT_EQ(NextRecoveryDirNumber(dir.path(), 5), 6);
  EXPECT_EQ(NextRecoveryDirNumber(dir.path(), 3), 6);
  EXPECT_EQ(NextRecoveryDirNumber(dir.path(), 9), 1);  // 9 is gone: from the start
  EXPECT_EQ(NextRecoveryDirNumber(dir.path()), 1);
}

// Test that a destination longer than the record holds is refused, never
// cut to a sibling folder's name, and that a recovery without a destination
// writes nothing and is not a success.
TEST(ScanWorker, LongDestinationIsRefusedNotCut) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 2, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  std::string longest = dir.path();
  while (longest.size() < 300) longest += "/abcdefghijklmnopqrstuvwxyz";
  const std::string cut = longest.substr(0, kPathSize - 1);
  EXPECT_FALSE(rig.ctx.SetDestination(longest));
  EXPECT_STREQ(rig.ctx.dest_dir, "");
  EXPECT_TRUE(rig.ctx.SetDestination(cut.substr(0, kPathSize - 1)));
  EXPECT_FALSE(rig.ctx.SetDestination(longest));
  rig.host.done = false;
  rig.Recover();
  EXPECT_EQ(rig.worker.recover_done.load(), 1u);
  EXPECT_EQ(rig.report.end, RecoveryEnd::kFailed);
  EXPECT_TRUE(rig.report.output_folders.empty());
  ASSERT_EQ(rig.host.boxes.size(), 1u);
  EXPECT_EQ(rig.host.boxes[0], OutcomeName(Outcome::kNoDestination));
  EXPECT_FALSE(os_file_exists("/TorvaRecoveryDir.1/Picture"));
}

// Test that a work folder path longer than the record holds refuses the
// scan (box 104, not complete) and leaves no folder behind at a cut path.
TEST(ScanWorker, LongWorkFolderPathRefusesTheScan) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 1, 3000);
  Rig rig(img.path);
  std::string root = dir.path();
  while (root.size() < kPathSize - 20) {
    root += "/x";
    ASSERT_TRUE(os_create_directory(root));
  }
  rig.ctx.work_root = root + "/";
  rig.ScanWholeDisk();
  EXPECT_FALSE(rig.ctx.ScanCompleted());
  EXPECT_EQ(rig.ctx.scan_done.load(), 1u);
  ASSERT_FALSE(rig.host.boxes.empty());
  EXPECT_EQ(rig.host.boxes.back(), OutcomeName(Outcome::kWorkFileNotCreated));
  EXPECT_EQ(count_entries(root), 0);
}

// Test that a complete scan says so, and that the run-state file some other
// program may keep in the working folder is left alone.
TEST(ScanWorker, CompleteScanKeepsForeignFilesInTheWorkingFolder) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 2, 3000);
  Rig rig(img.path);
  const std::string cwd = dir.file("cwd");
  ASSERT_TRUE(os_create_directory(cwd));
  const std::string ses = cwd + "/c75fffc6-e34c-4447-bd4a-00774d90806c.ses";
  ASSERT_TRUE(write_file(ses, "theirs", 6));
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  rig.ScanWholeDisk();
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(rig.ctx.ScanCompleted());
  EXPECT_TRUE(os_file_exists(ses));
}

// Test that a second scan refuses to work in a folder another scan holds:
// it neither deletes nor writes into it, and says it did not complete.
TEST(ScanWorker, SecondScanRefusesAHeldWorkFolder) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 2, 3000);
  Rig rig(img.path);
  const std::string work = rig.ctx.work_root + kWorkFolderName;
  // What the first scan holds: its lock and a file in its folder.
  temp_work_lock_t* first = temp_work_lock(work.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(temp_dir_create_exclusive(work.c_str()), 0);
  ASSERT_TRUE(write_file(work + "/busy", "x", 1));
  rig.ScanWholeDisk();
  EXPECT_FALSE(rig.ctx.ScanCompleted());
  EXPECT_TRUE(os_file_exists(work + "/busy"));
  ASSERT_FALSE(rig.host.boxes.empty());
  EXPECT_EQ(rig.host.boxes.back(), OutcomeName(Outcome::kWorkFileNotCreated));
  // Once it is released, a scan takes the folder over.
  temp_work_unlock(first);
  rig.host.boxes.clear();
  rig.ScanWholeDisk();
  EXPECT_TRUE(rig.ctx.ScanCompleted());
  EXPECT_FALSE(os_file_exists(work));
}

// Test that a rebuild that cannot read its source shows the failure box,
// writes the error file into the numbered output folder (never into the
// working folder), stops, and leaves no partial file. (The source still
// answers when the recovery asks it first, then fails every read.)
TEST(ScanWorker, ReadFailureDuringRecoveryIsReportedNotSuccess) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 3, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  // Point every entry at a disk that fails every read after the first.
  fault_disk_options_t dying;
  dying.fail_from_read = 2;
  disk_dev_t* bad = fault_disk_new(disk_open(img.path.c_str()), dying);
  std::shared_ptr<disk_dev_t> shared = share_disk(bad);
  for (uint32_t g : {GROUP_PICTURE, GROUP_VIDEO})
    for (auto& f : GetFoundFileList()->Snapshot(g)) f->disk = shared;
  const std::string dest = dir.file("dest");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  const std::string cwd = dir.file("cwd");
  ASSERT_TRUE(os_create_directory(cwd));
  // Nothing is written into the working folder: work in a private one.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  rig.host.done = false;
  rig.Recover();
  ASSERT_EQ(chdir(old), 0);
  {
    std::vector<uint8_t> err;
    EXPECT_EQ(count_entries(cwd), 0);
    ASSERT_TRUE(test_read_file(dest + "/TorvaRecoveryDir.1/error.txt", &err));
    // The error record, then a line for each file that failed.
    ASSERT_GT(err.size(), 40u);
    EXPECT_EQ(err[0], 'e');
    EXPECT_EQ(err[1], 0);
    const std::string text = Utf16Text(err);
    for (const auto& f : GetFoundFileList()->Snapshot(GROUP_PICTURE))
      EXPECT_NE(text.find(std::string("Picture/") + f->name), std::string::npos) << f->name;
  }
  EXPECT_EQ(rig.worker.recover_done.load(), 1u);
  // Nothing came back: failed, though every file had its turn; the source,
  // not the destination, failed it, so a later recovery (the card back in
  // its reader) is not refused.
  EXPECT_EQ(rig.report.end, RecoveryEnd::kFailed);
  EXPECT_EQ(rig.report.not_written, rig.report.ticked);
  EXPECT_FALSE(rig.worker.LastRecoveryFailed());
  EXPECT_TRUE(rig.host.boxes.empty());
  EXPECT_TRUE(FilesUnder(dest + "/TorvaRecoveryDir.1").empty());
}

// Test that a recovery from a source of which some reads fail (one 4 KiB
// unit in twenty, chosen at random with a fixed seed) goes on past each
// file it cannot read: every file whose bytes can all be read comes back
// byte-exact, each other one is counted failed and named in error.txt, and
// the failure is reported once, at the end.
TEST(ScanWorker, FailingReadsDuringRecoveryStillRecoverEveryReadableFile) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 60, 700);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  ASSERT_EQ(GetFoundFileList()->Count(GROUP_ALL), img.files.size());
  rig.TickAll();

  constexpr uint32_t kUnit = 4096;
  disk_dev_t* failing = faulty_disk_new(disk_open(img.path.c_str()), fault_mode_t::whole_read_fails);
  faulty_disk_set_bad_unit(failing, kUnit);
  std::mt19937 rng(41);
  for (uint64_t u = 0; u < failing->device_size / kUnit; u++)
    if (rng() % 20 == 0) faulty_disk_add_bad_sector(failing, u);
  const std::set<uint64_t>& bad = faulty_disk_bad_sectors(failing);
  std::multiset<std::vector<uint8_t>> readable;
  size_t unreadable = 0;
  for (size_t i = 0; i < img.files.size(); i++) {
    bool ok = true;
    for (uint64_t u = img.offsets[i] / kUnit; u <= (img.offsets[i] + img.files[i].size() - 1) / kUnit; u++)
      ok = ok && bad.count(u) == 0;
    if (ok) readable.insert(img.files[i]);
    else unreadable++;
  }
  // The seed gives both kinds, or the test would show nothing.
  ASSERT_FALSE(readable.empty());
  ASSERT_GT(unreadable, 1u);

  std::shared_ptr<disk_dev_t> shared = share_disk(failing);
  for (uint32_t g : {GROUP_PICTURE, GROUP_VIDEO})
    for (auto& f : GetFoundFileList()->Snapshot(g)) f->disk = shared;
  const std::string dest = dir.file("dest");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  rig.host.done = false;
  rig.Recover();

  EXPECT_EQ(FilesUnder(dest + "/TorvaRecoveryDir.1"), readable);
  EXPECT_EQ(rig.report.not_written, unreadable);
  EXPECT_EQ(rig.report.in_part, 0u);
  EXPECT_EQ(rig.report.whole + unreadable, rig.report.ticked);
  EXPECT_EQ(rig.worker.recover_done.load(), 1u);
  EXPECT_EQ(rig.report.end, RecoveryEnd::kInPart);
  EXPECT_TRUE(rig.host.boxes.empty());
  std::vector<uint8_t> err;
  ASSERT_TRUE(test_read_file(dest + "/TorvaRecoveryDir.1/error.txt", &err));
  ASSERT_GT(err.size(), 40u);
  EXPECT_EQ(Utf16Text(err).compare(0, 6, "error:"), 0);
  // Each file is named exactly when it is not in the output folder.
  const std::string text = Utf16Text(err);
  size_t named = 0;
  for (const RecoverGroupPass& pass : RecoverGroupPasses(GROUP_ALL)) {
    for (const auto& f : GetFoundFileList()->Snapshot(pass.group)) {
      const std::string shown = std::string(pass.folder) + "/" + f->name;
      const bool listed = text.find(" " + shown + "\r\n") != std::string::npos;
      EXPECT_NE(listed, os_file_exists(dest + "/TorvaRecoveryDir.1/" + shown)) << shown;
      named += listed ? 1 : 0;
    }
  }
  EXPECT_EQ(named, unreadable);
}

// Test that a destination that is gone still ends the recovery at once:
// after the output folder vanishes, the next file fails to be created and
// no further file is read from the source. What the recovery counts is what
// is in the destination when it ends: the file written before the folder
// went is gone with it, so none came back (before, it was counted whole,
// and scan_image said "1 recovered whole" of an empty destination).
TEST(ScanWorker, VanishedDestinationEndsTheRecovery) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 6, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  disk_dev_t* counting = faulty_disk_new(disk_open(img.path.c_str()), fault_mode_t::whole_read_fails);
  std::shared_ptr<disk_dev_t> shared = share_disk(counting);
  for (uint32_t g : {GROUP_PICTURE, GROUP_VIDEO})
    for (auto& f : GetFoundFileList()->Snapshot(g)) f->disk = shared;
  const std::string dest = dir.file("dest");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  size_t reads_when_gone = SIZE_MAX;
  rig.host.on_progress = [&](uint32_t) {
    if (reads_when_gone != SIZE_MAX) return;
    reads_when_gone = faulty_disk_calls(counting).size();
    ASSERT_TRUE(os_delete_tree(dest + "/TorvaRecoveryDir.1", "TorvaRecoveryDir.1"));
  };
  rig.host.done = false;
  rig.Recover();
  ASSERT_NE(reads_when_gone, SIZE_MAX);
  EXPECT_EQ(faulty_disk_calls(counting).size(), reads_when_gone);
  const RecoveryReport& r = rig.report;
  EXPECT_EQ(r.end, RecoveryEnd::kFailed);
  // A destination that failed a write refuses the next recovery until a
  // new scan.
  EXPECT_TRUE(rig.worker.LastRecoveryFailed());
  EXPECT_TRUE(rig.host.boxes.empty());
  // None came back; with the output folder gone there is no error file to
  // point at, and it points at none.
  EXPECT_EQ(r.whole, 0u);
  EXPECT_EQ(r.in_part, 0u);
  EXPECT_EQ(r.ticked, GetFoundFileList()->Count(GROUP_ALL));
  EXPECT_EQ(r.not_written, r.ticked);
  EXPECT_EQ(r.error_file, "");
}

// Test that a file its own check rejects is listed and recovered as it was
// carved, but only up to its last block that holds data, not at the length
// it was carved to: a PDF cut to 400 bytes (no %EOF; it used to come back as
// everything up to the next header), a progressive JPEG and a PNG cut at
// 60% of their bytes, each followed by zeros, beside complete copies of the
// PDF and the JPEG (Ghostscript's, cjpeg's and ImageMagick's files). The
// complete copies come back whole and count as recovered; the cut ones come
// back as their bytes and the zeros up to the end of their last block,
// counted apart, and the recovery is no failure.
TEST(ScanWorker, FilesRejectedByTheirOwnChecksComeBackToTheirLastData) {
  TempDir dir;
  const std::vector<uint8_t> pdf = kit_fixture("formats/gs_pdfwrite.pdf.gz");
  const std::vector<uint8_t> jpg = kit_fixture("formats/cjpeg_progressive.jpg.gz");
  const std::vector<uint8_t> png = kit_fixture("formats/im_rgb8_big.png.gz");
  ASSERT_FALSE(pdf.empty());
  ASSERT_FALSE(jpg.empty());
  ASSERT_FALSE(png.empty());
  const std::string image = dir.file("cut.img");
  {
    std::ofstream out(image, std::ios::binary);
    std::vector<char> zeros(8u << 20, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  auto cut = [](const std::vector<uint8_t>& v, size_t n) { return std::vector<uint8_t>(v.begin(), v.begin() + n); };
  const std::vector<uint8_t> pdf_cut = cut(pdf, 400);
  const std::vector<uint8_t> jpg_cut = cut(jpg, jpg.size() * 6 / 10);
  const std::vector<uint8_t> png_cut = cut(png, png.size() * 6 / 10);
  ASSERT_TRUE(test_file_write_at(image.c_str(), 0, pdf_cut));
  ASSERT_TRUE(test_file_write_at(image.c_str(), 1u << 20, png_cut));
  ASSERT_TRUE(test_file_write_at(image.c_str(), 2u << 20, pdf));
  ASSERT_TRUE(test_file_write_at(image.c_str(), 4u << 20, jpg_cut));
  ASSERT_TRUE(test_file_write_at(image.c_str(), 6u << 20, jpg));

  Rig rig(image);
  rig.ctx.enable_list = format_enable_list;
  rig.ScanWholeDisk();
  ASSERT_TRUE(rig.ctx.ScanCompleted());
  const uint32_t bs = rig.ctx.params->blocksize;
  ASSERT_GT(bs, 0u);
  EXPECT_EQ(GetFoundFileList()->Count(GROUP_ALL), 5u);
  // The listed file of each cut copy: its bytes, then zeros to the end of
  // its last block.
  std::map<uint64_t, std::vector<uint8_t>> expected;
  for (const auto& c : {std::make_pair(uint64_t{0}, pdf_cut), std::make_pair(uint64_t{1} << 20, png_cut),
                        std::make_pair(uint64_t{4} << 20, jpg_cut)}) {
    std::vector<uint8_t> listed = c.second;
    listed.resize((listed.size() + bs - 1) / bs * bs, 0);
    expected[c.first] = listed;
  }
  uint64_t selected = pdf.size() + jpg.size();
  int rejected = 0;
  for (uint32_t g : {GROUP_PICTURE, GROUP_OTHER}) {
    for (const auto& f : GetFoundFileList()->Snapshot(g)) {
      if (!f->disk) continue;
      auto it = expected.find(f->blocks[0]);
      if (it == expected.end()) {
        EXPECT_EQ(f->rejected, 0u) << f->name;
        continue;
      }
      rejected++;
      EXPECT_EQ(f->rejected, 1u) << f->name;
      EXPECT_EQ(f->size, it->second.size()) << f->name;
      selected += it->second.size();
    }
  }
  EXPECT_EQ(rejected, 3);
  rig.TickAll();
  EXPECT_EQ(rig.ctx.SelectedBytes(), selected);
  const std::string dest = dir.file("dest");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  rig.host.done = false;
  rig.Recover();
  // Written in part, they are no success: the box counts them apart and
  // error.txt names each as data that is not valid (13), the same number
  // on every system; the complete copies are not named.
  EXPECT_EQ(rig.report.end, RecoveryEnd::kInPart);
  EXPECT_FALSE(rig.worker.LastRecoveryFailed());
  EXPECT_EQ(rig.report.whole, 2u);
  EXPECT_EQ(rig.report.in_part, 3u);
  EXPECT_EQ(rig.report.not_written, 0u);
  EXPECT_TRUE(rig.host.boxes.empty());
  std::multiset<std::vector<uint8_t>> want{pdf, jpg};
  for (const auto& e : expected) want.insert(e.second);
  EXPECT_EQ(FilesUnder(dest + "/TorvaRecoveryDir.1"), want);
  std::vector<uint8_t> err;
  ASSERT_TRUE(test_read_file(dest + "/TorvaRecoveryDir.1/error.txt", &err));
  const std::string text = Utf16Text(err);
  for (uint32_t g : {GROUP_PICTURE, GROUP_OTHER}) {
    for (const auto& f : GetFoundFileList()->Snapshot(g)) {
      if (!f->disk) continue;
      const bool named = text.find(std::string("error:13 ") + (g == GROUP_PICTURE ? "Picture/" : "Other/") + f->name +
                                   "\r\n") != std::string::npos;
      EXPECT_EQ(named, f->rejected != 0) << f->name << ": " << text;
    }
  }
}

// Test that a file cut where the source could not be read stays listed,
// marked as cut, even where its own check rejects what was read, while the
// same bytes followed by zeros (no read failure) are listed as rejected, up
// to their last block of data; and that
// the recovery writes the cut file as far as it was read, counts it failed,
// names it in error.txt and still brings back a whole copy. The files are
// Ghostscript's PDF cut before its %EOF and exiftool's JPEG cut inside its
// 40 KiB XMP segment, which both checks reject; the copy followed by zeros
// lies off the 1 KiB grid, so the scan carves 512-byte blocks.
TEST(ScanWorker, FileCutByAReadFailureStaysListedWhereItsCheckRejectsIt) {
  struct Row {
    const char* name;
    const char* fixture;
    uint32_t group;
    const char* folder;
    size_t cut;  // bytes before the cut: whole 512-byte blocks
  } rows[] = {
      {"pdf", "formats/gs_pdfwrite.pdf.gz", GROUP_OTHER, "Other", 1024},
      {"jpeg", "formats/exiftool_large_xmp.jpg.gz", GROUP_PICTURE, "Picture", 8192},
  };
  constexpr uint64_t kCutByZeros = (1u << 20) + 512;  // off the 1 KiB grid
  constexpr uint64_t kCutByReads = 3u << 20;
  constexpr uint64_t kWhole = 5u << 20;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    const std::vector<uint8_t> file = kit_fixture(r.fixture);
    ASSERT_GT(file.size(), r.cut);
    const std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(r.cut));
    const std::string image = dir.file("cut.img");
    {
      std::ofstream out(image, std::ios::binary);
      std::vector<char> zeros(8u << 20, 0);
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    ASSERT_TRUE(test_file_write_at(image.c_str(), kCutByZeros, head));
    ASSERT_TRUE(test_file_write_at(image.c_str(), kCutByReads, file));
    ASSERT_TRUE(test_file_write_at(image.c_str(), kWhole, file));
    fault_disk_options_t faults;
    faults.short_start = kCutByReads + r.cut;  // the rest of that copy cannot be read
    faults.short_end = kCutByReads + 64 * 1024;

    Rig rig(image, &faults);
    rig.ctx.enable_list = format_enable_list;
    rig.ScanWholeDisk();
    ASSERT_TRUE(rig.ctx.ScanCompleted());
    EXPECT_EQ(rig.ctx.params->blocksize, 512u);
    EXPECT_EQ(rig.ctx.control.files_cut.load(), 1u);
    EXPECT_GT(rig.ctx.control.unreadable_bytes.load(), 0u);
    std::shared_ptr<CFoundFile> cut, whole, zeros;
    for (const auto& f : GetFoundFileList()->Snapshot(r.group)) {
      ASSERT_TRUE(f->disk) << f->name;
      ASSERT_FALSE(f->blocks.empty());
      if (f->blocks[0] == kCutByZeros) zeros = f;
      if (f->blocks[0] == kCutByReads) cut = f;
      if (f->blocks[0] == kWhole) whole = f;
    }
    EXPECT_EQ(GetFoundFileList()->Count(GROUP_ALL), 3u);
    ASSERT_TRUE(cut) << "the copy cut by the read failure is not listed";
    ASSERT_TRUE(whole);
    ASSERT_TRUE(zeros) << "the copy followed by zeros is not listed";
    EXPECT_EQ(cut->read_cut, 1u);
    EXPECT_EQ(cut->rejected, 0u);
    EXPECT_EQ(whole->read_cut, 0u);
    EXPECT_EQ(whole->rejected, 0u);
    EXPECT_EQ(zeros->read_cut, 0u);
    EXPECT_EQ(zeros->rejected, 1u);
    EXPECT_EQ(zeros->size, r.cut) << "its bytes end on a block boundary; the zeros after them are none of it";
    // Its check rejects it: it is kept at every byte that was read.
    EXPECT_EQ(cut->size, r.cut);
    EXPECT_EQ(whole->size, file.size());

    rig.TickAll();
    const std::string dest = dir.file("dest");
    ASSERT_TRUE(os_create_directory(dest));
    rig.ctx.SetDestination(dest);
    rig.host.done = false;
    rig.Recover();
    const std::string out = dest + "/TorvaRecoveryDir.1/" + r.folder + "/";
    std::vector<uint8_t> got;
    ASSERT_TRUE(test_read_file(out + whole->name, &got));
    EXPECT_EQ(got, file);
    ASSERT_TRUE(test_read_file(out + cut->name, &got)) << "written as far as it was read";
    EXPECT_EQ(got, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut->size)));
    // Both in part: the cut one and the one its checks rejected.
    EXPECT_EQ(rig.report.in_part, 2u);
    EXPECT_EQ(rig.report.not_written, 0u);
    EXPECT_EQ(rig.report.whole, 1u);
    ASSERT_TRUE(test_read_file(out + zeros->name, &got));
    EXPECT_EQ(got, head);
    EXPECT_EQ(rig.report.end, RecoveryEnd::kInPart);
    EXPECT_TRUE(rig.host.boxes.empty());
    std::vector<uint8_t> err;
    ASSERT_TRUE(test_read_file(dest + "/TorvaRecoveryDir.1/error.txt", &err));
    const std::string text = Utf16Text(err);
    EXPECT_NE(text.find(std::string("error:23 ") + r.folder + "/" + cut->name + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(whole->name), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("error:13 ") + r.folder + "/" + zeros->name + "\r\n"), std::string::npos) << text;
  }
}

// Test that a scan whose source vanishes in the middle keeps what it found:
// the files found before are listed, the one being carved when it went is
// listed as cut as far as it was read, and the recovery brings them back
// when the source reads again (a card put back). Before, a lost source dropped
// the file in progress, and the windows and scan_image recovered nothing.
// (A host that waits for the card during the scan is not asked to here: it
// gives the card up.)
TEST(ScanWorker, SourceLostMidScanKeepsWhatItFound) {
  constexpr uint64_t kSize = 8u << 20, kGoneAt = 5u << 20, kBigAt = (9u << 20) / 2;
  {
    TempDir dir;
    const std::string image = dir.file("vanish.img");
    ASSERT_TRUE(write_pattern_image(image, kSize, 3));
    std::vector<std::vector<uint8_t>> before;  // whole files before the vanish
    for (uint64_t i = 0; i < 4; i++) {
      before.push_back(test_file_make(TEST_FILE_LENGTH, 20000 + 3000 * i, 1700000000 + i, 31 + i));
      ASSERT_TRUE(test_file_write_at(image.c_str(), (i + 1) << 20, before.back()));
    }
    const std::vector<uint8_t> big = test_file_make(TEST_FILE_LENGTH, 900000, 1700000100, 41);
    ASSERT_TRUE(test_file_write_at(image.c_str(), kBigAt, big));
    ASSERT_TRUE(test_file_write_at(image.c_str(), 7u << 20, test_file_make(TEST_FILE_LENGTH, 9000, 1, 43)));

    disk_dev_t* faulty = nullptr;
    uint64_t gone_at = 0;  // the offset of the read that found the card gone
    Rig rig(image);
    rig.ctx.disk_source = [&]() {
      faulty = fault_disk_new(disk_open(image.c_str()), fault_disk_options_t{});
      fault_disk_options(faulty).before_read = [&](uint64_t read_no, uint64_t offset) {
        fault_disk_options_t& o = fault_disk_options(faulty);
        if (rig.ctx.params->pass_status == PASS_CARVE && offset >= kGoneAt && o.vanish_at_read == 0) {
          o.vanish_at_read = read_no;
          gone_at = offset;
        }
      };
      return disk_list_add(nullptr, faulty);
    };
    rig.ctx.RefreshDiskList();
    rig.ScanWholeDisk();
    EXPECT_EQ(rig.ctx.device_lost.load(), 1u);
    EXPECT_FALSE(rig.ctx.ScanCompleted());
    std::shared_ptr<CFoundFile> cut;
    std::multiset<std::vector<uint8_t>> want;
    for (const auto& f : GetFoundFileList()->Snapshot(GROUP_PICTURE)) {
      ASSERT_TRUE(f->disk) << f->name;
      if (f->blocks[0] == kBigAt) cut = f;
      EXPECT_LT(f->blocks.back(), gone_at) << f->name << ": a block the source never gave";
    }
    EXPECT_EQ(GetFoundFileList()->Count(GROUP_ALL), before.size() + 1);
    ASSERT_TRUE(cut) << "the file being carved when the source went is not listed";
    EXPECT_EQ(cut->read_cut, 1u);
    EXPECT_GT(cut->size, 0u);
    EXPECT_LT(cut->size, big.size());
    EXPECT_EQ(rig.ctx.control.files_cut.load(), 1u);

    fault_disk_options(faulty).before_read = nullptr;
    fault_disk_options(faulty).vanish_at_read = 0;
    rig.TickAll();
    const std::string dest = dir.file("dest");
    ASSERT_TRUE(os_create_directory(dest));
    rig.ctx.SetDestination(dest);
    rig.host.done = false;
    rig.Recover();
    EXPECT_EQ(rig.worker.recover_done.load(), 1u);
    EXPECT_EQ(rig.report.end, RecoveryEnd::kInPart);
    const std::string out = dest + "/TorvaRecoveryDir.1";
    std::vector<uint8_t> err;
    ASSERT_TRUE(test_read_file(out + "/error.txt", &err));
    const std::string text = Utf16Text(err);
    for (const auto& f : before) want.insert(f);
    want.insert(std::vector<uint8_t>(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(cut->size)));
    EXPECT_EQ(FilesUnder(out), want);
    EXPECT_EQ(rig.report.whole, before.size());
    EXPECT_EQ(rig.report.in_part, 1u);
    EXPECT_EQ(rig.report.not_written, 0u);
    EXPECT_NE(text.find(std::string(" Picture/") + cut->name + "\r\n"), std::string::npos) << text;
  }
}

// Test that a recovery asks its source first and opens it again by its
// name when the old handle reads nothing, as a card pulled out and put
// back (a new device behind the same name) must be: the files come back
// whole. While the source cannot be opened, the host is asked to wait for
// it, before any folder is looked at: put back meanwhile, the recovery goes
// on; given up, nothing is written and no box blames the folder. Before,
// the recovery read the old handle (every file failed) or, with the card
// gone, refused the folder as not shown to lie off the source. Rows: how
// the card stands when Recover starts.
TEST(ScanWorker, RecoveryOpensTheSourceAgain) {
  enum class Card { kBackAsNewDevice, kBackWhileWaiting, kStillGone };
  const struct Row {
    const char* name;
    Card card;
  } rows[] = {
      {"put back as a new device", Card::kBackAsNewDevice},
      {"put back while the host waits", Card::kBackWhileWaiting},
      {"still gone", Card::kStillGone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    PlantedImage img = MakeImage(dir, 5, 7000);
    disk_dev_t* faulty = nullptr;
    Rig rig(img.path);
    rig.ctx.disk_source = [&]() {
      faulty = fault_disk_new(disk_open(img.path.c_str()), fault_disk_options_t{});
      return disk_list_add(nullptr, faulty);
    };
    rig.ctx.RefreshDiskList();
    rig.ScanWholeDisk();
    ASSERT_TRUE(rig.ctx.ScanCompleted());
    ASSERT_EQ(GetFoundFileList()->Count(GROUP_ALL), img.files.size());
    rig.TickAll();

    // Pulled out: the handle the scan read through reads nothing any more,
    // and its device path leads to nothing (a name of the same length, so
    // the records that share the text see it too) until a card is put back
    // there: a copy of the image, a new device behind the same name.
    fault_disk_options(faulty).vanish_at_read = 1;
    std::string name = img.path;
    name.back() = 'x';
    ASSERT_EQ(strlen(faulty->device_name), name.size());
    memcpy(faulty->device_name, name.c_str(), name.size());
    std::vector<uint8_t> card;
    ASSERT_TRUE(test_read_file(img.path, &card));
    auto put_back = [&]() {
      std::ofstream out(name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(card.data()), static_cast<std::streamsize>(card.size()));
      return static_cast<bool>(out);
    };
    if (row.card == Card::kBackAsNewDevice) ASSERT_TRUE(put_back());
    rig.host.on_wait = [&](bool, uint32_t) { return row.card == Card::kBackWhileWaiting && put_back(); };
    const std::string dest = dir.file("dest");
    ASSERT_TRUE(os_create_directory(dest));
    rig.ctx.SetDestination(dest);
    rig.host.done = false;
    rig.host.boxes.clear();
    const RecoveryReport report = rig.worker.Recover();
    EXPECT_EQ(rig.worker.recover_done.load(), 1u);
    EXPECT_EQ(report.ticked, img.files.size());
    EXPECT_TRUE(rig.host.boxes.empty()) << rig.host.boxes.front();
    for (const auto& wait : rig.host.waits) EXPECT_FALSE(wait.first) << "asked as though a scan waited";
    if (row.card == Card::kStillGone) {
      EXPECT_EQ(report.end, RecoveryEnd::kFailed);
      EXPECT_TRUE(report.output_folders.empty()) << "a failure told before anything was written";
      EXPECT_EQ(rig.host.waits.size(), 1u);
      EXPECT_EQ(report.whole, 0u);
      EXPECT_EQ(report.not_written, img.files.size());
      EXPECT_FALSE(os_file_exists(dest + "/TorvaRecoveryDir.1")) << "a folder made for nothing";
    } else {
      EXPECT_EQ(rig.host.waits.size(), row.card == Card::kBackWhileWaiting ? 1u : 0u);
      EXPECT_EQ(report.end, RecoveryEnd::kWhole);
      EXPECT_EQ(report.whole, img.files.size());
      const std::multiset<std::vector<uint8_t>> want(img.files.begin(), img.files.end());
      EXPECT_EQ(FilesUnder(dest + "/TorvaRecoveryDir.1"), want);
    }
  }
}

// Test that a file is counted cut only when a byte of it could not be read:
// LibreOffice's presentation, followed by empty space up to a 2 MiB zone
// that cannot be read, is carved on up to the zone (a zip has no end its
// blocks show), but its own check ends it 1 MiB before the zone: it comes
// back whole, counted recovered, not cut, and named nowhere. Before, a file
// carved up to an unreadable block was cut whatever its check found.
TEST(ScanWorker, FileEndingBeforeAnUnreadableZoneIsWholeNotCut) {
  constexpr uint64_t kAt = 1u << 20, kZone = 3u << 20, kZoneEnd = 5u << 20;
  TempDir dir;
  const std::vector<uint8_t> file = kit_fixture("formats/lo_slides.pptx.gz");
  ASSERT_LT(kAt + file.size() + (1u << 20), kZone);
  const std::string image = dir.file("zone.img");
  {
    std::ofstream out(image, std::ios::binary);
    std::vector<char> zeros(8u << 20, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  ASSERT_TRUE(test_file_write_at(image.c_str(), kAt, file));
  fault_disk_options_t faults;
  faults.short_start = kZone;
  faults.short_end = kZoneEnd;
  Rig rig(image, &faults);
  rig.ctx.enable_list = format_enable_list;
  rig.ScanWholeDisk();
  ASSERT_TRUE(rig.ctx.ScanCompleted());
  EXPECT_EQ(rig.ctx.control.unreadable_bytes.load(), kZoneEnd - kZone);
  EXPECT_EQ(rig.ctx.control.files_cut.load(), 0u);
  std::shared_ptr<CFoundFile> found;
  for (const RecoverGroupPass& pass : RecoverGroupPasses(GROUP_ALL))
    for (const auto& f : GetFoundFileList()->Snapshot(pass.group))
      if (f->disk && f->blocks[0] == kAt) found = f;
  ASSERT_TRUE(found);
  EXPECT_EQ(found->read_cut, 0u);
  EXPECT_EQ(found->size, file.size());

  rig.TickAll();
  const std::string dest = dir.file("dest");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  rig.host.done = false;
  rig.Recover();
  EXPECT_EQ(rig.report.in_part, 0u);
  EXPECT_EQ(rig.report.not_written, 0u);
  EXPECT_EQ(rig.report.whole, rig.report.ticked);
  EXPECT_EQ(rig.report.end, RecoveryEnd::kWhole);
  std::vector<uint8_t> got;
  ASSERT_TRUE(test_read_file(dest + "/TorvaRecoveryDir.1/Other/" + found->name, &got));
  EXPECT_EQ(got, file);
  EXPECT_FALSE(os_file_exists(dest + "/TorvaRecoveryDir.1/error.txt"));
}

// Test that cancelling inside a recovery ends it, is not a success, and
// leaves no partial file.
TEST(ScanWorker, CancelEndsRecoveryWithoutPartialFiles) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 4, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  const std::string dest = dir.file("dest");
  ASSERT_TRUE(os_create_directory(dest));
  rig.ctx.SetDestination(dest);
  rig.host.done = false;  // a new progress window
  rig.host.on_progress = [&](uint32_t) { rig.worker.Cancel(); };
  rig.Recover();
  EXPECT_EQ(rig.worker.recover_done.load(), 1u);
  EXPECT_EQ(rig.report.end, RecoveryEnd::kCancelled);
  EXPECT_LT(FilesUnder(dest + "/TorvaRecoveryDir.1").size(), img.files.size());
}

// A card image of 8 MiB with bad areas of 128 KiB (whole runs of bad
// sectors, as real media fail: the reads step over them and come back to
// them once the healthy parts are read), read through a fault disk whose
// hook a test sets.
struct DamagedCard {
  static constexpr uint64_t kSize = 8u << 20, kArea = 128u << 10;
  DamagedCard(const TempDir& dir, std::vector<uint64_t> areas) : path(dir.file("damaged.img")), starts(std::move(areas)) {
    EXPECT_TRUE(write_pattern_image(path, kSize, 5));
  }
  // The rig's disk source: the image with its bad sectors, under the fault
  // disk (the last one made is `disk`).
  std::function<disk_node_t*()> Source() {
    return [this]() {
      disk_dev_t* bad = faulty_disk_new(disk_open(path.c_str()), fault_mode_t::stops_at_bad);
      for (uint64_t start : starts)
        for (uint64_t at = start; at < start + kArea; at += 512) faulty_disk_add_bad_sector(bad, at / 512);
      disk = fault_disk_new(bad, fault_disk_options_t{});
      return disk_list_add(nullptr, disk);
    };
  }
  std::string path;
  std::vector<uint64_t> starts;
  disk_dev_t* disk = nullptr;  // not owned
};

// Test that a scan that ends early speaks of the part it came through: how
// far its carving came, and what of that could not be read, never what its
// reads met ahead of the carving or what it never read. Rows: stopped by
// the user while the reads ahead step over a bad area past the carving
// (before, that area counted as unreadable in front of the stop: "2.03 MB
// ... could not be read" against 0.86 MiB of bad sectors in the part
// scanned); the card lost at 6 MiB (before, the box said the whole rest of
// the card "of the scanned" could not be read, for a scan that had come a
// quarter of the way).
TEST(ScanWorker, ScanThatEndsEarlySpeaksOfThePartItCameThrough) {
  constexpr uint64_t kBefore = 1u << 20, kAhead = (4u << 20) + (256u << 10), kLostAt = 6u << 20;
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "card lost" : "stopped by the user");
    TempDir dir;
    DamagedCard card(dir, {kBefore, kAhead});
    Rig rig(card.path);
    rig.ctx.disk_source = card.Source();
    rig.ctx.RefreshDiskList();
    fault_disk_options(card.disk).before_read = [&](uint64_t read_no, uint64_t offset) {
      if (rig.ctx.params->pass_status != PASS_CARVE) return;
      fault_disk_options_t& o = fault_disk_options(card.disk);
      if (lost && offset >= kLostAt && o.vanish_at_read == 0) o.vanish_at_read = read_no;
      // A read past the start of the area ahead, in the first pass: the
      // reads ahead of the carving are finding it when the user stops.
      if (!lost && !rig.ctx.control.read_map.retrying && offset > kAhead && offset < kAhead + kPassReadSize)
        rig.ctx.stop_requested = 1;
    };
    rig.ScanWholeDisk();
    ASSERT_FALSE(rig.ctx.ScanCompleted());
    EXPECT_EQ(rig.ctx.device_lost.load(), lost ? 1u : 0u);
    const uint64_t scanned = rig.worker.ScannedBytes(), unreadable = rig.worker.UnreadableScannedBytes();
    // Where the carving stood: before the area ahead (the reads ahead of
    // it met that area), or where the card went.
    if (lost) {
      EXPECT_GE(scanned, kLostAt - kPassReadSize);
      EXPECT_LE(scanned, kLostAt + kPassReadSize);
    } else {
      EXPECT_LE(scanned, kAhead);
      EXPECT_GE(scanned + kPassReadSize, kAhead);
    }
    // What could not be read in front of it: the bad areas it came past,
    // as far as the reads stepped over them.
    const uint64_t areas = lost ? 2 : 1;
    EXPECT_GE(unreadable, areas * DamagedCard::kArea);
    EXPECT_LE(unreadable, areas * (DamagedCard::kArea + 2 * kFirstStride));
    // The run as a whole met more: what lies beyond the carving.
    EXPECT_GT(rig.ctx.control.unreadable_bytes.load(), unreadable);
    if (lost) EXPECT_GE(rig.ctx.control.unreadable_bytes.load(), DamagedCard::kSize - kLostAt - kPassReadSize);
  }
}

// Test that the bar moves while the scan reads its damaged areas again:
// once the healthy parts are read the scan comes back to the areas it
// stepped over, and the percentages the ticks show then rise through the
// share of the bar kept for that walk, step by step, never back and never
// to 100 before the end; the progress window is told the scan reads the
// damaged areas again. Before, the bar stood at 99% for the whole walk (on
// a card with 2% bad in runs, half the scan).
TEST(ScanWorker, BarMovesWhileTheDamagedAreasAreReadAgain) {
  TempDir dir;
  DamagedCard card(dir, {1u << 20, 3u << 20, 5u << 20, 7u << 20});
  Rig rig(card.path);
  rig.ctx.disk_source = card.Source();
  rig.ctx.RefreshDiskList();
  // A progress tick at every read of the carving passes.
  std::vector<uint32_t> first_pass, walk;
  fault_disk_options(card.disk).before_read = [&](uint64_t, uint64_t) {
    if (rig.ctx.params->pass_status != PASS_CARVE) return;
    const bool coming_back = rig.worker.Stage() == ScanStage::kComingBack;
    rig.worker.ReportProgress();
    (coming_back ? walk : first_pass).push_back(rig.host.progress.back().first);
  };
  rig.ScanWholeDisk();
  ASSERT_TRUE(rig.ctx.ScanCompleted());
  ASSERT_FALSE(first_pass.empty());
  ASSERT_FALSE(walk.empty()) << "the scan did not come back to its damaged areas";
  // Room was kept for the walk, and the walk moves through it.
  EXPECT_LT(first_pass.back(), 90u);
  EXPECT_GE(walk.front(), first_pass.back());
  EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end()));
  EXPECT_GE(std::set<uint32_t>(walk.begin(), walk.end()).size(), 3u) << "the bar stood still during the walk";
  EXPECT_GT(walk.back(), walk.front() + 20);
  EXPECT_LT(walk.back(), 100u);
  EXPECT_EQ(rig.host.stages, std::vector<ScanStage>({ScanStage::kComingBack}));
  EXPECT_EQ(rig.host.progress.back(), std::make_pair(100u, PROGRESS_FINISHED));
  EXPECT_EQ(rig.ctx.control.unreadable_bytes.load(), 4 * DamagedCard::kArea);
}

#ifndef _WIN32
// Test that a full destination asks for a new folder, goes on in a fresh
// numbered folder there from the failed file, and loses nothing; the
// recovery ends whole, moved on, naming both folders (before, read from
// the code, such a recovery showed no box at all). The full disk is a small
// tmpfs, which needs root; elsewhere the test is skipped.
TEST(ScanWorker, DiskFullMovesToNewDestination) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 5, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  const std::string dest = dir.file("small"), dest2 = dir.file("dest2");
  ASSERT_TRUE(os_create_directory(dest));
  ASSERT_TRUE(os_create_directory(dest2));
  if (geteuid() != 0 || mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=12k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): disk-full road not tested";
  rig.ctx.SetDestination(dest);
  rig.host.next_folder = dest2;
  rig.host.done = false;
  rig.Recover();
  auto first = FilesUnder(dest + "/TorvaRecoveryDir.1");
  auto second = FilesUnder(dest2 + "/TorvaRecoveryDir.1");
  umount(dest.c_str());
  EXPECT_EQ(rig.report.end, RecoveryEnd::kMovedOn);
  EXPECT_EQ(rig.report.whole, rig.report.ticked);
  EXPECT_EQ(rig.report.output_folders,
            std::vector<std::string>({dest + "/TorvaRecoveryDir.1", dest2 + "/TorvaRecoveryDir.1"}));
  EXPECT_EQ(rig.host.chooser_calls, 1);
  ASSERT_FALSE(rig.host.boxes.empty());
  EXPECT_EQ(rig.host.boxes[0], OutcomeName(Outcome::kDestinationFull));
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty());
  std::multiset<std::vector<uint8_t>> all = first;
  for (auto& f : second) all.insert(f);
  EXPECT_EQ(all, std::multiset<std::vector<uint8_t>>(img.files.begin(), img.files.end()));
  EXPECT_EQ(std::string(rig.ctx.dest_dir), dest2);
}

// The disk-full road with a scripted chooser; the destination is a tmpfs too
// small for the files. Returns false when it cannot be mounted (needs root).
struct FullDestination {
  explicit FullDestination(const TempDir& dir) : path(dir.file("small")) {
    os_create_directory(path);
    mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=12k") == 0;
  }
  ~FullDestination() {
    if (mounted) umount(path.c_str());
  }
  std::string path;
  bool mounted = false;
};

// Test that a full destination whose chooser gives back no folder ends the
// recovery as failed at once: one chooser, one numbered folder, no loop of
// new folders in the same full place, and no box about a folder the user
// chose not to give.
TEST(ScanWorker, DiskFullWithCancelledChooserEnds) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 5, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  FullDestination full(dir);
  if (!full.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  rig.ctx.SetDestination(full.path);
  rig.host.next_folder.clear();  // the chooser is cancelled
  // A guard for the old loop: the test must end either way.
  rig.host.on_choose = [&]() {
    if (rig.host.chooser_calls > 3) rig.worker.Cancel();
  };
  rig.host.done = false;
  rig.Recover();
  EXPECT_EQ(rig.worker.recover_done.load(), 1u);
  EXPECT_EQ(rig.report.end, RecoveryEnd::kFailed);
  EXPECT_FALSE(rig.worker.LastRecoveryFailed()) << "a full destination is no fault that refuses the next recovery";
  EXPECT_GT(rig.report.not_written, 0u);
  EXPECT_EQ(rig.host.chooser_calls, 1);
  EXPECT_EQ(count_entries(full.path), 1);  // TorvaRecoveryDir.1 only
  EXPECT_EQ(rig.host.boxes, std::vector<std::string>({OutcomeName(Outcome::kDestinationFull)}));
}

// Test that choosing the same full folder again is no better: the recovery
// ends as failed instead of retrying there.
TEST(ScanWorker, DiskFullWithTheSameFolderChosenEnds) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 5, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  FullDestination full(dir);
  if (!full.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  rig.ctx.SetDestination(full.path);
  rig.host.next_folder = full.path;
  rig.host.on_choose = [&]() {
    if (rig.host.chooser_calls > 3) rig.worker.Cancel();
  };
  rig.host.done = false;
  rig.Recover();
  EXPECT_EQ(rig.report.end, RecoveryEnd::kFailed);
  EXPECT_EQ(rig.host.chooser_calls, 1);
  EXPECT_EQ(count_entries(full.path), 1);
  // The folder is refused with its reason: it is full.
  ASSERT_EQ(rig.host.boxes.size(), 2u);
  EXPECT_EQ(rig.host.boxes[0], OutcomeName(Outcome::kDestinationFull));
  EXPECT_EQ(rig.host.boxes[1], OutcomeName(Outcome::kDestinationFull));
}

// Test, row by row, that the folder chosen after a full destination is
// refused when it lies on what is being recovered, as the pages refuse it:
// the chosen volume's letter in either case, or any volume of a physical
// drive scanned whole. Nothing is written there. The working folder is the
// test's own, where "e:\out" is a plain folder name; the drive letters come
// from a test provider.
TEST(ScanWorker, DiskFullRefusesANewFolderOnTheSource) {
  static const os_volume_provider_t kLetters = {
      [] { return (1u << ('E' - 'A')) | (1u << ('F' - 'A')); },
      [](char letter) { return letter == 'F' ? int32_t{2} : int32_t{-1}; },
      [](char, uint64_t*, uint64_t*) { return false; },
      [](char, std::string*) { return false; },
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  struct Case {
    const char* what;
    const char* root;
    bool whole_drive;  // the scan covers \\.\PhysicalDrive2 whole
    const char* chosen;
  } cases[] = {
      {"same letter", "E:\\", false, "E:\\out"},
      {"same letter, other case", "E:\\", false, "e:\\out"},
      {"a volume of the drive scanned whole", "", true, "f:\\out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PlantedImage img = MakeImage(dir, 5, 3000);
    Rig rig(img.path);
    rig.ScanWholeDisk();
    rig.TickAll();
    FullDestination full(dir);
    if (!full.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    disk_dev_t* drive = mem_disk_new(1 << 20, 512, "\\\\.\\PhysicalDrive2");
    drive->drive_id = 2;
    part_rec_t* scanned = rig.ctx.selected;
    disk_dev_t* scanned_disk = scanned->disk;
    const uint32_t scanned_order = scanned->display_order;
    scanned->display_order = c.whole_drive ? PART_ORDER_NONE : 1;
    if (c.whole_drive) scanned->disk = drive;
    rig.ctx.SetDestination(full.path);
    rig.host.source_root = c.root;
    rig.host.next_folder = c.chosen;
    rig.host.done = false;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(mkdir(c.chosen, 0755), 0);
    os_set_volume_provider(&kLetters);
    rig.Recover();
    os_set_volume_provider(nullptr);
    const int written = count_entries(c.chosen);
    ASSERT_EQ(chdir(old), 0);
    scanned->disk = scanned_disk;
    scanned->display_order = scanned_order;
    drive->release(drive);
    EXPECT_EQ(rig.host.chooser_calls, 1);
    ASSERT_EQ(rig.host.boxes.size(), 2u);
    EXPECT_EQ(rig.host.boxes[0], OutcomeName(Outcome::kDestinationFull));
    EXPECT_EQ(rig.host.boxes[1], OutcomeName(Outcome::kDestinationOnSource));
    EXPECT_EQ(rig.report.end, RecoveryEnd::kFailed);
    EXPECT_EQ(rig.report.output_folders.size(), 1u);
    EXPECT_EQ(written, 0) << "nothing written on the source";
    EXPECT_EQ(std::string(rig.ctx.dest_dir), full.path);
  }
}

// Test the one road to a new destination, which the list page takes when
// the destination has too little room before a recovery and the recovery
// takes when its destination fills up: the chooser, then every check,
// each refusal told with its reason, the room for what is left, and the
// folder taken is set and stored. Before, the two roads checked different
// things (the folder asked for when the destination filled up was checked
// against the scanned source on one road and not the other). The working
// folder is the test's own, where "E:\out" is a plain folder name.
TEST(ScanWorker, NewDestinationIsChosenCheckedAndStoredOnOneRoad) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 2, 3000);
  Rig rig(img.path);
  rig.ScanWholeDisk();
  rig.TickAll();
  const std::string first = dir.file("first"), good = dir.file("good"), file = dir.file("a file");
  ASSERT_TRUE(os_create_directory(first));
  ASSERT_TRUE(os_create_directory(good));
  ASSERT_TRUE(write_file(file, "x", 1));
  ASSERT_TRUE(rig.ctx.SetDestination(first));
  // The settings file as the agreement leaves it, put back afterwards.
  const std::string settings = SettingsFile();
  const bool had_settings = os_file_exists(settings);
  std::vector<uint8_t> saved;
  if (had_settings) ASSERT_TRUE(test_read_file(settings, &saved));
  ASSERT_TRUE(write_file(settings, "", 0));
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(mkdir("E:\\out", 0755), 0);
  rig.host.source_root = "E:\\";
  const struct Row {
    const char* what;
    std::string chosen;
    uint64_t needed;
    bool taken;
    std::vector<std::string> boxes;
  } rows[] = {
      {"none chosen", "", 0, false, {}},
      {"a folder that is not there", dir.file("gone"), 0, false, {OutcomeName(Outcome::kDestinationMissing)}},
      {"a file", file, 0, false, {OutcomeName(Outcome::kDestinationMissing)}},
      {"on the volume recovered from", "E:\\out", 0, false, {OutcomeName(Outcome::kDestinationOnSource)}},
      {"too little room for what is left", good, UINT64_MAX / 4, false, {OutcomeName(Outcome::kDestinationFull)}},
      {"taken", good, 1000, true, {}},
  };
  std::vector<std::string> stored;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    rig.host.boxes.clear();
    rig.host.next_folder = r.chosen;
    const int calls = rig.host.chooser_calls;
    const std::string taken = rig.worker.TakeNewDestination(r.needed);
    EXPECT_EQ(rig.host.chooser_calls, calls + 1);
    EXPECT_EQ(taken, r.taken ? r.chosen : std::string());
    EXPECT_EQ(rig.host.boxes, r.boxes);
    EXPECT_EQ(std::string(rig.ctx.dest_dir), r.taken ? r.chosen : first);
    std::string in_settings;
    EXPECT_EQ(ReadStoredDestination(&in_settings), r.taken);
    if (r.taken) EXPECT_EQ(in_settings, r.chosen);
    EXPECT_EQ(count_entries("E:\\out"), 0) << "a file was tried on the source";
  }
  ASSERT_EQ(chdir(old), 0);
  std::remove(settings.c_str());
  if (had_settings) ASSERT_TRUE(write_file(settings, saved.data(), saved.size()));
}

// Test that a link planted at the work folder's name is not followed: the
// scan refuses (not complete), and what the link points at is untouched.
TEST(ScanWorker, PlantedLinkAtTheWorkFolderRefusesTheScan) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 2, 3000);
  Rig rig(img.path);
  const std::string target = dir.file("victim");
  ASSERT_TRUE(os_create_directory(target));
  ASSERT_EQ(symlink(target.c_str(), (rig.ctx.work_root + kWorkFolderName).c_str()), 0);
  rig.ScanWholeDisk();
  EXPECT_FALSE(rig.ctx.ScanCompleted());
  EXPECT_EQ(count_entries(target), 0);
  EXPECT_TRUE(os_file_exists(rig.ctx.work_root + kWorkFolderName));  // the link stays, not ours
}

// Test that a recovery writes nothing into the source it recovers from,
// however the destination reaches it: scanned as the image file or as the
// loop device that serves it, with the destination inside the mounted file
// system directly, through a symbolic link or through a bind mount, the
// recovery says 3009 and the image keeps its bytes; a destination elsewhere
// takes the files. The scan_image driver reaches the recovery this way too,
// without the wizard's checks.
TEST(ScanWorker, RecoveryNeverWritesIntoTheScannedSource) {
  TempDir dir;
  LoopMount fs(dir);
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a loop device here (" << fs.why << "): source guard not tested";
  // Files the scan finds: test-format files in the file system.
  for (int i = 0; i < 3; i++) {
    const auto file = test_file_make(TEST_FILE_LENGTH, 3000 + 2000 * i, 1700000000 + i, 21 + i);
    ASSERT_TRUE(write_file(fs.mnt + "/planted" + std::to_string(i) + ".bin", file.data(), file.size()));
  }
  ASSERT_TRUE(fs.MakeWaysIn(dir));
  const std::string &inside = fs.inside, &link = fs.link, &bind = fs.bind, &elsewhere = fs.elsewhere;
  // A second loop device over the same image reads the same bytes under a
  // device of its own.
  const std::string second = fs.SecondLoop();
  const std::vector<uint8_t> before = fs.Bytes();
  ASSERT_FALSE(before.empty());

  struct Row {
    const char* label;
    std::string source, dest;
    bool refused;
  } rows[] = {
      {"image, destination inside its mount", fs.image, inside, true},
      {"image, through a symbolic link", fs.image, link, true},
      {"image, through a bind mount", fs.image, bind, true},
      {"loop device, destination inside its mount", fs.loop, inside, true},
      {"loop device, through a symbolic link", fs.loop, link, true},
      {"loop device, through a bind mount", fs.loop, bind, true},
      {"second loop device, destination inside the first one's mount", second, inside, true},
      {"second loop device, through a symbolic link", second, link, true},
      {"second loop device, through a bind mount", second, bind, true},
      {"image, destination elsewhere", fs.image, elsewhere, false},
      {"loop device, destination elsewhere", fs.loop, elsewhere, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    if (r.source.empty()) {
      ADD_FAILURE() << "no second loop device could be had";
      continue;
    }
    Rig rig(r.source);
    rig.ScanWholeDisk();
    ASSERT_TRUE(rig.ctx.ScanCompleted());
    rig.TickAll();
    ASSERT_GT(GetFoundFileList()->Count(GROUP_ALL), 0u);
    ASSERT_TRUE(rig.ctx.SetDestination(r.dest));
    rig.host.done = false;
    rig.host.boxes.clear();
    rig.Recover();
    EXPECT_EQ(rig.worker.recover_done.load(), 1u);
    if (r.refused) {
      EXPECT_EQ(rig.report.end, RecoveryEnd::kFailed);
      EXPECT_TRUE(rig.report.output_folders.empty());
      EXPECT_EQ(count_entries(inside), 0) << "files were written into the source";
      ASSERT_FALSE(rig.host.boxes.empty());
      EXPECT_EQ(rig.host.boxes.back(), OutcomeName(Outcome::kDestinationOnSource));
    } else {
      EXPECT_EQ(rig.report.end, RecoveryEnd::kWhole);
      EXPECT_FALSE(FilesUnder(r.dest + "/TorvaRecoveryDir." + std::to_string(rig.report.output_number)).empty());
    }
  }
  EXPECT_TRUE(fs.Bytes() == before) << "the source image changed";
}

// Test that a preview goes where the work folder may go: the system
// temporary folder while that lies off the scanned disk; the destination
// once the work folder had to move there, because the temporary folder lies
// on the disk scanned; and the new destination when a full one was replaced
// during a recovery, never back into the temporary folder on the source.
TEST(ScanWorker, PreviewFolderKeepsOffTheScannedSource) {
  TempDir dir;
  LoopMount fs(dir);
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a loop device here (" << fs.why << "): preview folder not tested";
  const auto file = test_file_make(TEST_FILE_LENGTH, 3000, 1700000000, 21);
  ASSERT_TRUE(write_file(fs.mnt + "/planted.bin", file.data(), file.size()));
  ASSERT_TRUE(fs.MakeWaysIn(dir));
  const std::string in_temp = os_temp_folder() + kPreviewFolderName;
  const std::string dest2 = dir.file("dest2");
  ASSERT_TRUE(os_create_directory(dest2));

  Rig rig(fs.loop);
  const std::string own_root = rig.ctx.work_root;
  EXPECT_EQ(rig.ctx.PreviewFolder(), in_temp) << "before any scan";
  ASSERT_TRUE(rig.ctx.SetDestination(fs.elsewhere));
  rig.ScanWholeDisk();
  ASSERT_TRUE(rig.ctx.ScanCompleted());
  EXPECT_EQ(rig.ctx.PreviewFolder(), in_temp) << "the work folder lay off the source";

  // The temporary folder lies in the scanned file system.
  rig.ctx.work_root = fs.inside + "/";
  rig.ScanWholeDisk();
  ASSERT_TRUE(rig.ctx.ScanCompleted());
  EXPECT_EQ(count_entries(fs.inside), 0) << "the scan worked on the source";
  EXPECT_EQ(rig.ctx.PreviewFolder(), fs.elsewhere + "/" + kPreviewFolderName);
  ASSERT_TRUE(rig.ctx.SetDestination(dest2));
  EXPECT_EQ(rig.ctx.PreviewFolder(), dest2 + "/" + kPreviewFolderName) << "after a new destination";

  rig.ctx.work_root = own_root;
  rig.ScanWholeDisk();
  ASSERT_TRUE(rig.ctx.ScanCompleted());
  EXPECT_EQ(rig.ctx.PreviewFolder(), in_temp) << "a later scan whose work folder stayed";
}

// Test that the work tree is deleted without following a link inside it.
TEST(ScanWorker, WorkTreeDeleteSparesLinkTargets) {
  TempDir dir;
  PlantedImage img = MakeImage(dir, 1, 3000);
  Rig rig(img.path);
  const std::string canary = dir.file("canary");
  ASSERT_TRUE(os_create_directory(canary));
  ASSERT_TRUE(write_file(canary + "/keep.txt", "keep", 4));
  // A work folder left by an earlier run, with a link inside.
  const std::string work = rig.ctx.work_root + kWorkFolderName;
  os_create_directory(work);
  ASSERT_EQ(symlink(canary.c_str(), (work + "/Picture").c_str()), 0);
  rig.ScanWholeDisk();
  EXPECT_TRUE(rig.ctx.ScanCompleted());
  EXPECT_FALSE(os_file_exists(work));
  EXPECT_TRUE(os_file_exists(canary + "/keep.txt"));
}
#endif

}  // namespace
