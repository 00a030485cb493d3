#pragma once
// The conversion of every export: a run of recordings (a single recording is a run of
// one, a joined drive a run of several) into one file per camera, or one file that both
// cameras feed (the combined picture), read frame by frame through the device library.
// A camera's frames are taken from its opening frame on in every recording; the audio
// goes to every file that a camera whose frames are being taken feeds. The files go
// through a CameraSink each (our AVI writer, the MP4 writer of kolvex_mp4, or the
// combiner of kolvex_picture).
//
// Each file is created new under a hidden temporary name and renamed into place only
// when it was written whole, every recording of the run was delivered whole (the library
// ended it normally, or with 2 or 3 after every filmed camera delivered the frames the
// card lists) while the card stayed, and nothing failed. A run whose playback ended
// early keeps what was read under partial names (PartialFilePath), which no rule takes
// for a recording; otherwise none of the run's files is kept.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "export/ClipRange.h"
#include "export/ExportFormat.h"
#include "export/ExportReport.h"
#include "export/JoinPlan.h"
#include "export/TimeAxis.h"

class CRuvLib;

// One output file while a run of recordings is read into it.
class CameraSink {
 public:
  virtual ~CameraSink() = default;
  // Told before each recording of the run is read, whether the file exists yet or not:
  // the recording's name in UTF-8.
  virtual void StartRecording(const std::string& utf8Name) { (void)utf8Name; }
  // Creates the file at `path` for the camera filming `picture` (the front camera's,
  // for a file both cameras feed). False when it cannot be created; FailureText says why.
  virtual bool Create(const std::filesystem::path& path, const CameraPicture& picture) = 0;
  // One video frame (H.264 Annex B) of `camera` (0 front, 1 rear) or audio block (8 kHz
  // mono 16-bit PCM) as the device delivered it. True when it reached the file.
  virtual bool AddVideo(int camera, const uint8_t* data, int32_t size) = 0;
  virtual bool AddAudio(const uint8_t* data, int32_t size) = 0;
  // Finishes and closes the file; afterwards Failed tells whether it is sound.
  virtual void Close() = 0;
  // Something went wrong since Create: the file is not sound.
  virtual bool Failed() const = 0;
  virtual std::string FailureText() const = 0;
  // The last Create failed only because something already stood at its path: the
  // caller may try another name.
  virtual bool NameTaken() const { return false; }
  // The file goes on with a further recording of its run: its audio is no longer the
  // device's blocks alone (silence may be put in, or audio left out, where one ends).
  virtual void JoinsRecordings() {}
  // The file is a clip whose first shown moment is `offsetMs` after the start of the
  // recording it begins with (told by StartRecording just before): the file's times are
  // that moment's. Told before Create.
  virtual void StartClip(int64_t offsetMs) { (void)offsetMs; }
  // The next `frames` frames of `camera` are a clip's lead-in: they run from the key frame
  // at or before the frame the clip shows first, frame `shownFrame` of its recording, and
  // a format that can hides them. Told after Create, before the camera's first frame.
  virtual void SetLeadIn(int camera, int64_t frames, int64_t shownFrame) {
    (void)camera, (void)frames, (void)shownFrame;
  }
  // The file cannot take more (an AVI file at 4 GiB): the run stops here, the file is kept.
  virtual bool ReachedSizeLimit() const { return false; }
};

// A recording of a run: its listed name (device bytes), already accepted by the job's
// name checks, the category its letter names, and its listed length.
struct RunRecording {
  std::string name;
  RecordingCategory category;
  int32_t seconds = 0;  // length as listed; 0 when not known
  // The card's file information, when the plan has asked for it (nothing in `info`: the
  // card does not list the recording); else the conversion asks. Asked once per export.
  bool infoAsked = false;
  std::optional<FileInfoRecord> info{};
};

// A frame the conversion routed to a run's files, with its place on the time axis.
struct RoutedFrame {
  size_t recording = 0;  // its index in the recordings given to ConvertRun
  uint8_t channel = 0;
  uint8_t kind = 0;  // ruv::kKindVideo or ruv::kKindAudio
  int32_t size = 0;
  MediaTime time;         // on its camera's clock in its recording; audio on the sample clock
  double runSeconds = 0;  // the same moment on the clock of the run whose files took it
};
using RoutedFrameObserver = std::function<void(const RoutedFrame&)>;

// Reads the run `recordings` (of one category, in the order given, as the plan joined them
// by the card's file information and the listing) into the files
// SavedFilePath names for `format`, the stem being JoinedStem of the run's first and last
// name: "<stem>_F<ext>" and "_R<ext>" through `sinks` (front, rear), or for
// ExportFormat::CombinedMp4 "<stem>.mp4" through sinks[0], which both cameras feed
// (sinks[1] is not used). Returns one result per recording taken in hand, in order. The
// run stops early at a recording that is not saved (then no file of the run is kept, and
// the earlier recordings are reported failed with it, or interrupted with it), at one
// cut short (then what was read is kept under the partial names of the stem of the run's
// first name and its name, listed in its result's partialFiles, and the earlier
// recordings are cut short with it) or at one that fills a file (then the files are kept
// and named after the recordings they hold): the caller takes the rest as a new run. A
// recording whose cameras open with other parameter sets than the run's (compared as its
// opening frames arrive; its frames are held back until then) ends the run at the one
// before it, whose files are kept, and begins a run of its own in the same playback. The
// files are listed in the result of the recording they begin with. `starting`, when
// given, is told the index in `recordings` of each recording before it is read;
// `reading`, when given, the index and the bytes the device has delivered of it so far,
// every kReadingReportBytes and once at its end; `routed`, when given, each frame routed
// to a file, with its time. With `clip`, the files hold that part of the run only (its
// starts one per recording given, then the run's end): each camera's frames from the key
// frame at or before the in point's frame to the last before the out point, the audio from
// the in point's frame to the out point; a recording's playback ends there, and the files'
// names (ClipStem) and times are the clip's.
std::vector<RecordingResult> ConvertRun(CRuvLib& lib, const std::array<CameraSink*, 2>& sinks,
                                        ExportFormat format, const std::filesystem::path& folder,
                                        const std::vector<RunRecording>& recordings,
                                        const std::atomic<bool>* cancel = nullptr,
                                        const std::function<void(size_t)>& starting = {},
                                        const std::function<void(size_t, uint64_t)>& reading = {},
                                        const RoutedFrameObserver& routed = {},
                                        const ClipRange* clip = nullptr);

// How often, in delivered bytes, ConvertRun tells `reading` how far a recording has come.
constexpr uint64_t kReadingReportBytes = 256 * 1024;
