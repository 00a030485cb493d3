#include "platform/DynamicLibrary.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace {

// Full paths only; the library's own dependencies come from its folder and System32.
constexpr DWORD kFullPathSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

}  // namespace

std::string NativeLibraryFileName(const std::string& dllName) { return dllName; }

LibraryHandle OpenLibraryFile(const std::filesystem::path& path, std::string& error) {
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, kFullPathSearch);
  if (library == nullptr)
    error = path.u8string() + ": " + SystemErrorText(GetLastError(), path.filename().wstring());
  return reinterpret_cast<LibraryHandle>(library);
}

LibraryHandle OpenSystemLibrary(const std::string& fileName, std::string& error) {
  if (fileName.find_first_of("/\\:") != std::string::npos) {
    error = fileName + ": not a bare library name, system search skipped";
    return nullptr;
  }
  const std::wstring wide = Utf8ToWide(fileName);
  HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) error = fileName + ": " + SystemErrorText(GetLastError(), wide);
  return reinterpret_cast<LibraryHandle>(library);
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

std::filesystem::path ModuleFilePath(LibraryHandle library) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
    if (buffer.size() >= 32768) return {};  // longer than any Windows path
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path ModuleFileContaining(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  return ModuleFilePath(module);
}

void RestrictLibrarySearch() {
  // Dependent libraries then come from System32 and the loading library's own folder,
  // never from the working directory or PATH.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
