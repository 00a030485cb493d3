#pragma once
// Reads manifest text into a CardManifest, statement by statement (docs/mkcard.md).

#include <string>

#include "ruvlib/CardManifest.h"

namespace card {

// Parses manifest text; relative media paths are taken from `baseFolder`.
// Throws ManifestError naming the line.
CardManifest ParseManifest(const std::string& text, const std::string& baseFolder);

}  // namespace card
