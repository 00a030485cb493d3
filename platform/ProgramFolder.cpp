#include "platform/ProgramFolder.h"

#include "platform/DynamicLibrary.h"

std::filesystem::path ProgramFolder() {
  const std::filesystem::path program = ModuleFilePath(nullptr);
  return program.empty() ? program : program.parent_path();
}
