#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <vector>

namespace {

std::string LastLoaderError(const std::string& what) {
  const char* text = dlerror();
  return text != nullptr ? text : what + ": cannot be loaded";
}

}  // namespace

std::string NativeLibraryFileName(const std::string& dllName) {
  constexpr std::string_view kDll = ".dll";
  if (dllName.size() > kDll.size() &&
      dllName.compare(dllName.size() - kDll.size(), kDll.size(), kDll) == 0) {
    return "lib" + dllName.substr(0, dllName.size() - kDll.size()) + ".so";
  }
  return dllName;
}

LibraryHandle OpenLibraryFile(const std::filesystem::path& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = LastLoaderError(path.string());
  return library;
}

LibraryHandle OpenSystemLibrary(const std::string& fileName, std::string& error) {
  // A bare name goes to the loader's search (LD_LIBRARY_PATH, RUNPATH, ld.so.cache),
  // which never includes the working directory; a name holding a '/' would be a path.
  if (fileName.find('/') != std::string::npos) {
    error = fileName + ": not a bare library name, system search skipped";
    return nullptr;
  }
  void* library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = LastLoaderError(fileName);
  return library;
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  void* symbol = dlsym(library, name);
  dlerror();  // a missing symbol is no error of the next load
  return symbol;
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

std::filesystem::path ModuleFilePath(LibraryHandle library) {
  if (library == nullptr) {
    std::vector<char> buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A length that fills the buffer may have been cut short.
    if (length < 1 || static_cast<size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
  }
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
    return {};
  return map->l_name;
}

std::filesystem::path ModuleFileContaining(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

void RestrictLibrarySearch() {}
