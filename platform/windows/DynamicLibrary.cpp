#include "platform/DynamicLibrary.h"

#include <windows.h>

#include <cwchar>
#include <string_view>
#include <vector>

#include "platform/windows/WideText.h"

namespace {

// Full paths only; the library's own dependencies come from its folder, the program's
// folder and System32.
constexpr DWORD kFullPathSearch =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
// The program's folder and System32: where the loader looks for a bare name, and where
// the maker's library finds a DLL it loads itself from beside it (it sits beside the
// program). Never the working directory or PATH.
constexpr DWORD kDefaultSearch = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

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
  HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, kDefaultSearch);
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
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  return ModuleFilePath(module);
}

void RestrictLibrarySearch() {
  // Every later load, the maker's library's own included, then searches the program's
  // folder and System32 (and a loading library's own folder for its imports), never
  // the working directory or PATH.
  SetDefaultDllDirectories(kDefaultSearch);
}

std::string LibraryProductName(LibraryHandle library) {
  if (library == nullptr) return {};
  const std::filesystem::path file = ModuleFilePath(library);
  if (file.empty()) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return {};
  // The string table of the first language the resource lists.
  struct LanguageCodePage {
    WORD language;
    WORD codePage;
  };
  LanguageCodePage* languages = nullptr;
  UINT languagesBytes = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&languages), &languagesBytes) ||
      languagesBytes < sizeof(LanguageCodePage)) {
    return {};
  }
  wchar_t key[64];
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductName", languages[0].language,
           languages[0].codePage);
  wchar_t* name = nullptr;
  UINT nameChars = 0;
  if (!VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&name), &nameChars) ||
      name == nullptr || nameChars == 0) {
    return {};
  }
  // The length counts the terminating null; a value without one ends where it says.
  std::wstring_view value(name, nameChars);
  value = value.substr(0, value.find(L'\0'));
  return WideToUtf8(value);
}
