#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/carving_loop.h"
#include "engine/carve/registry.h"
#include "engine/carve/held_headers.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/search_space.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "tests/engine/carve/recording_checks.h"
#include "tests/support/temp_dir.h"

using namespace std::string_literals;

namespace {

constexpr uint32_t kBlock = 65536;

struct Sig {
  uint32_t offset;
  std::string bytes;  // may hold zero bytes; empty = a zero-length signature
};

struct Probe {
  std::vector<std::pair<uint32_t, std::string>> plants;  // on a block of 0x20 bytes
  std::vector<int> accept;                                // checks that answer 1
  std::vector<int> want_calls;
  int want_winner;  // -1 = nothing found
};

struct IndexCase {
  const char* name;
  std::vector<Sig> sigs;  // in registration order; signature i belongs to format i
  const char* want_index;
  std::vector<Probe> probes;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

// Each signature of a case belongs to a format of its own, registered in
// list order, so registration order is signature order.
const std::vector<Sig>* case_sigs = nullptr;
std::vector<format_descriptor_t> case_descriptors;

void register_case_sig(format_tally_t* tally) {
  const size_t i = static_cast<size_t>(tally->descriptor - case_descriptors.data());
  const Sig& s = (*case_sigs)[i];
  ASSERT_EQ(header_sig_register(s.offset, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()),
                                kRecordingCheckFns[i], tally),
            0);
}

std::vector<format_enable_t> enable_list_for(size_t n) {
  case_descriptors.assign(n, format_descriptor_t{"sig", "", 0, GROUP_OTHER, 1, 1, register_case_sig});
  std::vector<format_enable_t> list;
  for (const format_descriptor_t& d : case_descriptors) list.push_back({&d, 1});
  list.push_back({nullptr, 0});
  return list;
}

std::string calls_text(const std::vector<int>& calls) {
  std::string s;
  for (int c : calls) s += (s.empty() ? "" : ",") + std::to_string(c);
  return s;
}

const IndexCase kIndexCases[] = {
    {"identical bytes from two formats: the later one is asked first",
     {{6, "JFIF"}, {6, "JFIF"}},
     "6{4A:1,0}",
     {{{{6, "JFIF"}}, {}, {1, 0}, -1},
      {{{6, "JFIF"}}, {0}, {1, 0}, 0},
      {{{6, "JFIF"}}, {0, 1}, {1}, 1},
      {{{6, "JFIG"}}, {0, 1}, {}, -1}}},
    {"AB at 0 gets its own table before the table at 2",
     {{0, "AB"}, {2, "XYZ"}},
     "0{41:0} 2{58:1}",
     {{{{0, "ABXYZ"}}, {}, {0, 1}, -1}, {{{2, "XYZ"}}, {1}, {1}, 1}, {{{0, "AB"}}, {}, {0}, -1}}},
    {"a 4-byte signature at 0 joins the table at 2 in the bucket of its third byte",
     {{0, "ABCD"}, {2, "XY"}},
     "2{43:0 58:1}",
     {{{{0, "ABCD"}}, {0}, {0}, 0}, {{{0, "ABXY"}}, {}, {1}, -1}}},
    {"of a signature and its prefix the longer is asked first",
     {{0, "AB"}, {0, "ABC"}},
     "0{41:1,0}",
     {{{{0, "ABC"}}, {}, {1, 0}, -1}, {{{0, "ABD"}}, {}, {0}, -1}, {{{0, "ABC"}}, {0}, {1, 0}, 0}}},
    {"tables ascend by key whatever the registration order",
     {{10, "DDDD"}, {5, "C"}, {0, "EE"}},
     "0{45:2} 5{43:1} 10{44:0}",
     {{{{0, "EE"}, {5, "C"}, {10, "DDDD"}}, {}, {2, 1, 0}, -1}, {{{5, "C"}, {10, "DDDD"}}, {0}, {1, 0}, 0}}},
    {"a long signature joins the first table its bytes cover",
     {{0, "X"}, {4, "Y"}, {2, "ZZZZZZ"}},
     "0{58:0} 4{59:1 5A:2}",
     {{{{0, "X"}, {2, "ZZZZZZ"}}, {}, {0, 2}, -1}, {{{0, "X"}, {4, "Y"}}, {}, {0, 1}, -1}}},
    {"a zero-length signature is tried only where its byte is 0",
     {{5, ""}, {3, "Q"}},
     "3{51:1} 5{00:0}",
     {{{{3, "Q"}, {5, "\0"s}}, {}, {1, 0}, -1},
      {{{3, "Q"}}, {}, {1}, -1},
      {{{5, "\0"s}}, {0}, {0}, 0},
      {{{5, "\x01"}}, {0}, {}, -1}}},
    {"zero-length signatures at one offset: a table each, the later first",
     {{0, ""}, {0, ""}},
     "0{00:1} 0{00:0}",
     {{{{0, "\0"s}}, {}, {1, 0}, -1}, {{{0, "\0"s}}, {1}, {1}, 1}}},
    {"a zero-length signature keeps its own table at the end",
     {{1, ""}, {0, "AB"}},
     "0{41:1} 1{00:0}",
     {{{{0, "AB"}}, {}, {1}, -1}, {{{0, "A\0"s}}, {}, {0}, -1}}},
    {"a signature ending at the last byte of the window",
     {{65534, "\xFF\xEE"}, {0, "\xFF"}},
     "0{FF:1} 65534{FF:0}",
     {{{{65534, "\xFF\xEE"}}, {}, {0}, -1}, {{{0, "\xFF"}, {65534, "\xFF\xEE"}}, {0}, {1, 0}, 0}}},
};

class IndexCaseTest : public testing::TestWithParam<IndexCase> {
 protected:
  void TearDown() override {
    header_sig_free_all();
    recording_reset();
  }
};

// Test that the index has the shape the placement rule gives and that each
// lookup asks exactly the matching signatures, in the order the rule sets.
TEST_P(IndexCaseTest, ShapeAndLookupOrder) {
  const IndexCase& c = GetParam();
  case_sigs = &c.sigs;
  std::vector<format_enable_t> list = enable_list_for(c.sigs.size());
  format_tally_t* tallies = format_registry_build(list.data());
  ASSERT_NE(tallies, nullptr);
  EXPECT_TRUE(list_is_empty(&header_sig_pending));
  EXPECT_EQ(dump_index(), c.want_index);

  std::vector<unsigned char> block(kBlock, 0x20);
  for (size_t p = 0; p < c.probes.size(); p++) {
    const Probe& probe = c.probes[p];
    SCOPED_TRACE(testing::Message() << "probe " << p);
    std::fill(block.begin(), block.end(), 0x20);
    for (const auto& plant : probe.plants) memcpy(block.data() + plant.first, plant.second.data(), plant.second.size());
    recording_reset();
    for (int a : probe.accept) recorded_answers[a] = 1;
    static file_recovery current, next;
    file_recovery_clear(&current);
    file_recovery_clear(&next);
    format_tally_t* found = header_sig_lookup(block.data(), kBlock, 0, &current, &next);
    EXPECT_EQ(calls_text(recorded_calls), calls_text(probe.want_calls));
    if (probe.want_winner < 0) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(next.tally, nullptr);
    } else {
      EXPECT_EQ(found, &tallies[probe.want_winner]);
      EXPECT_EQ(next.tally, &tallies[probe.want_winner]);
    }
  }
  free(tallies);
}

INSTANTIATE_TEST_SUITE_P(Registry, IndexCaseTest, testing::ValuesIn(kIndexCases),
                         [](const testing::TestParamInfo<IndexCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// Test that an enable list with every row disabled gives only the end tally
// and an empty index, in which nothing is ever found.
TEST(RegistryBuild, AllDisabledGivesEndTallyAndEmptyIndex) {
  static const Sig sigs[] = {{0, "A"}, {0, ""}};
  std::vector<Sig> v(std::begin(sigs), std::end(sigs));
  case_sigs = &v;
  std::vector<format_enable_t> list = enable_list_for(v.size());
  for (format_enable_t& row : list) row.enabled = 0;
  format_tally_t* tallies = format_registry_build(list.data());
  ASSERT_NE(tallies, nullptr);
  EXPECT_EQ(tallies[0].descriptor, nullptr);
  EXPECT_TRUE(list_is_empty(&first_level_tables));
  EXPECT_TRUE(list_is_empty(&header_sig_pending));

  recording_reset();
  recorded_answers.fill(1);
  std::vector<unsigned char> block(kBlock, 0);
  block[0] = 'A';
  static file_recovery current, next;
  file_recovery_clear(&current);
  file_recovery_clear(&next);
  EXPECT_EQ(header_sig_lookup(block.data(), kBlock, 0, &current, &next), nullptr);
  block[0] = 0;
  EXPECT_EQ(header_sig_lookup(block.data(), kBlock, 1, &current, &next), nullptr);
  EXPECT_TRUE(recorded_calls.empty());
  free(tallies);
  recording_reset();

  // A list that is only its end row behaves the same.
  format_enable_t empty[] = {{nullptr, 0}};
  tallies = format_registry_build(empty);
  EXPECT_EQ(tallies[0].descriptor, nullptr);
  EXPECT_TRUE(list_is_empty(&first_level_tables));
  free(tallies);
}

int register_calls[3];
void register_count_0(format_tally_t* t) { register_calls[0]++; header_sig_register(0, "P", 1, kRecordingCheckFns[0], t); }
void register_count_1(format_tally_t* t) { register_calls[1]++; header_sig_register(0, "P", 1, kRecordingCheckFns[1], t); }
void register_count_2(format_tally_t* t) { register_calls[2]++; header_sig_register(0, "P", 1, kRecordingCheckFns[2], t); }

// Test that the tally array holds one element per enabled row in list order
// with zero counters, that disabled rows register nothing, that a format
// without a register function simply has no signatures, and that the build
// logs how many signatures it indexed.
TEST(RegistryBuild, TalliesFollowEnabledRowsInOrder) {
  static const format_descriptor_t d0 = {"a0", "", 0, GROUP_VIDEO, 1, 1, register_count_0};
  static const format_descriptor_t d1 = {"a1", "", 0, GROUP_MUSIC, 1, 1, register_count_1};
  static const format_descriptor_t d2 = {"a2", "", 0, GROUP_OTHER, 1, 1, register_count_2};
  static const format_descriptor_t dnull = {"none", "", 0, GROUP_OTHER, 1, 1, nullptr};
  format_enable_t list[] = {{&d0, 1}, {&dnull, 7}, {&d1, 0}, {&d2, 1}, {nullptr, 1}};
  memset(register_calls, 0, sizeof register_calls);

  FILE* log = scratch_file();
  ASSERT_NE(log, nullptr);
  engine_log_file = log;
  const uint32_t saved_mask = engine_log_mask;
  engine_log_mask = ENGINE_LOG_DEFAULT_MASK;
  format_tally_t* tallies = format_registry_build(list);
  engine_log_file = nullptr;
  engine_log_mask = saved_mask;

  ASSERT_NE(tallies, nullptr);
  EXPECT_EQ(tallies[0].descriptor, &d0);
  EXPECT_EQ(tallies[1].descriptor, &dnull);
  EXPECT_EQ(tallies[2].descriptor, &d2);
  EXPECT_EQ(tallies[3].descriptor, nullptr);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(tallies[i].headers_left, 0u);
    EXPECT_EQ(tallies[i].files_kept, 0u);
  }
  EXPECT_EQ(register_calls[0], 1);
  EXPECT_EQ(register_calls[1], 0);
  EXPECT_EQ(register_calls[2], 1);
  EXPECT_EQ(dump_index(), "0{50:2,0}");

  rewind(log);
  char text[128] = {};
  ASSERT_NE(fgets(text, sizeof text, log), nullptr);
  EXPECT_STREQ(text, "2 first-level signatures enabled\n");
  fclose(log);

  // Each signature hands its own format's tally to the file it finds.
  recording_reset();
  recorded_answers[0] = 1;
  std::vector<unsigned char> block(kBlock, 'P');
  static file_recovery current, next;
  file_recovery_clear(&current);
  file_recovery_clear(&next);
  EXPECT_EQ(header_sig_lookup(block.data(), kBlock, 0, &current, &next), &tallies[0]);
  EXPECT_EQ(calls_text(recorded_calls), "2,0");

  header_sig_free_all();
  EXPECT_TRUE(list_is_empty(&first_level_tables));
  free(tallies);
  recording_reset();
}

// Test that a build throws away an index and pending signatures left by a
// run that never freed them: they name another run's tallies.
TEST(RegistryBuild, LeftoversOfAnUnfreedRunAreDiscarded) {
  format_tally_t stale = {};
  ASSERT_EQ(header_sig_register(0, "S", 1, kRecordingCheckFns[0], &stale), 0);
  header_sig_index_pending();
  ASSERT_EQ(header_sig_register(1, "T", 1, kRecordingCheckFns[1], &stale), 0);
  ASSERT_FALSE(list_is_empty(&first_level_tables));
  format_enable_t empty[] = {{nullptr, 0}};
  format_tally_t* tallies = format_registry_build(empty);
  EXPECT_TRUE(list_is_empty(&first_level_tables));
  EXPECT_TRUE(list_is_empty(&header_sig_pending));
  free(tallies);
}

// Test the window rule: a signature is refused, and logged, when the lookup
// would read its bytes (or, for an empty one, its key byte) past the first
// 64 KiB of a block; one that ends exactly at the window's end is taken.
TEST(HeaderSigRegister, RefusesSignaturesOutsideTheWindow) {
  static unsigned char big[kBlock + 1];
  struct Row {
    uint32_t offset, len;
    bool taken;
  } rows[] = {
      {0, 8, true},           {65528, 8, true},  {65529, 8, false},     {65535, 1, true},
      {65535, 2, false},      {0xFFFFFFFF, 2, false}, {0xFFFFFFFF, 0, false}, {65535, 0, true},
      {65536, 0, false},      {0, kBlock, true}, {0, kBlock + 1, false}, {1, kBlock, false},
  };
  format_tally_t tally = {};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "offset " << r.offset << " length " << r.len);
    FILE* log = scratch_file();
    ASSERT_NE(log, nullptr);
    engine_log_file = log;
    const int result = header_sig_register(r.offset, big, r.len, kRecordingCheckFns[0], &tally);
    engine_log_file = nullptr;
    EXPECT_EQ(result, r.taken ? 0 : -1);
    EXPECT_EQ(list_count(&header_sig_pending), r.taken ? 1u : 0u);
    const long logged = ftell(log);
    if (r.taken)
      EXPECT_EQ(logged, 0);
    else
      EXPECT_GT(logged, 0);
    fclose(log);
    header_sig_free_all();
  }
}

// Test that a signature without a check, or with a length but no bytes, is
// refused rather than left to crash the lookup.
TEST(HeaderSigRegister, RefusesMissingCheckOrBytes) {
  format_tally_t tally = {};
  EXPECT_EQ(header_sig_register(0, "A", 1, nullptr, &tally), -1);
  EXPECT_EQ(header_sig_register(0, nullptr, 1, kRecordingCheckFns[0], &tally), -1);
  EXPECT_TRUE(list_is_empty(&header_sig_pending));
  EXPECT_EQ(header_sig_register(3, nullptr, 0, kRecordingCheckFns[0], &tally), 0);
  header_sig_free_all();
}

// Test that the pending list, once sorted, is in header_sig_compare order,
// with equal signatures in order of registration.
TEST(HeaderSigRegister, PendingListIsSorted) {
  format_tally_t tally = {};
  struct Row {
    uint32_t offset;
    const char* bytes;
  } rows[] = {{4, "B"}, {0, "AB"}, {0, ""}, {0, "ABC"}, {4, "B"}, {2, "\x80"}, {2, "\x7F"}, {0, "A"}};
  for (int i = 0; i < 8; i++)
    header_sig_register(rows[i].offset, rows[i].bytes, static_cast<uint32_t>(strlen(rows[i].bytes)),
                        kRecordingCheckFns[i], &tally);
  header_sig_sort_pending();
  std::string order;
  list_for_each(pos, &header_sig_pending) {
    order += std::to_string(recording_check_number(list_entry(pos, header_sig_t, list)->check));
  }
  EXPECT_EQ(order, "23176504");
  header_sig_free_all();
}

// Test the three-way order row by row, both ways round.
TEST(HeaderSigCompare, Table) {
  struct Row {
    uint32_t a_off;
    std::string a;
    uint32_t b_off;
    std::string b;
    int want;  // sign of compare(a, b)
  } rows[] = {
      {9, "", 0, "A", -1},        // empty first, whatever the offset
      {0, "", 0, "", 0},          // two empty at one offset
      {0, "", 5, "", -1},         // two empty: by offset
      {1, "A", 2, "A", -1},       // by offset
      {0, "AB", 0, "AC", -1},     // by bytes
      {0, "\x80", 0, "\x7F", 1},  // bytes are unsigned
      {0, "ABC", 0, "AB", -1},    // the longer of a prefix pair first
      {0, "AB", 0, "AB", 0},      // equal
      {0, "B", 0, "AZZ", 1},      // bytes before length
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.a_off << ":" << r.a << " vs " << r.b_off << ":" << r.b);
    header_sig_t a = {}, b = {};
    a.magic = reinterpret_cast<const unsigned char*>(r.a.data());
    a.magic_len = static_cast<uint32_t>(r.a.size());
    a.magic_offset = r.a_off;
    b.magic = reinterpret_cast<const unsigned char*>(r.b.data());
    b.magic_len = static_cast<uint32_t>(r.b.size());
    b.magic_offset = r.b_off;
    const int ab = header_sig_compare(&a, &b);
    const int ba = header_sig_compare(&b, &a);
    EXPECT_EQ((ab > 0) - (ab < 0), r.want);
    EXPECT_EQ((ba > 0) - (ba < 0), -r.want);
  }
}

// Test that a lookup over a short buffer skips signatures and tables that
// reach past it instead of reading beyond it (the sanitizers watch).
TEST(HeaderSigLookup, ShortBufferIsNotOverread) {
  format_tally_t tally = {};
  ASSERT_EQ(header_sig_register(65530, "\x20\x20", 2, kRecordingCheckFns[0], &tally), 0);
  ASSERT_EQ(header_sig_register(6, "\x20\x20\x20", 3, kRecordingCheckFns[1], &tally), 0);
  ASSERT_EQ(header_sig_register(0, "\x20\x20", 2, kRecordingCheckFns[2], &tally), 0);
  header_sig_index_pending();
  recording_reset();
  std::vector<unsigned char> small(8, 0x20);
  static file_recovery current, next;
  file_recovery_clear(&current);
  file_recovery_clear(&next);
  EXPECT_EQ(header_sig_lookup(small.data(), static_cast<uint32_t>(small.size()), 0, &current, &next), nullptr);
  EXPECT_EQ(calls_text(recorded_calls), "2");
  header_sig_free_all();
  recording_reset();
}

// A holds function that records what it was asked and answers hold_answer.
hold_t hold_answer = HOLD_NONE;
std::vector<uint64_t> hold_offsets;
std::vector<const format_descriptor_t*> hold_inner;
const unsigned char* hold_buf = nullptr;
hold_t recording_holds(const file_recovery*, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                       uint32_t) {
  hold_offsets.push_back(off);
  hold_inner.push_back(inner);
  hold_buf = buf;
  return hold_answer;
}

// Test that the lookup returns every header a check accepts and says what
// the file in progress holds of it: its `holds` is asked once, about the
// file's size (the block's offset in it), with the block and the accepted
// format, only once a check accepted; without a holds function or a file in
// progress the answer is HOLD_NONE. Blank blocks (where only signatures of
// zero bytes are asked) follow the rule. Through the carving loop's lookup
// a held header (proof or claim) starts nothing and is kept with the file
// in progress, whose first_held takes the block's offset in it.
TEST(HeaderSigLookup, SaysWhatTheFileInProgressHoldsOfAHeader) {
  static const format_descriptor_t inner = {"inr", "", 0, GROUP_OTHER, 1, 1, nullptr};
  format_tally_t tally = {};
  tally.descriptor = &inner;
  format_tally_t current_tally = {};
  ASSERT_EQ(header_sig_register(0, "AB", 2, kRecordingCheckFns[0], &tally), 0);
  ASSERT_EQ(header_sig_register(4, "\0\0", 2, kRecordingCheckFns[1], &tally), 0);
  header_sig_index_pending();
  struct Row {
    const char* name;
    bool zero_block;    // else the block holds "AB" at 0
    bool in_progress;   // a file is in progress
    bool has_holds;
    hold_t holds_says;
    int check_says;
    bool want_found;
    size_t want_holds_calls;
    hold_t want_hold;
  } rows[] = {
      {"proved", false, true, true, HOLD_PROOF, 1, true, 1, HOLD_PROOF},
      {"claimed", false, true, true, HOLD_CLAIM, 1, true, 1, HOLD_CLAIM},
      {"not held", false, true, true, HOLD_NONE, 1, true, 1, HOLD_NONE},
      {"no holds function", false, true, false, HOLD_PROOF, 1, true, 0, HOLD_NONE},
      {"no file in progress", false, false, true, HOLD_PROOF, 1, true, 0, HOLD_NONE},
      {"no check accepts: the file is not asked", false, true, true, HOLD_PROOF, 0, false, 0, HOLD_NONE},
      {"blank block, claimed", true, true, true, HOLD_CLAIM, 1, true, 1, HOLD_CLAIM},
      {"blank block, not held", true, true, true, HOLD_NONE, 1, true, 1, HOLD_NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<unsigned char> block(kBlock, r.zero_block ? 0 : 'x');
    if (!r.zero_block) memcpy(block.data(), "AB", 2);
    recording_reset();
    recorded_answers[r.zero_block ? 1 : 0] = r.check_says;
    hold_answer = r.holds_says;
    hold_offsets.clear();
    hold_inner.clear();
    hold_buf = nullptr;
    static file_recovery current, next;
    file_recovery_clear(&current);
    file_recovery_clear(&next);
    current.tally = r.in_progress ? &current_tally : nullptr;
    current.holds = r.has_holds ? recording_holds : nullptr;
    current.size = 0x2400;
    next.location.start = 0x7000;
    hold_t hold = HOLD_CLAIM;
    const format_tally_t* found = header_sig_lookup(block.data(), kBlock, 0, &current, &next, &hold);
    EXPECT_EQ(found, r.want_found ? &tally : nullptr);
    EXPECT_EQ(next.tally, r.want_found ? &tally : nullptr);
    EXPECT_EQ(hold, r.want_hold);
    EXPECT_EQ(recorded_calls.size(), 1u) << "the matching check is asked either way";
    ASSERT_EQ(hold_offsets.size(), r.want_holds_calls);
    if (r.want_holds_calls > 0) {
      EXPECT_EQ(hold_offsets[0], 0x2400u) << "asked about the block's offset in the file";
      EXPECT_EQ(hold_inner[0], &inner) << "told which format accepted the header";
      EXPECT_EQ(hold_buf, block.data());
    }
  }

  // Through the carving loop's lookup: a held header is kept with the file
  // in progress; nothing is adopted.
  for (hold_t says : {HOLD_PROOF, HOLD_CLAIM}) {
    SCOPED_TRACE(says == HOLD_PROOF ? "proved" : "claimed");
    std::vector<unsigned char> block(kBlock, 'x');
    memcpy(block.data(), "AB", 2);
    recording_reset();
    recorded_answers[0] = 1;
    hold_answer = says;
    static scan_params_t params;
    static scan_options_t options;
    static alloc_data_t space;
    memset(&params, 0, sizeof params);
    memset(&options, 0, sizeof options);
    params.blocksize = 512;
    held_headers_t held;
    params.held = &held;
    alloc_data_head_init(&space);
    static file_recovery current, next;
    file_recovery_clear(&current);
    file_recovery_clear(&next);
    current.tally = &current_tally;
    current.holds = recording_holds;
    current.size = 0x2400;
    current.data_end = 0x2000;
    finish_result_t finish = FINISH_KEPT;
    EXPECT_EQ(lookup_header(&params, &options, &space, &current, &next, block.data(), kBlock, 0x7000, &finish),
              STEP_OK);
    EXPECT_EQ(finish, FINISH_DROPPED);
    EXPECT_EQ(current.tally, &current_tally) << "the file in progress goes on";
    EXPECT_EQ(current.first_held, 0x2400u);
    ASSERT_EQ(held.held.size(), 1u);
    EXPECT_EQ(held.held[0].at, 0x7000u);
    EXPECT_EQ(held.held[0].file_off, 0x2400u);
    EXPECT_EQ(held.held[0].data_end, 0x2000u);
    EXPECT_EQ(held.held[0].hold, says);
  }
  header_sig_free_all();
  recording_reset();
}

// Test the groups' single values and folder names.
TEST(TypeGroup, ValuesAndFolders) {
  struct Row {
    uint32_t value;
    type_group_t group;
    const char* folder;
  } rows[] = {
      {0x1, GROUP_VIDEO, "Video"},   {0x10, GROUP_PICTURE, "Picture"}, {0x100, GROUP_MUSIC, "Music"},
      {0x1000, GROUP_OTHER, "Other"}, {0x10000, GROUP_OTHER, "Other"},   {0x11, GROUP_OTHER, "Other"},
      {0, GROUP_OTHER, "Other"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << r.value);
    EXPECT_EQ(type_group_from_value(r.value), r.group);
    EXPECT_STREQ(type_group_folder_name(r.value), r.folder);
  }
}

}  // namespace

namespace {

// The index as text: each table's key, then each non-empty bucket's byte and
// the numbers (tally positions) of its signatures in lookup order.
std::string dump_index(const format_tally_t* base) {
  std::string out;
  list_for_each(tpos, &first_level_tables) {
    const first_level_table_t* t = list_entry(tpos, first_level_table_t, list);
    out += std::to_string(t->key_offset) + "{";
    for (int b = 0; b < 256; b++) {
      const list_link* bucket = &t->buckets[b];
      if (bucket->next == bucket) continue;
      out += std::to_string(b) + ":";
      for (list_link* s = bucket->next; s != bucket; s = s->next)
        out += std::to_string(list_entry(s, header_sig_t, list)->tally - base) + ",";
      out += " ";
    }
    out += "} ";
  }
  return out;
}

// The index as signatures inserted one by one in order, each placed after
// every signature that does not compare greater, and then indexed from the
// last to the first with the same in-order insertion into each bucket: the
// order the lookup has always had, kept here as the reference.
struct RefTable {
  uint32_t key;
  std::vector<std::vector<const header_sig_t*>> buckets = std::vector<std::vector<const header_sig_t*>>(256);
};

void ref_insert(std::vector<const header_sig_t*>* list, const header_sig_t* s) {
  auto it = list->begin();
  while (it != list->end() && header_sig_compare(*it, s) <= 0) ++it;
  list->insert(it, s);
}

std::string reference_index(const std::vector<header_sig_t>& sigs, const format_tally_t* base) {
  std::vector<const header_sig_t*> pending;
  for (const header_sig_t& s : sigs) ref_insert(&pending, &s);
  std::vector<RefTable> tables;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const header_sig_t* s = *it;
    const uint32_t o = s->magic_offset;
    if (s->magic_len == 0) {
      tables.push_back(RefTable{o});
      ref_insert(&tables.back().buckets[0], s);
      continue;
    }
    const uint64_t end = static_cast<uint64_t>(o) + s->magic_len;
    size_t i = 0;
    while (i < tables.size() && tables[i].key < o) i++;
    if (i < tables.size() && tables[i].key < end) {
      ref_insert(&tables[i].buckets[s->magic[tables[i].key - o]], s);
    } else {
      tables.insert(tables.begin() + static_cast<long>(i), RefTable{o});
      ref_insert(&tables[i].buckets[s->magic[0]], s);
    }
  }
  std::string out;
  for (const RefTable& t : tables) {
    out += std::to_string(t.key) + "{";
    for (int b = 0; b < 256; b++) {
      if (t.buckets[b].empty()) continue;
      out += std::to_string(b) + ":";
      for (const header_sig_t* s : t.buckets[b]) out += std::to_string(s->tally - base) + ",";
      out += " ";
    }
    out += "} ";
  }
  return out;
}

int accept_nothing(const unsigned char*, uint32_t, uint32_t, file_recovery*) { return 0; }

}  // namespace

// Test that the index built by sorting once is the index that inserting each
// signature in order builds, for random sets full of equal signatures,
// prefixes, shared offsets and empty signatures.
TEST(HeaderSigIndex, SortedOnceEqualsInsertedInOrder) {
  constexpr size_t kSigs = 300;
  static const char kBytes[] = {'A', 'B', '\0'};
  std::vector<format_tally_t> tallies(kSigs);
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    uint32_t x = seed * 2654435761u;
    auto next = [&x](uint32_t n) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x % n;
    };
    std::vector<std::string> bytes(kSigs);
    std::vector<header_sig_t> model(kSigs);
    header_sig_free_all();
    for (size_t i = 0; i < kSigs; i++) {
      const uint32_t len = next(4);
      for (uint32_t k = 0; k < len; k++) bytes[i] += kBytes[next(3)];
      model[i] = header_sig_t{};
      model[i].magic = reinterpret_cast<const unsigned char*>(bytes[i].data());
      model[i].magic_len = len;
      model[i].magic_offset = next(6);
      model[i].tally = &tallies[i];
      ASSERT_EQ(header_sig_register(model[i].magic_offset, bytes[i].data(), len, accept_nothing, &tallies[i]), 0);
    }
    header_sig_index_pending();
    EXPECT_EQ(dump_index(tallies.data()), reference_index(model, tallies.data()));
  }
  header_sig_free_all();
}

// Test that registering and indexing n signatures costs about n log n
// comparisons, whether they come at scattered offsets or all alike (a large
// signature file once took minutes: every signature walked the list).
TEST(HeaderSigIndex, BuildIsNotQuadratic) {
  constexpr size_t kSigs = 20000;
  std::vector<format_tally_t> tallies(kSigs);
  for (const bool alike : {false, true}) {
    SCOPED_TRACE(alike ? "all alike" : "scattered");
    std::vector<std::string> bytes(kSigs);
    header_sig_free_all();
    const uint64_t before = header_sig_compare_count;
    uint32_t x = 12345;
    for (size_t i = 0; i < kSigs; i++) {
      x = x * 1103515245u + 12345u;
      bytes[i] = alike ? "SIGN" : std::string(reinterpret_cast<const char*>(&x), 4);
      const uint32_t offset = alike ? 8 : (x >> 8) % 60000;
      ASSERT_EQ(header_sig_register(offset, bytes[i].data(), 4, accept_nothing, &tallies[i]), 0);
    }
    EXPECT_EQ(header_sig_index_pending(), kSigs);
    // n log2 n is about 290,000 here; inserting in order took some 10^8.
    EXPECT_LT(header_sig_compare_count - before, 64 * kSigs);
  }
  header_sig_free_all();
}

namespace {

// What a lookup must do, walked on the index's lists: the tables in order,
// the bucket of the block's key byte, its signatures in order; every one
// whose bytes lie in the block and match is asked, until one accepts.
std::pair<std::vector<int>, const format_tally_t*> reference_lookup(const unsigned char* buf, uint32_t size) {
  std::vector<int> asked;
  list_for_each(tpos, &first_level_tables) {
    const first_level_table_t* t = list_entry(tpos, first_level_table_t, list);
    if (t->key_offset >= size) continue;
    const list_link* bucket = &t->buckets[buf[t->key_offset]];
    for (list_link* spos = bucket->next; spos != bucket; spos = spos->next) {
      const header_sig_t* s = list_entry(spos, header_sig_t, list);
      if (uint64_t{s->magic_offset} + s->magic_len > size) continue;
      if (s->magic_len != 0 && memcmp(buf + s->magic_offset, s->magic, s->magic_len) != 0) continue;
      const int n = recording_check_number(s->check);
      asked.push_back(n);
      if (recorded_answers[n] != 0) return {asked, s->tally};
    }
  }
  return {asked, nullptr};
}

}  // namespace

// Differential test of the lookup against a walk of the lists: signatures
// from a three-byte alphabet (so buckets fill with runs sharing their first
// bytes, as icon sizes and MPEG start codes do, and some are all zeros) at a
// few offsets, blocks of blank, filler or planted bytes of several lengths,
// random answers. The
// lookup must ask exactly the same checks in the same order and return the
// same format.
TEST(HeaderSigLookup, AsksWhatAWalkOfTheListsAsks) {
  static const unsigned char kAlphabet[] = {0x00, 0x01, 0x20};
  static const uint32_t kSizes[] = {3, 9, 16, 64, 4096};
  std::vector<format_tally_t> tallies(kRecordingChecks);
  uint32_t x = 2463534242u;
  auto next = [&x](uint32_t n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % n;
  };
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    header_sig_free_all();
    std::vector<std::string> bytes(kRecordingChecks);
    std::vector<uint32_t> offsets(kRecordingChecks);
    for (int i = 0; i < kRecordingChecks; i++) {
      // Half copy an earlier signature's start, at its offset or one byte
      // on, and go on differently.
      if (i > 0 && next(2) == 0) {
        const int from = static_cast<int>(next(static_cast<uint32_t>(i)));
        bytes[i] = bytes[from].substr(0, next(static_cast<uint32_t>(bytes[from].size()) + 1));
        offsets[i] = offsets[from] + next(2);
      } else {
        offsets[i] = next(4) == 0 ? 5 : next(3);
      }
      const uint32_t more = next(9);
      for (uint32_t k = 0; k < more; k++) bytes[i] += static_cast<char>(kAlphabet[next(3)]);
      ASSERT_EQ(header_sig_register(offsets[i], bytes[i].data(), static_cast<uint32_t>(bytes[i].size()),
                                    kRecordingCheckFns[i], &tallies[i]),
                0);
    }
    header_sig_index_pending();
    for (int probe = 0; probe < 300; probe++) {
      const uint32_t size = kSizes[next(5)];
      std::vector<unsigned char> block(size);
      const unsigned char fill = kAlphabet[next(3)];
      for (unsigned char& c : block) c = next(4) == 0 ? kAlphabet[next(3)] : fill;
      if (next(5) == 0) {
        // Blank where signatures lie, perhaps not far beyond.
        std::fill(block.begin(), block.end(), 0);
        if (size > 1024 && next(2) == 0) block[1000 + next(size - 1000)] = 0x20;
      }
      for (int plants = next(3); plants > 0; plants--) {
        const int i = static_cast<int>(next(kRecordingChecks));
        for (size_t k = 0; k < bytes[i].size() && offsets[i] + k < size; k++)
          block[offsets[i] + k] = static_cast<unsigned char>(bytes[i][k]);
      }
      recording_reset();
      for (int i = 0; i < kRecordingChecks; i++) recorded_answers[i] = next(6) == 0 ? 1 : 0;
      const auto want = reference_lookup(block.data(), size);
      static file_recovery current, found_next;
      file_recovery_clear(&current);
      file_recovery_clear(&found_next);
      const format_tally_t* found = header_sig_lookup(block.data(), size, 0, &current, &found_next);
      ASSERT_EQ(calls_text(recorded_calls), calls_text(want.first)) << "probe " << probe << ", block of " << size;
      ASSERT_EQ(found, want.second) << "probe " << probe;
    }
  }
  header_sig_free_all();
  recording_reset();
}
