#pragma once
// The folder of the running program's executable, or of a loaded module: where the
// device library and the message catalogs are looked for first.

#include <cstddef>
#include <filesystem>
#include <string_view>

// Empty when the system cannot say.
std::filesystem::path ProgramFolder();

// Sets `folder` to the folder of a module's file (null: the running program).
bool GetModuleFolder(void* module, std::filesystem::path& folder);

// Position of the last `separator` byte of `path` that is not the trail byte of a
// CP932 double-byte character, or npos. A lead byte (0x81-0x9F, 0xE0-0xFC) pairs only
// with a valid trail byte (0x40-0x7E, 0x80-0xFC), so a '/' is never swallowed and UTF-8
// paths are cut at their real last '/'. Pure, so it is testable anywhere.
size_t FindLastSeparatorCp932(std::string_view path, char separator);
