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
#include "export/SavedRecording.h"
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

// Besides the path separators, which have a reason of their own.
constexpr const char* kCharactersWindowsRefuses = ":*?\"<>|";

// Windows takes "NAME.anything" for the device NAME, in any letter case and with
// spaces before the dot ignored. A name without a dot is safe: "_F.avi" follows it,
// and "PRN_F.avi" is no device.
bool BeginsWithReservedDeviceName(const std::string& utf8Name) {
  const size_t dot = utf8Name.find('.');
  if (dot == std::string::npos) return false;
  std::string stem = utf8Name.substr(0, dot);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Bytes of the well-formed UTF-8 sequence at `at`, or 0.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                        : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

char32_t DecodeUtf8(const std::string& text, size_t at, size_t length) {
  static const unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(text[at]) & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The capital that NTFS and FAT compare a small letter as, for the letters Shift-JIS
// holds: Latin, full-width Latin, Greek, Cyrillic and the small Roman numerals.
char32_t UpperCaseAsWindowsCompares(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;                // ａ..ｚ
  if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return c - 0x20;  // α..ω
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;                // а..я
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;                // ѐ..џ (ё among them)
  if (c >= 0x2170 && c <= 0x217F) return c - 0x10;                // ⅰ..ⅿ
  return c;
}

}  // namespace

std::string CheckOutputName(const std::string& utf8Name) {
  if (utf8Name.empty()) return Translate("the name is empty");
  if (utf8Name == "." || utf8Name == "..") return Translate("the name is \".\" or \"..\"");
  if (utf8Name.find("\xEF\xBF\xBD") != std::string::npos) {
    return Translate("the name holds bytes that are no Shift-JIS text");
  }
  for (char c : utf8Name) {
    if (c == '/' || c == '\\') return Translate("the name holds a path separator");
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return Translate("the name holds a control character");
  }
  // Refused on every system, so that an export copied to a Windows disk stays whole.
  if (utf8Name.find_first_of(kCharactersWindowsRefuses) != std::string::npos) {
    return Translate("the name holds a character Windows refuses in file names (: * ? \" < > |)");
  }
  if (BeginsWithReservedDeviceName(utf8Name)) {
    return Translate("the name begins with a device name Windows reserves (CON, PRN, AUX, NUL, "
                     "COM1 to COM9, LPT1 to LPT9) before its first dot");
  }
  return "";
}

std::string WindowsFileNameKey(const std::string& utf8Name) {
  std::string key;
  key.reserve(utf8Name.size());
  size_t at = 0;
  while (at < utf8Name.size()) {
    const size_t length = Utf8SequenceLength(utf8Name, at);
    if (length == 0) {
      key += utf8Name[at++];  // not UTF-8: the byte stands for itself
      continue;
    }
    AppendUtf8(key, UpperCaseAsWindowsCompares(DecodeUtf8(utf8Name, at, length)));
    at += length;
  }
  return key;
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
    result.detail = Translate("the name does not begin with E, R, P or M");
    return result;
  }
  const std::string fileName = Cp932ToUtf8(name);
  if (std::string why = CheckOutputName(fileName); !why.empty()) {
    result.outcome = RecordingOutcome::RefusedName;
    result.detail = why;
    return result;
  }

  std::array<CameraFile, 2> cameras{
      MakeCameraFile(front, SavedFilePath(folder, fileName, FileInfoRecord::kFront)),
      MakeCameraFile(rear, SavedFilePath(folder, fileName, FileInfoRecord::kRear))};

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
