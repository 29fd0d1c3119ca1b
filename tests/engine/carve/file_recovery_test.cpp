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

}  // namespace
