// Which recordings join: the start times read from names and the plan of runs.

#include "export/JoinPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the two functions that joining rests on: StartTimeFromName, which turns a recording's
// name into seconds or into no value, and PlanRuns, which groups candidates into runs. The first
// test covers the name reading alone. The second feeds PlanRuns a table of candidates made by the
// helpers in between, whose defaults agree in everything but name and length, so a case changes
// just the property it is about.
TEST(JoinPlan, StartTimeOnlyFromNamesAsTheRecorderWritesThem) {
  const int64_t day = 86400;
  const int64_t base = *StartTimeFromName("R20261215_000000");
  // 08:01:02 is 28862 seconds after midnight, and the E in front counts the same as the R of the
  // base.
  EXPECT_EQ(*StartTimeFromName("E20261215_080102") - base, 8 * 3600 + 60 + 2);
  EXPECT_EQ(*StartTimeFromName("R20261216_000000") - base, day);
  // 16 days lead from 15 to 31 December, and one more to 1 January.
  EXPECT_EQ(*StartTimeFromName("R20270101_000000") - base, 17 * day);  // over the year's end
  EXPECT_EQ(*StartTimeFromName("R20280229_000000") - *StartTimeFromName("R20280228_000000"), day);
  // Fixes the zero point: the name's clock is counted from 1970 with no time zone shift, so the
  // result is the same on any machine.
  EXPECT_EQ(*StartTimeFromName("R19700101_000001"), 1);
  // In order: a digit missing, a digit too many, a wrong separator, month 13, day 0, 29 February
  // outside a leap year, hour 24, minute 60, second 60, a small letter in front, a letter among
  // the digits.
  for (const char* name :
       {"R0001", "R20261215_08000", "R20261215_0800000", "R20261215-080000", "R20261315_080000",
        "R20261200_080000", "R20270229_080000", "R20261231_240000", "R20261215_086000",
        "R20261215_080060", "r20261215_080000", "R2026121A_080000", ""}) {
    EXPECT_FALSE(StartTimeFromName(name).has_value()) << name;
  }
}

CameraPicture Picture(int32_t width, int32_t height, int32_t framesPerSecond) {
  CameraPicture picture;
  picture.filmed = true;
  picture.width = width;
  picture.height = height;
  picture.framesPerSecond = framesPerSecond;
  return picture;
}

JoinCandidate Candidate(const std::string& name, int32_t seconds, int width = 1280) {
  JoinCandidate c;
  c.name = name;
  c.joinable = true;
  c.seconds = seconds;
  // A round size for every candidate, so that a byte limit translates directly into a number of
  // recordings.
  c.bytes = 100;
  c.cameras[0] = Picture(width, 720, 30);
  c.cameras[1] = Picture(640, 480, 15);
  return c;
}

// Parameter sets as h264::ParameterSets gives them: a Baseline or High SPS at level 3.1,
// then a PPS whose last byte is `ppsEnd`.
std::vector<uint8_t> Sets(uint8_t profile, uint8_t ppsEnd = 0x80) {
  return {0, 0, 0, 1, 0x67, profile, 0x00, 0x1F, 0xAC, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, ppsEnd};
}

// Takes the candidate by value, so the caller's own stays as it was.
JoinCandidate WithSets(JoinCandidate c, const std::vector<uint8_t>& front,
                       const std::vector<uint8_t>& rear) {
  c.cameras[0].parameterSets = front;
  c.cameras[1].parameterSets = rear;
  return c;
}

TEST(JoinPlan, RunsOfRecordingsThatFollowEachOther) {
  using Runs = std::vector<std::vector<size_t>>;
  struct Case {
    const char* title;
    std::vector<JoinCandidate> candidates;
    // Indices into `candidates`; a recording that joins nothing still stands as a run of one.
    Runs runs;
    // Keeps size out of play unless a case sets it. With 200, two recordings of 100 bytes fill the
    // limit exactly and still join, and the third opens a new run.
    uint64_t maxBytes = UINT64_MAX;
  };
  // Starts exactly where a 60 second recording from 08:00:00 ends, so only the flag can keep the
  // two apart.
  JoinCandidate unjoinable = Candidate("R20261215_080100", 60);
  unjoinable.joinable = false;
  JoinCandidate noRear = Candidate("R20261215_080100", 60);
  noRear.cameras[1] = CameraPicture{};
  const std::vector<uint8_t> baseline = Sets(66), high = Sets(100);
  auto sets = [](const std::string& name, const std::vector<uint8_t>& front,
                 const std::vector<uint8_t>& rear) {
    return WithSets(Candidate(name, 60), front, rear);
  };
  // The times compare a start with the end of the recording before. In the second case 08:00:59 is
  // one second before the end at 08:01:00, and 08:02:00 one second after the end at 08:01:59; two
  // seconds either way split. With categories mixed, the E from 08:00:30 lasts 20 seconds and
  // meets the E at 08:00:50, while the R recordings join around it.
  const Case cases[] = {
      {"consecutive",
       {Candidate("R20261215_080000", 60), Candidate("R20261215_080100", 60),
        Candidate("R20261215_080200", 45)},
       {{0, 1, 2}}},
      {"a second early or late still follows",
       {Candidate("R20261215_080000", 60), Candidate("R20261215_080059", 60),
        Candidate("R20261215_080200", 10)},
       {{0, 1, 2}}},
      {"a gap of two seconds",
       {Candidate("R20261215_080000", 60), Candidate("R20261215_080102", 60)},
       {{0}, {1}}},
      {"an overlap of two seconds",
       {Candidate("R20261215_080000", 60), Candidate("R20261215_080058", 60)},
       {{0}, {1}}},
      {"picture size changes",
       {Candidate("R20261215_080000", 60), Candidate("R20261215_080100", 60, 1920),
        Candidate("R20261215_080200", 60, 1920)},
       {{0}, {1, 2}}},
      {"rear camera stops", {Candidate("R20261215_080000", 60), noRear}, {{0}, {1}}},
      {"names without date and time", {Candidate("R0001", 60), Candidate("R0002", 60)}, {{0}, {1}}},
      {"not joinable", {Candidate("R20261215_080000", 60), unjoinable}, {{0}, {1}}},
      {"same parameter sets",
       {sets("R20261215_080000", high, baseline), sets("R20261215_080100", high, baseline)},
       {{0, 1}}},
      {"front turns from Baseline to High and stays",
       {sets("R20261215_080000", baseline, baseline), sets("R20261215_080100", high, baseline),
        sets("R20261215_080200", high, baseline)},
       {{0}, {1, 2}}},
      {"rear turns High",
       {sets("R20261215_080000", high, baseline), sets("R20261215_080100", high, high)},
       {{0}, {1}}},
      {"one byte of the PPS differs",
       {sets("R20261215_080000", baseline, baseline),
        sets("R20261215_080100", Sets(66, 0x88), baseline)},
       {{0}, {1}}},
      {"parameter sets read against none",
       {sets("R20261215_080000", baseline, baseline), sets("R20261215_080100", {}, baseline)},
       {{0}, {1}}},
      {"other categories in between",
       {Candidate("R20261215_080000", 60), Candidate("E20261215_080030", 20),
        Candidate("R20261215_080100", 60), Candidate("E20261215_080050", 5)},
       {{0, 2}, {1, 3}}},
      {"same time, other category",
       {Candidate("R20261215_080000", 60), Candidate("E20261215_080100", 60)},
       {{0}, {1}}},
      {"a run as large as the format allows",
       {Candidate("R20261215_080000", 60), Candidate("R20261215_080100", 60),
        Candidate("R20261215_080200", 60)},
       {{0, 1}, {2}},
       200},
  };
  for (const Case& c : cases) {
    // Compares exactly, so the order of the runs counts too: they stand by their first index, as
    // {0, 2} before {1, 3}.
    EXPECT_EQ(PlanRuns(c.candidates, c.maxBytes), c.runs) << c.title;
  }
}

}  // namespace
