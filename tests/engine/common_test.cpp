#include <gtest/gtest.h>

#include <cstring>

#include "engine/common/common.h"
#include "engine/common/log.h"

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

// Test the readers at the edges of a buffer and with offsets near 2^32 and 2^64.
TEST(Readers, EdgesAndOverflow) {
  const unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(read_le32(b, 8, 4), 0x08070605u);
  EXPECT_EQ(read_be32(b, 8, 4), 0x05060708u);
  EXPECT_EQ(read_le32(b, 8, 5), 0u);  // len-3: does not fit
  EXPECT_EQ(read_le16(b, 8, 6), 0x0807u);
  EXPECT_EQ(read_le16(b, 8, 7), 0u);
  EXPECT_EQ(read_le64(b, 8, 0), 0x0807060504030201ull);
  EXPECT_EQ(read_be64(b, 8, 1), 0u);
  EXPECT_EQ(read_le32(b, 8, static_cast<size_t>(0xFFFFFFFFu)), 0u);
  EXPECT_EQ(read_le32(b, 8, SIZE_MAX - 1), 0u);
  EXPECT_FALSE(fits(UINT64_MAX - 1, 4, 8));
  EXPECT_TRUE(fits(8, 0, 8));
}

// Test that the log writes nothing without a file, and gates by level mask.
TEST(Log, GatedByFileAndMask) {
  ASSERT_EQ(engine_log_file, nullptr);
  for (uint32_t level : {ENGINE_LOG_DEBUG, ENGINE_LOG_INFO, ENGINE_LOG_CRITICAL}) EXPECT_EQ(log_write(level, "x\n"), 0);

  engine_log_file = tmpfile();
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
