#pragma once
// The main window's and the progress dialog's control IDs and the column each
// recording category owns. The numbers are the recorder tool's own; the window tests
// and scripts/screenshot find the controls by them.

#include <array>

#include "device/RecordingCategory.h"

namespace ids {

constexpr int kReload = 1008;
constexpr int kProgressTotal = 1013;  // in the progress dialog
constexpr int kProgressCycle = 1014;  // in the progress dialog
// Our own controls of the progress dialog: the recording in hand, "n / N", 中止.
constexpr int kProgressName = 1030;
constexpr int kProgressCount = 1031;
constexpr int kProgressStop = 1032;
// Our own line of the main window: what is wrong while the device library is missing.
constexpr int kLibraryState = 1033;

// Our own buttons "書き出し...", one per shown column (in column order), at the place of
// the column's backup button, which the window never shows.
constexpr std::array<int, 4> kExportDialogButtons = {1034, 1035, 1036, 1037};

// The export dialog's controls.
constexpr int kExportAvi = 1040;
constexpr int kExportMp4 = 1041;
constexpr int kExportJoin = 1042;
constexpr int kExportSeparate = 1043;
constexpr int kExportCorner = 1044;
constexpr int kExportSideBySide = 1045;
constexpr int kExportTimeText = 1046;
constexpr int kExportFolder = 1047;
constexpr int kExportBrowse = 1048;
constexpr int kExportSkipSaved = 1049;
constexpr int kExportSummary = 1050;
constexpr int kExportProblem = 1051;
constexpr int kExportFullSize = 1058;

// The player window's controls.
constexpr int kPlayerPictures = 1060;
constexpr int kPlayerTimeline = 1061;
constexpr int kPlayerPlay = 1062;
constexpr int kPlayerSpeed = 1063;
constexpr int kPlayerLayout = 1064;
constexpr int kPlayerSwap = 1065;
constexpr int kPlayerFullScreen = 1066;
constexpr int kPlayerVolume = 1067;
constexpr int kPlayerMute = 1068;
constexpr int kPlayerStill = 1069;
constexpr int kPlayerMarkIn = 1070;
constexpr int kPlayerMarkOut = 1071;
constexpr int kPlayerLoop = 1072;
constexpr int kPlayerExportRange = 1073;
constexpr int kPlayerPrevious = 1074;
constexpr int kPlayerNext = 1075;
constexpr int kPlayerPictureTime = 1076;
constexpr int kPlayerElapsed = 1077;
constexpr int kPlayerState = 1078;

// Everything of one recording category: its list, frame, status line and buttons.
struct CategoryControls {
  RecordingCategory category;
  int list;
  int groupBox;
  int status;
  int aviButton;
  int backupButton;
  int column;  // place in the window, -1 when never shown
};

constexpr std::array<CategoryControls, 5> kCategories = {{
    {RecordingCategory::Event, 1001, 1009, 1023, 1000, 1017, 0},
    {RecordingCategory::Continuous, 1002, 1010, 1024, 1005, 1018, 1},
    {RecordingCategory::ParkingP, 1013, 1014, 1027, 1015, 1021, 2},
    {RecordingCategory::ParkingM, 1003, 1011, 1025, 1006, 1019, 3},
    {RecordingCategory::Manual, 1004, 1012, 1026, 1007, 1020, -1},
}};

constexpr const CategoryControls& ControlsOf(RecordingCategory category) {
  return kCategories[static_cast<int>(category)];
}

// The category whose list has this ID, or nullptr.
constexpr const CategoryControls* CategoryOfList(int listId) {
  for (const auto& c : kCategories) {
    if (c.list == listId) return &c;
  }
  return nullptr;
}

}  // namespace ids
