#pragma once
// Stills: the picture a recording shows at one moment, written as a PNG file. In three
// steps that each stand alone, so that whatever shows a recording can take its stills
// the same way:
//   1. ReadStillFrames: the recording read through the conversion's frame loop, only as
//      far as the asked cameras' pictures of that moment, each decoded from the key frame
//      before it (FFmpeg's H.264 decoder);
//   2. RgbOf / CombinedStill: a decoded picture, or both cameras in the combined export's
//      layout with the recorder's time drawn, as 8-bit RGB (swscale);
//   3. EncodePng and SavePngFile (export/PngFile.h): the file, under a temporary name
//      until it is whole.
// TakeStills runs the three for one request, as kolvex-cli snapshot asks.
//
// The picture shown at a moment is the last frame whose time on its camera's clock (frame
// n at n / fps from the camera's opening frame, as every export times its frames) is at
// or before it.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "export/ExportRequest.h"
#include "export/OutputNames.h"
#include "export/PictureDecoder.h"
#include "export/PngFile.h"
#include "export/RecorderTime.h"

class CRuvLib;
class VFileSystem;

// The frame of a camera at `fps` shown at `atMs` milliseconds (0 or more): the last one
// whose time is at or before it.
int64_t FrameShownAt(int64_t atMs, int fps);
// The time of frame `index` at `fps`, in whole milliseconds (rounded down).
int64_t FrameMilliseconds(int64_t index, int fps);

// One camera's picture of the moment, once decoded.
struct StillFrame {
  int64_t index = -1;  // its frame on the camera's clock; -1 while not decoded
  LatestPicture picture;
};

// What reading a recording for its stills gave.
struct StillFrames {
  std::array<StillFrame, 2> cameras;  // 0 front, 1 rear; only the asked ones are filled
  std::string failure;                // empty when every asked camera's picture came
  bool cancelled = false;
};

// Plays the recording `name` of `category` (its card record `info`) and decodes frame
// wanted[c] of each camera c whose wanted[c] is 0 or more. Reading stops once every one
// of them is decoded. `cancel`, when given, stops it before the next frame; `reading`,
// when given, is told the bytes delivered so far after each frame.
StillFrames ReadStillFrames(CRuvLib& lib, RecordingCategory category, const FileInfoRecord& info,
                            const std::array<int64_t, 2>& wanted,
                            const std::atomic<bool>* cancel = nullptr,
                            const std::function<void(uint64_t)>& reading = {});

// A decoded picture as RGB at its own size. Empty when done, else the failure text.
std::string RgbOf(const AVFrame& picture, RgbPicture& rgb);

// Both cameras' pictures in the combined export's layout, the cameras at their own size,
// with `time` (when given) drawn as the combined export draws it; without a rear
// picture, the front alone. Empty when done, else the failure text.
std::string CombinedStill(const AVFrame& front, const AVFrame* rear, PictureLayout layout,
                          const std::optional<RecorderTime>& time, RgbPicture& rgb);

// The PNG text chunks of the still of `view` that the recording `utf8Name` shows `atMs`
// milliseconds after its opening frame: the recording, the camera, the offset and, when
// the name holds one, the recorder's time.
std::vector<PngText> StillTexts(const std::string& utf8Name, StillView view, int64_t atMs);
// The moment that still shows, in milliseconds since 1970-01-01 UTC (its file's time);
// nothing for a name without a date and time.
std::optional<int64_t> StillFileTime(const std::string& utf8Name, int64_t atMs);

// Which cameras a still shows.
enum class StillCameras { Front, Rear, Both };

struct StillRequest {
  std::string name;  // as listed (device bytes)
  RecordingCategory category = RecordingCategory::Event;
  int64_t atMs = 0;  // on the recording's clock: 0 at its opening frame
  StillCameras cameras = StillCameras::Front;
  // One picture of both cameras in this layout instead of a file per camera.
  std::optional<PictureLayout> combine;
  bool timeText = kTimeTextByDefault;  // the recorder's time drawn into the combined picture
  std::filesystem::path folder;        // made already
};

enum class StillOutcome {
  Saved,
  // The request cannot be met by this recording: the moment is outside it, or it has no
  // video of the camera asked for. Nothing was read.
  Refused,
  Failed,
  Cancelled,
};

struct StillReport {
  StillOutcome outcome = StillOutcome::Failed;
  std::vector<std::filesystem::path> files;  // written, in camera order
  std::string detail;                        // why not saved, in the user's language
};

// The files are written through the file objects `makeFile` gives (plain files without).
using StillFileFactory = std::function<std::unique_ptr<VFileSystem>()>;

// The request's stills into its folder: a file per asked camera, or one combined picture,
// named by StillFilePath. A name already standing in the folder fails the request before
// the card is read, and is never replaced.
StillReport TakeStills(CRuvLib& lib, const StillRequest& request,
                       const std::atomic<bool>* cancel = nullptr,
                       const std::function<void(uint64_t)>& reading = {},
                       const StillFileFactory& makeFile = {});
