#pragma once
// The main window's ten export commands ("AVI変換" and "RUVバックアップ" under each
// list) and the collection of the ticked rows' names. Window-free.

#include <string>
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

// What an export needs to know about a list's rows.
class ListRows {
 public:
  virtual ~ListRows() = default;
  virtual int RowCount() const = 0;
  virtual bool IsTicked(int row) const = 0;
  virtual std::string RawName(int row) const = 0;  // as the device library listed it
};

// The raw names of the ticked rows, in row order.
std::vector<std::string> CollectTickedNames(const ListRows& rows);
