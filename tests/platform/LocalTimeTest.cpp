// The moment a local date and time names under the time zone's rules for that date, and
// the one reading of the times a clock change skips or shows twice.

#include "platform/LocalTime.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Process.h"

namespace {

LocalTime Local(int year, int month, int day, int hour, int minute, int second) {
  LocalTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  return t;
}

std::string Iso(int64_t utcSeconds) {
  const std::tm t = ToUtcTime(static_cast<std::time_t>(utcSeconds));
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

struct ZoneCase {
  const char* zone;
  LocalTime local;
  const char* utc;
  const char* why;
};

// Windows takes its zone from the system's setting, which one process cannot change
// for itself (TZ only reaches the C library's own functions): these cases run on POSIX.
TEST(LocalTimeTest, ReadsALocalTimeWithTheZonesRulesForItsDate) {
#ifdef _WIN32
  GTEST_SKIP() << "the time zone cannot be set for one process on Windows";
#endif
  const ZoneCase cases[] = {
      {"UTC", Local(2026, 3, 29, 2, 30, 0), "2026-03-29T02:30:00Z", "no offset"},
      {"Asia/Kolkata", Local(2026, 1, 1, 0, 0, 0), "2025-12-31T18:30:00Z",
       "half an hour, across the new year"},
      {"Europe/Berlin", Local(2026, 12, 15, 10, 15, 0), "2026-12-15T09:15:00Z", "winter"},
      {"Europe/Berlin", Local(2026, 7, 12, 14, 30, 5), "2026-07-12T12:30:05Z", "summer"},
      // 2026-03-29: 02:00 CET becomes 03:00 CEST. The skipped hour reads as winter time.
      {"Europe/Berlin", Local(2026, 3, 29, 1, 59, 59), "2026-03-29T00:59:59Z", "before the gap"},
      {"Europe/Berlin", Local(2026, 3, 29, 2, 0, 0), "2026-03-29T01:00:00Z", "gap, its start"},
      {"Europe/Berlin", Local(2026, 3, 29, 2, 30, 0), "2026-03-29T01:30:00Z", "gap"},
      {"Europe/Berlin", Local(2026, 3, 29, 3, 0, 0), "2026-03-29T01:00:00Z", "after the gap"},
      // 2026-10-25: 03:00 CEST becomes 02:00 CET. The hour shown twice reads as its first.
      {"Europe/Berlin", Local(2026, 10, 25, 1, 59, 59), "2026-10-24T23:59:59Z", "before the fold"},
      {"Europe/Berlin", Local(2026, 10, 25, 2, 0, 0), "2026-10-25T00:00:00Z", "fold, its start"},
      {"Europe/Berlin", Local(2026, 10, 25, 2, 30, 0), "2026-10-25T00:30:00Z", "fold"},
      {"Europe/Berlin", Local(2026, 10, 25, 3, 0, 0), "2026-10-25T02:00:00Z", "after the fold"},
      {"America/New_York", Local(2026, 3, 8, 2, 30, 0), "2026-03-08T07:30:00Z", "gap, as EST"},
      {"America/New_York", Local(2026, 11, 1, 1, 30, 0), "2026-11-01T05:30:00Z", "fold, as EDT"},
      // Daylight saving began on 2 April in 2006 and on the second Sunday of March since 2007.
      {"America/New_York", Local(2006, 3, 20, 12, 0, 0), "2006-03-20T17:00:00Z", "2006's rules"},
      {"America/New_York", Local(2026, 3, 20, 12, 0, 0), "2026-03-20T16:00:00Z", "2026's rules"},
      // The southern summer spans the new year: AEDT (+11) ends in April, begins in October.
      {"Australia/Sydney", Local(2026, 1, 10, 12, 0, 0), "2026-01-10T01:00:00Z", "summer"},
      {"Australia/Sydney", Local(2026, 4, 5, 2, 30, 0), "2026-04-04T15:30:00Z", "fold, as AEDT"},
      {"Australia/Sydney", Local(2026, 10, 4, 2, 30, 0), "2026-10-03T16:30:00Z", "gap, as AEST"},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + ", " + c.why);
    testsupport::ScopedEnv zone("TZ", std::string(c.zone));
    EXPECT_EQ(Iso(UtcFromLocalTime(c.local)), c.utc);
  }
}

// Whatever the zone: a moment's own local time leads back to it, away from a change.
TEST(LocalTimeTest, LocalTimeOfAMomentLeadsBackToIt) {
  const int64_t moments[] = {1768478400 /* 2026-01-15 12:00 UTC */,
                             1784116800 /* 2026-07-15 12:00 UTC */,
                             946684799 /* 1999-12-31 23:59:59 UTC */};
  for (const int64_t moment : moments) {
    SCOPED_TRACE(Iso(moment));
    const std::tm wall = ToUtcTime(static_cast<std::time_t>(moment + UtcOffsetAt(moment)));
    const LocalTime local = Local(wall.tm_year + 1900, wall.tm_mon + 1, wall.tm_mday, wall.tm_hour,
                                  wall.tm_min, wall.tm_sec);
    EXPECT_EQ(UtcFromLocalTime(local), moment);
  }
}

}  // namespace
