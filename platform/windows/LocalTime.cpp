/*
 * Turns Unix seconds into local or UTC calendar fields and finds the local zone's offset from UTC
 * at a given moment. The offset is found by converting the moment to local time and measuring how
 * far the clock reading moved.
 */
#include "platform/LocalTime.h"

#include <windows.h>

std::tm ToLocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

std::tm ToUtcTime(std::time_t seconds) {
  std::tm utc{};
  gmtime_s(&utc, &seconds);
  return utc;
}

namespace {

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;

FILETIME ToFileTime(int64_t unixSeconds) {
  const auto ticks = static_cast<uint64_t>(unixSeconds * 10000000 + kUnixEpochAsFileTime);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

int64_t ToUnixSeconds(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (static_cast<int64_t>(ticks) - kUnixEpochAsFileTime) / 10000000;
}

}  // namespace

int64_t UtcOffsetAt(int64_t utcSeconds) {
  // The system's zone with the rules of the moment's year (dynamic daylight saving),
  // not only the current year's.
  const FILETIME utcTime = ToFileTime(utcSeconds);
  SYSTEMTIME utc;
  // A moment before 1601 wraps to a huge unsigned count, which this call refuses. Any failure here
  // yields 0, the same value as UTC itself.
  if (!FileTimeToSystemTime(&utcTime, &utc)) return 0;
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  TIME_ZONE_INFORMATION rules{};
  if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID ||
      !GetTimeZoneInformationForYear(utc.wYear, &zone, &rules)) {
    return 0;
  }
  SYSTEMTIME local;
  FILETIME localTime;
  if (!SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) ||
      !SystemTimeToFileTime(&local, &localTime)) {
    return 0;
  }
  // The local clock reading is counted as if it were UTC, so the difference is the offset: two
  // hours ahead gives 7200, five behind gives -18000.
  return ToUnixSeconds(localTime) - utcSeconds;
}
