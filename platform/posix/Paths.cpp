#include "platform/Paths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::filesystem::path DefaultOutputFolder() { return HomeFolder() / "VarevOzi"; }
