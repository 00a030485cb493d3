#pragma once
// Card images for the stand-in device library, built by the real mkcard.

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/Process.h"

namespace testsupport {

// How often the stand-in library was asked for each recording, as the call log it keeps
// at `log` (RUVLIB_CALL_LOG) says: "RUV_PB_Start NAME" -> count. Empty without a log.
using CallCounts = std::map<std::string, int>;
CallCounts ReadCallLog(const std::filesystem::path& log);

// The mkcard program of this build.
std::filesystem::path MkcardProgram();

// Runs mkcard on a manifest file.
ProcessResult RunMkcard(const std::filesystem::path& manifest, const std::filesystem::path& image);

// Writes `manifest` to "<folder>/<imageName>.manifest" and builds "<folder>/<imageName>"
// from it; fails the current test when mkcard does.
std::filesystem::path MakeCard(const std::filesystem::path& folder, const std::string& manifest,
                               const std::string& imageName = "card.img");

// The test media the build makes (the kolvex_testdata target), real H.264 from x264:
// front.h264 (60 frames, 320x240 at 15 fps), rear.h264 (40 frames, 160x120 at 10 fps)
// and audio.pcm (8 kHz), 4 s each.
std::filesystem::path TestMediaDir();

// What a recording of MediaRecording takes of the test media.
struct MediaStreams {
  bool rear = true;                         // false: the front camera's video alone
  std::filesystem::path audio;              // another audio file; empty: audio.pcm
  int maxSeconds = 0;                       // only the first seconds of the streams; 0: all 4 s
  std::string picture = "320 240 160 120";  // the picture sizes the record lists
};

// A card manifest's recording of the test media: "recording CATEGORY NAME", the media's
// frame rates, the picture sizes and the media line. Lines of the recording of one's
// own (seconds, count, end) may follow it.
std::string MediaRecording(int category, const std::string& name, const MediaStreams& streams = {});

}  // namespace testsupport
