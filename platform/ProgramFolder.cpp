#include "platform/ProgramFolder.h"

#include <string>

#include "platform/DynamicLibrary.h"

std::filesystem::path ProgramFolder() {
  std::filesystem::path folder;
  return GetModuleFolder(nullptr, folder) ? folder : std::filesystem::path();
}

bool GetModuleFolder(void* module, std::filesystem::path& folder) {
  // The generic form in UTF-8 separates with '/', a byte no other character holds.
  const std::string path = ModuleFilePath(module).generic_u8string();
  const size_t separator = path.rfind('/');
  if (separator == std::string::npos) return false;
  // A file at the root keeps the root as its folder, so the folder never turns relative.
  const bool atRoot = separator == 0 || (separator == 2 && path[1] == ':');
  folder = std::filesystem::u8path(path.substr(0, atRoot ? separator + 1 : separator));
  return true;
}
