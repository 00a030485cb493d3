/*
 * Parses recording names into calendar times, formats them, and moves or compares them by way of
 * day and second counts. RecorderTimeFromName is the gate: it checks form and ranges, so
 * FilmedAtUtc can hand its fields on unchecked. AddSeconds and SecondsSinceEpoch do no checks of
 * their own.
 */
#include "export/RecorderTime.h"

#include <cstdio>

#include "common/CivilCalendar.h"
#include "platform/LocalTime.h"

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12: it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

int64_t SecondsSinceEpoch(const RecorderTime& time) {
  return CivilSeconds(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

RecorderTime AddSeconds(const RecorderTime& time, int64_t seconds) {
  // Counted from midnight, so one division carries into days: 23:59:50 plus 15 s gives 86405, one
  // day and 5 s, 00:00:05 of the next day. A negative sum could leave a negative time of day.
  const int64_t secondOfDay = time.hour * 3600 + time.minute * 60 + time.second + seconds;
  const int64_t days =
      DaysFromCivil(time.year, time.month, time.day) + secondOfDay / kSecondsPerDay;
  const int64_t rest = secondOfDay % kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  RecorderTime moved;
  moved.year = static_cast<int>(date.year);
  moved.month = date.month;
  moved.day = date.day;
  moved.hour = static_cast<int>(rest / 3600);
  moved.minute = static_cast<int>(rest / 60 % 60);
  moved.second = static_cast<int>(rest % 60);
  return moved;
}

std::optional<RecorderTime> RecorderTimeFromName(const std::string& name) {
  // X YYYYMMDD _ HHMMSS
  if (name.size() != 16 || name[9] != '_') return std::nullopt;
  // Position 0 may hold any character; digits everywhere else keep std::stoi from throwing.
  for (size_t i = 1; i < name.size(); ++i) {
    if (i != 9 && (name[i] < '0' || name[i] > '9')) return std::nullopt;
  }
  const auto number = [&](size_t at, size_t digits) { return std::stoi(name.substr(at, digits)); };
  RecorderTime time;
  time.year = number(1, 4);
  time.month = number(5, 2);
  time.day = number(7, 2);
  time.hour = number(10, 2);
  time.minute = number(12, 2);
  time.second = number(14, 2);
  // The month is tested before DaysInMonth indexes by it. 20230229 is refused, 20240229 passes.
  if (time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > DaysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 ||
      time.second > 59) {
    return std::nullopt;
  }
  return time;
}

std::string FormatRecorderTime(const RecorderTime& time) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

std::optional<int64_t> FilmedAtUtc(const std::string& name) {
  const std::optional<RecorderTime> time = RecorderTimeFromName(name);
  if (!time) return std::nullopt;
  LocalTime local;
  // Four digits give at most 9999, so the narrowing loses nothing.
  local.year = static_cast<uint16_t>(time->year);
  local.month = static_cast<uint16_t>(time->month);
  local.day = static_cast<uint16_t>(time->day);
  local.hour = static_cast<uint16_t>(time->hour);
  local.minute = static_cast<uint16_t>(time->minute);
  local.second = static_cast<uint16_t>(time->second);
  return UtcFromLocalTime(local);
}
