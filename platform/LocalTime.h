#pragma once
// The calendar time of a moment, thread-safe; and the local time of now in the fields
// of a Windows SYSTEMTIME, as the device watch hands it on.

#include <cstdint>
#include <ctime>

std::tm ToLocalTime(std::time_t seconds);
std::tm ToUtcTime(std::time_t seconds);

struct LocalTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

LocalTime CurrentLocalTime();
