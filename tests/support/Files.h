#pragma once
// Whole-file reads and writes, and a folder's listing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);  // empty when unreadable
std::string ReadText(const std::filesystem::path& file);            // empty when unreadable
void WriteText(const std::filesystem::path& file, const std::string& text);
void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
// The names in `folder`, sorted; empty when it is missing.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);

}  // namespace testsupport
