// The found-files list: entries by (group, number), kept and rejected
// files, counting, shared ownership of the disk, and rebuilds that succeed
// byte-exact or fail without leaving a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/carve/carved_file.h"
#include "engine/common/common.h"
#include "engine/disk/read_cache.h"
#include "scan/found_files.h"
#include "scan/scan_host.h"
#include "tests/support/carve_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

constexpr uint32_t kBs = 4096;

// A named file as the engine hands it to the list.
found_file_t named(uint32_t group, uint32_t number, const char* name) { return {group, number, name, 1234}; }

std::string describe(CFoundFileList& list, uint32_t group) {
  std::string s;
  for (const auto& f : list.Snapshot(group)) {
    if (!f->disk) {
      s += "[none] ";
      continue;
    }
    s += std::string(f->name) + ":" + std::to_string(f->size) + ":";
    for (uint64_t b : f->blocks) s += std::to_string(b / kBs) + ",";
    s += " ";
  }
  return s;
}

// Test that entries sit at the index of their file number, in their group,
// whatever their first block, and that a gap in the numbers keeps its slot.
TEST(FoundFilesTest, EntriesByGroupAndNumber) {
  disk_dev_t* raw = mem_disk_new(1 << 20, 512);
  CFoundFileList list;
  list.SetSourceDisk(share_disk(raw));
  const found_file_t a = named(GROUP_PICTURE, 0, "f0000000.jpg");
  const found_file_t b = named(GROUP_PICTURE, 1, "f0000001.jpg");
  const found_file_t v = named(GROUP_VIDEO, 0, "f0000000.mov");
  // A group value of no group of its own lists with the Other files.
  const found_file_t o = named(0x4321, 2, "f0000002.bin");
  const found_file_t w = named(GROUP_PICTURE, 2, "f0000002.webp");
  list.AddBlock(a, raw, kBs, 0, kBs);
  list.AddBlock(a, raw, kBs, kBs, kBs);
  // A second file whose first block is the first one's (a later pass): it
  // still gets its own entry.
  list.AddBlock(b, raw, kBs, 0, kBs);
  list.AddBlock(v, raw, kBs, 5 * kBs, kBs);
  list.AddBlock(o, raw, kBs, 7 * kBs, 100);
  list.AddBlock(w, raw, kBs, 9 * kBs, kBs);
  EXPECT_EQ(describe(list, GROUP_PICTURE), "f0000000.jpg:8192:0,1, f0000001.jpg:4096:0, f0000002.webp:4096:9, ");
  EXPECT_EQ(describe(list, GROUP_VIDEO), "f0000000.mov:4096:5, ");
  EXPECT_EQ(describe(list, GROUP_OTHER), "[none] [none] f0000002.bin:100:7, ");
  EXPECT_EQ(list.Entry(GROUP_PICTURE, 0)->file_time, 1234u);

  struct Row {
    uint32_t mask;
    uint32_t count;
  } rows[] = {{GROUP_ALL, 5},
              {GROUP_PICTURE, 3},
              {GROUP_VIDEO, 1},
              {GROUP_MUSIC, 0},
              {GROUP_OTHER, 1},
              {GROUP_PICTURE | GROUP_VIDEO, 4},
              {GROUP_PICTURE | GROUP_MUSIC | GROUP_VIDEO | GROUP_OTHER, 5}};
  for (const Row& r : rows) EXPECT_EQ(list.Count(r.mask), r.count) << "mask " << r.mask;
  list.Clear();
  EXPECT_EQ(list.Count(GROUP_ALL), 0u);
}

// Test that a file its own checks rejected stays listed, marked, at the
// size it is given (the block offsets past it dropped, the name as it
// was), and is counted like any other; one given no byte leaves the list,
// its slot keeping later files at the index of their number, and later
// files still land at their number.
TEST(FoundFilesTest, RejectedFilesStayListedAtTheirSize) {
  disk_dev_t* raw = mem_disk_new(1 << 20, 512);
  CFoundFileList list;
  list.SetSourceDisk(share_disk(raw));
  const found_file_t f0 = named(GROUP_PICTURE, 0, "f0000000.jpg");
  const found_file_t f1 = named(GROUP_PICTURE, 1, "f0000001.jpg");
  const found_file_t f2 = named(GROUP_PICTURE, 2, "f0000002.jpg");
  const found_file_t f3 = named(GROUP_PICTURE, 3, "f0000003.jpg");
  list.AddBlock(f0, raw, kBs, 0, kBs);
  for (int i = 1; i <= 4; i++) list.AddBlock(f1, raw, kBs, i * kBs, kBs);
  const std::shared_ptr<CFoundFile> held = list.Entry(GROUP_PICTURE, 1);
  list.RejectFile(f1, kBs + 10);
  EXPECT_EQ(describe(list, GROUP_PICTURE), "f0000000.jpg:4096:0, f0000001.jpg:4106:1,2, ");
  EXPECT_EQ(list.Entry(GROUP_PICTURE, 0)->rejected, 0u);
  EXPECT_EQ(list.Entry(GROUP_PICTURE, 1)->rejected, 1u);
  EXPECT_EQ(list.Count(GROUP_ALL), 2u);
  // A size past the recorded blocks never grows the entry.
  list.RejectFile(f1, 100 * kBs);
  EXPECT_EQ(describe(list, GROUP_PICTURE), "f0000000.jpg:4096:0, f0000001.jpg:4106:1,2, ");

  // Without a byte of data: off the list, as one shared slot.
  list.AddBlock(f2, raw, kBs, 5 * kBs, kBs);
  list.RejectFile(f2, 0);
  const std::shared_ptr<CFoundFile> slot = list.Entry(GROUP_PICTURE, 2);
  EXPECT_EQ(describe(list, GROUP_PICTURE), "f0000000.jpg:4096:0, f0000001.jpg:4106:1,2, [none] ");
  EXPECT_EQ(held->size, kBs + 10) << "the entry a worker holds is the listed one";
  list.AddBlock(f3, raw, kBs, 6 * kBs, kBs);
  // The slot is kept as it is, not made again for each later file: a source
  // of empty headers must not cost work per file already taken off.
  EXPECT_EQ(list.Entry(GROUP_PICTURE, 2), slot);
  list.RejectFile(f0, 0);
  EXPECT_EQ(describe(list, GROUP_PICTURE), "[none] f0000001.jpg:4106:1,2, [none] f0000003.jpg:4096:6, ");
  EXPECT_EQ(list.Count(GROUP_ALL), 2u);
  list.RejectFile(f2, kBs);  // off the list already: nothing changes
  EXPECT_EQ(list.Entry(GROUP_PICTURE, 2), slot);
  EXPECT_EQ(list.Count(GROUP_PICTURE), 2u);
}

// Test that a file cut at an unreadable area is marked on its own entry
// (found by group and number like its blocks), and no other entry is: not
// a gap, and not the slot a file taken off the list left (which every such
// file shares).
TEST(FoundFilesTest, KeepFileMarksOnlyItsEntryCut) {
  disk_dev_t* raw = mem_disk_new(1 << 20, 512);
  CFoundFileList list;
  list.SetSourceDisk(share_disk(raw));
  const found_file_t a = named(GROUP_PICTURE, 0, "f0000000.jpg");
  const found_file_t b = named(GROUP_PICTURE, 1, "f0000001.jpg");
  const found_file_t v = named(GROUP_VIDEO, 1, "f0000001.mov");
  const found_file_t gone = named(GROUP_VIDEO, 7, "f0000007.mov");
  const found_file_t dropped = named(GROUP_PICTURE, 2, "f0000002.jpg");
  list.AddBlock(a, raw, kBs, 0, kBs);
  list.AddBlock(b, raw, kBs, kBs, kBs);
  list.AddBlock(v, raw, kBs, 2 * kBs, kBs);
  list.AddBlock(dropped, raw, kBs, 3 * kBs, kBs);
  list.RejectFile(dropped, 0);
  list.KeepFile(b, kBs, ".jpg", true);
  list.KeepFile(gone, kBs, ".mov", true);        // no such entry: nothing happens
  list.KeepFile(dropped, kBs, ".jpg", true);     // off the list: nothing happens
  EXPECT_EQ(list.Entry(GROUP_PICTURE, 0)->read_cut, 0u);
  EXPECT_EQ(list.Entry(GROUP_PICTURE, 1)->read_cut, 1u);
  EXPECT_EQ(list.Entry(GROUP_VIDEO, 0)->read_cut, 0u);  // the slot kept for number 0
  EXPECT_EQ(list.Entry(GROUP_VIDEO, 1)->read_cut, 0u);
  EXPECT_EQ(list.Entry(GROUP_PICTURE, 2)->read_cut, 0u);
  EXPECT_EQ(list.Count(GROUP_ALL), 3u);
}

// Test what a kept file gives its entry: its final size, the block offsets
// past it dropped, and the extension its name ends with now; a file without
// an entry (another number, or another group) changes nothing.
TEST(FoundFilesTest, KeepFileGivesFinalSizeAndExtension) {
  disk_dev_t* raw = mem_disk_new(1 << 20, 512);
  CFoundFileList list;
  list.SetSourceDisk(share_disk(raw));
  const found_file_t a = named(GROUP_PICTURE, 0, "f0000000.jpg");
  for (int i = 0; i < 4; i++) list.AddBlock(a, raw, kBs, i * kBs, kBs);

  struct Row {
    const char* name;
    found_file_t file;
    uint64_t size;
    const char* ext;
    const char* expect;
  } rows[] = {
      {"no entry of that number", named(GROUP_PICTURE, 1, "f0000001.jpg"), 10, ".jpg", "f0000000.jpg:16384:0,1,2,3, "},
      {"no entry in that group", named(GROUP_MUSIC, 0, "f0000000.jpg"), 10, ".jpg", "f0000000.jpg:16384:0,1,2,3, "},
      {"final size inside block 2", a, 5000, ".jpg", "f0000000.jpg:5000:0,1, "},
      {"new extension", a, 4096, ".mpo", "f0000000.mpo:4096:0, "},
      {"no extension keeps the name", a, 100, "", "f0000000.mpo:100:0, "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    list.KeepFile(r.file, r.size, r.ext, false);
    EXPECT_EQ(describe(list, GROUP_PICTURE), r.expect);
    EXPECT_EQ(list.Entry(GROUP_PICTURE, 0)->read_cut, 0u);
  }
}

int g_released = 0;
void counting_release(disk_dev_t* disk) {
  g_released++;
  disk_dev_t* inner = static_cast<disk_dev_t*>(disk->backend_data);
  inner->release(inner);
  free(disk);
}
int32_t forward_pread(disk_dev_t* disk, void* buf, uint32_t n, uint64_t off) {
  disk_dev_t* inner = static_cast<disk_dev_t*>(disk->backend_data);
  return inner->pread(inner, buf, n, off);
}

// Test that the disk record stays alive while an entry points at it, after
// the list and the scan's own reference are gone, and is released once.
TEST(FoundFilesTest, EntriesShareTheDisk) {
  const TempDir tmp;
  const std::string& dir = tmp.path();
  disk_dev_t* inner = mem_disk_new(1 << 20, 512, "inner");
  mem_disk_fill_pattern(inner, 9, 0, 1 << 20);
  auto* disk = static_cast<disk_dev_t*>(calloc(1, sizeof(disk_dev_t)));
  *disk = *inner;
  disk->backend_data = inner;
  disk->pread = forward_pread;
  disk->release = counting_release;
  g_released = 0;
  std::shared_ptr<CFoundFile> kept;
  {
    std::shared_ptr<disk_dev_t> shared = share_disk(disk);
    auto* list = GetFoundFileList();
    list->Clear();
    list->SetSourceDisk(shared);
    list->AddBlock(named(GROUP_PICTURE, 0, "f0000000.jpg"), disk, kBs, 2 * kBs, kBs);
    kept = list->Entry(GROUP_PICTURE, 0);
    list->SetSourceDisk(nullptr);
  }
  DestroyFoundFileList();
  EXPECT_EQ(g_released, 0);
  uint64_t done = 0;
  ASSERT_TRUE(kept->Rebuild(dir.c_str(), done, kBs));
  std::vector<uint8_t> out, expect(kBs);
  ASSERT_TRUE(test_read_file(dir + "/f0000000.jpg", &out));
  pattern_fill(9, 2 * kBs, expect.data(), kBs);
  EXPECT_EQ(out, expect);
  kept.reset();
  EXPECT_EQ(g_released, 1);
}

struct RebuildRow {
  const char* name;
  uint64_t disk_size;
  std::vector<uint64_t> blocks;  // in units of kBs
  uint64_t size;
  std::vector<uint64_t> bad_sectors;
  bool cancel;
  bool expect_ok;
  uint64_t expect_bytes;  // output length when ok
};

// Test rebuilds: the output is the recorded blocks' bytes up to the size,
// never past the disk's end; a failed read or a cancel fails and leaves no
// file at all.
TEST(FoundFilesTest, RebuildTable) {
  const RebuildRow rows[] = {
      {"scattered blocks, partial last", 1 << 20, {3, 9, 4, 20}, 3 * kBs + 77, {}, false, true, 3 * kBs + 77},
      {"size past the blocks continues after the last", 1 << 20, {3, 9}, 4 * kBs + 5, {}, false, true, 4 * kBs + 5},
      {"continuation stops at the disk end", 10 * kBs + 300, {8}, 6 * kBs, {}, false, true, 2 * kBs + 300},
      {"recorded block past the disk end", 10 * kBs, {9, 10}, 2 * kBs, {}, false, true, kBs},
      {"bad sector fails", 1 << 20, {3, 9, 4}, 3 * kBs, {9 * kBs / 512 + 2}, false, false, 0},
      {"cancel fails", 1 << 20, {3, 9, 4}, 3 * kBs, {}, true, false, 0},
  };
  for (const RebuildRow& r : rows) {
    SCOPED_TRACE(r.name);
    const TempDir tmp;
    const std::string& dir = tmp.path();
    disk_dev_t* inner = mem_disk_new(r.disk_size, 512);
    mem_disk_fill_pattern(inner, 5, 0, r.disk_size);
    disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::stops_at_bad);
    for (uint64_t s : r.bad_sectors) faulty_disk_add_bad_sector(disk, s);
    CFoundFile f(share_disk(disk), kBs, "f0000004.jpg", GROUP_PICTURE);
    for (uint64_t b : r.blocks) f.blocks.push_back(b * kBs);
    f.size = r.size;
    f.cancel = r.cancel ? 1 : 0;
    uint64_t done = 0;
    EXPECT_EQ(f.Rebuild(dir.c_str(), done, r.size), r.expect_ok);
    std::vector<uint8_t> out;
    const bool exists = test_read_file(dir + "/f0000004.jpg", &out);
    std::vector<uint8_t> unused;
    EXPECT_FALSE(test_read_file(dir + "/f0000004.jpg.part", &unused)) << "partial file left";
    if (!r.expect_ok) {
      EXPECT_FALSE(exists) << "a failed rebuild left its file";
    } else {
      ASSERT_TRUE(exists);
      ASSERT_EQ(out.size(), r.expect_bytes);
      EXPECT_EQ(done, r.expect_bytes);
      // Expected bytes: each block's bytes, then sequentially after the last.
      std::vector<uint8_t> expect;
      uint64_t pos = 0;
      for (uint64_t b : r.blocks) {
        if (expect.size() >= r.expect_bytes) break;
        const uint64_t n = std::min<uint64_t>(kBs, r.expect_bytes - expect.size());
        std::vector<uint8_t> chunk(n);
        pattern_fill(5, b * kBs, chunk.data(), n);
        expect.insert(expect.end(), chunk.begin(), chunk.end());
        pos = b * kBs + n;
      }
      if (expect.size() < r.expect_bytes) {
        std::vector<uint8_t> chunk(r.expect_bytes - expect.size());
        pattern_fill(5, pos, chunk.data(), chunk.size());
        expect.insert(expect.end(), chunk.begin(), chunk.end());
      }
      EXPECT_EQ(out, expect);
    }
  }
}

// A host with a progress window open that notes the percentages it is sent.
class PercentHost : public ScanHost {
 public:
  void ShowOutcome(Outcome) override {}
  std::string ChooseSaveFolder() override { return std::string(); }
  std::string SourceRoot() override { return std::string(); }
  bool HasProgressWindow() override { return true; }
  bool ProgressDone() override { return false; }
  void SendProgress(uint32_t percent, intptr_t) override { percents.push_back(percent); }
  void ShowScanStage(ScanStage) override {}
  void StartProgressTimer() override {}
  void StopProgressTimer() override {}
  void EnableRecoverButton() override {}
  void UpdateTabLayout() override {}
  std::vector<uint32_t> percents;
};

// Test that two rebuilds of one entry running at once (a recovery and a
// preview) each write the exact file, and that progress is reported every
// 10 MiB of the recovery's total.
TEST(FoundFilesTest, ConcurrentRebuildsAndProgress) {
  const uint64_t size = 24ull << 20;
  const TempDir tmp;
  const std::string& dir = tmp.path();
  const std::string a = dir + "/a", b = dir + "/b";
  ASSERT_TRUE(make_folder(a));
  ASSERT_TRUE(make_folder(b));
  disk_dev_t* inner = mem_disk_new(size + (1 << 20), 512);
  mem_disk_fill_pattern(inner, 3, 0, size + (1 << 20));
  // Reads of one source disk are serialised by the read cache, as in the
  // program.
  disk_dev_t* disk = wrap_read_cache(inner);
  CFoundFile f(share_disk(disk), kBs, "f0000001.mov", GROUP_VIDEO);
  for (uint64_t i = 0; i < size / kBs; i++) f.blocks.push_back((size / kBs - 1 - i) * kBs);
  f.size = size;
  // Progress: one report per 10 MiB written.
  PercentHost host;
  f.progress_host = &host;
  uint64_t done = 0;
  ASSERT_TRUE(f.Rebuild(a.c_str(), done, size));
  EXPECT_EQ(host.percents, (std::vector<uint32_t>{41, 83}));
  f.progress_host = nullptr;
  // Two rebuilds of the entry at once.
  bool ok_a = false, ok_b = false;
  uint64_t done_a = 0, done_b = 0;
  std::thread t([&] { ok_b = f.Rebuild(b.c_str(), done_b, size); });
  ok_a = f.Rebuild(a.c_str(), done_a, size);
  t.join();
  ASSERT_TRUE(ok_a);
  ASSERT_TRUE(ok_b);
  std::vector<uint8_t> out_a, out_b, expect(size);
  for (uint64_t i = 0; i < size / kBs; i++) pattern_fill(3, (size / kBs - 1 - i) * kBs, expect.data() + i * kBs, kBs);
  ASSERT_TRUE(test_read_file(a + "/f0000001.mov", &out_a));
  ASSERT_TRUE(test_read_file(b + "/f0000001.mov", &out_b));
  EXPECT_TRUE(out_a == expect);
  EXPECT_TRUE(out_b == expect);
}

// Test that ReadPieces hands over the bytes a rebuild writes, one piece per
// read (the bytes after the last block join it on the source), up to a
// limit, and tells a stopped read and a failed one apart.
TEST(FoundFilesTest, ReadPiecesReadsAsTheRebuild) {
  disk_dev_t* inner = mem_disk_new(64 * kBs, 512);
  mem_disk_fill_pattern(inner, 5, 0, 64 * kBs);
  disk_dev_t* faulty = faulty_disk_new(inner, fault_mode_t::whole_read_fails);
  CFoundFile f(share_disk(faulty), kBs, "f0000001.jpg", GROUP_PICTURE);
  // Two blocks out of order, then on sequentially after the last one.
  f.blocks = {10 * kBs, 3 * kBs};
  f.size = 3 * kBs + 100;
  auto expected = [&](uint64_t n) {
    std::vector<uint8_t> e(3 * kBs + 100);
    pattern_fill(5, 10 * kBs, e.data(), kBs);
    pattern_fill(5, 3 * kBs, e.data() + kBs, kBs);
    pattern_fill(5, 4 * kBs, e.data() + 2 * kBs, kBs + 100);
    e.resize(n);
    return e;
  };
  struct Case {
    uint64_t limit;
    int stop_after;  // pieces the sink takes before it stops; -1 never
    uint64_t bad_sector;  // 0: none
    CFoundFile::ReadEnd end;
    uint64_t bytes;
    size_t pieces;
  } cases[] = {
      {UINT64_MAX, -1, 0, CFoundFile::ReadEnd::kComplete, 3 * kBs + 100, 2},
      {kBs + 1, -1, 0, CFoundFile::ReadEnd::kComplete, kBs + 1, 2},
      {0, -1, 0, CFoundFile::ReadEnd::kComplete, 0, 0},
      {UINT64_MAX, 1, 0, CFoundFile::ReadEnd::kStopped, kBs, 1},
      {UINT64_MAX, -1, 3 * kBs / 512, CFoundFile::ReadEnd::kReadFailed, kBs, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " stop " << c.stop_after << " bad " << c.bad_sector);
    faulty_disk_clear_bad_sectors(faulty);
    faulty_disk_clear_calls(faulty);
    if (c.bad_sector) faulty_disk_add_bad_sector(faulty, c.bad_sector);
    std::vector<uint8_t> got;
    size_t pieces = 0;
    const CFoundFile::ReadEnd end = f.ReadPieces(c.limit, [&](const uint8_t* p, uint32_t n) {
      EXPECT_EQ(faulty_disk_calls(faulty).size(), pieces + 1) << "one read per piece";
      got.insert(got.end(), p, p + n);
      return ++pieces != static_cast<size_t>(c.stop_after);
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_TRUE(got == expected(c.bytes));
  }
}

// Test that a rebuild reads each run of adjacent blocks in reads of up to a
// megabyte, not one block at a time (a slow card answers each read after
// the same delay, so the count of reads is the time a recovery takes), and
// still writes the exact bytes: runs of 4 KiB blocks broken by blocks taken
// out of order, a run longer than the largest read, a tail after the last
// block, a run that meets the disk's end.
TEST(FoundFilesTest, RebuildReadsAdjacentBlocksTogether) {
  constexpr uint64_t kMiB = 1 << 20;
  struct Row {
    const char* name;
    std::vector<std::pair<uint64_t, uint64_t>> runs;  // first block and count, in units of kBs
    uint64_t size;
    uint64_t disk_size;
    size_t reads;  // what the rebuild may take at most
  } rows[] = {
      {"one run of 3 MiB", {{16, 768}}, 3 * kMiB, 8 * kMiB, 3},
      {"three runs out of order", {{600, 100}, {16, 10}, {300, 200}}, 310 * kBs, 8 * kMiB, 3},
      {"a run, then bytes after it", {{16, 10}}, 2 * kMiB, 8 * kMiB, 2},
      {"a run that meets the disk's end", {{1000, 24}}, 24 * kBs, 1010 * kBs, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TempDir tmp;
    disk_dev_t* inner = mem_disk_new(r.disk_size, 512);
    mem_disk_fill_pattern(inner, 7, 0, r.disk_size);
    disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::stops_at_bad);
    CFoundFile f(share_disk(disk), kBs, "f0000009.mov", GROUP_VIDEO);
    std::vector<uint8_t> expect;
    for (const auto& run : r.runs) {
      for (uint64_t i = 0; i < run.second; i++) f.blocks.push_back((run.first + i) * kBs);
    }
    f.size = r.size;
    // What a block-by-block read gives: each block, then on after the last;
    // the file ends where the disk does.
    uint64_t pos = 0;
    bool at_end = false;
    for (uint64_t b : f.blocks) {
      const uint64_t want = std::min<uint64_t>(kBs, r.size - expect.size());
      const uint64_t n = b >= r.disk_size ? 0 : std::min<uint64_t>(want, r.disk_size - b);
      std::vector<uint8_t> chunk(n);
      pattern_fill(7, b, chunk.data(), n);
      expect.insert(expect.end(), chunk.begin(), chunk.end());
      pos = b + n;
      if (n < want) {
        at_end = true;
        break;
      }
    }
    if (!at_end && expect.size() < r.size && pos < r.disk_size) {
      std::vector<uint8_t> chunk(std::min<uint64_t>(r.size - expect.size(), r.disk_size - pos));
      pattern_fill(7, pos, chunk.data(), chunk.size());
      expect.insert(expect.end(), chunk.begin(), chunk.end());
    }
    uint64_t done = 0;
    ASSERT_TRUE(f.Rebuild(tmp.path().c_str(), done, r.size));
    const std::vector<read_call_t>& calls = faulty_disk_calls(disk);
    EXPECT_LE(calls.size(), r.reads);
    for (const read_call_t& c : calls) EXPECT_LE(c.count, kMiB);
    std::vector<uint8_t> out;
    ASSERT_TRUE(test_read_file(tmp.path() + "/f0000009.mov", &out));
    EXPECT_EQ(out.size(), expect.size());
    EXPECT_TRUE(out == expect);
  }
}

// Test that a copy of a found file (what the preview writes) and a rebuild
// (what the recovery writes) hold the same bytes, and that a copy that
// cannot be completed leaves nothing behind.
TEST(FoundFilesTest, CopyAndRebuildAgree) {
  const TempDir tmp;
  disk_dev_t* inner = mem_disk_new(4 << 20, 512);
  mem_disk_fill_pattern(inner, 11, 0, 4 << 20);
  disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::stops_at_bad);
  CFoundFile f(share_disk(disk), kBs, "f0000002.png", GROUP_PICTURE);
  f.blocks = {40 * kBs, 41 * kBs, 7 * kBs, 90 * kBs, 91 * kBs, 92 * kBs};
  f.size = 5 * kBs + 1234;
  uint64_t done = 0;
  ASSERT_TRUE(f.Rebuild(tmp.path().c_str(), done, f.size));
  uint64_t copied = 0;
  EXPECT_EQ(f.CopyTo(tmp.path() + "/copy.png", [&](uint32_t n) {
    copied += n;
    return true;
  }), CFoundFile::RebuildEnd::kDone);
  EXPECT_EQ(copied, f.size);
  std::vector<uint8_t> rebuilt, copy;
  ASSERT_TRUE(test_read_file(tmp.path() + "/f0000002.png", &rebuilt));
  ASSERT_TRUE(test_read_file(tmp.path() + "/copy.png", &copy));
  EXPECT_EQ(rebuilt.size(), f.size);
  EXPECT_TRUE(rebuilt == copy);
  // Stopped after its first piece, or failing on the source: no file.
  EXPECT_EQ(f.CopyTo(tmp.path() + "/stopped.png", [](uint32_t) { return false; }), CFoundFile::RebuildEnd::kCancelled);
  faulty_disk_add_bad_sector(disk, 7 * kBs / 512);
  EXPECT_EQ(f.CopyTo(tmp.path() + "/failed.png", [](uint32_t) { return true; }),
            CFoundFile::RebuildEnd::kSourceFailed);
  std::vector<uint8_t> unused;
  EXPECT_FALSE(test_read_file(tmp.path() + "/stopped.png", &unused));
  EXPECT_FALSE(test_read_file(tmp.path() + "/failed.png", &unused));
}

}  // namespace
