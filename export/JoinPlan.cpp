#include "export/JoinPlan.h"

#include <map>

namespace {

bool ReadDigits(const std::string& text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<int64_t> StartTimeFromName(const std::string& name) {
  // "R20261215_080000": letter, YYYYMMDD, '_', HHMMSS.
  if (name.size() != 16 || name[9] != '_') return std::nullopt;
  if (!(name[0] >= 'A' && name[0] <= 'Z')) return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!ReadDigits(name, 1, 4, year) || !ReadDigits(name, 5, 2, month) ||
      !ReadDigits(name, 7, 2, day) || !ReadDigits(name, 10, 2, hour) ||
      !ReadDigits(name, 12, 2, minute) || !ReadDigits(name, 14, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::vector<std::vector<size_t>> PlanRuns(const std::vector<JoinCandidate>& candidates,
                                          uint64_t maxRunBytes) {
  std::vector<std::vector<size_t>> runs;
  struct OpenRun {
    size_t run;
    int64_t end;      // start of its last recording plus that recording's length
    uint64_t bytes;   // listed bytes so far
  };
  std::map<char, OpenRun> latest;  // by category letter
  for (size_t i = 0; i < candidates.size(); ++i) {
    const JoinCandidate& c = candidates[i];
    const std::optional<int64_t> start = c.joinable ? StartTimeFromName(c.name) : std::nullopt;
    if (!start) {
      runs.push_back({i});
      continue;
    }
    const char letter = c.name[0];
    auto open = latest.find(letter);
    if (open != latest.end()) {
      const JoinCandidate& last = candidates[runs[open->second.run].back()];
      const int64_t gap = *start - open->second.end;
      const bool follows = gap >= -kJoinToleranceSeconds && gap <= kJoinToleranceSeconds;
      const bool fits = open->second.bytes + c.bytes <= maxRunBytes;
      if (follows && fits && last.cameras == c.cameras) {
        runs[open->second.run].push_back(i);
        open->second.end = *start + c.seconds;
        open->second.bytes += c.bytes;
        continue;
      }
    }
    runs.push_back({i});
    latest[letter] = OpenRun{runs.size() - 1, *start + c.seconds, c.bytes};
  }
  return runs;
}

std::string JoinedStem(const std::string& firstUtf8, const std::string& lastUtf8, size_t count) {
  return count <= 1 ? firstUtf8 : firstUtf8 + "-" + lastUtf8;
}
