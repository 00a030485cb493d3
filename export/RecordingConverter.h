#pragma once
// Converts one recording on the card into its front and rear AVI files.
//
// Runs on the export job's thread. The frame buffer the library fills is one
// process-wide buffer; conversions take turns on it (a second one waits).

#include <atomic>
#include <filesystem>
#include <string>

#include "export/ExportReport.h"
#include "export/FrameReading.h"  // kMaxFruitlessCalls

class CAVIWriter;
class CRuvLib;

// Reads the recording `name` (the listed name, device bytes) frame by frame and writes
// "<folder>/<name>_F.avi" through `front` and "<folder>/<name>_R.avi" through `rear`,
// `name` in its UTF-8 form. The recording ends when the library returns 1, 2 or 3;
// the card is then asked whether it is still there. Each file is written under a
// hidden temporary name in `folder` and takes its final name only when it was written
// and closed without error, the recording ended and the card was still present;
// otherwise it is removed and an earlier file of the final name stays as it was. A file
// that cannot be created, or a folder standing at a final name, fails the recording at
// once, keeping no file of it. A recording that would take a file past its writer's
// size limit stops there: both files are kept as written so far and the result is
// Incomplete. When
// `cancel` is given and becomes true (any thread), the conversion stops before the next
// frame, keeps no file and reports Cancelled.
RecordingResult ConvertRecording(CRuvLib& lib, CAVIWriter& front, CAVIWriter& rear,
                                 const std::filesystem::path& folder, const std::string& name,
                                 const std::atomic<bool>* cancel = nullptr);
