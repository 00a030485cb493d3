#pragma once
// The main window's ten export commands ("AVI変換" and "RUVバックアップ" under each
// list). Window-free.

#include <vector>

#include "device/RecordingCategory.h"

struct ExportCommand {
  int buttonId;
  int listId;
  RecordingCategory category;
  bool backup;  // a "RUVバックアップ" button: same export, its own empty-choice message
};

// The command of a button, or nullptr.
const ExportCommand* FindExportCommand(int buttonId);
const std::vector<ExportCommand>& ExportCommands();

// The message shown when no row of the command's list is ticked (caption "Error").
const char* EmptyChoiceMessage(const ExportCommand& command);
