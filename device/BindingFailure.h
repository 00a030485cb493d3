#pragma once
// Why the device library could not be bound, in terms a user can act on: the folder
// whose library file decided it and what was wrong with that file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct BindingFailure {
  enum class Kind {
    None,           // nothing failed
    NotFound,       // no library file in the folders looked in, none through the system's search
    NotLoaded,      // the loader refused the file: `systemReason` says why
    WrongWordSize,  // the file is built for another word size (`libraryBits`)
    MissingEntryPoint,  // loaded, but `entryPoint` is not exported
    NoDeviceHandle,     // loaded, but RUV_Create gave 0
  };
  Kind kind = Kind::None;
  // The folder looked in: where a library file was found, else the first folder tried
  // (where the library belongs); empty when only the system's search was tried.
  std::filesystem::path folder;
  std::string fileName;      // the library's file name as looked for
  std::string systemReason;  // the loader's own message, without the file's path
  int libraryBits = 0;       // WrongWordSize: 32 or 64
  std::string entryPoint;    // MissingEntryPoint
};

// The word size of the running program: 32 or 64.
constexpr int ProgramWordBits() { return static_cast<int>(sizeof(void*) * 8); }

// The word size a library or program file is built for, read from its first bytes: a
// PE file's machine field (i386 32; x86-64 and ARM64 64) or an ELF file's class. 0 when
// the bytes are neither or name another machine.
int ExecutableWordBits(std::string_view fileStart);

// ExecutableWordBits of the file's first 4 KiB (a PE header lies within them); 0 when
// the file cannot be read.
int ExecutableFileWordBits(const std::filesystem::path& file);
