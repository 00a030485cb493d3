#include "platform/LocalTime.h"

std::tm ToLocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::tm ToUtcTime(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return utc;
}

int64_t UtcOffsetAt(int64_t utcSeconds) {
  // localtime_r need not look at TZ again; tzset makes a change of TZ count.
  tzset();
  const auto seconds = static_cast<std::time_t>(utcSeconds);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}
