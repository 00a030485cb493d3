#pragma once
// Whether a recording is already saved in the output folder. A final file comes into
// being only by the rename after a whole, successful write, so its presence means that
// camera's part of the recording was saved. kolvex-cli export --skip-existing and
// kolvex-cli watch decide with it what still needs exporting.

#include <filesystem>
#include <string>

#include "export/ExportFormat.h"

class CRuvLib;

// True when `folder` holds the final file of every camera that the card says has video
// in the recording `name` (the listed name, device bytes): the front file alone for a
// recording without rear video. False when the card does not describe the recording or
// gives it no video at all, or when the name would be skipped or refused by the export,
// so that the export reports those recordings rather than passing them over in silence.
bool IsRecordingSaved(CRuvLib& lib, const std::filesystem::path& folder, const std::string& name,
                      ExportFormat format = ExportFormat::Avi);
