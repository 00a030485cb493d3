#pragma once
// Where an installed program finds the files that come with it.

#include <filesystem>

// The folder of the message catalogs (<folder>/<language>/LC_MESSAGES/kolvex.mo) for a
// program in `programFolder`: beside the program on Windows (<folder>\locale), where a
// package keeps everything in one folder; <prefix>/share/locale for a program in
// <prefix>/bin elsewhere. The build tree follows the same layout.
std::filesystem::path MessageCatalogFolder(const std::filesystem::path& programFolder);
