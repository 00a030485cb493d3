/*
 * Looks up ten export buttons and checks that each leads to its list, recording category and
 * message for an empty choice.
 */
#include "app/ExportCommands.h"

#include <gtest/gtest.h>

#include <set>

#include "app/ControlIds.h"

namespace {

TEST(ExportCommands, EachButtonExportsItsOwnListWithItsMessage) {
  struct Row {
    int button;
    int list;
    RecordingCategory category;
    const char* message;
  };
  const char* avi = "Aviを変換するRUV映像を選択してください!!";
  const char* backup = "RUVバックアップするRUV映像を選択してください!!";
  // Each list appears twice, once per message: 1001 is reached from button 1000 with the avi text
  // and from 1017 with the backup text.
  const Row rows[] = {
      {1000, 1001, RecordingCategory::Event, avi},
      {1005, 1002, RecordingCategory::Continuous, avi},
      {1015, 1013, RecordingCategory::ParkingP, avi},
      {1006, 1003, RecordingCategory::ParkingM, avi},
      {1007, 1004, RecordingCategory::Manual, avi},
      {1017, 1001, RecordingCategory::Event, backup},
      {1018, 1002, RecordingCategory::Continuous, backup},
      {1021, 1013, RecordingCategory::ParkingP, backup},
      {1019, 1003, RecordingCategory::ParkingM, backup},
      {1020, 1004, RecordingCategory::Manual, backup},
  };
  for (const Row& r : rows) {
    const ExportCommand* command = FindExportCommand(r.button);
    // Ends the test on a missing command, because the checks below dereference it.
    ASSERT_NE(command, nullptr) << r.button;
    EXPECT_EQ(command->listId, r.list) << r.button;
    EXPECT_EQ(command->category, r.category) << r.button;
    EXPECT_STREQ(EmptyChoiceMessage(*command), r.message) << r.button;
    // The category looked up from the list id must agree with the command's.
    EXPECT_EQ(ids::CategoryOfList(r.list)->category, r.category);
  }
  // An eleventh command added without a row above fails here.
  EXPECT_EQ(ExportCommands().size(), 10u);
  EXPECT_EQ(FindExportCommand(1008), nullptr);  // Reload is no export
}

}  // namespace
