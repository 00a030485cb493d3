#include "platform/ProgramFolder.h"

#include <string>

#include "platform/DynamicLibrary.h"

namespace {

bool IsCp932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
bool IsCp932TrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

}  // namespace

std::filesystem::path ProgramFolder() {
  std::filesystem::path folder;
  return GetModuleFolder(nullptr, folder) ? folder : std::filesystem::path();
}

size_t FindLastSeparatorCp932(std::string_view path, char separator) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (IsCp932LeadByte(c) && i + 1 < path.size() &&
        IsCp932TrailByte(static_cast<unsigned char>(path[i + 1]))) {
      ++i;  // the trail byte is part of the character, never a separator
      continue;
    }
    if (path[i] == separator) last = i;
  }
  return last;
}

bool GetModuleFolder(void* module, std::filesystem::path& folder) {
  // The generic form separates with '/', which is never the trail byte of a CP932
  // character, so the search is exact for any file name.
  const std::string path = ModuleFilePath(module).generic_u8string();
  const size_t separator = FindLastSeparatorCp932(path, '/');
  if (separator == std::string::npos) return false;
  // A file at the root keeps the root as its folder, so the folder never turns relative.
  const bool atRoot = separator == 0 || (separator == 2 && path[1] == ':');
  folder = std::filesystem::u8path(path.substr(0, atRoot ? separator + 1 : separator));
  return true;
}
