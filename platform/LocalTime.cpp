/*
 * Reads the system clock once and derives both the calendar fields and the milliseconds from that
 * reading, so they belong to the same moment.
 */
#include "platform/LocalTime.h"

#include <chrono>

LocalTime CurrentLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch()).count() % 1000;
  const std::tm local = ToLocalTime(seconds);
  LocalTime t;
  // std::tm counts years from 1900 and months from 0.
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint16_t>(local.tm_mon + 1);
  t.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  t.day = static_cast<uint16_t>(local.tm_mday);
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(local.tm_sec);
  // Before 1970 the remainder can be negative, which would wrap in the unsigned field.
  t.milliseconds = static_cast<uint16_t>(ms < 0 ? 0 : ms);
  return t;
}
