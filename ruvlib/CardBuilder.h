#pragma once
// Builds a card image from a parsed manifest: reads the media, lays out each
// recording's frames and describes it in the recording table.

#include <string>

#include "ruvlib/CardManifest.h"

namespace card {

// Reads the media, lays out every recording and writes the image to `outPath`.
// Throws ManifestError (bad media, unwritable output).
void BuildCardImage(const CardManifest& manifest, const std::string& outPath);

}  // namespace card
