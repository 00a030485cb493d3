#pragma once
// What writes the files of each export format: the one place that turns the settings
// into the job's sinks, so the files always are of the settings' format.

#include <array>
#include <functional>
#include <memory>

#include "export/ExportRequest.h"

class CameraSink;
class VFileSystem;

// Makes the output file that the sink of camera 0 (front) or 1 (rear) writes through;
// none: a plain file. Tests hand in files that fail like a full disk.
using FileFactory = std::function<std::unique_ptr<VFileSystem>(int camera)>;

// The sinks of camera 0 and 1 that write `settings`' format. For the combined picture
// camera 0's sink takes both cameras and camera 1 has none.
std::array<std::unique_ptr<CameraSink>, 2> MakeSinks(const ExportSettings& settings,
                                                     const FileFactory& makeFile = {});
