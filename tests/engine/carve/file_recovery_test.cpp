#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/carve/alloc_data.h"
#include "engine/carve/file_recovery.h"
#include "engine/carve/list.h"

namespace {

int dummy_block_check(const unsigned char*, uint32_t, file_recovery*) { return BLOCK_CONTINUE; }
void dummy_file_check(file_recovery*) {}
int dummy_renamer(file_recovery*) { return 0; }

// Test that clearing empties every field but the block size, on a record
// full of garbage whose block list was never initialised, and ends the
// format's state it held.
TEST(FileRecoveryClear, EmptiesEverythingButBlocksize) {
  static file_recovery fr;
  memset(static_cast<void*>(&fr), 0xA5, offsetof(file_recovery, state));
  fr.state.emplace<uint64_t>();
  format_tally_t tally = {};
  fr.tally = &tally;
  fr.ext = "jpg";
  fr.block_check = dummy_block_check;
  fr.file_check = dummy_file_check;
  fr.renamer = dummy_renamer;
  fr.blocksize = 4096;

  file_recovery_clear(&fr);

  EXPECT_STREQ(fr.path, "");
  EXPECT_TRUE(list_is_empty(&fr.location.list));
  EXPECT_EQ(fr.location.list.prev, &fr.location.list);
  EXPECT_EQ(fr.location.start, 0u);
  EXPECT_EQ(fr.location.end, 0u);
  EXPECT_EQ(fr.location.tally, nullptr);
  EXPECT_EQ(fr.location.has_data, 0u);
  EXPECT_EQ(fr.tally, nullptr);
  EXPECT_EQ(fr.stream, nullptr);
  EXPECT_EQ(fr.file_time, 0u);
  EXPECT_EQ(fr.size, 0u);
  EXPECT_EQ(fr.ext, nullptr);
  EXPECT_EQ(fr.min_size, 0u);
  EXPECT_EQ(fr.verified_to, 0u);
  EXPECT_EQ(fr.error_at, 0u);
  EXPECT_EQ(fr.extra, 0u);
  EXPECT_EQ(fr.expected_size, 0u);
  EXPECT_EQ(fr.block_check, nullptr);
  EXPECT_EQ(fr.file_check, nullptr);
  EXPECT_EQ(fr.renamer, nullptr);
  EXPECT_EQ(fr.blocksize, 4096u);
  EXPECT_TRUE(fr.state.empty());
}

// Test that clearing a record does not touch ranges that its list held:
// another record may share them after a copy, and their owner frees them.
TEST(FileRecoveryClear, LeavesFormerRangesAlone) {
  static file_recovery fr;
  fr = file_recovery{};
  file_recovery_clear(&fr);
  alloc_data_t range = {};
  range.start = 512;
  range.end = 1023;
  range.has_data = 1;
  list_add_tail(&range.list, &fr.location.list);
  fr.location.start = 512;
  file_recovery_clear(&fr);
  EXPECT_TRUE(list_is_empty(&fr.location.list));
  EXPECT_EQ(fr.location.start, 0u);
  EXPECT_EQ(range.start, 512u);
  EXPECT_EQ(range.end, 1023u);
}

// Test the file's group: its format's, a "webp" file always a picture, and
// any value other than the three single media groups Other.
TEST(FileRecoveryGroup, FormatGroupAndWebp) {
  static const format_descriptor_t video = {"riff", "", 0, GROUP_VIDEO, 1, 1, nullptr};
  static const format_descriptor_t music = {"mp3", "", 0, GROUP_MUSIC, 1, 1, nullptr};
  static const format_descriptor_t odd = {"x", "", 0, 0x11, 1, 1, nullptr};
  format_tally_t tv = {0, 0, &video}, tm = {0, 0, &music}, to = {0, 0, &odd};
  struct Row {
    format_tally_t* tally;
    const char* ext;
    type_group_t want;
  } rows[] = {
      {&tv, "avi", GROUP_VIDEO}, {&tv, "webp", GROUP_PICTURE}, {&tm, "mp3", GROUP_MUSIC},
      {&tm, "webp", GROUP_PICTURE}, {&to, "x", GROUP_OTHER}, {&tv, nullptr, GROUP_VIDEO},
      {nullptr, "avi", GROUP_OTHER}, {&tv, "WEBP", GROUP_VIDEO},
  };
  static file_recovery fr;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.ext ? r.ext : "(null)"));
    file_recovery_clear(&fr);
    fr.tally = r.tally;
    fr.ext = r.ext;
    EXPECT_EQ(file_recovery_group(&fr), r.want);
  }
}

// Test the list's order of insertion and that an unlinked node carries the
// poison link values.
TEST(IntrusiveList, InsertUnlinkAndPoison) {
  alloc_data_t head;
  alloc_data_head_init(&head);
  alloc_data_t a = {}, b = {}, c = {};
  a.start = 1;
  b.start = 2;
  c.start = 3;
  list_add_tail(&b.list, &head.list);
  list_add_after(&a.list, &head.list);
  list_add_before(&c.list, &head.list);
  uint64_t order = 0;
  list_for_each(pos, &head.list) order = order * 10 + alloc_data_of(pos)->start;
  EXPECT_EQ(order, 123u);
  EXPECT_EQ(list_count(&head.list), 3u);

  list_unlink(&b.list);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.list.next), 0x00100100u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.list.prev), 0x00200200u);
  EXPECT_EQ(a.list.next, &c.list);
  EXPECT_EQ(c.list.prev, &a.list);

  // Walking backwards while unlinking empties the list.
  order = 0;
  list_for_each_prev_safe(pos, tmp, &head.list) {
    order = order * 10 + alloc_data_of(pos)->start;
    list_unlink(pos);
  }
  EXPECT_EQ(order, 31u);
  EXPECT_TRUE(list_is_empty(&head.list));
}

// A format's state that counts how many of it are alive.
int g_counted_alive = 0;
struct counted_t {
  int value = 0;
  counted_t() { g_counted_alive++; }
  counted_t(const counted_t& other) : value(other.value) { g_counted_alive++; }
  ~counted_t() { g_counted_alive--; }
};
struct other_state_t {
  int value = 0;
};
// A state that cannot be copied (a decoder with memory of its own).
struct uncopyable_t {
  uncopyable_t() = default;
  uncopyable_t(const uncopyable_t&) = delete;
};

// Test that a record's format state is owned by exactly one record: it is
// handed back only as its own type, moves with the record when the engine
// adopts it (the record moved from keeps none), ends when the record is
// cleared, replaced or goes, and a copy of the record's fields carries no
// state unless it is given a copy of it where the type allows.
TEST(FileRecoveryState, OwnedByOneRecordAndEndedOnce) {
  g_counted_alive = 0;
  {
    file_recovery next{};
    file_recovery_clear(&next);
    next.location.start = 4096;
    next.size = 77;
    counted_t* c = next.state.emplace<counted_t>();
    c->value = 5;
    EXPECT_EQ(g_counted_alive, 1);
    EXPECT_EQ(next.state.get<other_state_t>(), nullptr) << "another format's type";
    ASSERT_EQ(next.state.get<counted_t>(), c);

    file_recovery current{};
    file_recovery_clear(&current);
    current.state.emplace<counted_t>();
    EXPECT_EQ(g_counted_alive, 2);
    file_recovery_move(&current, &next);  // current's own state ends
    EXPECT_EQ(g_counted_alive, 1);
    EXPECT_TRUE(next.state.empty());
    EXPECT_EQ(current.state.get<counted_t>(), c);
    EXPECT_EQ(current.location.start, 4096u);
    EXPECT_EQ(current.size, 77u);
    EXPECT_TRUE(list_is_empty(&current.location.list));

    file_recovery copy{};
    file_recovery_copy_fields(&copy, &current);
    EXPECT_EQ(copy.size, 77u);
    EXPECT_EQ(copy.location.start, 4096u);
    EXPECT_TRUE(list_is_empty(&copy.location.list));
    EXPECT_TRUE(copy.state.empty());
    EXPECT_TRUE(current.state.copy_to(&copy.state));
    EXPECT_EQ(g_counted_alive, 2);
    ASSERT_NE(copy.state.get<counted_t>(), nullptr);
    EXPECT_NE(copy.state.get<counted_t>(), c);
    EXPECT_EQ(copy.state.get<counted_t>()->value, 5);

    copy.state.emplace<other_state_t>();  // replacing ends the copy
    EXPECT_EQ(g_counted_alive, 1);
    file_recovery_clear(&current);
    EXPECT_EQ(g_counted_alive, 0);

    current.state.emplace<uncopyable_t>();
    EXPECT_FALSE(current.state.copy_to(&copy.state));
    EXPECT_TRUE(copy.state.empty());
    copy.state.emplace<counted_t>();
    EXPECT_EQ(g_counted_alive, 1);
  }
  EXPECT_EQ(g_counted_alive, 0) << "a record that goes ends its state";
}

}  // namespace
