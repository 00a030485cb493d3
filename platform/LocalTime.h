#pragma once
// The calendar time of a moment, thread-safe.

#include <ctime>

std::tm ToLocalTime(std::time_t seconds);
std::tm ToUtcTime(std::time_t seconds);
