#pragma once
// The recording categories of the card, passed to the device library as one byte
// (0 to 4); the library keeps one list, one partition and one flag per category.

#include <cstdint>
#include <optional>
#include <string_view>

enum class RecordingCategory : uint8_t {
  Event = 0,       // 'E'
  Continuous = 1,  // 'R'
  ParkingP = 2,    // 'P'
  ParkingM = 3,    // 'M'
  Manual = 4,      // listed by the library, never shown
};

constexpr int kRecordingCategoryCount = static_cast<int>(RecordingCategory::Manual) + 1;

// The category a name's first byte selects ('E', 'R', 'P', 'M', case-sensitive), if any.
constexpr std::optional<RecordingCategory> CategoryFromLetter(char first) {
  switch (first) {
    case 'E': return RecordingCategory::Event;
    case 'R': return RecordingCategory::Continuous;
    case 'P': return RecordingCategory::ParkingP;
    case 'M': return RecordingCategory::ParkingM;
    default: return std::nullopt;
  }
}

// The category of a listed name, from its first letter: the one place that says which
// list a recording belongs to. Nothing for a name without a category letter.
constexpr std::optional<RecordingCategory> CategoryOfName(std::string_view listedName) {
  return listedName.empty() ? std::nullopt : CategoryFromLetter(listedName[0]);
}
