// Table tests of the search-space operations at their edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/search_space.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

namespace {

// Distinct tallies whose addresses serve as marks; Text prints "j" or "p" for elements carrying
// them, and nothing for other or null tallies.
format_tally_t g_jpg = {};
format_tally_t g_png = {};

// One element to build: the inclusive byte range start..end and its mark, with null meaning
// unmarked.
struct Range {
  uint64_t start;
  uint64_t end;
  format_tally_t* tally;
};

// Owns a search-space list head for one test. Add appends calloc'd elements in the given order
// without sorting or merging, so rows must list ranges already sorted and apart. The destructor
// releases them through location_free.
class Space {
 public:
  Space() { alloc_data_head_init(&head); }
  explicit Space(const std::vector<Range>& ranges) : Space() {
    for (const Range& r : ranges) Add(r);
  }
  ~Space() { location_free(&head); }
  void Add(const Range& r) {
    auto* e = static_cast<alloc_data_t*>(calloc(1, sizeof(alloc_data_t)));
    e->start = r.start;
    e->end = r.end;
    e->tally = r.tally;
    e->has_data = 1;
    list_add_tail(&e->list, &head.list);
  }
  // Renders each element as "start-end", adds j or p for a known mark, and ends every element with
  // a space, so an empty list gives an empty result and "0-511 " means one element.
  std::string Text() {
    std::string s;
    list_for_each(pos, &head.list) {
      alloc_data_t* x = alloc_data_of(pos);
      s += std::to_string(x->start) + "-" + std::to_string(x->end);
      if (x->tally == &g_jpg) s += "j";
      if (x->tally == &g_png) s += "p";
      s += " ";
    }
    return s;
  }
  // Linear walk returning the first element whose start equals the value, or null when none does.
  alloc_data_t* At(uint64_t start) {
    list_for_each(pos, &head.list) if (alloc_data_of(pos)->start == start) return alloc_data_of(pos);
    return nullptr;
  }
  alloc_data_t head;
};

// Test that the partition's range is clipped to the disk's last byte and
// that a partition starting past the end yields nothing.
TEST(SearchSpaceTest, AddPartitionClipsToDiskEnd) {
  // usable and device are the disk's two sizes; the partition is clipped to whichever ends first,
  // e.g. "past device end" has a 1 MiB partition but a 6000-byte device, so 0-5999 remains.
  struct Row {
    const char* name;
    uint64_t part_offset, part_size, usable, device;
    const char* expect;
  } rows[] = {
      {"inside", 1024, 4096, 1 << 20, 1 << 20, "1024-5119 "},
      {"past usable end", 1024, 1 << 20, 8192, 1 << 20, "1024-8191 "},
      {"past device end", 0, 1 << 20, 1 << 20, 6000, "0-5999 "},
      {"starts past the end", 9000, 100, 8192, 8192, ""},
      {"empty partition", 0, 0, 8192, 8192, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both structs are zeroed so that only the fields set below can affect the result.
    disk_dev_t disk;
    memset(&disk, 0, sizeof(disk));
    disk.usable_size = r.usable;
    disk.device_size = r.device;
    part_rec_t part;
    memset(&part, 0, sizeof(part));
    part.part_offset = r.part_offset;
    part.part_size = r.part_size;
    Space s;
    sp_add_partition(&part, &disk, &s.head);
    EXPECT_EQ(s.Text(), r.expect);
  }
}

// Test where cutting a block leaves the position, and what it leaves of the
// element.
TEST(SearchSpaceTest, CutBlockMovesPosition) {
  struct Row {
    const char* name;
    std::vector<Range> ranges;
    uint64_t offset;
    uint32_t bs;
    const char* expect;
    // The UINT64_MAX sentinel means no present byte follows the cut, so the position must come
    // back as the head itself.
    uint64_t expect_offset;  // UINT64_MAX: at the head
  } rows[] = {
      {"only block frees the element", {{0, 511, nullptr}, {1024, 2047, nullptr}}, 0, 512, "1024-2047 ", 1024},
      {"at start drops the mark", {{0, 2047, &g_jpg}}, 0, 512, "512-2047 ", 512},
      {"at end moves to next element", {{0, 1023, nullptr}, {4096, 4607, nullptr}}, 512, 512, "0-511 4096-4607 ",
       4096},
      {"inside splits", {{0, 2047, &g_jpg}}, 512, 512, "0-511j 1024-2047 ", 1024},
      {"last block reaches the head", {{0, 1023, nullptr}}, 512, 512, "0-511 ", UINT64_MAX},
      {"short last block", {{0, 1299, nullptr}}, 1024, 512, "0-1023 ", UINT64_MAX},
      {"wrong hint searches", {{0, 511, nullptr}, {1024, 2047, nullptr}}, 1536, 512, "0-511 1024-1535 ",
       UINT64_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Space s(r.ranges);
    // The hint is always the first element, so in "wrong hint searches" the hint does not hold
    // 1536 and the call must find the holder itself. In "short last block" only 276 bytes remain
    // at 1024 in 0-1299, so the cut takes 1024-1299 and reaches the head.
    alloc_data_t* pos = sp_first(&s.head);
    uint64_t off = r.offset;
    ASSERT_TRUE(file_block_remove_from_sp(&s.head, &pos, &off, r.bs));
    EXPECT_EQ(s.Text(), r.expect);
    if (r.expect_offset == UINT64_MAX) {
      EXPECT_EQ(pos, &s.head);
    } else {
      ASSERT_NE(pos, &s.head);
      EXPECT_EQ(off, r.expect_offset);
      EXPECT_EQ(pos->start <= off && off <= pos->end, true);
    }
  }
  // No element holds the block: nothing changes.
  Space s({{0, 511, nullptr}});
  alloc_data_t* pos = sp_first(&s.head);
  uint64_t off = 4096;
  EXPECT_FALSE(file_block_remove_from_sp(&s.head, &pos, &off, 512));
  EXPECT_EQ(s.Text(), "0-511 ");
  EXPECT_EQ(off, 4096u);
}

// Test the merging rules of giving back.
TEST(SearchSpaceTest, GiveBackMerges) {
  struct Row {
    const char* name;
    std::vector<Range> ranges;
    uint64_t start, end;
    // A null tally selects sp_give_back; any other selects sp_give_back_marked with that mark.
    format_tally_t* tally;  // null: plain give-back
    const char* expect;
  } rows[] = {
      {"joins unmarked element behind", {{1024, 2047, nullptr}}, 512, 1023, nullptr, "512-2047 "},
      {"keeps marked element behind separate", {{1024, 2047, &g_jpg}}, 512, 1023, nullptr, "512-1023 1024-2047j "},
      {"extends the element before, even marked", {{0, 511, &g_jpg}, {2048, 4095, nullptr}}, 512, 1023, nullptr,
       "0-1023j 2048-4095 "},
      {"appends past the last", {{0, 511, nullptr}}, 4096, 4607, nullptr, "0-511 4096-4607 "},
      {"into an empty space", {}, 0, 511, nullptr, "0-511 "},
      {"one byte", {}, 7, 7, nullptr, "7-7 "},
      {"already present: nothing added twice", {{0, 2047, nullptr}}, 512, 1023, nullptr, "0-2047 "},
      {"partly present: only the gap", {{0, 1023, nullptr}, {2048, 3071, &g_png}}, 512, 2559, nullptr,
       "0-2047 2048-3071p "},
      {"marked joins unmarked behind", {{1024, 2047, nullptr}}, 512, 1023, &g_jpg, "512-2047j "},
      {"marked stays apart from element before", {{0, 511, nullptr}}, 512, 1023, &g_jpg, "0-511 512-1023j "},
      {"marked before a marked element", {{1024, 2047, &g_png}}, 512, 1023, &g_jpg, "512-1023j 1024-2047p "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Space s(r.ranges);
    if (r.tally != nullptr) sp_give_back_marked(&s.head, r.start, r.end, r.tally);
    else sp_give_back(&s.head, r.start, r.end);
    EXPECT_EQ(s.Text(), r.expect);
    std::string why;
    // Bounds of 0..UINT64_MAX admit any offset, so this checks ordering and non-overlap rather
    // than the partition limits.
    EXPECT_TRUE(sp_check_invariants(&s.head, 0, UINT64_MAX, &why)) << why;
  }
}

// Test trimming a file to its final size: a data range of 10 blocks whose
// size falls in its 4th block keeps 4 blocks; whole later ranges go back and
// set the result.
TEST(SearchSpaceTest, TrimToSize) {
  struct Row {
    const char* name;
    // The second member is has_data; ranges with 0 stay in the file's list, but their bytes do not
    // count toward the size.
    std::vector<std::pair<Range, uint32_t>> file;  // range, has_data
    uint64_t size;
    const char* expect_file;
    const char* expect_space;
    int expect_result;
  } rows[] = {
      {"inside 4th block", {{{0, 40959, nullptr}, 1}}, 3 * 4096 + 100, "0-16383+ ", "16384-40959 ", 0},
      {"later range goes whole",
       {{{0, 40959, nullptr}, 1}, {{81920, 90111, nullptr}, 1}},
       3 * 4096 + 100,
       "0-16383+ ",
       "16384-40959 81920-90111 ",
       1},
      {"exact size keeps the range", {{{0, 8191, nullptr}, 1}}, 8192, "0-8191+ ", "", 0},
      {"skipped block is not counted",
       {{{0, 4095, nullptr}, 1}, {{4096, 8191, nullptr}, 0}, {{8192, 16383, nullptr}, 1}},
       6000,
       "0-4095+ 4096-8191- 8192-12287+ ",
       "12288-16383 ",
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery fr;
    fr = file_recovery{};
    file_recovery_clear(&fr);
    // location_append takes a start, a length and has_data, so the length is derived from the
    // inclusive end.
    for (const auto& f : r.file) location_append(&fr.location, f.first.start, f.first.end - f.first.start + 1, f.second);
    fr.size = r.size;
    // The space starts empty, so expect_space shows exactly the bytes the trim gave back.
    Space s;
    // In "skipped block is not counted", 4096 data bytes come first and the skipped range adds
    // none, so 1904 of 6000 fall in 8192-16383's first block: 8192-12287 stays, 12288-16383 goes
    // back, and no whole range is dropped, giving 0.
    EXPECT_EQ(location_trim_to_size(&fr, &s.head, 4096), r.expect_result);
    std::string got;
    list_for_each(pos, &fr.location.list) {
      alloc_data_t* x = alloc_data_of(pos);
      // A plus marks a range with data, a minus a skipped one.
      got += std::to_string(x->start) + "-" + std::to_string(x->end) + (x->has_data ? "+ " : "- ");
    }
    EXPECT_EQ(got, r.expect_file);
    EXPECT_EQ(s.Text(), r.expect_space);
    location_free(&fr.location);
  }
}

// Test taking a stretch out of the search space: inside one element (which
// splits), across several (cut at both ends, freed between), at an
// element's ends (a mark at its start goes with it), and where no element
// holds any of it.
TEST(SearchSpaceTest, TakeRemovesExactlyTheStretch) {
  struct Row {
    const char* name;
    std::vector<Range> ranges;
    uint64_t start, end;
    const char* expect;
  } rows[] = {
      {"inside one element", {{0, 16383, nullptr}}, 4096, 8191, "0-4095 8192-16383 "},
      {"across three",
       {{0, 4095, nullptr}, {8192, 12287, nullptr}, {16384, 20479, nullptr}},
       2048,
       18431,
       "0-2047 18432-20479 "},
      {"an element's start, with its mark", {{4096, 12287, &g_jpg}}, 4096, 8191, "8192-12287 "},
      {"an element's end keeps its mark", {{4096, 12287, &g_jpg}}, 8192, 12287, "4096-8191j "},
      {"whole elements", {{0, 4095, nullptr}, {8192, 12287, nullptr}}, 0, 12287, ""},
      {"a hole", {{0, 4095, nullptr}, {8192, 12287, nullptr}}, 4096, 8191, "0-4095 8192-12287 "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Space s(r.ranges);
    sp_take(&s.head, r.start, r.end);
    EXPECT_EQ(s.Text(), r.expect);
    std::string why;
    EXPECT_TRUE(sp_check_invariants(&s.head, 0, UINT64_MAX, &why)) << why;
  }
}

// Test the block-size guess and the alignment on the documented cases.
TEST(SearchSpaceTest, GuessAndAlign) {
  struct Row {
    const char* name;
    std::vector<uint64_t> headers;
    // The space is a single element from 0 to this byte.
    uint64_t last;  // last byte of the space starting at 0
    uint32_t expect_bs;
    uint64_t expect_off;
    // Null skips the exact-text comparison; such rows rely on the grid checks below.
    const char* expect_aligned;  // after capping at 4096 and aligning
  } rows[] = {
      {"agree modulo 8192", {4096, 12288, 20480}, 32767, 8192, 4096, nullptr},
      {"1024 and 3072", {1024, 3072}, 8191, 2048, 1024, "1024-3071j 3072-8191j "},
      {"no header", {}, 10000, 65536, 0, "0-10000 "},
      {"headers at sector grain", {512, 1536, 4096}, 8191, 512, 0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Space s({{0, r.last, nullptr}});
    // Each header splits the single element there and marks the new piece with g_jpg.
    for (uint64_t h : r.headers) sp_split_at_header(sp_find_element(&s.head, h), h, &g_jpg);
    // Preset to a value no row expects, so a call that left it alone would fail.
    uint64_t off = 99;
    // Headers 1024 and 3072 differ by 2048 and share remainder 1024, giving 2048 at offset 1024.
    // With no header the guess is 65536 at offset 0.
    uint32_t bs = sp_guess_blocksize(&s.head, 512, &off);
    EXPECT_EQ(bs, r.expect_bs);
    EXPECT_EQ(off, r.expect_off);
    // A guess above 4096 is capped first, e.g. 8192 in "agree modulo 8192", and aligning then uses
    // 4096 at the guessed offset.
    if (bs > 4096) bs = 4096;
    sp_align_blocks(&s.head, bs, off);
    std::string why;
    EXPECT_TRUE(sp_check_invariants(&s.head, 0, r.last, &why)) << why;
    if (r.expect_aligned != nullptr) {
      EXPECT_EQ(s.Text(), r.expect_aligned);
    }
    // Every element but the one ending at the partition's end holds whole
    // blocks of the grid.
    list_for_each(pos, &s.head.list) {
      alloc_data_t* x = alloc_data_of(pos);
      // Checks start ≡ off modulo bs. Adding bs keeps the subtraction from going below zero, e.g.
      // bs 2048, off 1024, start 3072 gives 4096, which is divisible by 2048.
      EXPECT_EQ((x->start + bs - off % bs) % bs, 0u) << x->start;
      if (x->end != r.last) {
        // The byte after the end must also be on the grid, so that element ends with a whole
        // block.
        EXPECT_EQ((x->end + 1 + bs - off % bs) % bs, 0u) << x->end;
      }
    }
  }
  // An empty space yields 512 and resets the offset to 0 even though it was preset to 7.
  Space empty;
  uint64_t off = 7;
  EXPECT_EQ(sp_guess_blocksize(&empty.head, 512, &off), 512u);
  EXPECT_EQ(off, 0u);
}

// Test that alignment moves starts up, joins touching pieces and keeps a
// short block only at the partition's end.
TEST(SearchSpaceTest, AlignShapes) {
  struct Row {
    const char* name;
    std::vector<Range> ranges;
    uint32_t bs;
    uint64_t offset;
    const char* expect;
  } rows[] = {
      {"start moves up and loses mark", {{100, 5000, &g_jpg}}, 1024, 0, "1024-5000 "},
      {"touching off-grid piece joins", {{0, 1023, nullptr}, {1024, 1500, nullptr}, {1501, 3000, &g_png}}, 1024, 0,
       "0-1023 1024-3000 "},
      {"middle element rounds down", {{0, 2999, nullptr}, {4096, 6000, nullptr}}, 1024, 0, "0-2047 4096-6000 "},
      {"piece smaller than a block goes", {{0, 100, nullptr}, {2048, 4095, nullptr}}, 1024, 0, "2048-4095 "},
      {"grid offset", {{0, 9999, nullptr}}, 4096, 512, "512-9999 "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Space s(r.ranges);
    // In "middle element rounds down", 0-2999 is not the partition's last run, so its end drops to
    // 2047. In "touching off-grid piece joins", 1501 is off the grid, so its mark is lost and
    // 1024-3000 becomes one piece.
    sp_align_blocks(&s.head, r.bs, r.offset);
    EXPECT_EQ(s.Text(), r.expect);
  }
}

// Test that low-memory trimming keeps the given element and the 10000
// before it.
TEST(SearchSpaceTest, TrimBehindKeepsTenThousand) {
  Space s;
  // 10050 elements of 5 bytes at multiples of 10, each separated by a 5-byte gap so that none
  // touch.
  for (uint64_t i = 0; i < 10050; i++) s.Add({i * 10, i * 10 + 4, nullptr});
  // pos is the element at index 10040, which has 9 elements after it.
  alloc_data_t* pos = s.At(10040 * 10);
  sp_trim_behind(pos, &s.head);
  // Indices 40 through 10049 remain: the given element, the 10000 before it, and the 9 after it,
  // which are not trimmed.
  EXPECT_EQ(sp_count(&s.head), 10001u + 9u);
  // The first survivor is index 40, whose start is 400.
  EXPECT_EQ(sp_first(&s.head)->start, 40u * 10);
}

// Test where a pass starts: the published offset, the start-sector list,
// or the first element.
TEST(SearchSpaceTest, StartOffset) {
  struct Row {
    const char* name;
    uint64_t published;
    // Null leaves sector_list null. ",,40,7" takes 40 as its first number, giving 40 × 512 =
    // 20480, which lies inside 16384-32767.
    const char* sectors;
    uint64_t expect;
  } rows[] = {
      {"first element", kOffsetUnset, nullptr, 4096},
      {"empty sector list", kOffsetUnset, "", 4096},
      {"published offset", 20000, nullptr, 20000},
      {"published offset in no element", 10000, nullptr, 4096},
      {"sector list", kOffsetUnset, ",,40,7", 40 * 512},
      {"sector list without digits", kOffsetUnset, ",x", 4096},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Space s({{4096, 8191, nullptr}, {16384, 32767, nullptr}});
    disk_dev_t disk;
    memset(&disk, 0, sizeof(disk));
    disk.sector_size = 512;
    scan_params_t params;
    memset(&params, 0, sizeof(params));
    params.disk = &disk;
    params.offset = r.published;
    // The copy gives a writable char buffer that outlives the call.
    std::string sectors = r.sectors != nullptr ? r.sectors : "";
    params.sector_list = r.sectors != nullptr ? &sectors[0] : nullptr;
    alloc_data_t* e = sp_first(&s.head);
    // The element is passed by address; "published offset in no element" puts 10000 in the gap
    // 8192-16383, so the pass falls back to the first element at 4096, and the element must end up
    // holding the returned offset.
    const uint64_t got = sp_start_offset(&params, &e, &s.head);
    EXPECT_EQ(got, r.expect);
    ASSERT_NE(e, &s.head);
    EXPECT_TRUE(e->start <= got && got <= e->end);
  }
}

}  // namespace
