#pragma once
// Run-time loading of a shared library: by full path, or by bare name through the
// system's own search. Neither ever looks in the working directory.

#include <filesystem>
#include <string>

using LibraryHandle = void*;

// The file the system's loader knows a library by: Windows keeps "X.dll"; elsewhere the
// same library is "libX.so".
std::string NativeLibraryFileName(const std::string& dllName);

// Loads the library file at `path`, a full path. Null on failure; `error` then holds the
// loader's own message.
LibraryHandle OpenLibraryFile(const std::filesystem::path& path, std::string& error);

// Loads a bare library name through the system's search: the loader's configured
// folders on Linux, the program's folder and the system folder on Windows. Null on
// failure, as above.
LibraryHandle OpenSystemLibrary(const std::string& fileName, std::string& error);

// The exported symbol `name`, or null.
void* FindLibrarySymbol(LibraryHandle library, const char* name);

void CloseLibrary(LibraryHandle library);

// The full path of a loaded library's file, or of the running program for null;
// empty when it cannot be told.
std::filesystem::path ModuleFilePath(LibraryHandle library);

// The full path of the library (or program) whose code holds `address`; empty when
// it cannot be told.
std::filesystem::path ModuleFileContaining(const void* address);

// The product name a loaded library's file declares, or "" when it declares none:
// on Windows the ProductName of its version resource; elsewhere the text of its ELF
// note of owner "Kolvex" and type 1. Read from the library's own data, never run.
std::string LibraryProductName(LibraryHandle library);

// Called once at start-up, before any library is loaded: keeps the working directory
// and PATH out of the loader's search for dependent libraries (Windows); no-op elsewhere.
void RestrictLibrarySearch();
