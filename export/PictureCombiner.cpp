#include "export/PictureCombiner.h"

#include <deque>
#include <set>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

#include "common/H264.h"
#include "export/CombinedLayout.h"
#include "export/PictureDecoder.h"
#include "export/PictureEncoder.h"
#include "export/TimeText.h"
#include "i18n/Translate.h"

namespace {

constexpr int kMinFramesPerSecond = 1;
constexpr int kMaxFramesPerSecond = 120;
// Front pictures held back in the Side layout while the rear's size is not known yet.
constexpr int kLookaheadSeconds = 2;
constexpr size_t kLookaheadBytes = size_t{64} << 20;

enum class Camera { Front, Rear };

std::string CameraName(Camera camera) {
  return Translate(camera == Camera::Front ? TranslateLater("front camera")
                                           : TranslateLater("rear camera"));
}

// Empty when a camera's picture of this size is taken, else the failure text.
std::string PictureSizeFailure(Camera camera, int64_t index, int width, int height) {
  constexpr int kMax = PictureCombiner::kMaxPictureSide;
  if (width > kMax || height > kMax) {
    return Format(Translate("%s: the picture of access unit %lld is %dx%d, larger than the %dx%d "
                            "this program takes"),
                  CameraName(camera).c_str(), static_cast<long long>(index), width, height, kMax,
                  kMax);
  }
  if (width < 2 || height < 2) {
    return Format(Translate("%s: the picture of access unit %lld is only %dx%d"),
                  CameraName(camera).c_str(), static_cast<long long>(index), width, height);
  }
  return "";
}

// What the camera's SPS says of its colours and pixels, for the combined stream's.
PictureSignal SignalOf(const AVFrame& picture) {
  PictureSignal signal;
  signal.colourPrimaries = picture.color_primaries;
  signal.transfer = picture.color_trc;
  signal.matrix = picture.colorspace;
  signal.aspectWidth = picture.sample_aspect_ratio.num;
  signal.aspectHeight = picture.sample_aspect_ratio.den;
  return signal;
}

}  // namespace

// Everything behind PictureCombiner: both decoders, the Side layout's held-back front
// access units, the layout, the clock and the encoder.
struct PictureCombiner::State {
 public:
  State(const CombineSettings& settings, AccessUnitSink sink);

  bool Add(Camera camera, const uint8_t* data, size_t size);
  void RestartClock(const RecorderTime& start) { m_clock.RestartAt(m_front.fed, start); }
  void StartClip(int64_t leadInUnits, int64_t shownFrame);
  bool Finish();

  int Width() const { return m_written > 0 ? m_layout.Picture().Width() : 0; }
  int Height() const { return m_written > 0 ? m_layout.Picture().Height() : 0; }
  int64_t AccessUnitsWritten() const { return m_written; }
  bool Failed() const { return !m_failure.empty(); }
  const std::string& FailureText() const { return m_failure; }

 private:
  struct HeldAccessUnit {
    std::vector<uint8_t> bytes;
    int64_t index;
  };
  struct CameraInput {
    PictureDecoder decoder;
    int64_t fed = 0;  // access units taken so far
  };

  // A rear picture as it came: the front access units taken by then, and its number.
  struct RearPicture {
    int64_t frontFed = 0;
    int64_t number = 0;
    LatestPicture picture;
  };

  int64_t ShownIndex(int64_t fedIndex);
  std::string ShowRearFor(int64_t index);
  void ForgetOldRearPictures();

  bool Fail(const std::string& text);
  bool Usable();
  CameraInput& Input(Camera camera) { return camera == Camera::Front ? m_front : m_rear; }
  bool Decode(Camera camera, const uint8_t* data, size_t size, int64_t index);
  bool TakeRear(const AVFrame& picture, int64_t index);
  bool TakeFront(const AVFrame& picture, int64_t fedIndex);
  std::string Combine(const AVFrame& picture, int64_t index);
  bool AddFront(const uint8_t* data, size_t size, int64_t index);
  bool CombinePending();
  bool ReleaseHeld();
  bool TakeEncoded(const std::string& encodeFailure);
  void Emit(const uint8_t* data, size_t size, int64_t index, bool keyFrame);

  CombineSettings m_settings;
  AccessUnitSink m_sink;
  std::string m_failure;
  bool m_finished = false;

  CameraInput m_front;
  CameraInput m_rear;
  int64_t m_written = 0;
  int64_t m_frontPictures = 0;  // pictures the front decoder gave
  // The front access units holding a picture that has not come out of the decoder yet.
  // With B-frames the decoder gives the pictures in display order, not in the order
  // their units came: each picture shows at the earliest of these, as in the camera's
  // own MP4 file.
  std::set<int64_t> m_frontToShow;
  // The rear pictures a front picture still to be shown may take, oldest first: a front
  // camera with B-frames gives its pictures a few units late, and each takes the rear's
  // of its own moment, not the latest.
  std::deque<RearPicture> m_rearPictures;
  int64_t m_rearPicturesTaken = 0;
  int64_t m_rearShown = -1;  // the number of the rear picture the layout has

  // The latest front picture, held until the next access unit of either camera comes:
  // a rear picture delivered right after it belongs to its moment.
  LatestPicture m_pending;
  bool m_hasPending = false;
  int64_t m_pendingIndex = 0;

  // Side layout only: whether the rear's size is known (or known to be missing), and
  // the front access units held back until it is.
  bool m_sideDecided = false;
  std::deque<HeldAccessUnit> m_held;
  size_t m_heldBytes = 0;

  CombinedLayout m_layout;
  PictureEncodeQueue m_encoder;
  TimeTextClock m_clock;
  int64_t m_firstShown = 0;  // front units before this are a clip's lead-in
};

PictureCombiner::State::State(const CombineSettings& settings, AccessUnitSink sink)
    : m_settings(settings),
      m_sink(std::move(sink)),
      m_layout(settings.layout, settings.fullSize),
      m_encoder(settings.threads > 1),
      m_clock(settings.framesPerSecond) {
  if (settings.framesPerSecond < kMinFramesPerSecond ||
      settings.framesPerSecond > kMaxFramesPerSecond) {
    Fail(Format(Translate("the frame rate %d is not between %d and %d"), settings.framesPerSecond,
                kMinFramesPerSecond, kMaxFramesPerSecond));
    return;
  }
  if (settings.clock) m_clock.RestartAt(0, *settings.clock);
  // A Pip picture has the front's size whatever the rear does.
  m_sideDecided = settings.layout != PictureLayout::Side;
  std::string startFailure = m_front.decoder.Start(kMaxPictureSide);
  if (startFailure.empty()) startFailure = m_rear.decoder.Start(kMaxPictureSide);
  if (!startFailure.empty()) Fail(startFailure);
}

// Records the first failure only: later ones follow from it. Returns false.
bool PictureCombiner::State::Fail(const std::string& text) {
  if (m_failure.empty()) m_failure = text;
  return false;
}

// Whether a call may go on: not after a failure, nor after Finish.
bool PictureCombiner::State::Usable() {
  if (Failed()) return false;
  if (m_finished) return Fail(Translate("the combined picture was finished already"));
  return true;
}

bool PictureCombiner::State::Add(Camera camera, const uint8_t* data, size_t size) {
  if (!Usable()) return false;
  const int64_t index = Input(camera).fed++;
  // An empty access unit holds no picture; its place in the timing stays counted, and,
  // as any unit, it ends the wait of the front picture before it.
  const bool empty = data == nullptr || size == 0;
  if (camera == Camera::Front) {
    if (!CombinePending()) return false;
    if (!empty && !AddFront(data, size, index)) return false;
  } else {
    if (!empty) {
      if (!Decode(Camera::Rear, data, size, index)) return false;
      if (!m_sideDecided && !m_rearPictures.empty() && !ReleaseHeld()) return false;
    }
    if (!CombinePending()) return false;
  }
  return TakeEncoded(m_encoder.Collect([&](const uint8_t* unit, size_t bytes, int64_t at,
                                           bool keyFrame) { Emit(unit, bytes, at, keyFrame); }));
}

// The held front picture with the rear's latest, now that the unit after it was seen.
bool PictureCombiner::State::CombinePending() {
  if (!m_hasPending) return true;
  m_hasPending = false;
  const std::string combineFailure = Combine(*m_pending.Get(), m_pendingIndex);
  return combineFailure.empty() || Fail(combineFailure);
}

bool PictureCombiner::State::AddFront(const uint8_t* data, size_t size, int64_t index) {
  if (m_sideDecided) return Decode(Camera::Front, data, size, index);
  m_held.push_back(HeldAccessUnit{std::vector<uint8_t>(data, data + size), index});
  m_heldBytes += size;
  const bool full =
      m_held.size() >= static_cast<size_t>(kLookaheadSeconds * m_settings.framesPerSecond) ||
      m_heldBytes >= kLookaheadBytes;
  return full ? ReleaseHeld() : true;
}

// Side layout: decodes the held front access units once the rear's size is known or is
// known to be missing.
bool PictureCombiner::State::ReleaseHeld() {
  m_sideDecided = true;
  while (!m_held.empty()) {
    HeldAccessUnit unit = std::move(m_held.front());
    m_held.pop_front();
    m_heldBytes -= unit.bytes.size();
    if (!Decode(Camera::Front, unit.bytes.data(), unit.bytes.size(), unit.index)) return false;
  }
  return true;
}

bool PictureCombiner::State::Finish() {
  if (!Usable()) return false;
  m_finished = true;
  // The rear first: a picture it still holds belongs before the front's last ones.
  if (!Decode(Camera::Rear, nullptr, 0, m_rear.fed)) return false;
  if (!CombinePending()) return false;
  if (!ReleaseHeld()) return false;
  if (!Decode(Camera::Front, nullptr, 0, m_front.fed)) return false;
  if (!CombinePending()) return false;
  if (!TakeEncoded(m_encoder.Flush([&](const uint8_t* unit, size_t bytes, int64_t at,
                                       bool keyFrame) { Emit(unit, bytes, at, keyFrame); }))) {
    return false;
  }
  if (m_frontPictures == 0) {
    return Fail(Translate("the recording holds no front picture that can be decoded"));
  }
  return true;
}

// Decodes one access unit of a camera (nullptr: its end) and takes what comes out.
bool PictureCombiner::State::Decode(Camera camera, const uint8_t* data, size_t size,
                                    int64_t index) {
  PictureDecoder& decoder = Input(camera).decoder;
  if (camera == Camera::Front && data != nullptr && h264::HoldsPicture(data, size)) {
    m_frontToShow.insert(index);
  }
  const std::string decodeFailure = decoder.Decode(data, size, index, [&](const AVFrame& picture) {
    return camera == Camera::Front ? TakeFront(picture, index) : TakeRear(picture, index);
  });
  if (Failed()) return false;  // a picture was refused
  if (decodeFailure.empty()) return true;
  // A size beyond the decoder's limit fails inside it; say what the size was.
  const int width = decoder.CodedWidth();
  const int height = decoder.CodedHeight();
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    return Fail(PictureSizeFailure(camera, index, width, height));
  }
  return Fail(Format(Translate("%s: access unit %lld cannot be decoded (%s)"),
                     CameraName(camera).c_str(), static_cast<long long>(index),
                     decodeFailure.c_str()));
}

bool PictureCombiner::State::TakeRear(const AVFrame& picture, int64_t index) {
  const std::string sizeFailure =
      PictureSizeFailure(Camera::Rear, index, picture.width, picture.height);
  if (!sizeFailure.empty()) return Fail(sizeFailure);
  RearPicture kept;
  kept.frontFed = m_front.fed;
  kept.number = m_rearPicturesTaken++;
  const std::string keepFailure = kept.picture.Keep(picture);
  if (!keepFailure.empty()) return Fail(keepFailure);
  m_rearPictures.push_back(std::move(kept));
  ForgetOldRearPictures();
  return true;
}

// Gives the layout the rear's latest picture as of the access unit delivered right after
// front unit `index`: one that came with no more than index + 1 front units taken. Before
// the Side layout starts, the rear's first picture sizes its right side whenever it came.
// Empty when done, else the failure text.
std::string PictureCombiner::State::ShowRearFor(int64_t index) {
  const RearPicture* chosen = nullptr;
  for (const RearPicture& rear : m_rearPictures) {
    if (rear.frontFed <= index + 1) chosen = &rear;
  }
  const bool sizesSide = m_settings.layout == PictureLayout::Side && !m_layout.Started();
  if (chosen == nullptr && sizesSide && !m_rearPictures.empty()) {
    chosen = &m_rearPictures.front();
  }
  if (chosen == nullptr || chosen->number == m_rearShown) return "";
  m_rearShown = chosen->number;
  return m_layout.KeepRear(*chosen->picture.Get());
}

// Drops the rear pictures no front picture to come can take: those followed by one
// that every front picture still to be shown takes as well.
void PictureCombiner::State::ForgetOldRearPictures() {
  int64_t firstToShow = m_front.fed;
  if (!m_frontToShow.empty()) firstToShow = std::min(firstToShow, *m_frontToShow.begin());
  if (m_hasPending) firstToShow = std::min(firstToShow, m_pendingIndex);
  for (const HeldAccessUnit& unit : m_held) firstToShow = std::min(firstToShow, unit.index);
  while (m_rearPictures.size() > 1 && m_rearPictures[1].frontFed <= firstToShow + 1) {
    m_rearPictures.pop_front();
  }
}

// The front access unit whose moment a decoded picture shows.
int64_t PictureCombiner::State::ShownIndex(int64_t fedIndex) {
  if (m_frontToShow.empty()) return fedIndex;
  const int64_t index = *m_frontToShow.begin();
  m_frontToShow.erase(m_frontToShow.begin());
  return index;
}

bool PictureCombiner::State::TakeFront(const AVFrame& picture, int64_t fedIndex) {
  const int64_t index = ShownIndex(fedIndex);
  const std::string sizeFailure =
      PictureSizeFailure(Camera::Front, index, picture.width, picture.height);
  if (!sizeFailure.empty()) return Fail(sizeFailure);
  ++m_frontPictures;
  // Pictures that come out of one call follow each other with no rear unit between.
  if (!CombinePending()) return false;
  const std::string keepFailure = m_pending.Keep(picture);
  if (!keepFailure.empty()) return Fail(keepFailure);
  m_hasPending = true;
  m_pendingIndex = index;
  return true;
}

void PictureCombiner::State::StartClip(int64_t leadInUnits, int64_t shownFrame) {
  m_firstShown = leadInUnits;
  m_clock = TimeTextClock(m_settings.framesPerSecond);
  // The recording's first picture, before the units given, showed the clock's start.
  if (m_settings.clock) m_clock.RestartAt(leadInUnits - shownFrame, *m_settings.clock);
}

// One output picture: the front's picture `index` with the rear's latest and the time.
std::string PictureCombiner::State::Combine(const AVFrame& picture, int64_t index) {
  if (index < m_firstShown) return "";  // decoded for the pictures after it only
  const std::string rearFailure = ShowRearFor(index);
  if (!rearFailure.empty()) return rearFailure;
  ForgetOldRearPictures();
  if (!m_layout.Started()) {
    m_layout.Start(picture);
    const I420Picture& canvas = m_layout.Picture();
    const std::string startFailure = m_encoder.Start(canvas.Width(), canvas.Height(),
                                                     m_settings.framesPerSecond, SignalOf(picture));
    if (!startFailure.empty()) return startFailure;
  }
  const std::string composeFailure = m_layout.Compose(picture);
  if (!composeFailure.empty()) return composeFailure;
  if (const std::optional<RecorderTime> now = m_clock.TimeAt(index)) m_layout.DrawTime(*now);
  return m_encoder.Encode(m_layout.Picture(), index,
                          [&](const uint8_t* data, size_t size, int64_t at, bool keyFrame) {
                            Emit(data, size, at, keyFrame);
                          });
}

// Access units the encoder gave, to the sink, on the caller's thread.
void PictureCombiner::State::Emit(const uint8_t* data, size_t size, int64_t index, bool keyFrame) {
  ++m_written;
  m_sink(data, size, index, keyFrame);
}

bool PictureCombiner::State::TakeEncoded(const std::string& encodeFailure) {
  return encodeFailure.empty() || Fail(encodeFailure);
}

PictureCombiner::PictureCombiner(const CombineSettings& settings, AccessUnitSink sink)
    : m_state(std::make_unique<State>(settings, std::move(sink))) {}

PictureCombiner::~PictureCombiner() = default;

bool PictureCombiner::AddFront(const uint8_t* data, size_t size) {
  return m_state->Add(Camera::Front, data, size);
}
bool PictureCombiner::AddRear(const uint8_t* data, size_t size) {
  return m_state->Add(Camera::Rear, data, size);
}
void PictureCombiner::RestartClock(const RecorderTime& start) { m_state->RestartClock(start); }
void PictureCombiner::StartClip(int64_t leadInUnits, int64_t shownFrame) {
  m_state->StartClip(leadInUnits, shownFrame);
}
bool PictureCombiner::Finish() { return m_state->Finish(); }

int PictureCombiner::Width() const { return m_state->Width(); }
int PictureCombiner::Height() const { return m_state->Height(); }
int64_t PictureCombiner::AccessUnitsWritten() const { return m_state->AccessUnitsWritten(); }
bool PictureCombiner::Failed() const { return m_state->Failed(); }
const std::string& PictureCombiner::FailureText() const { return m_state->FailureText(); }
