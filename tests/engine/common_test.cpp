#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "tests/support/temp_dir.h"

namespace {

// Test that FAT date and time words map to the documented instants.
TEST(FatDateTime, KnownInstants) {
  struct Row {
    uint16_t date, time;
    int64_t want;
  } rows[] = {
      {0x0021, 0, 315532800},                      // 1980-01-01 00:00:00
      {0x0861, 0, 5173LL * 86400},                 // 1984-03-01
      {0x0861, (13 << 11) | (14 << 5) | 7, 5173LL * 86400 + 13 * 3600 + 14 * 60 + 14},
      // 2100-03-01: 2100 is not a leap year under the Gregorian rule.
      {static_cast<uint16_t>((120 << 9) | (3 << 5) | 1), 0, 4107542400LL},
      {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), 0, 4354732800LL},  // 2107-12-31
  };
  dos_time_bias = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "date 0x" << std::hex << r.date);
    EXPECT_EQ(fat_datetime_to_time(r.date, r.time), r.want);
  }
}

// Test that a bad month adds no days for the month and never fails.
TEST(FatDateTime, MonthZeroAndThirteenAddNoMonthDays) {
  dos_time_bias = 0;
  const int64_t jan = fat_datetime_to_time((1 << 9) | (1 << 5) | 5, 0);  // 1981-01-05
  EXPECT_EQ(fat_datetime_to_time((1 << 9) | (0 << 5) | 5, 0), jan);
  EXPECT_EQ(fat_datetime_to_time((1 << 9) | (13 << 5) | 5, 0), jan);
  EXPECT_EQ(fat_datetime_to_time((1 << 9) | (15 << 5) | 5, 0), jan);
}

TEST(FatDateTime, BiasIsAdded) {
  dos_time_bias = -3600;
  EXPECT_EQ(fat_datetime_to_time(0x0021, 0), 315532800 - 3600);
  dos_time_bias = 0;
}

// Test the size text at each threshold, where unit and divisor disagree.
TEST(SizeToText, Thresholds) {
  struct Row {
    uint64_t size;
    const char* want;
  } rows[] = {
      {0, "0 B"},
      {10239, "10239 B"},
      {10240, "10 KB "},
      {10485759, "10485 KB "},
      {10485760, "10 MB "},
      {10737418240ULL, "10 GB "},
      {10995116277760ULL, "10 TB "},
  };
  for (const Row& r : rows) {
    char buf[16];
    size_to_text(buf, r.size);
    EXPECT_STREQ(buf, r.want) << r.size;
  }
}

TEST(Crc32, StandardCheckValue) {
  EXPECT_EQ(crc32_update(0xFFFFFFFFu, "123456789", 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
  // Feeding in pieces gives the same register.
  uint32_t c = crc32_update(0xFFFFFFFFu, "1234", 4);
  EXPECT_EQ(crc32_update(c, "56789", 5) ^ 0xFFFFFFFFu, 0xCBF43926u);
}

// Test that a cut text reports -1 and stays terminated, so a caller that
// appends pieces can stop instead of moving its offset backwards.
TEST(BoundedFormatter, CutAndFit) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(engine_snprintf(buf, sizeof buf, "%s", "1234567"), 7);
  EXPECT_STREQ(buf, "1234567");
  EXPECT_EQ(engine_snprintf(buf, sizeof buf, "%s", "12345678"), -1);
  EXPECT_STREQ(buf, "1234567");
  EXPECT_EQ(engine_snprintf(buf, 0, "%s", "x"), -1);
  EXPECT_EQ(engine_snprintf(buf, sizeof buf, "%llu", 1234567ULL), 7);
}

TEST(CaseInsensitiveCompare, Table) {
  struct Row {
    const char *a, *b;
    size_t n;
    bool equal;
  } rows[] = {
      {"ABC", "abc", 3, true}, {"abcd", "abce", 3, true}, {"abc", "abd", 3, false},
      {"ab", "abc", 3, false}, {"", "x", 0, true},        {"Zip", "zIP", 10, true},
      {"\xC4", "\xE4", 1, false},  // only ASCII folds
  };
  for (const Row& r : rows) EXPECT_EQ(engine_strncasecmp(r.a, r.b, r.n) == 0, r.equal) << r.a << " " << r.b;
}

TEST(StripDup, Table) {
  struct Row {
    const char* in;
    const char* want;  // null: none
  } rows[] = {
      {"   ", nullptr}, {"", nullptr}, {"  a  ", nullptr}, {" ab ", "ab"}, {"\tSanDisk Ultra \r\n", "SanDisk Ultra"},
  };
  for (const Row& r : rows) {
    char* got = strip_dup(r.in);
    if (r.want == nullptr) {
      EXPECT_EQ(got, nullptr) << "'" << r.in << "'";
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, r.want);
    }
    free(got);
  }
}

// Test the byte view's readers at the edges of a buffer and with offsets
// near 2^32 and 2^64: a field that does not fit reads 0, whatever the width.
TEST(ByteView, ReadersAtEdgesAndOverflow) {
  const unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const byte_view v(b, sizeof(b));
  struct Row {
    const char* what;
    uint64_t got, want;
  } rows[] = {
      {"le32 at len-4", v.le32(4), 0x08070605u},
      {"be32 at len-4", v.be32(4), 0x05060708u},
      {"le32 at len-3", v.le32(5), 0},
      {"le16 at len-2", v.le16(6), 0x0807u},
      {"be16 at len-2", v.be16(6), 0x0708u},
      {"le16 at len-1", v.le16(7), 0},
      {"u8 at len-1", v.u8(7), 8},
      {"u8 at len", v.u8(8), 0},
      {"le64 whole", v.le64(0), 0x0807060504030201ull},
      {"be64 whole", v.be64(0), 0x0102030405060708ull},
      {"be64 at 1", v.be64(1), 0},
      {"le 3 bytes", v.le(1, 3), 0x040302u},
      {"be 3 bytes", v.be(1, 3), 0x020304u},
      {"le 9 bytes", v.le(0, 9), 0},
      {"le32 near 2^32", v.le32(0xFFFFFFFFull), 0},
      {"le32 at 2^32", v.le32(0x100000000ull), 0},
      {"le32 near 2^64", v.le32(UINT64_MAX - 1), 0},
      {"u8 at 2^64-1", v.u8(UINT64_MAX), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  EXPECT_TRUE(v.has(8, 0));
  EXPECT_FALSE(v.has(UINT64_MAX - 1, 4));
  EXPECT_FALSE(v.has(4, UINT64_MAX));
  EXPECT_FALSE(fits(UINT64_MAX - 1, 4, 8));
  EXPECT_TRUE(fits(8, 0, 8));
}

// Test compares, pointers, searches and sub-views: out of range they are
// Test both searches against a plain scan on many small views over a small
// alphabet: every length, every place of the needle around the word edges
// the backward scan steps by, repeated first bytes that do not match.
TEST(ByteView, SearchesMatchAPlainScan) {
  uint32_t seed = 60;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>("abcab"[(seed >> 16) % 5]);
  };
  for (size_t size = 0; size < 48; size++) {
    for (int round = 0; round < 20; round++) {
      std::vector<uint8_t> hay(size), needle(1 + round % 4);
      for (auto& c : hay) c = next();
      for (auto& c : needle) c = next();
      const byte_view v(hay.data(), hay.size());
      uint64_t first = byte_view::npos, last = byte_view::npos;
      for (size_t at = 0; at + needle.size() <= size; at++) {
        if (memcmp(&hay[at], needle.data(), needle.size()) != 0) continue;
        if (first == byte_view::npos) first = at;
        last = at;
      }
      SCOPED_TRACE(testing::Message() << "size " << size << " round " << round);
      EXPECT_EQ(v.find(0, needle.data(), needle.size()), first);
      EXPECT_EQ(v.rfind(needle.data(), needle.size()), last);
    }
  }
}
// false, null, npos and empty, never a read past the buffer.
TEST(ByteView, ComparesSearchesAndSubViews) {
  const char text[] = "abcabcx";
  const byte_view v(text, 7);
  EXPECT_TRUE(v.equals_text(3, "abcx"));
  EXPECT_FALSE(v.equals_text(4, "bcx?"));  // one byte past the end
  EXPECT_FALSE(v.equals(UINT64_MAX, "a", 1));
  EXPECT_EQ(v.ptr(7, 0), reinterpret_cast<const uint8_t*>(text) + 7);
  EXPECT_EQ(v.ptr(7, 1), nullptr);
  EXPECT_EQ(v.find_text(0, "abc"), 0u);
  EXPECT_EQ(v.find_text(1, "abc"), 3u);
  EXPECT_EQ(v.find_text(4, "abc"), byte_view::npos);
  EXPECT_EQ(v.find_text(0, "x"), 6u);
  EXPECT_EQ(v.find_text(0, "cx?"), byte_view::npos);
  EXPECT_EQ(v.find_text(0, ""), byte_view::npos);
  EXPECT_EQ(v.find_text(UINT64_MAX, "a"), byte_view::npos);
  EXPECT_EQ(v.rfind("abc", 3), 3u);
  EXPECT_EQ(v.rfind("abcabcx!", 8), byte_view::npos);
  const byte_view s = v.sub(3, 4);
  EXPECT_EQ(s.size, 4u);
  EXPECT_TRUE(s.equals_text(0, "abcx"));
  EXPECT_EQ(s.u8(4), 0);
  EXPECT_TRUE(v.sub(3, 5).empty());
  EXPECT_TRUE(v.sub(UINT64_MAX, 2).empty());
  EXPECT_TRUE(v.from(8).empty());
  EXPECT_EQ(v.from(7).size, 0u);
  EXPECT_EQ(v.from(2).size, 5u);
  const byte_view none(nullptr, 100);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.le32(0), 0u);
}

// Test that the log writes nothing without a file, and gates by level mask.
TEST(Log, GatedByFileAndMask) {
  ASSERT_EQ(engine_log_file, nullptr);
  for (uint32_t level : {ENGINE_LOG_DEBUG, ENGINE_LOG_INFO, ENGINE_LOG_CRITICAL}) EXPECT_EQ(log_write(level, "x\n"), 0);

  engine_log_file = scratch_file();
  ASSERT_NE(engine_log_file, nullptr);
  EXPECT_EQ(log_write(ENGINE_LOG_DEBUG, "debug\n"), 0);  // not in the default mask
  EXPECT_EQ(log_write(ENGINE_LOG_INFO, "info %d\n", 7), 7);
  {
    ScopedLogMute mute;
    EXPECT_EQ(log_write(ENGINE_LOG_CRITICAL, "silent\n"), 0);
  }
  EXPECT_EQ(engine_log_mask, static_cast<uint32_t>(ENGINE_LOG_DEFAULT_MASK));
  log_hex_dump("ABCDEFGHIJKLMNOPQ", 17);
  fflush(engine_log_file);
  rewind(engine_log_file);
  char text[512] = {};
  size_t n = fread(text, 1, sizeof text - 1, engine_log_file);
  text[n] = 0;
  EXPECT_STREQ(text,
               "info 7\n"
               "0000 41424344 45464748 494a4b4c 4d4e4f50   ABCDEFGHIJKLMNOP\n"
               "0010 51                                    Q                              \n");
  log_close();
  EXPECT_EQ(engine_log_file, nullptr);
}

// Test that the text buffer splits lines, caps line length, and after 200
// lines warns once and then ignores further text without overrunning.
TEST(TextBuffer, LinesCapAndOverflow) {
  text_buffer_clear();
  text_buffer_add("one %d\ntwo", 1);
  text_buffer_add(" more\n");
  EXPECT_STREQ(text_buffer_lines[0], "one 1");
  EXPECT_STREQ(text_buffer_lines[1], "two more");
  EXPECT_EQ(text_buffer_count, 2);

  text_buffer_clear();
  std::string long_text(300, 'a');
  text_buffer_add("%s", long_text.c_str());
  text_buffer_add("%s\n", long_text.c_str());
  EXPECT_EQ(strlen(text_buffer_lines[0]), 255u);

  text_buffer_clear();
  for (int i = 0; i < 199; i++) text_buffer_add("line %d\n", i);
  EXPECT_EQ(text_buffer_count, 199);
  text_buffer_add("last\n");
  EXPECT_EQ(text_buffer_count, 201);
  text_buffer_add("dropped\n");
  EXPECT_EQ(text_buffer_count, 201);
  EXPECT_STREQ(text_buffer_lines[199], "last");
  text_buffer_clear();
  EXPECT_EQ(text_buffer_count, 0);
}

}  // namespace
