// The time in a recording's name, and moving it on through the calendar.

#include "export/RecorderTime.h"

#include <cstdint>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Two table-driven tests, one reading times out of names and one adding seconds, both compare
// formatted text, so FormatRecorderTime takes part in every time they check.
struct NameCase {
  const char* name;
  const char* time;  // nullptr: no time
};

TEST(RecorderTimeTest, ReadsTheTimeInARecordingsName) {
  // The rows after day 0 are refused for hour 24, minute 60, second 60, a hyphen as separator, a
  // misplaced underscore at the right total length, a digit too few or too many, a letter among
  // the digits, and an empty name.
  const NameCase cases[] = {
      {"R20261215_080000", "2026-12-15 08:00:00"},
      {"E20280229_235959", "2028-02-29 23:59:59"},  // a leap day
      {"M20270229_120000", nullptr},                // 2027 has none
      {"R20261315_080000", nullptr},                // month 13
      {"R20261200_080000", nullptr},                // day 0
      {"R20261215_240000", nullptr},
      {"R20261215_086000", nullptr},
      {"R20261215_080060", nullptr},
      {"R20261215-080000", nullptr},
      {"R2026121_0800000", nullptr},
      {"R20261215_08000", nullptr},
      {"R20261215_0800001", nullptr},
      {"R2026121a_080000", nullptr},
      {"", nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RecorderTime> time = RecorderTimeFromName(c.name);
    // Ends the test on a mismatch, so a wrongly accepted name never reaches the comparison below
    // with a null expected text.
    ASSERT_EQ(time.has_value(), c.time != nullptr);
    if (time) {
      EXPECT_EQ(FormatRecorderTime(*time), c.time);
    }
  }
}

// The century rule is tried both ways: 2000 has a 29 February, so two days from the 28th give 1
// March, while in 2100 one hour from 23:00 does.
TEST(RecorderTimeTest, AddsSecondsAcrossDaysMonthsAndYears) {
  struct {
    RecorderTime start;
    int64_t seconds;
    const char* expected;
  } const cases[] = {
      {{2026, 12, 15, 8, 0, 0}, 0, "2026-12-15 08:00:00"},
      {{2026, 12, 15, 8, 0, 59}, 1, "2026-12-15 08:01:00"},
      {{2026, 12, 31, 23, 59, 59}, 1, "2027-01-01 00:00:00"},
      {{2028, 2, 28, 23, 59, 30}, 45, "2028-02-29 00:00:15"},
      {{2100, 2, 28, 23, 0, 0}, 3600, "2100-03-01 00:00:00"},  // no leap day in 2100
      {{2000, 2, 28, 12, 0, 0}, 86400 * 2, "2000-03-01 12:00:00"},
      {{2026, 1, 1, 0, 0, 0}, int64_t{86400} * 365, "2027-01-01 00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRecorderTime(AddSeconds(c.start, c.seconds)), c.expected);
  }
}

}  // namespace
