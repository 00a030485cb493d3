#pragma once
// Card images for the stand-in device library, built by the real mkcard.

#include <filesystem>
#include <string>

#include "tests/support/Process.h"

namespace testsupport {

// The mkcard program of this build.
std::filesystem::path MkcardProgram();

// Runs mkcard on a manifest file.
ProcessResult RunMkcard(const std::filesystem::path& manifest, const std::filesystem::path& image);

// Writes `manifest` to "<folder>/<imageName>.manifest" and builds "<folder>/<imageName>"
// from it; fails the current test when mkcard does.
std::filesystem::path MakeCard(const std::filesystem::path& folder, const std::string& manifest,
                               const std::string& imageName = "card.img");

}  // namespace testsupport
