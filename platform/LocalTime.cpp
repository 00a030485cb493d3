#include "platform/LocalTime.h"

#include <chrono>

#include "common/CivilCalendar.h"

namespace {

// The local fields read as if they were UTC.
int64_t SecondsAsIfUtc(const LocalTime& t) {
  return CivilSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

LocalTime CurrentLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm local = ToLocalTime(seconds);
  LocalTime t;
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint16_t>(local.tm_mon + 1);
  t.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  t.day = static_cast<uint16_t>(local.tm_mday);
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(local.tm_sec);
  t.milliseconds = static_cast<uint16_t>(ms < 0 ? 0 : ms);
  return t;
}

int64_t UtcFromLocalTime(const LocalTime& local) {
  const int64_t wall = SecondsAsIfUtc(local);
  // No zone is a day or more from UTC, so a day before and a day after the wall time
  // read as UTC lie on either side of the moment sought: the offsets in force there are
  // the one before and the one after any change near it.
  constexpr int64_t kDay = kSecondsPerDay;
  const int64_t offsetBefore = UtcOffsetAt(wall - kDay);
  const int64_t offsetAfter = UtcOffsetAt(wall + kDay);
  const int64_t withBefore = wall - offsetBefore;
  const int64_t withAfter = wall - offsetAfter;
  const bool beforeHolds = UtcOffsetAt(withBefore) == offsetBefore;
  const bool afterHolds = UtcOffsetAt(withAfter) == offsetAfter;
  // A fold (both hold): the earlier. A gap (neither): the offset before the change.
  if (beforeHolds && afterHolds) return withBefore < withAfter ? withBefore : withAfter;
  if (afterHolds) return withAfter;
  return withBefore;
}
