#include "export/RunConverter.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>

#include "common/H264.h"
#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "device/RuvApi.h"
#include "device/RuvBinding.h"
#include "export/FileSystem.h"
#include "export/FrameReading.h"
#include "export/OutputNames.h"
#include "export/RecorderTime.h"
#include "export/TemporaryNames.h"
#include "i18n/Translate.h"
#include "platform/FileTime.h"
#include "platform/OutputFile.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

// One output file during a run.
struct RunFile {
  CameraSink* sink = nullptr;
  int leadCamera = 0;           // the camera whose picture the file is created for
  fs::path plannedPath;         // the final name were the whole run kept
  fs::path partPath;            // the temporary file this run created
  bool opened = false;          // its creation was tried
  bool created = false;         // partPath is a file this run created
  bool noFreeName = false;      // every temporary name was taken
  std::string firstRecording;   // UTF-8 name of the recording the file began in
  int32_t framesPerSecond = 0;  // the lead camera's
  int64_t videoFrames = 0;      // the lead camera's frames given to the sink, empty ones too
  int64_t audioBytes = 0;       // audio bytes given to the sink
  // Set where a recording of the run ends: bytes of silence to give before the next
  // audio (> 0), or of the next audio to leave out (< 0).
  int64_t audioOwed = 0;
  // A clip's file: its first shown moment after the start of its first recording, the
  // audio samples of the recording being read that it takes, the audio held until its
  // lead camera's first frame went in, and that camera's lead-in.
  int64_t clipOffsetMs = 0;
  int64_t audioFrom = 0;
  int64_t audioTo = std::numeric_limits<int64_t>::max();
  bool audioFlows = true;
  std::vector<uint8_t> heldAudio;
  int64_t heldAudioStart = 0;  // the sample of the recording that heldAudio begins with
  int64_t leadInFrames = 0;
  int64_t hiddenFrames = 0;          // of the lead-in, those the format hides (its edit list)
  std::array<bool, 2> leadInTold{};  // by camera: SetLeadIn was told
};

// A video frame before a clip's in point, kept from the last key frame on: the lead-in.
struct LeadInFrame {
  FrameRecord record;
  std::vector<uint8_t> payload;
  uint64_t sequence = 0;  // the order the frames came in, over both cameras
};

// A clip's cut of the recording being read: which frames of each camera it shows, the
// lead-in held until the in point's frame comes, and how far the audio has come.
struct RecordingCut {
  bool active = false;
  std::array<ClipFrames, 2> frames;
  std::array<bool, 2> filmed{};
  std::array<int64_t, 2> seen{};  // frames of each camera routed so far
  std::array<bool, 2> started{};  // the camera's frames go to its file
  // Held until the camera starts: the lead-in, then, in a file both cameras feed, the
  // frames from the in point on while the other camera's in point has not come.
  std::array<std::vector<LeadInFrame>, 2> leadIn;
  std::array<size_t, 2> leadInBytes{};
  std::array<int64_t, 2> leadInCount{};  // of them, the frames before the in point
  std::array<bool, 2> reachedIn{};       // the in point's frame came
  std::array<int64_t, 2> waiting{};      // frames from the in point on held
  uint64_t held = 0;                     // frames held so far, for their order
  int64_t audioTo = 0;                   // samples: the end of every file's audio
  int64_t samples = 0;                   // audio samples routed so far
  int callsAfterPictures = 0;

  bool PicturesDone() const {
    for (size_t camera = 0; camera < 2; ++camera) {
      if (filmed[camera] && seen[camera] < frames[camera].out) return false;
    }
    return true;
  }
};

// After a clip's last frames, the audio still to come is waited for through at most this
// many calls (a card delivers audio beside the pictures, a second or so apart at most).
constexpr int kCallsAfterClipPictures = 500;
// A camera whose lead-in grows beyond this (a stream without key frames) fails the file.
constexpr size_t kMaxLeadInBytes = size_t{64} << 20;

// A run's files and which camera feeds which: a file per camera, or one both feed.
struct RunFiles {
  std::array<RunFile, 2> files;
  size_t count = 0;
  std::array<size_t, 2> fileOf{};  // by camera
  // The camera's opening frame came in the recording being read.
  std::array<bool, 2> takingFrames{};
  int64_t listedSeconds = 0;  // the run's recordings' listed lengths, summed
  // Each camera's parameter sets as its opening frame in the run's first recording gave
  // them (h264::ParameterSets; empty when it held none or did not come): a recording
  // joins the run only with the same bytes, since an MP4 file has one avcC.
  std::array<std::vector<uint8_t>, 2> parameterSets;
  // The time axis: where each recording of the run starts, and the clocks of the one read.
  RunClock clock;
  RecordingClock recordingClock;
  size_t recording = 0;  // the index of the recording read, in ConvertRun's list
  const RoutedFrameObserver* routed = nullptr;
  const ClipRange* clip = nullptr;  // only this part of the run, when set
  RecordingCut cut;
  // The format shows a clip's lead-in (AVI: no edit list), so its audio starts with it.
  bool showsLeadIn = false;

  RunFile* begin() { return files.data(); }
  RunFile* end() { return files.data() + count; }
  const RunFile* begin() const { return files.data(); }
  const RunFile* end() const { return files.data() + count; }
  RunFile& Of(int camera) { return files[fileOf[static_cast<size_t>(camera)]]; }
  // A camera whose frames are being taken feeds `file`.
  bool Fed(const RunFile& file) const {
    for (size_t camera = 0; camera < 2; ++camera) {
      if (takingFrames[camera] && &files[fileOf[camera]] == &file) return true;
    }
    return false;
  }
};

CameraPicture PictureOf(const FileInfoRecord& info, int camera) {
  CameraPicture picture;
  picture.filmed = true;
  picture.width = info.width(camera);
  picture.height = info.height(camera);
  picture.framesPerSecond = info.fps(camera);
  return picture;
}

// The picture a run's file is created for, with the most frames the card's list lets
// it expect: the run's listed seconds at the camera's rate, or the recording's frame
// count when that is more.
CameraPicture RunPictureOf(const FileInfoRecord& info, int camera, int64_t listedSeconds) {
  CameraPicture picture = PictureOf(info, camera);
  picture.frameBound =
      std::max<int64_t>(info.count(camera), listedSeconds * picture.framesPerSecond);
  return picture;
}

struct Playback {
  bool ended = false;
  int32_t endResult = 0;  // the library's result that ended it, 0 before the end
  // It ended (with 2 or 3) before every filmed camera delivered the frames the card's
  // record lists.
  bool endedEarly = false;
  double secondsRead = 0;    // the lead camera's video frames delivered, as seconds
  double secondsListed = 0;  // the frames its record lists, as seconds; 0: not known
  bool filled = false;
  bool cancelled = false;
  bool createFailed = false;
  bool anyTaken = false;       // a camera's frames were taken in this recording
  bool clipEnded = false;      // the clip's out point ended it: it is not cut short
  bool leadInTooLong = false;  // no key frame came within kMaxLeadInBytes of the in point
  long framesDelivered = 0;
  long framesLeftOut = 0;
};

// Where a recording of a joined run ends, the file's audio and video may differ in
// length (a card may deliver a recording's audio shorter or longer than its pictures).
// The difference is made up before the next recording's audio, so that each
// recording's sound starts with its own pictures.
void BalanceAudioAtRecordingEnd(RunFile& file) {
  if (!file.created || file.framesPerSecond <= 0) return;
  file.sink->JoinsRecordings();
  const int64_t shownFrames = file.videoFrames - file.hiddenFrames;
  const int64_t videoBytes = shownFrames * kAudioSampleRate / file.framesPerSecond * 2;
  file.audioOwed = videoBytes - file.audioBytes;
}

// Gives one audio block to the file, after the silence or less the audio it owes.
// True when the block was taken.
bool GiveAudio(RunFile& file, const uint8_t* data, int32_t size) {
  static const std::array<uint8_t, 2 * kAudioSampleRate> kSilence{};  // one second
  while (file.audioOwed > 0) {
    const auto part = static_cast<int32_t>(std::min<int64_t>(file.audioOwed, kSilence.size()));
    if (!file.sink->AddAudio(kSilence.data(), part)) return false;
    file.audioOwed -= part;
    file.audioBytes += part;
  }
  if (file.audioOwed < 0) {
    const auto leftOut = static_cast<int32_t>(std::min<int64_t>(-file.audioOwed, size));
    file.audioOwed += leftOut;
    data += leftOut;
    size -= leftOut;
    if (size == 0) return true;
  }
  if (!file.sink->AddAudio(data, size)) return false;
  file.audioBytes += size;
  return true;
}

// Gives the part of an audio block (its first sample at `sample` of the recording's audio)
// that the file takes: within its clip's window, held until its first picture went in.
bool GiveClippedAudio(RunFile& file, const uint8_t* data, int32_t size, int64_t sample) {
  const int64_t samples = size / 2;
  // Held audio is cut at its start when the lead camera's first frame is known.
  const int64_t from = file.audioFlows ? std::max(sample, file.audioFrom) : sample;
  const int64_t to = std::min(sample + samples, file.audioTo);
  if (from > sample || to < sample + samples) {
    if (from >= to) return false;
    data += (from - sample) * 2;
    size = static_cast<int32_t>((to - from) * 2);
  }
  if (!file.audioFlows) {
    if (file.heldAudio.empty()) file.heldAudioStart = from;
    file.heldAudio.insert(file.heldAudio.end(), data, data + size);
    return size > 0;
  }
  return GiveAudio(file, data, size);
}

// Drops the held audio before sample `sample`.
void DropHeldAudioBefore(RunFile& file, int64_t sample) {
  const int64_t drop = std::min<int64_t>((sample - file.heldAudioStart) * 2, file.heldAudio.size());
  if (drop <= 0) return;
  file.heldAudio.erase(file.heldAudio.begin(), file.heldAudio.begin() + drop);
  file.heldAudioStart += drop / 2;
}

bool IsCameraChannel(uint8_t channel) {
  return channel == ruv::kChannelFront || channel == ruv::kChannelRear;
}

// A frame that the routing rules send to a file: video of a camera whose frames are taken,
// audio while a camera's are.
bool Routed(const FrameRecord& frame, const RunFiles& files) {
  const bool camera = IsCameraChannel(frame.channel);
  const bool extra = frame.channel == ruv::kChannelExtraA || frame.channel == ruv::kChannelExtraB;
  if (!(camera && files.takingFrames[frame.channel]) && !extra) return false;
  if (frame.kind == ruv::kKindVideo) return camera;
  return frame.kind == ruv::kKindAudio && (files.takingFrames[0] || files.takingFrames[1]);
}

// Sends one delivered frame (its payload at `data`) where it belongs. True when a payload
// reached a file.
bool RouteFrame(const FrameRecord& frame, const uint8_t* data, RunFiles& files) {
  if (!Routed(frame, files)) return false;
  const MediaTime time = frame.kind == ruv::kKindVideo ? files.recordingClock.Video(frame.channel)
                                                       : files.recordingClock.Audio(frame.size);
  if (files.routed && *files.routed) {
    const size_t inRun = files.clock.RecordingStarts().size() - 1;
    (*files.routed)(RoutedFrame{files.recording, frame.channel, frame.kind, frame.size, time,
                                files.clock.OnRunClock(inRun, time)});
  }
  bool stored = false;
  if (frame.kind == ruv::kKindVideo) {
    RunFile& file = files.Of(frame.channel);
    stored = file.sink->AddVideo(frame.channel, data, frame.size);
    if (frame.channel == file.leadCamera) ++file.videoFrames;
  } else {
    if (files.cut.active) files.cut.samples = time.ticks + frame.size / 2;
    for (RunFile& f : files) {
      if (files.Fed(f) && GiveClippedAudio(f, data, frame.size, time.ticks)) stored = true;
    }
  }
  return stored && frame.size > 0;
}

bool AnyFileFull(const RunFiles& files) {
  for (const RunFile& f : files) {
    if (f.created && f.sink->ReachedSizeLimit()) return true;
  }
  return false;
}

// Counts the bytes a recording delivers and tells `reading` of them now and then.
class ReadingReport {
 public:
  explicit ReadingReport(const std::function<void(uint64_t)>& reading) : m_reading(reading) {}
  void Add(int32_t size) {
    if (size > 0) m_bytes += static_cast<uint64_t>(size);
    if (m_reading && m_bytes >= m_nextReport) {
      m_reading(m_bytes);
      m_nextReport = m_bytes + kReadingReportBytes;
    }
  }
  void Finish() {
    if (m_reading) m_reading(m_bytes);
  }

 private:
  const std::function<void(uint64_t)>& m_reading;
  uint64_t m_bytes = 0;
  uint64_t m_nextReport = kReadingReportBytes;
};

// Creates the file under the first of its temporary names at which nothing stands. The
// create is exclusive, so a name another export takes first (into the same folder, at
// the same moment) makes it fail with the name taken: the next name is tried then.
// Any other failure is the file's own, with the system's reason in FailureText.
bool CreateUnderFreeName(RunFile& file, const CameraPicture& picture) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const fs::path candidate = TemporaryPathFor(file.plannedPath, attempt);
    if (file.sink->Create(candidate, picture)) {
      file.partPath = candidate;
      return true;
    }
    if (!file.sink->NameTaken()) return false;
  }
  file.noFreeName = true;
  return false;
}

// The maker's library may end any recording with 2 or 3, so those are its end only once
// every filmed camera delivered at least the frames the card's record lists for it.
// A clip needs each camera's frames up to its out point only.
bool EndedEarly(const FrameLoop& loop, const FileInfoRecord& info, const RecordingCut& cut) {
  if (!loop.ended || loop.endResult == ruv::kPlaybackEnd) return false;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    const auto index = static_cast<size_t>(camera);
    int64_t needed = info.count(camera);
    if (cut.active) needed = std::min(needed, cut.frames[index].out);
    if (info.filmed(camera) && loop.videoFrames[index] < needed) return true;
  }
  return false;
}

// How much of the recording was read: the lead camera's frames delivered and listed.
void MeasureReading(const FrameLoop& loop, const FileInfoRecord& info, Playback& playback) {
  const int lead =
      info.filmed(FileInfoRecord::kFront) ? FileInfoRecord::kFront : FileInfoRecord::kRear;
  const double fps = info.fps(lead);
  if (fps <= 0) return;
  playback.secondsRead = static_cast<double>(loop.videoFrames[static_cast<size_t>(lead)]) / fps;
  playback.secondsListed = info.count(lead) / fps;
}

// A frame of a recording held back until it is known which run's files it goes to.
struct HeldFrame {
  FrameRecord record;
  std::vector<uint8_t> payload;
  std::array<bool, 2> taking{};  // the cameras whose frames were taken when it came
  bool opens = false;            // it is its camera's opening frame
};

// At most this much of a recording is held back (a real card's cameras open within its
// first frames); a camera whose opening frame has not come by then counts as one that
// opens with no parameter sets.
constexpr size_t kMaxHeldBytes = size_t{16} << 20;
constexpr size_t kMaxHeldFrames = 1000;

// The start of a recording that the plan joins to the run before it: whether it goes on
// in the run's files is known once every filmed camera's opening frame has come with the
// run's parameter sets (or one has come with others). Until then its frames are held.
class HeldOpening {
 public:
  HeldOpening(bool active, const FileInfoRecord& info) : m_active(active) {
    for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
      m_awaited[static_cast<size_t>(camera)] = info.filmed(camera);
    }
  }
  bool Active() const { return m_active; }

  // Holds `frame` (payload at `data`); true when it may go to a file.
  bool Hold(const FrameRecord& frame, const uint8_t* data, bool opens, const RunFiles& files) {
    if (!Routed(frame, files)) return false;
    HeldFrame& held = m_frames.emplace_back();
    held.record = frame;
    held.payload.assign(data, data + frame.size);
    held.taking = files.takingFrames;
    held.opens = opens;
    m_bytes += static_cast<size_t>(frame.size);
    return true;
  }
  // A camera's opening frame came with `sets`.
  void Opened(size_t camera, const std::vector<uint8_t>& sets, const RunFiles& files) {
    m_awaited[camera] = false;
    if (sets != files.parameterSets[camera]) m_differs = true;
  }
  // Enough is known to decide, or held.
  bool Decidable() const {
    return m_differs || (!m_awaited[0] && !m_awaited[1]) || m_bytes > kMaxHeldBytes ||
           m_frames.size() >= kMaxHeldFrames;
  }
  // Ends the hold: true when the recording starts a run of its own. A camera whose
  // opening frame has not come differs from one of the run that had parameter sets.
  bool Differs(const RunFiles& files) {
    m_active = false;
    for (size_t camera = 0; camera < 2; ++camera) {
      if (m_awaited[camera] && !files.parameterSets[camera].empty()) m_differs = true;
    }
    return m_differs;
  }
  std::vector<HeldFrame> TakeFrames() { return std::move(m_frames); }

 private:
  bool m_active;
  std::array<bool, 2> m_awaited{};
  bool m_differs = false;
  std::vector<HeldFrame> m_frames;
  size_t m_bytes = 0;
};

// How a recording goes on in the run: `continueRun` balances the files at the end of the
// recording before and tells them of this one; `splitRun` keeps the run up to the
// recording before and makes this one the first of a run of its own.
struct RunJoints {
  bool joinsRun = false;  // the plan joins this recording to the one before it
  std::function<void()> continueRun;
  std::function<void()> splitRun;
};

// The frame loop of one recording. A recording that the plan joins to the run is held
// back (HeldOpening) until its cameras' parameter sets say whether it goes on in the
// run's files or starts a run of its own; then what was held goes where it belongs.
Playback ReadRecording(CRuvLib& lib, const FileInfoRecord& info, RunFiles& files,
                       const RunJoints& joints, const std::atomic<bool>* cancel,
                       const std::function<void(uint64_t)>& reading) {
  Playback playback;
  ReadingReport report(reading);
  HeldOpening held(joints.joinsRun, info);
  bool firstOfRun = !joints.joinsRun;  // its opening frames give the run's parameter sets
  // Creates the file, once; false when it cannot be created.
  auto open = [&](RunFile& file) {
    if (file.opened) return true;
    file.opened = true;
    const CameraPicture picture = RunPictureOf(info, file.leadCamera, files.listedSeconds);
    file.framesPerSecond = picture.framesPerSecond;
    file.created = CreateUnderFreeName(file, picture);
    if (!file.created) playback.createFailed = true;
    return file.created;
  };
  // Opens the frame's file at its camera's opening frame, then routes it.
  auto give = [&](const FrameRecord& frame, const uint8_t* data, bool opens) {
    if (opens && !open(files.Of(frame.channel))) return FrameTaken::Stop;
    const bool stored = RouteFrame(frame, data, files);
    if (AnyFileFull(files)) {
      playback.filled = true;
      return FrameTaken::Stop;
    }
    return stored ? FrameTaken::Stored : FrameTaken::Nothing;
  };
  // Starts the clip's cameras whose in point's frame has come: each file, told of its
  // lead-in, takes the frames held of those cameras in the order they came, then the audio
  // held for it meanwhile.
  auto startCameras = [&]() {
    RecordingCut& cut = files.cut;
    std::vector<LeadInFrame> held;
    std::array<bool, 2> starting{};
    for (size_t camera = 0; camera < 2; ++camera) {
      if (cut.started[camera] || !cut.reachedIn[camera]) continue;
      starting[camera] = cut.started[camera] = true;
      RunFile& file = files.Of(static_cast<int>(camera));
      if (!open(file)) return FrameTaken::Stop;
      if (!file.leadInTold[camera]) {
        file.leadInTold[camera] = true;
        file.sink->SetLeadIn(static_cast<int>(camera), cut.leadInCount[camera],
                             cut.frames[camera].in);
        if (static_cast<int>(camera) == file.leadCamera) {
          file.leadInFrames = cut.leadInCount[camera];
          if (!files.showsLeadIn) file.hiddenFrames = file.leadInFrames;
        }
      }
      for (LeadInFrame& frame : cut.leadIn[camera]) held.push_back(std::move(frame));
      cut.leadIn[camera].clear();
    }
    std::stable_sort(held.begin(), held.end(), [](const LeadInFrame& a, const LeadInFrame& b) {
      return a.sequence < b.sequence;
    });
    for (const LeadInFrame& frame : held) {
      if (give(frame.record, frame.payload.data(), false) == FrameTaken::Stop) {
        return FrameTaken::Stop;
      }
    }
    for (size_t camera = 0; camera < 2; ++camera) {
      RunFile& file = files.Of(static_cast<int>(camera));
      if (!starting[camera] || static_cast<int>(camera) != file.leadCamera || file.audioFlows) {
        continue;
      }
      // The audio starts with the first frame shown: the key frame where the format shows
      // the lead-in, else the in point's frame.
      file.audioFlows = true;
      const int64_t firstShown =
          cut.frames[camera].in - (files.showsLeadIn ? file.leadInFrames : 0);
      if (file.framesPerSecond > 0) {
        DropHeldAudioBefore(file, firstShown * kAudioSampleRate / file.framesPerSecond);
      }
      const std::vector<uint8_t> audio = std::move(file.heldAudio);
      file.heldAudio.clear();
      if (!audio.empty()) GiveAudio(file, audio.data(), static_cast<int32_t>(audio.size()));
    }
    return FrameTaken::Stored;
  };
  // Whether the clip's cameras may start: in a file both cameras feed, once every filmed
  // camera's in point's frame has come (or one has waited two seconds for the other), so
  // that each picture is combined with the other camera's of its moment, as in the whole
  // recording; in a file per camera, at once.
  auto mayStart = [&](size_t camera) {
    const RecordingCut& cut = files.cut;
    if (files.count > 1) return true;
    if (cut.waiting[camera] > 2 * std::max<int64_t>(1, info.fps(static_cast<int>(camera)))) {
      return true;
    }
    for (size_t other = 0; other < 2; ++other) {
      if (cut.filmed[other] && !cut.reachedIn[other]) return false;
    }
    return true;
  };
  // A clip's video frame: before the in point's frame it waits as lead-in (from the last
  // key frame on), from it to the out point it goes in, after that it goes nowhere.
  auto cutVideo = [&](const FrameRecord& frame, const uint8_t* data) {
    RecordingCut& cut = files.cut;
    const size_t camera = frame.channel;
    const int64_t number = cut.seen[camera]++;
    if (number >= cut.frames[camera].out) {
      files.recordingClock.Video(frame.channel);
      return FrameTaken::Nothing;
    }
    if (cut.started[camera]) return give(frame, data, false);
    std::vector<LeadInFrame>& leadIn = cut.leadIn[camera];
    const auto bytes = static_cast<size_t>(frame.size);
    if (number < cut.frames[camera].in) {
      if (h264::ContainsIdrPicture(data, bytes)) {
        for (size_t i = 0; i < leadIn.size(); ++i) files.recordingClock.Video(frame.channel);
        leadIn.clear();
        cut.leadInBytes[camera] = 0;
        cut.leadInCount[camera] = 0;
        // The audio before this key frame is in no file.
        RunFile& file = files.Of(frame.channel);
        const int32_t fps = info.fps(frame.channel);
        if (file.leadCamera == frame.channel && fps > 0 && !file.audioFlows) {
          DropHeldAudioBefore(file, number * kAudioSampleRate / fps);
        }
      }
      ++cut.leadInCount[camera];
    } else {
      cut.reachedIn[camera] = true;
      ++cut.waiting[camera];
    }
    cut.leadInBytes[camera] += bytes;
    if (cut.leadInBytes[camera] > kMaxLeadInBytes) {
      playback.leadInTooLong = true;
      return FrameTaken::Stop;
    }
    leadIn.push_back(LeadInFrame{frame, std::vector<uint8_t>(data, data + bytes), cut.held++});
    if (cut.reachedIn[camera] && mayStart(camera)) return startCameras();
    return frame.size > 0 ? FrameTaken::Stored : FrameTaken::Nothing;
  };
  // Routes a frame, through the clip's cut when there is one; the out point ends playback
  // once every camera's pictures and the audio are in.
  auto take = [&](const FrameRecord& frame, const uint8_t* data, bool opens) {
    RecordingCut& cut = files.cut;
    if (!cut.active) return give(frame, data, opens);
    const bool picturesDone = cut.PicturesDone();
    FrameTaken taken = FrameTaken::Nothing;
    if (frame.kind == ruv::kKindVideo && IsCameraChannel(frame.channel) && Routed(frame, files)) {
      taken = cutVideo(frame, data);
    } else {
      taken = give(frame, data, false);
    }
    if (taken == FrameTaken::Stop) return taken;
    if (picturesDone && ++cut.callsAfterPictures > kCallsAfterClipPictures) {
      playback.clipEnded = true;
    }
    if (cut.PicturesDone() && cut.samples >= cut.audioTo) playback.clipEnded = true;
    return playback.clipEnded ? FrameTaken::Stop : taken;
  };
  // Ends the hold and gives the held frames to the files of the run they belong to.
  auto release = [&]() {
    const bool split = held.Differs(files);
    if (split) {
      joints.splitRun();
      firstOfRun = true;
    } else {
      joints.continueRun();
    }
    const std::array<bool, 2> taking = files.takingFrames;
    FrameTaken last = FrameTaken::Nothing;
    for (const HeldFrame& h : held.TakeFrames()) {
      files.takingFrames = h.taking;
      if (split && h.opens) {
        files.parameterSets[h.record.channel] =
            h264::ParameterSets(h.payload.data(), h.payload.size());
      }
      last = take(h.record, h.payload.data(), h.opens);
      if (last == FrameTaken::Stop) break;
    }
    files.takingFrames = taking;
    return last;
  };
  const FrameLoop loop = PlayFrames(lib, cancel, [&](const FrameRecord& frame) {
    report.Add(frame.size);
    bool opens = false;
    if (IsCameraChannel(frame.channel) && !files.takingFrames[frame.channel] &&
        OpensCamera(frame, FrameBufferData())) {
      opens = true;
      files.takingFrames[frame.channel] = true;
      playback.anyTaken = true;
      std::vector<uint8_t> sets =
          h264::ParameterSets(FrameBufferData(), static_cast<size_t>(frame.size));
      if (held.Active()) {
        held.Opened(frame.channel, sets, files);
      } else if (firstOfRun) {
        files.parameterSets[frame.channel] = std::move(sets);
      }
    }
    if (!held.Active()) return take(frame, FrameBufferData(), opens);
    const bool mayStore = held.Hold(frame, FrameBufferData(), opens, files);
    if (held.Decidable()) {
      if (release() == FrameTaken::Stop) return FrameTaken::Stop;
    }
    return mayStore && frame.size > 0 ? FrameTaken::Stored : FrameTaken::Nothing;
  });
  // Playback ended while the recording was held: what came decides. A cancelled
  // recording keeps nothing, so its frames go nowhere.
  if (held.Active() && !loop.cancelled) release();
  // A camera still waiting for the other's in point when playback ended starts now.
  if (files.cut.active && !loop.cancelled && !playback.createFailed && !playback.leadInTooLong) {
    startCameras();
  }
  report.Finish();
  playback.ended = loop.ended || playback.clipEnded;
  playback.endResult = loop.endResult;
  playback.endedEarly = EndedEarly(loop, info, files.cut);
  MeasureReading(loop, info, playback);
  playback.cancelled = loop.cancelled;
  playback.framesDelivered = loop.framesDelivered;
  playback.framesLeftOut = loop.framesLeftOut;
  return playback;
}

std::string FileFailure(const RunFile& file) {
  std::string why = file.sink->FailureText();
  if (!file.created && (file.noFreeName || why.empty())) {
    why = Translate("no temporary file could be created");
  }
  return file.plannedPath.filename().u8string() + ": " + why;
}

// Closes the run's files and removes the ones it created.
void DiscardFiles(RunFiles& files) {
  for (RunFile& f : files) {
    if (!f.opened) continue;
    if (f.created) {
      f.sink->Close();
      std::error_code ec;
      fs::remove(f.partPath, ec);
    }
    f.opened = f.created = false;
  }
}

// Files sort by when they were filmed: the time of the recording the file began in (a
// name without one leaves the export's). The file is sound either way, so a time that
// cannot be set is no failure.
void SetFilmedTime(const fs::path& path, const RunFile& file) {
  if (const std::optional<int64_t> filmed = FilmedAtUtc(file.firstRecording)) {
    std::string ignored;
    SetModificationTime(path, *filmed + file.clipOffsetMs / 1000, ignored);
  }
}

bool AnyFileOpened(const RunFiles& files) {
  for (const RunFile& f : files) {
    if (f.opened) return true;
  }
  return false;
}

bool AnyFileCreated(const RunFiles& files) {
  for (const RunFile& f : files) {
    if (f.created) return true;
  }
  return false;
}

// Partial-name numbers tried for one set of files before giving up.
constexpr int kPartialNameAttempts = 100;

bool NothingAt(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// The first number whose partial names of `stem` are free for every file in `files`
// that is kept, so that the set shares one; 0 when none is.
int FreePartialNumber(const RunFiles& files, const fs::path& folder, const std::string& stem,
                      ExportFormat format) {
  for (int number = 1; number <= kPartialNameAttempts; ++number) {
    bool free = true;
    for (const RunFile& f : files) {
      if (f.created && !NothingAt(PartialFilePath(folder, stem, f.leadCamera, format, number))) {
        free = false;
      }
    }
    if (free) return number;
  }
  return 0;
}

// Moves `file` to the partial name `number` of `stem`, or the next free one should that
// be taken meanwhile: a partial file never replaces anything. Empty on failure, `error`
// then says why.
fs::path MoveToPartialName(const RunFile& file, const fs::path& folder, const std::string& stem,
                           ExportFormat format, int number, std::string& error) {
  for (; number > 0 && number <= kPartialNameAttempts; ++number) {
    const fs::path partial = PartialFilePath(folder, stem, file.leadCamera, format, number);
    if (MoveToNewName(file.partPath, partial, error)) return partial;
    if (NothingAt(partial)) return {};  // a failure other than the name being taken
  }
  error = Translate("every partial name tried is taken");
  return {};
}

// Closes the run's files and keeps those written soundly under the partial names of
// `stem`, with the times final files get; the others are removed, with their reasons in
// `detail`. The files kept, in camera order.
std::vector<fs::path> KeepPartialFiles(RunFiles& files, const fs::path& folder,
                                       const std::string& stem, ExportFormat format,
                                       std::string& detail) {
  for (RunFile& f : files) {
    if (!f.opened) continue;
    if (f.created) f.sink->Close();
    if (f.created && f.sink->Failed()) {
      AppendDetail(detail, FileFailure(f));
      std::error_code ec;
      fs::remove(f.partPath, ec);
      f.created = false;
    }
  }
  const int number = FreePartialNumber(files, folder, stem, format);
  std::vector<fs::path> kept;
  for (RunFile& f : files) {
    if (!f.created) continue;
    std::string error;
    const fs::path partial = MoveToPartialName(f, folder, stem, format, number, error);
    if (partial.empty()) {
      AppendDetail(detail,
                   f.plannedPath.filename().u8string() + ": " +
                       Format(Translate("cannot rename to a partial name: %s"), error.c_str()));
      std::error_code ec;
      fs::remove(f.partPath, ec);
    } else {
      kept.push_back(partial);
      SetFilmedTime(partial, f);
    }
  }
  for (RunFile& f : files) f.opened = f.created = false;
  return kept;
}

// The moment `offsetMs` into the recording `utf8Name` as the recorder's clock shows it
// ("08:30:40", "08:30:40.5"), or, for a name without a time, the offset in seconds.
std::string ClipMomentText(const std::string& utf8Name, int64_t offsetMs) {
  const std::optional<RecorderTime> start = RecorderTimeFromName(utf8Name);
  if (!start) {
    return Format(Translate("%s s into %s"), ClipSecondsText(offsetMs).c_str(), utf8Name.c_str());
  }
  const RecorderTime at = AddSeconds(*start, offsetMs / 1000);
  std::string text = Format("%02d:%02d:%02d", at.hour, at.minute, at.second);
  if (offsetMs % 1000 != 0) {
    const std::string seconds = ClipSecondsText(offsetMs % 1000);  // "0.5"
    text += seconds.substr(1);
  }
  return text;
}

// Where an AVI clip's file begins: the camera's key frame before the in point, which the
// recorder tool's layout cannot hide.
std::string LeadInNote(const RunFile& file, const fs::path& path) {
  const double seconds =
      file.framesPerSecond > 0 ? static_cast<double>(file.leadInFrames) / file.framesPerSecond : 0;
  std::string lead = Format("%.1f", seconds);
  if (lead == "0.0") lead = Format("%.2f", seconds);
  return Format(Translate("%s starts %s s before %s, at the camera's key frame"),
                path.filename().u8string().c_str(), lead.c_str(),
                ClipMomentText(file.firstRecording, file.clipOffsetMs).c_str());
}

// Closes the run's files and renames them to the stem of the recordings they hold.
// False (with the reasons in `detail`) when one was not written whole or could not be
// renamed: then none is kept.
bool KeepFiles(RunFiles& files, const fs::path& folder, const std::string& stem,
               ExportFormat format, std::vector<fs::path>& kept, std::string& detail,
               std::string& note) {
  bool sound = true;
  for (RunFile& f : files) {
    if (!f.opened) continue;
    if (f.created) f.sink->Close();
    if (!f.created || f.sink->Failed()) {
      sound = false;
      AppendDetail(detail, FileFailure(f));
    }
  }
  for (RunFile& f : files) {
    if (!sound) break;
    if (!f.opened) continue;
    const fs::path finalPath = SavedFilePath(folder, stem, f.leadCamera, format);
    std::string error;
    if (!MoveIntoPlace(f.partPath, finalPath, error)) {
      sound = false;
      AppendDetail(detail, finalPath.filename().u8string() + ": " +
                               Format(Translate("cannot rename into place: %s"), error.c_str()));
      break;
    }
    f.created = false;  // in place now: not ours to remove
    kept.push_back(finalPath);
    SetFilmedTime(finalPath, f);
    if (format == ExportFormat::Avi && f.leadInFrames > 0) {
      AppendDetail(note, LeadInNote(f, finalPath));
    }
    if (f.sink->ReachedSizeLimit()) {
      AppendDetail(detail, Format(Translate("%s: the file reached the largest size an AVI file can "
                                            "describe; the rest of the recording is not in it"),
                                  finalPath.filename().u8string().c_str()));
    }
  }
  if (!sound) DiscardFiles(files);
  for (RunFile& f : files) f.opened = f.created = false;
  return sound;
}

// Why playback ended before the recording's end, or nothing when it did not (or a full
// file stopped it).
std::optional<std::string> EarlyEnd(const Playback& playback, bool cardGone) {
  if (cardGone) {
    return playback.framesDelivered > 0 ? Translate("the card was removed during the recording")
                                        : Translate("the card was removed");
  }
  if (playback.filled) return std::nullopt;
  if (!playback.ended) {
    return Format(Translate("the device library delivered nothing usable in "
                            "%d calls in a row without ending the recording"),
                  kMaxFruitlessCalls);
  }
  if (playback.endedEarly) {
    return Format(Translate("the device library ended the recording (result %d) before every "
                            "camera had delivered the frames the card lists"),
                  static_cast<int>(playback.endResult));
  }
  return std::nullopt;
}

// The outcome of one recording read into the run's files, before the files are finished.
// A recording whose playback ended early is cut short when a file holds what was read.
RecordingResult JudgeRecording(const std::string& name, const Playback& playback, bool cardGone,
                               bool known, const RunFiles& files) {
  RecordingResult result;
  result.name = name;
  result.outcome = RecordingOutcome::Saved;
  const std::optional<std::string> earlyEnd = EarlyEnd(playback, cardGone);
  if (playback.createFailed) {
    result.outcome = RecordingOutcome::Failed;
    for (const RunFile& f : files) {
      if (f.opened && !f.created) AppendDetail(result.detail, FileFailure(f));
    }
  } else if (playback.leadInTooLong) {
    result.outcome = RecordingOutcome::Failed;
    AppendDetail(result.detail,
                 Format(Translate("no key frame came in the %zu MiB of video before the range's "
                                  "beginning; the clip cannot start there"),
                        kMaxLeadInBytes >> 20));
  } else if (playback.cancelled) {
    result.outcome = RecordingOutcome::Cancelled;
    AppendDetail(result.detail, Translate("the export was interrupted; the files were not kept"));
  } else {
    for (const RunFile& f : files) {
      if (f.created && f.sink->Failed()) {
        result.outcome = RecordingOutcome::Failed;
        AppendDetail(result.detail, FileFailure(f));
      }
    }
    if (result.outcome == RecordingOutcome::Failed) {
      // A file that failed holds nothing worth keeping.
    } else if (earlyEnd) {
      // The files may hold the earlier recordings of a joined run, even when this one
      // delivered nothing.
      result.outcome =
          AnyFileCreated(files) ? RecordingOutcome::CutShort : RecordingOutcome::Failed;
      AppendDetail(result.detail, *earlyEnd);
    } else if (playback.filled) {
      result.outcome = RecordingOutcome::Incomplete;
    } else if (!playback.anyTaken) {
      result.outcome = RecordingOutcome::Failed;
      AppendDetail(result.detail,
                   known ? Translate("the recording holds no video to start a file with")
                         : Translate("the card does not list this recording"));
    } else if (playback.framesLeftOut > 0) {
      result.outcome = RecordingOutcome::Incomplete;
    }
  }
  if (playback.framesLeftOut > 0) {
    AppendDetail(result.detail,
                 Format(Translate("%ld frame(s) with an impossible size were left out"),
                        playback.framesLeftOut));
  }
  return result;
}

// The files of a run whose stem is `stem`: one per camera through its sink, or, when the
// format combines the cameras, one through sinks[0] that both feed.
RunFiles PlanFiles(const std::array<CameraSink*, 2>& sinks, ExportFormat format,
                   const fs::path& folder, const std::string& stem) {
  RunFiles files;
  const bool combined = CombinesCameras(format);
  files.count = combined ? 1 : 2;
  for (size_t camera = 0; camera < 2; ++camera) files.fileOf[camera] = combined ? 0 : camera;
  for (size_t i = 0; i < files.count; ++i) {
    RunFile& f = files.files[i];
    f.sink = sinks[i];
    f.leadCamera = static_cast<int>(i);
    f.plannedPath = SavedFilePath(folder, stem, f.leadCamera, format);
  }
  files.showsLeadIn = format == ExportFormat::Avi;
  return files;
}

// A recording whose files may go on into the next recording of the run.
bool RunGoesOn(const RecordingResult& result, const Playback& playback) {
  return !playback.filled && (result.outcome == RecordingOutcome::Saved ||
                              result.outcome == RecordingOutcome::Incomplete);
}

// The file name of the first of the run's files whose final name a folder holds:
// renaming the finished file over it would fail after the whole run was read.
std::optional<std::string> FolderAtFinalName(const RunFiles& files) {
  for (const RunFile& f : files) {
    std::error_code ec;
    if (fs::symlink_status(f.plannedPath, ec).type() == fs::file_type::directory) {
      return f.plannedPath.filename().u8string();
    }
  }
  return std::nullopt;
}

// The card's file information of `recording`: the plan's when it asked, else asked now.
// Nothing when the card does not list it.
std::optional<FileInfoRecord> FileInfoOf(CRuvLib& lib, const RunRecording& recording) {
  if (recording.infoAsked) return recording.info;
  FileInfoRecord info;
  if (FetchFileInfo(lib, static_cast<uint8_t>(recording.category), recording.name, info) == 0) {
    return std::nullopt;
  }
  return info;
}

// The clip's cut of the recording about to be read (none without a clip): each camera's
// frames, and each file's audio, of it.
void StartCut(RunFiles& files, const FileInfoRecord& info) {
  files.cut = RecordingCut{};
  for (RunFile& f : files) {
    f.audioFrom = 0;
    f.audioTo = std::numeric_limits<int64_t>::max();
    f.audioFlows = true;
  }
  if (files.clip == nullptr) return;
  RecordingCut& cut = files.cut;
  cut.active = true;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    const auto index = static_cast<size_t>(camera);
    cut.filmed[index] = info.filmed(camera);
    cut.frames[index] = FramesOf(*files.clip, files.recording, info.fps(camera));
  }
  for (RunFile& f : files) {
    const int32_t fps = info.fps(f.leadCamera);
    const ClipFrames& frames = cut.frames[static_cast<size_t>(f.leadCamera)];
    if (fps > 0) {
      f.audioFrom = frames.in * kAudioSampleRate / fps;
      if (frames.out != std::numeric_limits<int64_t>::max()) {
        f.audioTo = frames.out * kAudioSampleRate / fps;
      }
    }
    // Until the lead camera's first frame is in, the file's audio waits.
    f.audioFlows = f.leadInTold[static_cast<size_t>(f.leadCamera)];
    cut.audioTo = std::max(cut.audioTo, f.audioTo);
  }
}

// Plays one recording of the run into its files. `known`: the card lists it.
Playback PlayRecording(CRuvLib& lib, const RunRecording& recording, RunFiles& files,
                       RunJoints joints, const std::atomic<bool>* cancel,
                       const std::function<void(uint64_t)>& reading, bool& known) {
  std::lock_guard<std::mutex> bufferGuard(FrameBufferLock());
  const std::optional<FileInfoRecord> listed = FileInfoOf(lib, recording);
  known = listed.has_value();
  FileInfoRecord info;
  if (listed) info = *listed;
  // A recording that films no camera has no opening to wait for.
  joints.joinsRun = joints.joinsRun && (info.filmed(0) || info.filmed(1));
  files.recordingClock = RecordingClock({info.fps(0), info.fps(1)});
  StartCut(files, info);
  if (!joints.joinsRun) joints.continueRun();
  lib.PBInit();
  lib.PBStart(static_cast<uint8_t>(recording.category), 0, info.startParam());
  files.takingFrames = {false, false};
  return ReadRecording(lib, info, files, joints, cancel, reading);
}

// Keeps the run's files under `stem`, listed in the first result; when one cannot be
// kept, none is, and every recording of the run failed.
void KeepRun(RunFiles& files, const fs::path& folder, const std::string& stem, ExportFormat format,
             std::vector<RecordingResult>& results) {
  std::string detail;
  std::string note;
  std::vector<fs::path> kept;
  if (KeepFiles(files, folder, stem, format, kept, detail, note)) {
    results.front().files = kept;
    results.front().note = note;
    AppendDetail(results.back().detail, detail);
    return;
  }
  for (RecordingResult& r : results) {
    r.outcome = RecordingOutcome::Failed;
    AppendDetail(r.detail, detail);
  }
}

// The recordings of `results` before the last one, joined with it, are not saved either:
// they are interrupted with it, or fail with it.
void EarlierRecordingsShareEnd(std::vector<RecordingResult>& results) {
  const std::string last = Cp932ToUtf8(results.back().name);
  const bool interrupted = results.back().outcome == RecordingOutcome::Cancelled;
  for (size_t earlier = 0; earlier + 1 < results.size(); ++earlier) {
    RecordingResult& r = results[earlier];
    if (interrupted) {
      r.outcome = RecordingOutcome::Cancelled;
      AppendDetail(r.detail, Format(Translate("the export was interrupted while %s, joined with "
                                              "it, was being read; the joined files were not kept"),
                                    last.c_str()));
    } else {
      r.outcome = RecordingOutcome::Failed;
      AppendDetail(r.detail, Format(Translate("it was joined with %s, which was not saved; the "
                                              "joined files were not kept"),
                                    last.c_str()));
    }
  }
}

// The last recording of `results` was not saved: nothing of the run is kept.
void DiscardRun(RunFiles& files, std::vector<RecordingResult>& results) {
  DiscardFiles(files);
  EarlierRecordingsShareEnd(results);
}

// A number of seconds for the user: one decimal, none for a whole number.
std::string SecondsText(double seconds) {
  std::string text = Format("%.1f", seconds);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

std::string FileNamesText(const std::vector<fs::path>& files) {
  std::string names;
  for (const fs::path& file : files) {
    if (!names.empty()) names += ", ";
    names += file.filename().u8string();
  }
  return names;
}

// The last recording of `results` was cut short: what the run's files hold is kept under
// the partial names of `stem`, listed in its result, and the recordings joined before it
// are cut short with it (no final file holds them). When nothing can be kept, the run
// fails.
void KeepPartialRun(RunFiles& files, const fs::path& folder, const std::string& stem,
                    ExportFormat format, const Playback& playback,
                    std::vector<RecordingResult>& results) {
  RecordingResult& cut = results.back();
  const std::vector<fs::path> kept = KeepPartialFiles(files, folder, stem, format, cut.detail);
  if (kept.empty()) {
    cut.outcome = RecordingOutcome::Failed;
    EarlierRecordingsShareEnd(results);
    return;
  }
  cut.partialFiles = kept;
  const std::string names = FileNamesText(kept);
  if (playback.secondsListed > 0 && playback.secondsRead <= playback.secondsListed) {
    AppendDetail(cut.detail, Format(Translate("%s s of %s s read; kept as %s"),
                                    SecondsText(playback.secondsRead).c_str(),
                                    SecondsText(playback.secondsListed).c_str(), names.c_str()));
  } else if (playback.secondsRead > 0) {
    // More than the card lists (a recording that never ends): no share of a whole to give.
    AppendDetail(cut.detail, Format(Translate("%s s read; kept as %s"),
                                    SecondsText(playback.secondsRead).c_str(), names.c_str()));
  } else {
    AppendDetail(cut.detail, Format(Translate("what was read is kept as %s"), names.c_str()));
  }
  const std::string cutName = Cp932ToUtf8(cut.name);
  for (size_t earlier = 0; earlier + 1 < results.size(); ++earlier) {
    results[earlier].outcome = RecordingOutcome::CutShort;
    AppendDetail(results[earlier].detail,
                 Format(Translate("it was joined with %s, which was cut short; it is in %s "
                                  "with it, not saved on its own"),
                        cutName.c_str(), names.c_str()));
  }
}

// The stem of the files that hold recordings [first, last] of `recordings`: with a clip,
// the clip's of them.
std::string StemOfRecordings(const std::vector<RunRecording>& recordings, size_t first, size_t last,
                             const ClipRange* clip) {
  const std::string stem = JoinedStem(Cp932ToUtf8(recordings[first].name),
                                      Cp932ToUtf8(recordings[last].name), last - first + 1);
  if (clip == nullptr) return stem;
  const ExportRange local = LocalRange(*clip, first, last);
  return ClipStem(stem, local.fromMs, local.toMs);
}

// The files of the run that begins with recording `first` and is planned to go on to the
// last of `recordings`.
RunFiles PlanRunFrom(const std::array<CameraSink*, 2>& sinks, ExportFormat format,
                     const fs::path& folder, const std::vector<RunRecording>& recordings,
                     size_t first, const ClipRange* clip) {
  RunFiles files = PlanFiles(sinks, format, folder,
                             StemOfRecordings(recordings, first, recordings.size() - 1, clip));
  for (size_t i = first; i < recordings.size(); ++i) files.listedSeconds += recordings[i].seconds;
  files.clip = clip;
  if (clip != nullptr) {
    const int64_t offset = LocalRange(*clip, first, first).fromMs;
    for (RunFile& f : files) f.clipOffsetMs = offset;
  }
  return files;
}

}  // namespace

std::vector<RecordingResult> ConvertRun(CRuvLib& lib, const std::array<CameraSink*, 2>& sinks,
                                        ExportFormat format, const fs::path& folder,
                                        const std::vector<RunRecording>& recordings,
                                        const std::atomic<bool>* cancel,
                                        const std::function<void(size_t)>& starting,
                                        const std::function<void(size_t, uint64_t)>& reading,
                                        const RoutedFrameObserver& routed, const ClipRange* clip) {
  if (recordings.empty()) return {};
  RunFiles files = PlanRunFrom(sinks, format, folder, recordings, 0, clip);
  files.routed = &routed;
  if (starting) starting(0);
  if (const std::optional<std::string> blocked = FolderAtFinalName(files)) {
    RecordingResult result;
    result.name = recordings.front().name;
    result.detail = *blocked + ": " + Translate("a folder stands at this name");
    return {result};
  }

  std::vector<RecordingResult> done;     // of runs this one was split into before
  std::vector<RecordingResult> results;  // of the run in hand
  size_t runStart = 0;                   // its first recording
  auto finish = [&]() {
    for (RecordingResult& r : results) done.push_back(std::move(r));
    return done;
  };
  for (size_t i = 0; i < recordings.size(); ++i) {
    if (starting && i > 0) starting(i);
    const RunRecording& recording = recordings[i];
    files.recording = i;
    RunJoints joints;
    joints.joinsRun = i > runStart;
    joints.continueRun = [&] {
      files.clock.StartRecording(files.files[0].videoFrames, files.files[0].framesPerSecond);
      for (RunFile& f : files) {
        if (i > runStart) BalanceAudioAtRecordingEnd(f);
        f.sink->StartRecording(Cp932ToUtf8(recording.name));
        if (clip != nullptr && i == runStart) f.sink->StartClip(f.clipOffsetMs);
      }
    };
    joints.splitRun = [&] {
      // The run ends with the recording before, whole; this one begins the next.
      KeepRun(files, folder, StemOfRecordings(recordings, runStart, i - 1, clip), format, results);
      for (RecordingResult& r : results) done.push_back(std::move(r));
      results.clear();
      runStart = i;
      const std::array<bool, 2> taking = files.takingFrames;
      const RecordingClock clock = files.recordingClock;
      RecordingCut cut = std::move(files.cut);
      files = PlanRunFrom(sinks, format, folder, recordings, i, clip);
      files.takingFrames = taking;
      files.recordingClock = clock;
      files.cut = std::move(cut);
      files.recording = i;
      files.routed = &routed;
      files.clock.StartRecording(0, 0);
      for (RunFile& f : files) {
        f.sink->StartRecording(Cp932ToUtf8(recording.name));
        if (clip != nullptr) f.sink->StartClip(f.clipOffsetMs);
      }
    };
    bool known = false;
    std::function<void(uint64_t)> readingThis;
    if (reading) readingThis = [&reading, i](uint64_t bytes) { reading(i, bytes); };
    const Playback playback =
        PlayRecording(lib, recording, files, joints, cancel, readingThis, known);
    for (RunFile& f : files) {
      if (f.opened && f.firstRecording.empty()) f.firstRecording = Cp932ToUtf8(recording.name);
    }
    results.push_back(JudgeRecording(recording.name, playback, CardGone(lib), known, files));
    if (clip != nullptr && i + 1 == recordings.size() && !AnyFileOpened(files)) {
      RecordingResult& last = results.back();
      if (last.outcome == RecordingOutcome::Saved || last.outcome == RecordingOutcome::Incomplete) {
        // The card listed more than it delivered: the range lies beyond what was there.
        last.outcome = RecordingOutcome::Failed;
        AppendDetail(last.detail, Translate("the recording ended before the range's beginning; "
                                            "no file was written"));
      }
    }
    const std::string stem = StemOfRecordings(recordings, runStart, i, clip);
    if (results.back().outcome == RecordingOutcome::CutShort) {
      KeepPartialRun(files, folder, stem, format, playback, results);
      return finish();
    }

    const bool goesOn = RunGoesOn(results.back(), playback);
    if (goesOn && i + 1 < recordings.size()) continue;
    if (goesOn || playback.filled) {
      // The files hold the run up to this recording, whole (or up to a full file).
      KeepRun(files, folder, stem, format, results);
    } else {
      DiscardRun(files, results);
    }
    return finish();
  }
  return finish();
}
