#include <gtest/gtest.h>

#include "engine/carve/date_text.h"
#include "engine/common/common.h"

namespace {

struct DateRow {
  const char* name;
  uint64_t (*parse)(const char*);
  const char* text;
  int year, month, day, hour, minute, second;  // year 0: the parser must answer 0
};

const DateRow kDateRows[] = {
    {"date12 2000s", date12_to_time, "790102030405", 2079, 1, 2, 3, 4, 5},
    {"date12 1900s", date12_to_time, "800102030405", 1980, 1, 2, 3, 4, 5},
    {"date12 y2k", date12_to_time, "000229235959", 2000, 2, 29, 23, 59, 59},
    {"date19 dashes", date19_to_time, "2021-07-15 10:20:30", 2021, 7, 15, 10, 20, 30},
    {"date19 any separators", date19_to_time, "2021:07:15T10:20:30", 2021, 7, 15, 10, 20, 30},
    {"date19 after 2038", date19_to_time, "2107-12-31 23:00:00", 2107, 12, 31, 23, 0, 0},
    {"date17", date17_to_time, "2015/03/04 050607", 2015, 3, 4, 5, 6, 7},
    {"date15", date15_to_time, "20150304T050607", 2015, 3, 4, 5, 6, 7},
    // Texts that are not dates give 0, never -1.
    {"date19 year 0000", date19_to_time, "0000-00-00 00:00:00", 0, 0, 0, 0, 0, 0},
    {"date17 year 0000", date17_to_time, "0000:01:01 000000", 0, 0, 0, 0, 0, 0},
    {"date12 letters", date12_to_time, "79AB02030405", 0, 0, 0, 0, 0, 0},
    {"date12 short", date12_to_time, "7901", 0, 0, 0, 0, 0, 0},
    {"date19 cut at a separator", date19_to_time, "2021-07-15", 0, 0, 0, 0, 0, 0},
    {"date19 month 13", date19_to_time, "2021-13-15 10:20:30", 0, 0, 0, 0, 0, 0},
    {"date19 hour 24", date19_to_time, "2021-01-15 24:00:00", 0, 0, 0, 0, 0, 0},
    {"date15 day 0", date15_to_time, "20150300T050607", 0, 0, 0, 0, 0, 0},
    {"date17 empty", date17_to_time, "", 0, 0, 0, 0, 0, 0},
    {"date15 before 1970", date15_to_time, "19690101T000000", 0, 0, 0, 0, 0, 0},
};

// Test that each layout reads its fields in the right places, with the
// two-digit year rule, and that anything else gives 0.
TEST(DateText, Table) {
  for (const DateRow& r : kDateRows) {
    SCOPED_TRACE(r.name);
    const uint64_t got = r.parse(r.text);
    if (r.year == 0) {
      EXPECT_EQ(got, 0u);
      continue;
    }
    EXPECT_EQ(got, local_time_to_u64(r.year, r.month, r.day, r.hour, r.minute, r.second));
    // Local time lies within 14 hours of the same reading in UTC.
    const int64_t utc =
        ((days_from_civil(r.year, r.month, r.day) * 24 + r.hour) * 60 + r.minute) * 60 + r.second;
    EXPECT_LE(static_cast<int64_t>(got) - utc, 14 * 3600);
    EXPECT_GE(static_cast<int64_t>(got) - utc, -14 * 3600);
  }
}

// Test that a null text gives 0.
TEST(DateText, NullText) {
  EXPECT_EQ(date12_to_time(nullptr), 0u);
  EXPECT_EQ(date19_to_time(nullptr), 0u);
  EXPECT_EQ(date17_to_time(nullptr), 0u);
  EXPECT_EQ(date15_to_time(nullptr), 0u);
}

}  // namespace
