// The times a user gives for part of an export: their forms, and where they fall on a
// recording's clock or on joined recordings' clock, across midnight too.

#include "export/TimeSpec.h"

#include <cstdint>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

ListedRecording Listed(const std::string& name, int32_t seconds) {
  ListedRecording recording;
  recording.name = name;
  recording.shownName = name;
  recording.seconds = seconds;
  return recording;
}

TEST(TimeSpecTest, ReadsOffsetsAndClockTimesToTheMillisecond) {
  const struct {
    const char* text;
    std::optional<TimeSpec::Kind> kind;  // nothing: not a time
    int64_t ms;
  } cases[] = {
      {"12.5", TimeSpec::Kind::Offset, 12500},
      {"0", TimeSpec::Kind::Offset, 0},
      {"90", TimeSpec::Kind::Offset, 90000},  // seconds alone may pass a minute
      {"12.345", TimeSpec::Kind::Offset, 12345},
      {"12.05", TimeSpec::Kind::Offset, 12050},
      {"1:05", TimeSpec::Kind::Offset, 65000},
      {"1:05.250", TimeSpec::Kind::Offset, 65250},
      {"75:00", TimeSpec::Kind::Offset, 4500000},  // minutes alone may pass an hour
      {"1:02:03", TimeSpec::Kind::Offset, 3723000},
      {"0:00:00.5", TimeSpec::Kind::Offset, 500},
      {"@08:30:40", TimeSpec::Kind::RecorderClock, 30640000},
      {"@08:30:40.5", TimeSpec::Kind::RecorderClock, 30640500},
      {"@8:30:40", TimeSpec::Kind::RecorderClock, 30640000},
      {"@23:59", TimeSpec::Kind::RecorderClock, 86340000},
      {"@00:00:00", TimeSpec::Kind::RecorderClock, 0},
      {"", std::nullopt, 0},
      {"@", std::nullopt, 0},
      {"-1", std::nullopt, 0},
      {"+1", std::nullopt, 0},
      {" 12", std::nullopt, 0},
      {"12s", std::nullopt, 0},
      {"12.", std::nullopt, 0},
      {".5", std::nullopt, 0},
      {"12.3456", std::nullopt, 0},  // finer than a millisecond
      {"1:5", std::nullopt, 0},      // seconds after a colon are two digits
      {"1:60", std::nullopt, 0},
      {"1:60:00", std::nullopt, 0},
      {"1:02:03:04", std::nullopt, 0},
      {"1.5:00", std::nullopt, 0},
      {"1::05", std::nullopt, 0},
      {"1234567890", std::nullopt, 0},  // beyond any recording, and kept from overflowing
      {"@24:00:00", std::nullopt, 0},
      {"@08:60:00", std::nullopt, 0},
      {"@08:30:60", std::nullopt, 0},
      {"@083040", std::nullopt, 0},
      {"@08", std::nullopt, 0},
      {"@08:30.5", std::nullopt, 0},  // a fraction belongs to seconds
      {"@108:30:00", std::nullopt, 0},
      {"@@08:30:40", std::nullopt, 0},
      {"08:30:40@", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<TimeSpec> given = ParseTimeSpec(c.text);
    ASSERT_EQ(given.has_value(), c.kind.has_value());
    if (!given) continue;
    EXPECT_EQ(given->kind, *c.kind);
    EXPECT_EQ(given->ms, c.ms);
    EXPECT_EQ(given->text, c.text);
  }
}

TEST(TimeSpecTest, NotATimeNamesTheTextAndTheForms) {
  const std::string text = NotATimeText("12x");
  EXPECT_NE(text.find("\"12x\""), std::string::npos) << text;
  EXPECT_NE(text.find("1:05.250"), std::string::npos) << text;
  EXPECT_NE(text.find("@08:30:40"), std::string::npos) << text;
}

// Where a time falls, or the sentence that says why it falls nowhere.
struct ResolveCase {
  const char* text;
  std::optional<int64_t> ms;
  const char* error;  // a part of the sentence, when `ms` is empty
};

void ExpectResolved(const ClockRecordings& recordings, const std::vector<ResolveCase>& cases) {
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<TimeSpec> given = ParseTimeSpec(c.text);
    ASSERT_TRUE(given);
    const ResolvedTime resolved = ResolveTime(*given, recordings);
    EXPECT_EQ(resolved.ms, c.ms) << resolved.error;
    if (!c.ms) {
      EXPECT_NE(resolved.error.find(c.error), std::string::npos) << resolved.error;
    }
  }
}

TEST(TimeSpecTest, ResolvesOnOneRecordingsClockWithinItsListedLength) {
  const ClockRecordings recording{Listed("E20261215_083012", 60)};
  ExpectResolved(
      recording,
      {
          {"0", 0, nullptr},
          {"12.5", 12500, nullptr},
          {"1:00", 60000, nullptr},  // its end
          {"1:00.001", std::nullopt, "1:00.001 is outside the recording, which is 1:00 long"},
          {"1:02:03", std::nullopt, "which is 1:00 long"},
          {"@08:30:12", 0, nullptr},
          {"@08:30:40.5", 28500, nullptr},
          {"@08:31:12", 60000, nullptr},
          {"@08:31:12.001", std::nullopt,
           "@08:31:12.001 is outside the recording, which runs from 08:30:12 to "
           "08:31:12"},
          {"@08:30:11.999", std::nullopt, "runs from 08:30:12 to 08:31:12"},
          {"@20:30:40", std::nullopt, "runs from 08:30:12 to 08:31:12"},
      });
}

TEST(TimeSpecTest, ResolvesOnJoinedRecordingsClockAcrossMidnight) {
  // A drive from 23:59:30 into the next day: 30 s, 60 s (starting a second late), 45 s.
  const ClockRecordings drive{Listed("R20261231_235930", 30), Listed("R20270101_000001", 60),
                              Listed("R20270101_000101", 45)};
  ExpectResolved(
      drive,
      {
          {"0:45", 45000, nullptr},
          {"2:15", 135000, nullptr},  // the listed lengths' sum, its end
          {"2:15.5", std::nullopt, "2:15.5 is outside the joined recordings, which are 2:15 long"},
          {"@23:59:40", 10000, nullptr},
          {"@00:00:10", 39000, nullptr},    // 9 s into the second recording
          {"@00:00:00.5", 30000, nullptr},  // between two: the later one's start
          {"@00:01:01", 90000, nullptr},
          {"@00:01:46", 135000, nullptr},
          {"@00:01:47", std::nullopt,
           "@00:01:47 is outside the joined recordings, which run from 23:59:30 to "
           "00:01:46"},
          {"@23:59:29", std::nullopt, "run from 23:59:30 to 00:01:46"},
      });
}

TEST(TimeSpecTest, ClockTimesNeedTheRecordersTimeInTheName) {
  const ClockRecordings recording{Listed("E20261215_0830", 60)};
  ExpectResolved(recording, {
                                {"30", 30000, nullptr},
                                {"@08:30:40", std::nullopt,
                                 "the name of E20261215_0830 holds no recorder time"},
                            });
}

TEST(TimeSpecTest, ResolvesARangeWithEitherBoundLeftOut) {
  const ClockRecordings recording{Listed("E20261215_083012", 60)};
  const struct {
    const char* from;  // nullptr: left out
    const char* to;
    std::optional<int64_t> fromMs, toMs;  // nothing: refused
    const char* error;
  } cases[] = {
      {"20", "30", 20000, 30000, nullptr},
      {"@08:30:32", "@08:30:42.25", 20000, 30250, nullptr},
      {"20", "@08:30:52", 20000, 40000, nullptr},
      {nullptr, "10", 0, 10000, nullptr},
      // To the end: a second past the listed length, where the frames may still run.
      {"50", nullptr, 50000, 61000, nullptr},
      {nullptr, nullptr, 0, 61000, nullptr},
      {"30", "20", std::nullopt, std::nullopt, "the range from 30 to 20 ends before it begins"},
      {"0:20", "20", std::nullopt, std::nullopt, "the range from 0:20 to 20 is empty"},
      {"1:00", nullptr, std::nullopt, std::nullopt, "the range from 1:00 to the end is empty"},
      {nullptr, "0", std::nullopt, std::nullopt, "the range from the start to 0 is empty"},
      {"20", "1:01", std::nullopt, std::nullopt, "1:01 is outside the recording"},
      {"@08:29:00", "30", std::nullopt, std::nullopt, "@08:29:00 is outside the recording"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from ? c.from : "-") + " " + (c.to ? c.to : "-"));
    const auto parsed = [](const char* text) {
      return text ? ParseTimeSpec(text) : std::optional<TimeSpec>();
    };
    const ResolvedRange resolved = ResolveRange(parsed(c.from), parsed(c.to), recording);
    ASSERT_EQ(resolved.range.has_value(), c.fromMs.has_value()) << resolved.error;
    if (resolved.range) {
      EXPECT_EQ(resolved.range->fromMs, *c.fromMs);
      EXPECT_EQ(resolved.range->toMs, *c.toMs);
      EXPECT_EQ(resolved.toEnd, c.to == nullptr);
    } else {
      EXPECT_NE(resolved.error.find(c.error), std::string::npos) << resolved.error;
    }
  }
}

// Each joined recording's frames may run on past its listed whole seconds: the range to
// the end reaches past every one, and the export stops at the last frame.
TEST(TimeSpecTest, ARangeToTheEndReachesPastEachListedLength) {
  const ClockRecordings drive{Listed("R20261215_080000", 60), Listed("R20261215_080100", 45)};
  const ResolvedRange resolved = ResolveRange(ParseTimeSpec("@08:00:30"), std::nullopt, drive);
  ASSERT_TRUE(resolved.range) << resolved.error;
  EXPECT_EQ(resolved.range->fromMs, 30000);
  EXPECT_EQ(resolved.range->toMs, 105000 + 2 * kListedLengthSlackMs);
  EXPECT_TRUE(resolved.toEnd);
}

TEST(TimeSpecTest, FormatsOffsetsAndClockTimes) {
  EXPECT_EQ(FormatOffset(0), "0:00");
  EXPECT_EQ(FormatOffset(12500), "0:12.500");
  EXPECT_EQ(FormatOffset(65000), "1:05");
  EXPECT_EQ(FormatOffset(3723004), "1:02:03.004");
  EXPECT_EQ(FormatClockTime(30640000), "08:30:40");
  EXPECT_EQ(FormatClockTime(86399999), "23:59:59.999");
}

}  // namespace
