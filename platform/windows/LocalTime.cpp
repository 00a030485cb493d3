/*
 * Splits a time_t into calendar fields, in local time or UTC.
 */
#include "platform/LocalTime.h"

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
