/*
 * Builds one table of export buttons from the category controls; a click's button id is looked up
 * there, and the entry found selects the empty-choice message.
 */
#include "app/ExportCommands.h"

#include "app/ControlIds.h"
#include "core/Texts.h"

const std::vector<ExportCommand>& ExportCommands() {
  // Built on first call and const afterwards, so pointers from FindExportCommand stay valid while
  // the program runs.
  static const std::vector<ExportCommand> commands = [] {
    std::vector<ExportCommand> all;
    for (const auto& c : ids::kCategories) all.push_back({c.aviButton, c.list, c.category, false});
    for (const auto& c : ids::kCategories)
      all.push_back({c.backupButton, c.list, c.category, true});
    return all;
  }();
  return commands;
}

const ExportCommand* FindExportCommand(int buttonId) {
  for (const auto& command : ExportCommands()) {
    if (command.buttonId == buttonId) return &command;
  }
  return nullptr;
}

const char* EmptyChoiceMessage(const ExportCommand& command) {
  return command.backup ? text::kChooseForBackup : text::kChooseForAvi;
}
