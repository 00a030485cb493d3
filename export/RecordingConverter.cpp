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
#include "export/FrameReading.h"
#include "export/OutputNames.h"
#include "i18n/Translate.h"
#include "platform/OutputFile.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

// One camera's output during a conversion.
struct CameraFile {
  CAVIWriter& writer;
  fs::path finalPath;
  fs::path partPath;   // empty when no free temporary name was found
  bool opened = false;
  bool created = false;  // partPath is a file this conversion created
};

CameraFile MakeCameraFile(CAVIWriter& writer, const fs::path& finalPath) {
  return CameraFile{writer, finalPath, FreeTemporaryPath(finalPath)};
}

void OpenCameraFile(CameraFile& camera, const FileInfoRecord& info, int index) {
  camera.writer.SetVideoSize(info.width(index), info.height(index));
  camera.opened = true;
  camera.writer.SetAudioSampleRate(kAudioSampleRate);
  camera.writer.SetFrameRate(info.fps(index));
  // A failed Create still counts as opened: the writer refuses the chunks and
  // remembers the failure, which the result reports.
  camera.created = !camera.partPath.empty() && camera.writer.Create(camera.partPath);
}

// Sends one delivered frame where it belongs. True when a payload reached a file.
bool RouteFrame(const FrameRecord& frame, std::array<CameraFile, 2>& cameras) {
  const bool camera = frame.channel == ruv::kChannelFront || frame.channel == ruv::kChannelRear;
  const bool extra = frame.channel == ruv::kChannelExtraA || frame.channel == ruv::kChannelExtraB;
  if (!(camera && cameras[frame.channel].opened) && !extra) return false;
  bool stored = false;
  if (frame.kind == ruv::kKindVideo) {
    if (camera) {
      stored = cameras[frame.channel].writer.AddData(FrameBufferData(), frame.size, AviStream::Video);
    }
  } else if (frame.kind == ruv::kKindAudio) {
    for (CameraFile& c : cameras) {
      if (c.opened && c.writer.AddData(FrameBufferData(), frame.size, AviStream::Audio)) stored = true;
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

PlaybackSummary ReadFrames(CRuvLib& lib, const FileInfoRecord& info,
                           std::array<CameraFile, 2>& cameras, const std::atomic<bool>* cancel) {
  PlaybackSummary summary;
  const FrameLoop loop = PlayFrames(lib, cancel, [&](const FrameRecord& frame) {
    if (frame.channel <= ruv::kChannelRear) {
      CameraFile& camera = cameras[frame.channel];
      if (!camera.opened && frame.flag == kOpeningFlag && frame.kind == ruv::kKindVideo &&
          BeginsWithStartCode(FrameBufferData(), frame.size)) {
        OpenCameraFile(camera, info, frame.channel);
        // Nothing of this camera could reach its file: the recording fails now,
        // not after every later frame was refused.
        if (!camera.created) {
          summary.createFailed = true;
          return FrameTaken::Stop;
        }
      }
    }
    const bool stored = RouteFrame(frame, cameras);
    // The recording stops with its first full file: what the library delivers says
    // nothing about where it ends (a cluster chain that loops never does), and the
    // files written so far stay sound and in step.
    if (AnyFileFull(cameras)) {
      summary.filled = true;
      return FrameTaken::Stop;
    }
    return stored ? FrameTaken::Stored : FrameTaken::Nothing;
  });
  summary.ended = loop.ended;
  summary.cancelled = loop.cancelled;
  summary.framesDelivered = loop.framesDelivered;
  summary.framesLeftOut = loop.framesLeftOut;
  return summary;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

struct FilesKept {
  bool anyOpened = false;
  bool writeFailed = false;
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
    std::lock_guard<std::mutex> bufferGuard(FrameBufferLock());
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
  } else if (playback.framesLeftOut > 0) {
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
