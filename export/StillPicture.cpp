#include "export/StillPicture.h"

#include <memory>
#include <mutex>
#include <set>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "common/H264.h"
#include "device/RuvApi.h"
#include "device/RuvBinding.h"
#include "export/AvError.h"
#include "export/CombinedLayout.h"
#include "export/ExportReport.h"
#include "export/FileSystem.h"
#include "export/FrameReading.h"
#include "export/PictureCombiner.h"
#include "export/TimeSpec.h"
#include "export/TimeText.h"
#include "i18n/Translate.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

int64_t FrameShownAt(int64_t atMs, int fps) {
  if (atMs <= 0 || fps <= 0) return 0;
  return atMs * fps / 1000;
}

int64_t FrameMilliseconds(int64_t index, int fps) {
  if (index <= 0 || fps <= 0) return 0;
  return index * 1000 / fps;
}

namespace {

std::string CameraName(int camera) {
  return Translate(camera == 0 ? TranslateLater("front camera") : TranslateLater("rear camera"));
}

// At most this much of a camera's stream is held from its key frame while the wanted
// frame has not come; beyond it (a camera that sends no key frame for many seconds) the
// held frames are decoded as they come instead.
constexpr size_t kMaxHeldBytes = size_t{64} << 20;

// One camera's wanted picture, as the camera's frames arrive: the frames since the last
// key frame at or before the wanted one are held, and decoded once the wanted frame has
// come; the picture that shows at the wanted frame is kept.
class CameraStill {
 public:
  CameraStill(int camera, int64_t wanted) : m_camera(camera), m_wanted(wanted) {}

  bool Wanted() const { return m_wanted >= 0; }
  bool Done() const { return m_done; }
  const std::string& Failure() const { return m_failure; }

  // The camera's frame `index` on its clock (its opening frame is 0).
  void Take(const uint8_t* data, size_t size, int64_t index) {
    if (!Wanted() || m_done || !m_failure.empty()) return;
    std::vector<uint8_t> sets = h264::ParameterSets(data, size);
    if (!sets.empty()) m_parameterSets = std::move(sets);
    if (!m_decoding) {
      Hold(data, size, index);
      if (index >= m_wanted || m_heldBytes > kMaxHeldBytes) StartDecoding();
      return;
    }
    Decode(data, size, index);
  }

  // The recording ended: what the decoder still holds comes out.
  void Finish() {
    if (!Wanted() || m_done || !m_failure.empty() || !m_decoding) return;
    Decode(nullptr, 0, 0);
    if (m_frame.index >= 0) m_done = true;
  }

  StillFrame TakeFrame() { return std::move(m_frame); }

 private:
  struct HeldFrame {
    std::vector<uint8_t> bytes;
    int64_t index;
  };

  void Hold(const uint8_t* data, size_t size, int64_t index) {
    const bool keyFrame = index == 0 || h264::ContainsIdrPicture(data, size);
    if (keyFrame && index <= m_wanted) {
      m_held.clear();
      m_heldBytes = 0;
      // The key frame may come without its parameter sets: the latest go in before it.
      m_heldSets = m_parameterSets;
      m_holding = true;
    }
    if (m_holding) {
      m_held.push_back(HeldFrame{std::vector<uint8_t>(data, data + size), index});
      m_heldBytes += size;
    }
  }

  void StartDecoding() {
    m_decoding = true;
    const std::string startFailure = m_decoder.Start(PictureCombiner::kMaxPictureSide);
    if (!startFailure.empty()) {
      m_failure = startFailure;
      return;
    }
    std::vector<HeldFrame> held = std::move(m_held);
    m_held.clear();
    // A key frame that came without its parameter sets gets those in force before it.
    if (!held.empty() &&
        h264::ParameterSets(held.front().bytes.data(), held.front().bytes.size()).empty()) {
      std::vector<uint8_t>& first = held.front().bytes;
      first.insert(first.begin(), m_heldSets.begin(), m_heldSets.end());
    }
    for (const HeldFrame& frame : held) {
      if (m_done || !m_failure.empty()) return;
      Decode(frame.bytes.data(), frame.bytes.size(), frame.index);
    }
  }

  // With reordered pictures the decoder gives them in display order: each shows at the
  // earliest frame holding a picture not shown yet, as every export times them.
  int64_t ShownIndex(int64_t fedIndex) {
    if (m_toShow.empty()) return fedIndex;
    const int64_t index = *m_toShow.begin();
    m_toShow.erase(m_toShow.begin());
    return index;
  }

  void Decode(const uint8_t* data, size_t size, int64_t index) {
    if (data != nullptr && h264::HoldsPicture(data, size)) m_toShow.insert(index);
    const std::string failure = m_decoder.Decode(data, size, index, [&](const AVFrame& picture) {
      const int64_t shown = ShownIndex(index);
      if (shown > m_wanted) {
        m_done = m_frame.index >= 0;
        return false;
      }
      const std::string keepFailure = m_frame.picture.Keep(picture);
      if (!keepFailure.empty()) {
        m_failure = keepFailure;
        return false;
      }
      m_frame.index = shown;
      m_done = shown == m_wanted;
      return !m_done;
    });
    if (!failure.empty() && m_failure.empty()) {
      m_failure =
          Format(Translate("%s: access unit %lld cannot be decoded (%s)"),
                 CameraName(m_camera).c_str(), static_cast<long long>(index), failure.c_str());
    }
  }

  int m_camera;
  int64_t m_wanted;
  bool m_holding = false;  // a key frame at or before the wanted one has come
  bool m_decoding = false;
  bool m_done = false;
  std::string m_failure;
  std::vector<uint8_t> m_parameterSets;  // the latest the camera sent
  std::vector<uint8_t> m_heldSets;       // those in force at the held key frame
  std::vector<HeldFrame> m_held;
  size_t m_heldBytes = 0;
  PictureDecoder m_decoder;
  std::set<int64_t> m_toShow;
  StillFrame m_frame;
};

bool IsCamera(uint8_t channel) {
  return channel == ruv::kChannelFront || channel == ruv::kChannelRear;
}

// Why playback ended before every asked picture came.
std::string EarlyEndText(CRuvLib& lib, const FrameLoop& loop) {
  if (CardGone(lib)) {
    return loop.framesDelivered > 0 ? Translate("the card was removed during the recording")
                                    : Translate("the card was removed");
  }
  if (!loop.ended) {
    return Format(Translate("the device library delivered nothing usable in "
                            "%d calls in a row without ending the recording"),
                  kMaxFruitlessCalls);
  }
  return Translate("the recording ended before that moment");
}

}  // namespace

StillFrames ReadStillFrames(CRuvLib& lib, RecordingCategory category, const FileInfoRecord& info,
                            const std::array<int64_t, 2>& wanted, const std::atomic<bool>* cancel,
                            const std::function<void(uint64_t)>& reading) {
  std::array<CameraStill, 2> cameras = {CameraStill(0, wanted[0]), CameraStill(1, wanted[1])};
  const auto allDone = [&] {
    return (!cameras[0].Wanted() || cameras[0].Done()) &&
           (!cameras[1].Wanted() || cameras[1].Done());
  };
  std::array<bool, 2> opened{};
  std::array<int64_t, 2> frames{};
  uint64_t delivered = 0;
  std::string failure;
  std::lock_guard<std::mutex> bufferGuard(FrameBufferLock());
  lib.PBInit();
  lib.PBStart(static_cast<uint8_t>(category), 0, info.startParam());
  const FrameLoop loop = PlayFrames(lib, cancel, [&](const FrameRecord& frame) {
    if (frame.size > 0) delivered += static_cast<uint64_t>(frame.size);
    if (reading) reading(delivered);
    if (frame.kind != ruv::kKindVideo || !IsCamera(frame.channel)) return FrameTaken::Nothing;
    const uint8_t* payload = FrameBufferData();
    if (!opened[frame.channel]) {
      if (!OpensCamera(frame, payload)) return FrameTaken::Nothing;
      opened[frame.channel] = true;
    }
    CameraStill& camera = cameras[frame.channel];
    camera.Take(payload, static_cast<size_t>(frame.size), frames[frame.channel]++);
    if (!camera.Failure().empty()) {
      failure = camera.Failure();
      return FrameTaken::Stop;
    }
    return allDone() ? FrameTaken::Stop : FrameTaken::Stored;
  });
  StillFrames result;
  result.cancelled = loop.cancelled;
  if (failure.empty() && !loop.cancelled) {
    for (CameraStill& camera : cameras) {
      camera.Finish();
      if (failure.empty()) failure = camera.Failure();
    }
    if (failure.empty() && !allDone()) failure = EarlyEndText(lib, loop);
  }
  result.failure = failure;
  for (size_t c = 0; c < 2; ++c) result.cameras[c] = cameras[c].TakeFrame();
  return result;
}

namespace {

// Planes of `width` x `height` pixels in `format` into RGB, with the colour matrix the
// camera's stream names (the usual one when it names none) and its range, as FFmpeg's
// own tools convert them.
std::string PlanesToRgb(const uint8_t* const planes[], const int strides[], int width, int height,
                        AVPixelFormat format, bool fullRange, int colorspace, RgbPicture& rgb) {
  std::unique_ptr<SwsContext, SwsFree> context(sws_getContext(width, height, format, width, height,
                                                              AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                                              nullptr, nullptr, nullptr));
  if (!context) {
    const char* name = av_get_pix_fmt_name(format);
    return Format(Translate("no scaler takes a %dx%d picture of pixel format %s"), width, height,
                  name != nullptr ? name : "?");
  }
  const int* matrix = sws_getCoefficients(colorspace);
  sws_setColorspaceDetails(context.get(), matrix, fullRange ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  rgb.width = width;
  rgb.height = height;
  rgb.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  uint8_t* target[4] = {rgb.rgb.data(), nullptr, nullptr, nullptr};
  const int targetStride[4] = {width * 3, 0, 0, 0};
  const int rows = sws_scale(context.get(), planes, strides, 0, height, target, targetStride);
  if (rows != height) {
    return Format(Translate("the picture cannot be scaled (%s)"), AvErrorText(rows).c_str());
  }
  return "";
}

}  // namespace

std::string RgbOf(const AVFrame& picture, RgbPicture& rgb) {
  bool fullRange = false;
  const auto format = static_cast<AVPixelFormat>(ScalerFormatOf(picture, fullRange));
  return PlanesToRgb(picture.data, picture.linesize, picture.width, picture.height, format,
                     fullRange, picture.colorspace, rgb);
}

std::string CombinedStill(const AVFrame& front, const AVFrame* rear, PictureLayout layout,
                          const std::optional<RecorderTime>& time, RgbPicture& rgb) {
  // A still has no player to fit: the cameras keep their own size.
  CombinedLayout combined(layout, true);
  if (rear != nullptr) {
    const std::string keepFailure = combined.KeepRear(*rear);
    if (!keepFailure.empty()) return keepFailure;
  }
  combined.Start(front);
  const std::string composeFailure = combined.Compose(front);
  if (!composeFailure.empty()) return composeFailure;
  if (time) combined.DrawTime(*time);
  const I420Picture& canvas = combined.Picture();
  const uint8_t* planes[4] = {canvas.Plane(0), canvas.Plane(1), canvas.Plane(2), nullptr};
  const int strides[4] = {canvas.Stride(0), canvas.Stride(1), canvas.Stride(2), 0};
  // The layout keeps the front's colours and makes them limited range.
  return PlanesToRgb(planes, strides, canvas.Width(), canvas.Height(), AV_PIX_FMT_YUV420P, false,
                     front.colorspace, rgb);
}

namespace {

// One file a request writes: the view, the camera whose clock names it, its frame.
struct PlannedStill {
  StillView view = StillView::Front;
  int camera = 0;
  int64_t frame = 0;
  int64_t atMs = 0;  // the frame's time
  fs::path path;
};

StillView ViewOf(const StillRequest& request, int camera) {
  if (request.combine) {
    return *request.combine == PictureLayout::Side ? StillView::Side : StillView::Pip;
  }
  return camera == 0 ? StillView::Front : StillView::Rear;
}

std::vector<int> AskedCameras(const StillRequest& request) {
  if (request.combine || request.cameras == StillCameras::Front) return {0};
  if (request.cameras == StillCameras::Rear) return {1};
  return {0, 1};
}

std::string SecondsText(int64_t milliseconds) {
  return Format("%lld.%03d", static_cast<long long>(milliseconds / 1000),
                static_cast<int>(milliseconds % 1000));
}

// Empty when camera `camera` of `info` shows a picture at `atMs`, else why not.
std::string MomentRefusal(const FileInfoRecord& info, int camera, int64_t atMs) {
  if (!info.filmed(camera)) {
    return Format(Translate("the recording holds no %s video"), CameraName(camera).c_str());
  }
  const int fps = info.fps(camera);
  if (fps <= 0) {
    return Format(Translate("the card gives no frame rate for the %s"), CameraName(camera).c_str());
  }
  if (atMs < 0) return Translate("the moment is before the recording's start");
  // A camera whose frames the card does not count is taken at its word while it plays.
  const int64_t count = info.count(camera);
  if (count > 0 && FrameShownAt(atMs, fps) >= count) {
    return Format(Translate("the %s's video ends before %s: its last picture is at %s"),
                  CameraName(camera).c_str(), FormatOffset(atMs).c_str(),
                  FormatOffset(FrameMilliseconds(count - 1, fps)).c_str());
  }
  return "";
}

// The rear frame a combined picture shows with the front's: the rear's own of that
// moment, or its last when its video ends sooner.
int64_t RearFrameWith(const FileInfoRecord& info, int64_t atMs) {
  const int64_t frame = FrameShownAt(atMs, info.fps(1));
  const int64_t count = info.count(1);
  return count > 0 && frame >= count ? count - 1 : frame;
}

// "2026-12-15 08:30:40.250", or nothing for a name without a time.
std::optional<std::string> RecorderTimeText(const std::string& utf8Name, int64_t atMs) {
  const std::optional<RecorderTime> start = RecorderTimeFromName(utf8Name);
  if (!start) return std::nullopt;
  return FormatRecorderTime(AddSeconds(*start, atMs / 1000)) +
         Format(".%03d", static_cast<int>(atMs % 1000));
}

StillReport Refused(const std::string& why) { return StillReport{StillOutcome::Refused, {}, why}; }
StillReport Failed(const std::string& why) { return StillReport{StillOutcome::Failed, {}, why}; }

bool SomethingAt(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// The picture of one planned file, as RGB.
std::string PictureOf(const StillRequest& request, const PlannedStill& still,
                      const std::string& utf8Name, int frontFps, const StillFrames& frames,
                      RgbPicture& rgb) {
  const AVFrame* front = frames.cameras[0].picture.Get();
  if (!request.combine) return RgbOf(*frames.cameras[still.camera].picture.Get(), rgb);
  std::optional<RecorderTime> time;
  const std::optional<RecorderTime> start = RecorderTimeFromName(utf8Name);
  if (request.timeText && start) {
    // The time the combined export draws on this front picture.
    TimeTextClock clock(frontFps);
    clock.RestartAt(0, *start);
    time = clock.TimeAt(still.frame);
  }
  return CombinedStill(*front, frames.cameras[1].picture.Get(), *request.combine, time, rgb);
}

// The files `request` asks of the recording `info` describes, and the frame each camera
// is read for (-1: not read). Empty when it can be met, else why not.
std::string PlanStills(const StillRequest& request, const FileInfoRecord& info,
                       const std::string& utf8Name, std::vector<PlannedStill>& planned,
                       std::array<int64_t, 2>& wanted) {
  wanted = {-1, -1};
  for (int camera : AskedCameras(request)) {
    const std::string refusal = MomentRefusal(info, camera, request.atMs);
    if (!refusal.empty()) return refusal;
    PlannedStill still;
    still.view = ViewOf(request, camera);
    still.camera = camera;
    still.frame = FrameShownAt(request.atMs, info.fps(camera));
    still.atMs = FrameMilliseconds(still.frame, info.fps(camera));
    still.path = StillFilePath(request.folder, utf8Name, still.view, still.atMs);
    wanted[static_cast<size_t>(camera)] = still.frame;
    planned.push_back(still);
  }
  if (request.combine && info.filmed(1) && info.fps(1) > 0) {
    wanted[1] = RearFrameWith(info, request.atMs);
  }
  return "";
}

// One planned file from the decoded frames: RGB, PNG, the file. Empty when written,
// else why not.
std::string WriteStill(const StillRequest& request, const PlannedStill& still,
                       const std::string& utf8Name, int frontFps, const StillFrames& frames,
                       const StillFileFactory& makeFile) {
  RgbPicture rgb;
  std::string failure = PictureOf(request, still, utf8Name, frontFps, frames, rgb);
  if (!failure.empty()) return failure;
  const std::vector<uint8_t> png = EncodePng(rgb, StillTexts(utf8Name, still.view, still.atMs));
  if (png.empty()) return Translate("the picture cannot be written as PNG");
  std::unique_ptr<VFileSystem> file = makeFile ? makeFile() : std::make_unique<CFSNormal>();
  bool nameTaken = false;
  SavePngFile(*file, still.path, png, StillFileTime(utf8Name, still.atMs), failure,
              nameTaken);
  return failure;
}

}  // namespace

std::vector<PngText> StillTexts(const std::string& utf8Name, StillView view, int64_t atMs) {
  static const char* const kViews[] = {"front camera", "rear camera",
                                       "front and rear cameras, picture in picture",
                                       "front and rear cameras, side by side"};
  std::vector<PngText> texts = {
      {"Title", utf8Name + " " + kViews[static_cast<int>(view)]},
      {"Recording", utf8Name},
      {"Camera", kViews[static_cast<int>(view)]},
      {"Offset", SecondsText(atMs) + " s"},
  };
  if (const std::optional<std::string> time = RecorderTimeText(utf8Name, atMs)) {
    texts.push_back({"Recorder Time", *time});
  }
  texts.push_back({"Software", "Kolvex"});
  return texts;
}

std::optional<int64_t> StillFileTime(const std::string& utf8Name, int64_t atMs) {
  const std::optional<int64_t> start = FilmedAtUtc(utf8Name);
  if (!start) return std::nullopt;
  return *start * 1000 + atMs;
}

StillReport TakeStills(CRuvLib& lib, const StillRequest& request, const std::atomic<bool>* cancel,
                       const std::function<void(uint64_t)>& reading,
                       const StillFileFactory& makeFile) {
  const OutputName name = OutputNameOf(request.name);
  if (!name.refusal.empty()) return Failed(name.refusal);
  FileInfoRecord info;
  if (FetchFileInfo(lib, static_cast<uint8_t>(request.category), request.name, info) == 0) {
    return Failed(Translate("the card does not list this recording"));
  }
  std::vector<PlannedStill> planned;
  std::array<int64_t, 2> wanted{};
  const std::string refusal = PlanStills(request, info, name.utf8, planned, wanted);
  if (!refusal.empty()) return Refused(refusal);
  for (const PlannedStill& still : planned) {
    if (SomethingAt(still.path)) {
      return Failed(still.path.filename().u8string() + ": " +
                    Translate("a file of this name is already in the output folder; it was "
                              "kept as it is"));
    }
  }

  const StillFrames frames = ReadStillFrames(lib, request.category, info, wanted, cancel, reading);
  if (frames.cancelled) {
    return StillReport{StillOutcome::Cancelled, {}, Translate("interrupted; no file was written")};
  }
  if (!frames.failure.empty()) return Failed(frames.failure);

  StillReport report;
  report.outcome = StillOutcome::Saved;
  for (const PlannedStill& still : planned) {
    const std::string failure =
        WriteStill(request, still, name.utf8, info.fps(0), frames, makeFile);
    if (failure.empty()) {
      report.files.push_back(still.path);
    } else {
      report.outcome = StillOutcome::Failed;
      AppendDetail(report.detail, still.path.filename().u8string() + ": " + failure);
    }
  }
  return report;
}
