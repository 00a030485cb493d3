#include "export/RecorderTime.h"

#include <cstdio>

#include "platform/LocalTime.h"

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a Gregorian date, and back (H. Hinnant's civil calendar).
int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, RecorderTime& time) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
}

}  // namespace

int64_t SecondsSinceEpoch(const RecorderTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
         time.minute * 60 + time.second;
}

RecorderTime AddSeconds(const RecorderTime& time, int64_t seconds) {
  const int64_t secondOfDay = time.hour * 3600 + time.minute * 60 + time.second + seconds;
  const int64_t days = DaysFromCivil(time.year, time.month, time.day) + secondOfDay / 86400;
  const int64_t rest = secondOfDay % 86400;
  RecorderTime moved;
  CivilFromDays(days, moved);
  moved.hour = static_cast<int>(rest / 3600);
  moved.minute = static_cast<int>(rest / 60 % 60);
  moved.second = static_cast<int>(rest % 60);
  return moved;
}

std::optional<RecorderTime> RecorderTimeFromName(const std::string& name) {
  // X YYYYMMDD _ HHMMSS
  if (name.size() != 16 || name[9] != '_') return std::nullopt;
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
  local.year = static_cast<uint16_t>(time->year);
  local.month = static_cast<uint16_t>(time->month);
  local.day = static_cast<uint16_t>(time->day);
  local.hour = static_cast<uint16_t>(time->hour);
  local.minute = static_cast<uint16_t>(time->minute);
  local.second = static_cast<uint16_t>(time->second);
  return UtcFromLocalTime(local);
}
