#include "export/RecordingConverter.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "device/RecordingCategory.h"
#include "device/RuvApi.h"
#include "device/RuvLib.h"
#include "export/AviWriter.h"
#include "platform/OutputFile.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kChannelExtraA = 5;  // further channels whose audio is taken
constexpr uint8_t kChannelExtraB = 6;
constexpr int32_t kAudioSampleRate = 8000;
constexpr uint8_t kOpeningFlag = 1;
// Temporary names tried for one file before giving up: the usual name is taken only
// when something else stands there, such as a file left by a crashed run.
constexpr int kTemporaryNameAttempts = 100;

// The library writes each payload here; the writers write it from here.
// g_frameBufferLock: held by a conversion for its whole frame loop, so only one
// conversion at a time uses the buffer (any thread may run one).
std::mutex g_frameBufferLock;
std::array<uint8_t, ruv::kFrameBufferBytes> g_frameBuffer;

// Outputs of one RUV_Read_Frame call, preset to values the library never delivers
// together, so that a call that delivers nothing can be told from one that does.
struct FrameRecord {
  uint8_t channel = 0xFF;
  uint8_t kind = 0xFF;
  uint8_t flag = 0xFF;
  int32_t size = INT32_MIN;
  uint32_t value = 0xFFFFFFFF;

  bool Untouched() const {
    const FrameRecord sentinel;
    return channel == sentinel.channel && kind == sentinel.kind && flag == sentinel.flag &&
           size == sentinel.size && value == sentinel.value;
  }
};

// One camera's output during a conversion.
struct CameraFile {
  CAVIWriter& writer;
  fs::path finalPath;
  fs::path partPath;   // empty when no free temporary name was found
  bool opened = false;
  bool created = false;  // partPath is a file this conversion created
};

// The first temporary name for `finalPath` at which nothing stands yet; the file is
// then created there exclusively, so a name taken in between makes the open fail
// rather than touch what is there.
fs::path FreeTemporaryPath(const fs::path& finalPath) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const fs::path candidate = TemporaryPathFor(finalPath, attempt);
    std::error_code ec;
    if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
  }
  return {};
}

CameraFile MakeCameraFile(CAVIWriter& writer, const fs::path& finalPath) {
  return CameraFile{writer, finalPath, FreeTemporaryPath(finalPath)};
}

bool IsPlaybackEnd(int32_t result) {
  return result == ruv::kPlaybackEnd || result == ruv::kPlaybackCardLost ||
         result == ruv::kPlaybackError;
}

bool BeginsWithStartCode(const uint8_t* payload, int32_t size) {
  static const uint8_t kStartCode[] = {0, 0, 0, 1};
  return size >= 4 && std::memcmp(payload, kStartCode, sizeof kStartCode) == 0;
}

void OpenCameraFile(CameraFile& camera, const FileInfoRecord& info, int index) {
  camera.writer.SetVideoSize(info.width(index), info.height(index));
  camera.opened = true;
  camera.writer.SetAudioSampleRate(kAudioSampleRate);
  camera.writer.SetFrameRate(info.fps(index));
  // A failed Create still counts as opened: the writer refuses the chunks and
  // remembers the failure, which the result reports.
  camera.created = !camera.partPath.empty() && camera.writer.Create(camera.partPath.u8string());
}

// Sends one delivered frame where it belongs.
void RouteFrame(const FrameRecord& frame, std::array<CameraFile, 2>& cameras) {
  const bool camera = frame.channel == ruv::kChannelFront || frame.channel == ruv::kChannelRear;
  const bool extra = frame.channel == kChannelExtraA || frame.channel == kChannelExtraB;
  if (!(camera && cameras[frame.channel].opened) && !extra) return;
  if (frame.kind == ruv::kKindVideo) {
    if (camera) cameras[frame.channel].writer.AddData(g_frameBuffer.data(), frame.size, AviStream::Video);
  } else if (frame.kind == ruv::kKindAudio) {
    for (CameraFile& c : cameras) {
      if (c.opened) c.writer.AddData(g_frameBuffer.data(), frame.size, AviStream::Audio);
    }
  }
}

struct PlaybackSummary {
  int32_t endResult = 0;     // 1, 2 or 3; 0 when the library stalled or on a cancel
  bool cancelled = false;    // the caller asked to stop before the end
  long framesDelivered = 0;
  long framesDropped = 0;    // impossible sizes
};

PlaybackSummary ReadFrames(CRuvLib& lib, const FileInfoRecord& info,
                           std::array<CameraFile, 2>& cameras, const std::atomic<bool>* cancel) {
  PlaybackSummary summary;
  int callsWithoutFrame = 0;
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      summary.cancelled = true;
      return summary;
    }
    FrameRecord frame;
    const int32_t result = lib.ReadFrame(&frame.channel, &frame.kind, &frame.flag, &frame.size,
                                         g_frameBuffer.data(), &frame.value);
    if (IsPlaybackEnd(result)) {
      summary.endResult = result;
      return summary;
    }
    if (frame.Untouched()) {
      if (++callsWithoutFrame >= kMaxCallsWithoutFrame) return summary;
      continue;
    }
    callsWithoutFrame = 0;
    ++summary.framesDelivered;
    // A size the buffer cannot hold means the payload is not all there (or not there).
    if (frame.size < 0 || frame.size > static_cast<int32_t>(ruv::kFrameBufferBytes)) {
      ++summary.framesDropped;
      continue;
    }
    if (frame.channel <= ruv::kChannelRear) {
      CameraFile& camera = cameras[frame.channel];
      if (!camera.opened && frame.flag == kOpeningFlag && frame.kind == ruv::kKindVideo &&
          BeginsWithStartCode(g_frameBuffer.data(), frame.size)) {
        OpenCameraFile(camera, info, frame.channel);
      }
    }
    RouteFrame(frame, cameras);
  }
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Why playback did not give the whole recording, or empty when it did.
std::string PlaybackProblem(const PlaybackSummary& playback, bool known) {
  if (playback.cancelled) return "the export was interrupted";
  if (playback.endResult == 0) {
    return "the device library stopped delivering frames without ending the recording";
  }
  if (playback.endResult == ruv::kPlaybackEnd) return "";
  if (playback.endResult == ruv::kPlaybackCardLost) return "the card was removed or could not be read";
  return known ? "the device library could not play the recording"
               : "the recording is not on the card (was the card removed?)";
}

void AppendDetail(std::string& detail, const std::string& more) {
  if (more.empty()) return;
  if (!detail.empty()) detail += "; ";
  detail += more;
}

}  // namespace

std::string CheckOutputName(const std::string& utf8Name) {
  if (utf8Name.empty()) return "the name is empty";
  if (utf8Name == "." || utf8Name == "..") return "the name is \".\" or \"..\"";
  if (utf8Name.find("\xEF\xBF\xBD") != std::string::npos) {
    return "the name holds bytes that are no Shift-JIS text";
  }
  for (char c : utf8Name) {
    if (c == '/' || c == '\\') return "the name holds a path separator";
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "the name holds a control character";
  }
  return "";
}

RecordingResult ConvertRecording(CRuvLib& lib, CAVIWriter& front, CAVIWriter& rear,
                                 const fs::path& folder, const std::string& name,
                                 const std::atomic<bool>* cancel) {
  RecordingResult result;
  result.name = name;
  const std::optional<RecordingCategory> category =
      name.empty() ? std::nullopt : CategoryFromLetter(name[0]);
  if (!category) {
    result.outcome = RecordingOutcome::Skipped;
    result.detail = "the name does not begin with E, R, P or M";
    return result;
  }
  const std::string fileName = Cp932ToUtf8(name);
  if (std::string why = CheckOutputName(fileName); !why.empty()) {
    result.outcome = RecordingOutcome::RefusedName;
    result.detail = why;
    return result;
  }

  std::array<CameraFile, 2> cameras{MakeCameraFile(front, folder / fs::u8path(fileName + "_F.avi")),
                                    MakeCameraFile(rear, folder / fs::u8path(fileName + "_R.avi"))};

  PlaybackSummary playback;
  bool known = false;
  {
    std::lock_guard<std::mutex> bufferGuard(g_frameBufferLock);
    const auto cat = static_cast<uint8_t>(*category);
    FileInfoRecord info;
    info.Clear();
    known = lib.GetFileInfo(cat, name.c_str(), &info) != 0;
    lib.PBInit();
    lib.PBStart(cat, 0, info.startParam());
    playback = ReadFrames(lib, info, cameras, cancel);
  }

  const std::string playbackProblem = PlaybackProblem(playback, known);
  bool anyOpened = false;
  bool writeFailed = false;
  for (CameraFile& camera : cameras) {
    if (!camera.opened) continue;
    anyOpened = true;
    camera.writer.Close();
    std::string failure;
    if (camera.writer.Failed()) failure = camera.writer.FailureText();
    if (!camera.created && failure.empty()) failure = "no temporary file could be created";
    if (failure.empty() && playbackProblem.empty()) {
      std::string error;
      if (MoveIntoPlace(camera.partPath, camera.finalPath, error)) {
        result.files.push_back(camera.finalPath);
        continue;
      }
      failure = "cannot rename into place: " + error;
    }
    // Only a file this conversion created is removed: whatever else stands at a
    // temporary name stays as it is.
    if (camera.created) RemoveQuietly(camera.partPath);
    if (!failure.empty()) {
      writeFailed = true;
      AppendDetail(result.detail, camera.finalPath.filename().u8string() + ": " + failure);
    }
  }

  if (playback.cancelled) {
    result.outcome = RecordingOutcome::Cancelled;
    AppendDetail(result.detail, playbackProblem + "; the files were not kept");
  } else if (!playbackProblem.empty()) {
    const bool cutShort = playback.endResult != 0 && playback.framesDelivered > 0;
    result.outcome = cutShort ? RecordingOutcome::CutShort : RecordingOutcome::Failed;
    AppendDetail(result.detail, playbackProblem + (cutShort ? "; the files were not kept" : ""));
  } else if (writeFailed) {
    result.outcome = RecordingOutcome::Failed;
  } else if (!anyOpened) {
    result.outcome = RecordingOutcome::Failed;
    AppendDetail(result.detail, known ? "the recording holds no video to start a file with"
                                      : "the card does not list this recording");
  } else {
    result.outcome = RecordingOutcome::Saved;
  }
  if (playback.framesDropped > 0) {
    AppendDetail(result.detail, std::to_string(playback.framesDropped) +
                                    " frame(s) with an impossible size were left out");
  }
  return result;
}
