#pragma once
// Converts one recording on the card into its front and rear AVI files.
//
// Runs on the export job's thread. The frame buffer the library fills is one
// process-wide buffer; conversions take turns on it (a second one waits).

#include <atomic>
#include <filesystem>
#include <string>

#include "export/ExportJob.h"

class CAVIWriter;
class CRuvLib;

// After this many calls in a row that deliver no frame and do not end the
// recording, the library is taken to have stalled.
constexpr int kMaxCallsWithoutFrame = 1000;

// Reads the recording `name` (the listed name, device bytes) frame by frame and writes
// "<folder>/<name>_F.avi" through `front` and "<folder>/<name>_R.avi" through `rear`,
// `name` in its UTF-8 form. Each file is written under a hidden temporary name in
// `folder` and takes its final name only when it was written and closed without error
// and the recording ended normally; otherwise it is removed and an earlier file of the
// final name stays as it was. When `cancel` is given and becomes true (any thread), the
// conversion stops before the next frame, keeps no file and reports Cancelled.
RecordingResult ConvertRecording(CRuvLib& lib, CAVIWriter& front, CAVIWriter& rear,
                                 const std::filesystem::path& folder, const std::string& name,
                                 const std::atomic<bool>* cancel = nullptr);

// Empty when `utf8Name` is safe to put into a file name in the output folder, else
// why not (a path separator, "." or "..", a control character, undecodable bytes).
std::string CheckOutputName(const std::string& utf8Name);
