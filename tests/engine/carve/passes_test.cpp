// The pass driver and the discovery pass on small in-memory disks: the block
// size and grid follow the headers found, a known block size is reused only
// for the same source, and every carved file starts where it was planted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/carve/passes.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/search_space.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "tests/support/scan_harness.h"
#include "tests/support/test_disks.h"
#include "tests/support/test_format.h"

namespace {

// A disk of `size` bytes with a 1000-byte test file at each offset.
disk_dev_t* disk_with_headers(const char* name, uint64_t size, const std::vector<uint64_t>& offsets) {
  disk_dev_t* disk = mem_disk_new(size, 512, name);
  uint32_t seed = 1;
  for (uint64_t at : offsets) {
    const std::vector<uint8_t> file = test_file_make(TEST_FILE_LENGTH, 1000, 1500000000 + at, seed++);
    mem_disk_write(disk, at, file.data(), file.size());
  }
  return disk;
}

// First blocks of the kept files, sorted.
std::vector<uint64_t> kept_starts(const ScanHarness& h) {
  std::vector<uint64_t> starts;
  for (const auto& entry : h.sink.files)
    if (entry.second.kept && !entry.second.blocks.empty()) starts.push_back(entry.second.blocks[0].first);
  std::sort(starts.begin(), starts.end());
  return starts;
}

struct GridRow {
  const char* name;
  uint64_t part_offset;
  std::vector<uint64_t> headers;  // disk offsets
  uint32_t want_blocksize;
};

// Test that the block size is the largest power of two (capped at 4096) on
// which every header found agrees, and that the grid puts a block start on
// every header.
TEST(Passes, BlockSizeFromDiscovery) {
  const GridRow rows[] = {
      {"8192 grid capped to 4096", 0, {4096, 12288, 20480}, 4096},
      {"2048 grid at 1024", 0, {1024, 3072, 9216}, 2048},
      {"sector grid", 0, {512, 1536, 4096, 9728}, 512},
      {"no header at all", 0, {}, 4096},
      {"partition at sector 63", 63 * 512, {63 * 512 + 8192, 63 * 512 + 16384}, 4096},
  };
  for (const GridRow& r : rows) {
    SCOPED_TRACE(r.name);
    disk_dev_t* disk = disk_with_headers(r.name, 1 << 20, r.headers);
    ScanHarness h;
    h.scan(disk, r.part_offset);
    EXPECT_EQ(h.params.blocksize, r.want_blocksize);
    EXPECT_EQ(kept_starts(h), r.headers);
    EXPECT_EQ(h.params.pass_status, static_cast<uint32_t>(PASS_DONE));
    EXPECT_EQ(h.params.tallies, nullptr);
    EXPECT_EQ(h.temp_files_left(), 0);
    disk->release(disk);
  }
}

// Test that a second scan of the same source keeps its block size and grid
// without discovery, while a scan of another source finds its own grid.
TEST(Passes, BlockSizeKeptOnlyForTheSameSource) {
  ScanHarness h;
  disk_dev_t* a = disk_with_headers("disk-a", 1 << 20, {1024, 3072});
  h.scan(a);
  ASSERT_EQ(h.params.blocksize, 2048u);
  EXPECT_EQ(kept_starts(h), (std::vector<uint64_t>{1024, 3072}));

  // The same disk again, now with a header at 512 that only a new discovery
  // would put on the grid: the kept block size is used (grid 0 mod 2048 from
  // the first element's start), so the files of the first scan are found and
  // the new header is not.
  const std::vector<uint8_t> extra = test_file_make(TEST_FILE_LENGTH, 400, 1, 99);
  mem_disk_write(a, 512, extra.data(), extra.size());
  h.scan(a);
  EXPECT_EQ(h.params.blocksize, 2048u);
  EXPECT_TRUE(kept_starts(h).empty() || kept_starts(h)[0] != 512);

  // Another disk whose files lie on a 4096 grid at 512: discovery runs again.
  disk_dev_t* b = disk_with_headers("disk-b", 1 << 20, {512 + 4096, 512 + 3 * 4096, 512 + 6 * 4096});
  h.scan(b);
  EXPECT_EQ(h.params.blocksize, 4096u);
  EXPECT_EQ(kept_starts(h), (std::vector<uint64_t>{512 + 4096, 512 + 3 * 4096, 512 + 6 * 4096}));

  // Another partition of the same disk is another source too.
  h.scan(b, 512, (1 << 20) - 512);
  EXPECT_EQ(kept_starts(h), (std::vector<uint64_t>{512 + 4096, 512 + 3 * 4096, 512 + 6 * 4096}));
  a->release(a);
  b->release(b);
}

// Test that the passes read the source in large pieces, never block by
// block: without files, the discovery pass and the carving pass each read
// every byte once, with reads that overlap by at most one header window.
TEST(Passes, ReadsInLargePieces) {
  constexpr uint64_t kSize = 16 << 20;
  disk_dev_t* disk = mem_disk_new(kSize, 512, "reads");
  ScanHarness h;
  const uint64_t before = mem_disk_reads(disk);
  h.scan(disk);
  const uint64_t reads = mem_disk_reads(disk) - before;
  const uint64_t per_pass = (kSize + (0x80000 - 65536) - 1) / (0x80000 - 65536);
  EXPECT_LE(reads, 2 * (per_pass + 1));
  EXPECT_GE(reads, 2 * (kSize / 0x80000));
  disk->release(disk);
}

// Test that an empty search space runs the passes and finds nothing.
TEST(Passes, EmptySearchSpace) {
  disk_dev_t* disk = mem_disk_new(1 << 20, 512, "empty-space");
  ScanHarness h;
  // A partition that starts past the disk's end gives an empty search space.
  EXPECT_EQ(h.scan(disk, 2 << 20, 4096), 0);
  EXPECT_TRUE(h.sink.files.empty());
  EXPECT_EQ(h.params.pass_status, static_cast<uint32_t>(PASS_DONE));
  disk->release(disk);
}

// Test that every run numbers its files from 0 again: a second run's kept
// file is file 0 of its group, with its own final size and extension,
// whatever the run before it listed.
TEST(Passes, EachRunNumbersItsFilesAnew) {
  disk_dev_t* first = disk_with_headers("first", 1 << 20, {4096, 8192, 16384});
  disk_dev_t* second = disk_with_headers("second", 1 << 20, {8192});
  ScanHarness h;
  h.scan(first);
  ASSERT_EQ(kept_starts(h), (std::vector<uint64_t>{4096, 8192, 16384}));
  h.scan(second);
  ASSERT_EQ(kept_starts(h), (std::vector<uint64_t>{8192}));
  const found_record_t& f = h.sink.files.begin()->second;
  EXPECT_EQ(f.number, 0u);
  EXPECT_EQ(f.size, 1000u);
  EXPECT_EQ(f.ext, ".tst");
  first->release(first);
  second->release(second);
}

// Two formats of this test only. "otr" ends at a block holding OUTER-STOP
// and is then cut after its footer; it is incomplete below four blocks.
// An "otr" file in progress proves an "inr" header its own content (its
// holds answer), so the inner header is held while the outer file is
// carved, and carved when the outer one ends before it.
const unsigned char kOuterMagic[] = "OUTER-HDR";
const unsigned char kInnerMagic[] = "INNER-HDR";
extern const format_descriptor_t format_otr;

int block_check_outer(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const unsigned char* block = buf + buf_size / 2;
  for (uint32_t i = 0; i + 10 <= buf_size / 2; i++)
    if (memcmp(block + i, "OUTER-STOP", 10) == 0) return BLOCK_COMPLETE;
  return BLOCK_CONTINUE;
}

void file_check_outer(file_recovery* fr) {
  if (fr->size < 4 * 4096) {
    fr->size = 0;
    return;
  }
  file_trim_to_footer(fr, reinterpret_cast<const unsigned char*>("OUTER-FOOT"), 10, 0);
}

extern const format_descriptor_t format_inr;

// The outer file's proof is read from its kept copy, as a real format's
// walk of its own structure is: a file followed without its bytes (the
// pass that finds the block size) proves nothing.
hold_t holds_outer(const file_recovery* fr, uint64_t, const format_descriptor_t* inner, const unsigned char*,
                   uint32_t) {
  return inner == &format_inr && fr->stream != nullptr ? HOLD_PROOF : HOLD_NONE;
}

int header_check_outer(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "otr";
  next->block_check = block_check_outer;
  next->file_check = file_check_outer;
  next->holds = holds_outer;
  return 1;
}

int header_check_inner(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "inr";
  return 1;
}

void register_outer(format_tally_t* tally) { header_sig_register(0, kOuterMagic, 9, header_check_outer, tally); }
void register_inner(format_tally_t* tally) { header_sig_register(0, kInnerMagic, 9, header_check_inner, tally); }

const format_descriptor_t format_otr = {"otr", "outer test", 0x1FFFFFFFFFFULL, GROUP_OTHER, 1, 1, register_outer};
const format_descriptor_t format_inr = {"inr", "inner test", 0x1FFFFFFFFFFULL, GROUP_OTHER, 1, 1, register_inner};
format_enable_t g_outer_inner[] = {{&format_otr, 1}, {&format_inr, 1}, {nullptr, 0}};

// Test that a header held while the file around it was incomplete is
// carved once that file turns out to end before it: the loop rewinds to it.
TEST(Passes, RewindToSkippedHeader) {
  disk_dev_t* disk = mem_disk_new(1 << 20, 512, "rewind");
  mem_disk_write(disk, 0, kOuterMagic, 9);
  mem_disk_write(disk, 3000, "OUTER-FOOT", 10);
  mem_disk_write(disk, 8192, kInnerMagic, 9);
  mem_disk_write(disk, 16384 + 100, "OUTER-STOP", 10);
  mem_disk_write(disk, 0x80000, kOuterMagic, 9);  // ends the inner file
  ScanHarness h(g_outer_inner);
  h.scan(disk);
  ASSERT_EQ(h.params.blocksize, 4096u);
  std::map<uint64_t, const found_record_t*> by_start;
  for (const auto& entry : h.sink.files) by_start[entry.second.blocks[0].first] = &entry.second;
  ASSERT_TRUE(by_start.count(0));
  EXPECT_TRUE(by_start[0]->kept);
  EXPECT_EQ(by_start[0]->size, 3010u);
  ASSERT_TRUE(by_start.count(8192)) << "the held header was not carved";
  EXPECT_TRUE(by_start[8192]->kept);
  EXPECT_EQ(by_start[8192]->ext, ".inr");
  EXPECT_EQ(by_start[8192]->size, 0x80000u - 8192);
  EXPECT_EQ(h.temp_files_left(), 0);
  disk->release(disk);
}

format_enable_t g_tst_outer_inner[] = {{&format_tst, 1}, {&format_otr, 1}, {&format_inr, 1}, {nullptr, 0}};

// Test that a header held inside a file that then ends in the header's
// own block is carved, however many unclaimed stretches lie behind: an outer
// file sets aside a false inner header in its second block (that one is the
// one remembered) and the real one in its fourth, ends there, and gives the
// fourth block back. The pass must go back to that block. With zeros alone
// behind the outer file there is one stretch behind it; a small test file in
// the zeros makes two, as the file-system area and any file nobody
// recognised do on a real card.
TEST(Passes, SetAsideHeaderInAGivenBackBlockIsCarved) {
  struct Row {
    const char* name;
    bool file_in_front;
  } rows[] = {
      {"one stretch behind", false},
      {"two stretches behind", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    disk_dev_t* disk = mem_disk_new(1 << 20, 512, r.name);
    if (r.file_in_front) {
      const std::vector<uint8_t> small = test_file_make(TEST_FILE_LENGTH, 1000, 1500000000, 3);
      mem_disk_write(disk, 8192, small.data(), small.size());
    }
    mem_disk_write(disk, 20480, kOuterMagic, 9);
    mem_disk_write(disk, 24576, kInnerMagic, 9);  // held and remembered
    mem_disk_write(disk, 28672 + 200, "OUTER-FOOT", 10);
    mem_disk_write(disk, 32768, kInnerMagic, 9);  // held: one is remembered already
    mem_disk_write(disk, 32768 + 100, "OUTER-STOP", 10);
    mem_disk_write(disk, 0x80000, kOuterMagic, 9);  // ends the inner file
    ScanHarness h(g_tst_outer_inner);
    h.scan(disk);
    ASSERT_EQ(h.params.blocksize, 4096u);
    std::map<uint64_t, const found_record_t*> by_start;
    for (const auto& entry : h.sink.files)
      if (entry.second.kept) by_start[entry.second.blocks[0].first] = &entry.second;
    EXPECT_EQ(by_start.count(8192), r.file_in_front ? 1u : 0u);
    ASSERT_TRUE(by_start.count(20480));
    EXPECT_EQ(by_start[20480]->size, 28672u + 210 - 20480);
    EXPECT_EQ(by_start.count(24576), 0u) << "the header inside the kept outer file stays its own";
    ASSERT_TRUE(by_start.count(32768)) << "the header in the given-back block was not carved";
    EXPECT_EQ(by_start[32768]->ext, ".inr");
    EXPECT_EQ(by_start[32768]->size, 0x80000u - 32768);
    EXPECT_EQ(h.temp_files_left(), 0);
    disk->release(disk);
  }
}

// Test that a header held inside a file its checks then reject is
// carved: the rejected file gives every block back, and the pass goes back
// to the header. The outer file runs to the card's end, or is ended by a
// header of a format that does not defer to it.
TEST(Passes, SetAsideHeaderInARejectedFileIsCarved) {
  struct Row {
    const char* name;
    bool other_header;  // a test file at 16384 ends the outer file
    std::vector<uint64_t> kept;
    uint64_t inner_size;
  } rows[] = {
      {"outer runs to the card's end", false, {8192}, (1u << 20) - 8192},
      {"outer ended by another header", true, {8192, 16384}, 16384 - 8192},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    disk_dev_t* disk = mem_disk_new(1 << 20, 512, r.name);
    mem_disk_write(disk, 0, kOuterMagic, 9);  // no footer: its final-size check rejects it
    mem_disk_write(disk, 8192, kInnerMagic, 9);
    if (r.other_header) {
      const std::vector<uint8_t> other = test_file_make(TEST_FILE_LENGTH, 1000, 1500000000, 3);
      mem_disk_write(disk, 16384, other.data(), other.size());
    }
    ScanHarness h(g_tst_outer_inner);
    h.scan(disk);
    ASSERT_EQ(h.params.blocksize, 4096u);
    EXPECT_EQ(kept_starts(h), r.kept);
    for (const auto& entry : h.sink.files) {
      const found_record_t& f = entry.second;
      if (f.blocks.empty()) continue;
      if (f.blocks[0].first == 0) {
        EXPECT_TRUE(f.rejected) << "the outer file is listed as rejected";
      }
      if (f.blocks[0].first == 8192) {
        EXPECT_EQ(f.size, r.inner_size);
      }
    }
    EXPECT_EQ(h.temp_files_left(), 0);
    disk->release(disk);
  }
}

// Test that the discovery pass counts a header found inside a followed file
// that only the file's final-size check could claim: that check needs the
// bytes the discovery pass does not keep. An outer file with no block check
// to end it lies at 1536, complete by its footer; an inner header lies on
// the next sector after the footer. Counted, the two give a 1024-byte grid
// at 512 and both files are carved; swallowed, the grid would rest on the outer
// file alone (4096 at 1536), and the inner header would fall between its
// blocks.
TEST(Passes, DiscoveryCountsAHeaderAFollowedFileCannotJudge) {
  disk_dev_t* disk = mem_disk_new(1 << 20, 512, "unjudged");
  mem_disk_write(disk, 1536, kOuterMagic, 9);
  mem_disk_write(disk, 1536 + 17000, "OUTER-FOOT", 10);
  mem_disk_write(disk, 18944, kInnerMagic, 9);  // the sector after the footer
  ScanHarness h(g_outer_inner);
  h.scan(disk);
  EXPECT_EQ(h.params.blocksize, 1024u);
  EXPECT_EQ(kept_starts(h), (std::vector<uint64_t>{1536, 18944}));
  for (const auto& entry : h.sink.files) {
    if (!entry.second.blocks.empty() && entry.second.blocks[0].first == 1536) {
      EXPECT_EQ(entry.second.size, 17010u);
    }
  }
  disk->release(disk);
}

// Test that the discovery pass stops following a file once its block check
// ends it: a container ends after its second block, and the headers right
// behind it are marked (a container in progress makes every test header
// refuse). Marks at 512, 1536 and 3584 give a 1024 grid at 512, on which all
// three files are carved; followed on, only the container would be marked,
// and the grid would miss the other two.
TEST(Passes, DiscoveryStopsFollowingAFileThatEnded) {
  disk_dev_t* disk = mem_disk_new(1 << 20, 512, "ended");
  const std::vector<uint8_t> container = test_file_make(TEST_FILE_CONTAINER, 1000, 1500000000, 1);
  mem_disk_write(disk, 512, container.data(), container.size());
  uint32_t seed = 2;
  for (uint64_t at : {1536, 3584}) {
    const std::vector<uint8_t> file = test_file_make(TEST_FILE_LENGTH, 400, 1500000000 + at, seed++);
    mem_disk_write(disk, at, file.data(), file.size());
  }
  ScanHarness h;
  h.scan(disk);
  EXPECT_EQ(h.params.blocksize, 1024u);
  EXPECT_EQ(kept_starts(h), (std::vector<uint64_t>{512, 1536, 3584}));
  disk->release(disk);
}

// A format of this test only whose block check notes the block in front of
// a file's first block, as the carving loop hands it over.
const unsigned char kPeekMagic[] = "PEEK-HDR";
std::vector<std::vector<uint8_t>> g_peeked;  // one per first block checked

int block_check_peek(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  if (fr->size == 0) g_peeked.emplace_back(buf, buf + buf_size / 2);
  return BLOCK_COMPLETE;
}

int header_check_peek(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "pek";
  next->block_check = block_check_peek;
  return 1;
}

void register_peek(format_tally_t* tally) { header_sig_register(0, kPeekMagic, 8, header_check_peek, tally); }
const format_descriptor_t format_pek = {"pek", "peek test", 0x1FFFFFFFFFFULL, GROUP_OTHER, 1, 1, register_peek};
format_enable_t g_tst_peek[] = {{&format_tst, 1}, {&format_pek, 1}, {nullptr, 0}};

// Test that after a kept file the next block check sees zeros as the block
// in front, not the kept file's last block: a 4096-byte file ended by its
// own block check, then a file whose first block check notes what lies in
// front of it. (The discovery pass, which follows the same two files, hands
// over the real block: the last note is the carving pass's.)
TEST(Passes, BlockCheckAfterAKeptFileSeesZerosInFront) {
  disk_dev_t* disk = mem_disk_new(1 << 20, 512, "kept-then-peek");
  const std::vector<uint8_t> kept = test_file_make(TEST_FILE_LENGTH, 4096, 1500000000, 7);
  mem_disk_write(disk, 0, kept.data(), kept.size());
  mem_disk_write(disk, 4096, kPeekMagic, 8);
  g_peeked.clear();
  ScanHarness h(g_tst_peek);
  h.scan(disk);
  ASSERT_EQ(h.params.blocksize, 4096u);
  ASSERT_EQ(kept_starts(h), (std::vector<uint64_t>{0, 4096}));
  ASSERT_EQ(g_peeked.size(), 2u);
  // Discovery walks in sectors: in front lies the kept file's last sector.
  EXPECT_EQ(g_peeked.front(), std::vector<uint8_t>(kept.end() - 512, kept.end())) << "discovery's real block";
  EXPECT_EQ(g_peeked.back(), std::vector<uint8_t>(4096, 0));
  disk->release(disk);
}

// A disk of `sectors` sectors, each holding a test header that declares
// more bytes than follow before the next one: every file is rejected by its
// final-size check when the next header ends it, and gives its block back.
disk_dev_t* disk_of_cut_headers(uint64_t sectors) {
  disk_dev_t* disk = mem_disk_new(sectors * 512, 512, "cut-headers");
  for (uint64_t i = 0; i < sectors; i++) {
    const std::vector<uint8_t> file = test_file_make(TEST_FILE_LENGTH, 1 << 20, 1500000000 + i, 1);
    mem_disk_write(disk, i * 512, file.data(), 512);
  }
  return disk;
}

// Test that the search-space work of a scan grows linearly with the source
// when every sector holds a header of a file that is then rejected: four
// times the sectors cost at most about four times the elements visited
// (walking the list from its head for each block given back made it
// sixteen). Also: each of those files is listed as rejected, at its one
// sector.
TEST(Passes, RejectedHeadersInEverySectorCostLinearWork) {
  ScanHarness h;
  uint64_t steps[2] = {};
  const uint64_t sectors[2] = {128, 512};
  for (int i = 0; i < 2; i++) {
    disk_dev_t* disk = disk_of_cut_headers(sectors[i]);
    const uint64_t before = sp_walk_steps;
    h.scan(disk);
    steps[i] = sp_walk_steps - before;
    EXPECT_EQ(h.params.blocksize, 512u);
    EXPECT_EQ(h.sink.files.size(), sectors[i]);
    EXPECT_TRUE(kept_starts(h).empty());
    for (const auto& entry : h.sink.files) {
      EXPECT_TRUE(entry.second.rejected) << entry.second.name;
      EXPECT_EQ(entry.second.size, 512u) << entry.second.name;
    }
    disk->release(disk);
  }
  EXPECT_GT(steps[0], 0u);
  EXPECT_LE(steps[1], 5 * steps[0]) << steps[0] << " then " << steps[1];
  EXPECT_LE(steps[1], 16 * sectors[1]) << "elements visited per sector";
}

// ---- a format's state about one file ----

// Files of this test format keep a state on their record: where their
// header lies on the source, and how the file ends ('K' kept at its
// declared size, 'R' rejected, 'S' the run is stopped in its second block,
// dropping it). A file's declared size claims the headers inside it. The
// counts tell how many states were made and how many are alive, and how
// often a check met a state that was not its own file's.
const unsigned char kPlacedMagic[] = "PLACEDHDR";
int g_states_alive = 0;
uint64_t g_states_made = 0;
uint64_t g_states_foreign = 0;
scan_control_t* g_stop_ctl = nullptr;

struct placed_state_t {
  uint64_t at = 0;
  char kind = 'K';
  placed_state_t() {
    g_states_made++;
    g_states_alive++;
  }
  placed_state_t(const placed_state_t& other) : at(other.at), kind(other.kind) {
    g_states_made++;
    g_states_alive++;
  }
  placed_state_t& operator=(const placed_state_t&) = default;
  ~placed_state_t() { g_states_alive--; }
};

// The file's own state, counting any other as foreign.
const placed_state_t* own_state(const file_recovery* fr) {
  const placed_state_t* s = fr->state.get<placed_state_t>();
  if (s == nullptr || s->at != fr->location.start) g_states_foreign++;
  return s;
}

int block_check_placed(const unsigned char*, uint32_t buf_size, file_recovery* fr) {
  const placed_state_t* s = own_state(fr);
  // Stopped in the carving pass only: the pass that finds the block size
  // follows the file too.
  if (s != nullptr && s->kind == 'S' && fr->size >= buf_size / 2 && fr->followed_unread == 0)
    g_stop_ctl->stop.store(1);
  return fr->size + buf_size / 2 >= fr->expected_size ? BLOCK_COMPLETE : BLOCK_CONTINUE;
}

void file_check_placed(file_recovery* fr) {
  const placed_state_t* s = own_state(fr);
  fr->size = s != nullptr && s->kind == 'R' ? 0 : fr->expected_size;
}

int header_check_placed(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const uint64_t at = next->location.start;
  file_recovery_clear(next);
  next->ext = "plc";
  next->expected_size = byte_view(buf, buf_size).le32(12);
  next->block_check = block_check_placed;
  next->file_check = file_check_placed;
  next->holds = holds_expected;
  placed_state_t* s = next->state.emplace<placed_state_t>();
  s->at = at;
  s->kind = static_cast<char>(buf[9]);
  return 1;
}

void register_placed(format_tally_t* tally) { header_sig_register(0, kPlacedMagic, 9, header_check_placed, tally); }

const format_descriptor_t format_plc = {"plc", "placed test", 0x1FFFFFFFFFFULL, GROUP_OTHER, 1, 1, register_placed};
format_enable_t g_placed[] = {{&format_plc, 1}, {nullptr, 0}};

void put_placed(disk_dev_t* disk, uint64_t at, char kind, uint32_t size) {
  unsigned char h[16] = {};
  memcpy(h, kPlacedMagic, 9);
  h[9] = static_cast<unsigned char>(kind);
  for (int i = 0; i < 4; i++) h[12 + i] = static_cast<unsigned char>(size >> (8 * i));
  mem_disk_write(disk, at, h, sizeof h);
}

// Test that a format's state about a file is that file's own and ends with
// it, however the file ends: kept, rejected, dropped when the run stops, a
// header claimed by the file around it and not adopted then, carved on its
// own later: every check meets its own file's state, and none is left once
// the scan is over (none freed twice either: the sanitizer build runs this).
TEST(Passes, AFormatsStateIsItsFilesAndEndsWithIt) {
  disk_dev_t* disk = mem_disk_new(1 << 20, 512, "placed");
  put_placed(disk, 0, 'K', 6000);
  put_placed(disk, 16384, 'K', 20000);  // claims the header inside it
  put_placed(disk, 24576, 'K', 3000);
  put_placed(disk, 49152, 'R', 5000);
  put_placed(disk, 65536, 'S', 30000);
  ScanHarness h(g_placed);
  g_stop_ctl = &h.ctl;
  g_states_alive = 0;
  g_states_made = 0;
  g_states_foreign = 0;
  h.scan(disk);
  g_stop_ctl = nullptr;
  ASSERT_EQ(h.params.blocksize, 4096u);
  EXPECT_EQ(kept_starts(h), (std::vector<uint64_t>{0, 16384, 24576}));
  bool rejected = false;
  for (const auto& entry : h.sink.files)
    if (!entry.second.blocks.empty() && entry.second.blocks[0].first == 49152) rejected = entry.second.rejected;
  EXPECT_TRUE(rejected);
  EXPECT_GE(g_states_made, 6u) << "each file, and the claimed header met inside its container";
  EXPECT_EQ(g_states_foreign, 0u);
  EXPECT_EQ(g_states_alive, 0) << "states left after the scan";
  EXPECT_EQ(h.temp_files_left(), 0);
  disk->release(disk);
}

}  // namespace
