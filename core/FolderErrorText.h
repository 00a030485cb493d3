#pragma once
// Why an output folder cannot be made, as one sentence for the user: which part of the
// path stands in the way, in the user's language; the system's own words where no
// plainer sentence fits. kolvex-cli prints it, the window's export dialog shows it.

#include <filesystem>
#include <string>

struct FolderError;

std::string FolderErrorText(const std::filesystem::path& folder, const FolderError& error);
