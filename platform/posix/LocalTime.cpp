/*
 * Converts time stamps with the reentrant calls, avoiding their shared static buffer.
 */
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
