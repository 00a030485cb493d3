#include "export/RecordingConverter.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "device/RecordingCategory.h"
#include "device/RuvApi.h"
#include "device/RuvBinding.h"
#include "export/AviWriter.h"
#include "export/OutputNames.h"
#include "i18n/Translate.h"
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

// Sends one delivered frame where it belongs. True when a payload reached a file.
bool RouteFrame(const FrameRecord& frame, std::array<CameraFile, 2>& cameras) {
  const bool camera = frame.channel == ruv::kChannelFront || frame.channel == ruv::kChannelRear;
  const bool extra = frame.channel == kChannelExtraA || frame.channel == kChannelExtraB;
  if (!(camera && cameras[frame.channel].opened) && !extra) return false;
  bool stored = false;
  if (frame.kind == ruv::kKindVideo) {
    if (camera) {
      stored = cameras[frame.channel].writer.AddData(g_frameBuffer.data(), frame.size, AviStream::Video);
    }
  } else if (frame.kind == ruv::kKindAudio) {
    for (CameraFile& c : cameras) {
      if (c.opened && c.writer.AddData(g_frameBuffer.data(), frame.size, AviStream::Audio)) stored = true;
    }
  }
  // An empty chunk is written as delivered but brings nothing of the recording.
  return stored && frame.size > 0;
}

bool AnyFileFull(const std::array<CameraFile, 2>& cameras) {
  for (const CameraFile& camera : cameras) {
    if (camera.opened && camera.writer.ReachedSizeLimit()) return true;
  }
  return false;
}

struct PlaybackSummary {
  bool ended = false;         // the library returned 1, 2 or 3
  bool filled = false;        // a file reached its size limit, so the rest was left out
  bool cancelled = false;     // the caller asked to stop before the end
  bool createFailed = false;  // a camera's file could not be created: the recording is lost
  long framesDelivered = 0;   // calls that wrote a frame record
  long framesLeftOut = 0;     // of them, frames of an impossible size
};

bool ImpossibleSize(int32_t size) {
  return size < 0 || size > static_cast<int32_t>(ruv::kFrameBufferBytes);
}

PlaybackSummary ReadFrames(CRuvLib& lib, const FileInfoRecord& info,
                           std::array<CameraFile, 2>& cameras, const std::atomic<bool>* cancel) {
  PlaybackSummary summary;
  int fruitlessCalls = 0;
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      summary.cancelled = true;
      return summary;
    }
    FrameRecord frame;
    const int32_t result = lib.ReadFrame(&frame.channel, &frame.kind, &frame.flag, &frame.size,
                                         g_frameBuffer.data(), &frame.value);
    if (IsPlaybackEnd(result)) {
      summary.ended = true;
      return summary;
    }
    bool stored = false;
    if (!frame.Untouched()) {
      ++summary.framesDelivered;
      // A size the buffer cannot hold means the payload is not all there (or not there).
      if (ImpossibleSize(frame.size)) {
        ++summary.framesLeftOut;
      } else {
        if (frame.channel <= ruv::kChannelRear) {
          CameraFile& camera = cameras[frame.channel];
          if (!camera.opened && frame.flag == kOpeningFlag && frame.kind == ruv::kKindVideo &&
              BeginsWithStartCode(g_frameBuffer.data(), frame.size)) {
            OpenCameraFile(camera, info, frame.channel);
            // Nothing of this camera could reach its file: the recording fails now,
            // not after every later frame was refused.
            if (!camera.created) {
              summary.createFailed = true;
              return summary;
            }
          }
        }
        stored = RouteFrame(frame, cameras);
        // The recording stops with its first full file: what the library delivers says
        // nothing about where it ends (a cluster chain that loops never does), and the
        // files written so far stay sound and in step.
        if (AnyFileFull(cameras)) {
          summary.filled = true;
          return summary;
        }
      }
    }
    // Whatever the library answers, the loop ends: either it ends the recording, or
    // something reaches a file at least once every kMaxFruitlessCalls calls.
    if (stored) {
      fruitlessCalls = 0;
    } else if (++fruitlessCalls >= kMaxFruitlessCalls) {
      return summary;
    }
  }
}

// Asks the card itself, after playback, whether it is still attached: the library's
// end result does not say (the maker's library may end any recording with 2 or 3).
bool CardGone(CRuvLib& lib) {
  if (!lib.IsBound()) return false;  // nothing to ask; the stall says what happened
  uint8_t drive = 0;
  uint8_t deviceInfo[ruv::kDeviceInfoBytes] = {};
  lib.CheckDevice(&drive, deviceInfo);
  return drive == 0;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

void AppendDetail(std::string& detail, const std::string& more) {
  if (more.empty()) return;
  if (!detail.empty()) detail += "; ";
  detail += more;
}

struct FilesKept {
  bool anyOpened = false;
  bool writeFailed = false;
  bool sizesWrapped = false;
};

// Closes every opened file, then renames it into place when `keep` and it was written
// without error, else removes it. Files kept go to `result.files`, failures to its detail.
FilesKept FinishFiles(std::array<CameraFile, 2>& cameras, bool keep, RecordingResult& result) {
  FilesKept summary;
  for (CameraFile& camera : cameras) {
    if (!camera.opened) continue;
    summary.anyOpened = true;
    camera.writer.Close();
    const std::string fileName = camera.finalPath.filename().u8string();
    std::string failure;
    if (camera.writer.Failed()) failure = camera.writer.FailureText();
    if (!camera.created && failure.empty()) failure = Translate("no temporary file could be created");
    if (failure.empty() && keep) {
      std::string error;
      if (MoveIntoPlace(camera.partPath, camera.finalPath, error)) {
        result.files.push_back(camera.finalPath);
        if (camera.writer.ReachedSizeLimit()) {
          AppendDetail(result.detail,
                       Format(Translate("%s: the file reached the largest size an AVI file can "
                                        "describe; the rest of the recording is not in it"),
                              fileName.c_str()));
        }
        if (camera.writer.SizesWrapped()) {
          summary.sizesWrapped = true;
          AppendDetail(result.detail,
                       Format(Translate("%s: the file is larger than the 4 GiB its AVI sizes can "
                                        "hold; its RIFF and movi sizes wrapped around"),
                              fileName.c_str()));
        }
        continue;
      }
      failure = Format(Translate("cannot rename into place: %s"), error.c_str());
    }
    // Only a file this conversion created is removed: whatever else stands at a
    // temporary name stays as it is.
    if (camera.created) RemoveQuietly(camera.partPath);
    if (!failure.empty()) {
      summary.writeFailed = true;
      AppendDetail(result.detail, fileName + ": " + failure);
    }
  }
  return summary;
}

// The file name of the first camera file whose final name a folder holds: renaming the
// finished file over it would fail after the whole recording was read.
std::optional<std::string> FolderAtFinalName(const std::array<CameraFile, 2>& cameras) {
  for (const CameraFile& camera : cameras) {
    std::error_code ec;
    if (fs::symlink_status(camera.finalPath, ec).type() == fs::file_type::directory)
      return camera.finalPath.filename().u8string();
  }
  return std::nullopt;
}

}  // namespace

RecordingResult ConvertRecording(CRuvLib& lib, CAVIWriter& front, CAVIWriter& rear,
                                 const fs::path& folder, const std::string& name,
                                 const std::atomic<bool>* cancel) {
  RecordingResult result;
  result.name = name;
  const OutputName output = OutputNameOf(name);
  if (!output.category) {
    result.outcome = RecordingOutcome::Skipped;
    result.detail = Translate("the name does not begin with E, R, P or M");
    return result;
  }
  if (!output.refusal.empty()) {
    result.outcome = RecordingOutcome::RefusedName;
    result.detail = output.refusal;
    return result;
  }
  const std::optional<RecordingCategory> category = output.category;

  std::array<CameraFile, 2> cameras{
      MakeCameraFile(front, SavedFilePath(folder, output.utf8, FileInfoRecord::kFront)),
      MakeCameraFile(rear, SavedFilePath(folder, output.utf8, FileInfoRecord::kRear))};

  if (std::optional<std::string> blocked = FolderAtFinalName(cameras)) {
    result.outcome = RecordingOutcome::Failed;
    result.detail = *blocked + ": " + Translate("a folder stands at this name");
    return result;
  }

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
  const bool cardGone = CardGone(lib);
  // Files are kept only for a recording the library ended, or that filled a file,
  // while the card stayed, and whose files could all be created.
  const FilesKept files = FinishFiles(
      cameras, (playback.ended || playback.filled) && !cardGone && !playback.createFailed, result);

  if (playback.createFailed) {
    result.outcome = RecordingOutcome::Failed;
  } else if (playback.cancelled) {
    result.outcome = RecordingOutcome::Cancelled;
    AppendDetail(result.detail, Translate("the export was interrupted; the files were not kept"));
  } else if (cardGone) {
    const bool cutShort = playback.framesDelivered > 0;
    result.outcome = cutShort ? RecordingOutcome::CutShort : RecordingOutcome::Failed;
    AppendDetail(result.detail,
                 cutShort ? Translate("the card was removed during the recording; the files were not kept")
                          : Translate("the card was removed"));
  } else if (files.writeFailed) {
    result.outcome = RecordingOutcome::Failed;
  } else if (playback.filled) {
    result.outcome = RecordingOutcome::Incomplete;  // the files say which one filled up
  } else if (!playback.ended) {
    result.outcome = RecordingOutcome::Failed;
    AppendDetail(result.detail, Format(Translate("the device library delivered nothing usable in "
                                                 "%d calls in a row without ending the recording"),
                                       kMaxFruitlessCalls));
  } else if (!files.anyOpened) {
    result.outcome = RecordingOutcome::Failed;
    AppendDetail(result.detail, known ? Translate("the recording holds no video to start a file with")
                                      : Translate("the card does not list this recording"));
  } else if (playback.framesLeftOut > 0 || files.sizesWrapped) {
    result.outcome = RecordingOutcome::Incomplete;
  } else {
    result.outcome = RecordingOutcome::Saved;
  }
  if (playback.framesLeftOut > 0) {
    AppendDetail(result.detail, Format(Translate("%ld frame(s) with an impossible size were left out"),
                                       playback.framesLeftOut));
  }
  return result;
}
