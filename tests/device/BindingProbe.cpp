// Binds the device library the way the program does, from wherever this executable
// was copied to, and prints "<result> <path of the loaded library>" so a test running
// it in a child process can see which library the search found.
//   binding_probe [FOLDER]

#include <cstdio>

#include <link.h>

#include <string>
#include <string_view>

#include "device/RuvBinding.h"

namespace {

int PrintDeviceLibrary(dl_phdr_info* info, size_t, void*) {
  const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (name.size() >= 12 && name.substr(name.size() - 12) == "libRUVLib.so")
    std::printf(" %s", info->dlpi_name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CRuvLib lib;
  const int result = lib.Load(argc > 1 ? argv[1] : "");
  std::printf("%d", result);
  dl_iterate_phdr(&PrintDeviceLibrary, nullptr);
  std::printf("\n");
  if (result == 0) std::fprintf(stderr, "%s\n", lib.LastError().c_str());
  return 0;
}
