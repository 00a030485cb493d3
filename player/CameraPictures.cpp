#include "player/CameraPictures.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "common/H264.h"
#include "export/PictureDecoder.h"
#include "player/Spool.h"

namespace {

// No picture the recorder films is larger; a damaged or hostile SPS claiming more is not
// allocated for.
constexpr int kMaxPictureSide = 4096;
constexpr int kMaxDecoderThreads = 4;

int DecoderThreads(int asked) {
  if (asked > 0) return asked;
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(processors), 1, kMaxDecoderThreads);
}

}  // namespace

struct CameraPictures::State {
  State(const Spool& s, int c, int t) : spool(s), camera(c), threads(DecoderThreads(t)) {}

  const Spool& spool;
  const int camera;
  const int threads;
  PictureDecoder decoder;
  bool started = false;
  bool drained = false;   // the end of the stream was sent: a restart is needed
  bool reorders = false;  // pictures come out in another order than they go in
  size_t nextSend = 0;    // the next frame to give the decoder
  size_t nextSlot = 0;    // the frame the next picture out shows (counted)
  // The frame asked for: pictures of later frames that come out with it (a drain at the
  // stream's end gives all it holds at once) are not kept over it.
  size_t target = 0;
  LatestPicture picture;  // the latest good picture
  std::optional<size_t> pictureIndex;
  std::set<size_t> undecodable;
  std::string failure;
  std::vector<uint8_t> payload;
  PackedScaler scaler;

  bool Restart(size_t key);
  bool SendNext();
  PictureResult DecodeUpTo(size_t index);
};

bool CameraPictures::State::Restart(size_t key) {
  if (!started) {
    failure = decoder.Start(kMaxPictureSide, threads);
    if (!failure.empty()) return false;
    started = true;
  } else {
    decoder.Flush();
  }
  drained = false;
  nextSend = key;
  nextSlot = key;
  return true;
}

// Gives the decoder the next frame of the spool, or the end of what is there; false when
// there is nothing more to give.
bool CameraPictures::State::SendNext() {
  const auto take = [this](const AVFrame& out) {
    // In decode order, a picture's frame is the one it came from, also after frames that
    // gave no picture; out of order, the pictures take the frame times in turn.
    const int64_t from = PictureIndexOf(out);
    const size_t slot = reorders || from < 0 ? nextSlot : static_cast<size_t>(from);
    nextSlot = slot + 1;
    if (slot <= target && picture.Keep(out).empty()) pictureIndex = slot;
    return true;
  };
  if (nextSend < spool.FrameCount(camera)) {
    const size_t index = nextSend++;
    if (!spool.ReadFrame(camera, index, payload)) {
      undecodable.insert(index);
      return true;
    }
    if (index == nextSlot && spool.Frame(camera, index).key) {
      reorders = h264::MayReorder(payload.data(), payload.size());
    }
    const std::string error =
        decoder.Decode(payload.data(), payload.size(), static_cast<int64_t>(index), take);
    if (!error.empty()) undecodable.insert(index);
    return true;
  }
  if (drained) return false;
  drained = true;
  decoder.Decode(nullptr, 0, 0, take);
  return true;
}

PictureResult CameraPictures::State::DecodeUpTo(size_t index) {
  if (index >= spool.FrameCount(camera)) return PictureResult::NotRead;
  if (pictureIndex && *pictureIndex == index) return PictureResult::Shown;
  const std::optional<size_t> key = spool.KeyFrameAtOrBefore(camera, index);
  if (!key) {
    undecodable.insert(index);
    return PictureResult::Undecodable;
  }
  // Going on decodes the frames between; from the key frame is shorter once the key frame
  // of the target lies beyond what was given.
  // Only while no picture after the one kept has come out (and gone).
  const bool goOn = started && !drained && pictureIndex && index > *pictureIndex &&
                    *key <= nextSend && nextSlot == *pictureIndex + 1;
  if (!goOn) {
    pictureIndex.reset();
    if (!Restart(*key)) return PictureResult::Failed;
  }
  target = index;
  while (!pictureIndex || *pictureIndex < index) {
    if (!SendNext()) break;
  }
  if (pictureIndex && *pictureIndex == index) return PictureResult::Shown;
  undecodable.insert(index);
  return PictureResult::Undecodable;
}

CameraPictures::CameraPictures(const Spool& spool, int camera, int threads)
    : m_state(new State(spool, camera, threads)) {}
CameraPictures::~CameraPictures() = default;

PictureResult CameraPictures::Decode(size_t index) { return m_state->DecodeUpTo(index); }

PictureResult CameraPictures::ScaleLast(const PictureTarget& target) {
  const AVFrame* picture = m_state->picture.Get();
  if (picture == nullptr || !m_state->pictureIndex) return PictureResult::NotRead;
  const std::string failure =
      m_state->scaler.Scale(*picture, target.pixels, target.width, target.height, target.stride,
                            target.order == PixelOrder::Bgra);
  if (!failure.empty()) {
    m_state->failure = failure;
    return PictureResult::Failed;
  }
  return PictureResult::Shown;
}

PictureResult CameraPictures::Show(size_t index, const PictureTarget& target) {
  const PictureResult decoded = Decode(index);
  if (decoded != PictureResult::Shown) return decoded;
  return ScaleLast(target);
}

std::optional<size_t> CameraPictures::LastIndex() const { return m_state->pictureIndex; }
int CameraPictures::Width() const { return m_state->picture.Width(); }
int CameraPictures::Height() const { return m_state->picture.Height(); }
long CameraPictures::UndecodableFrames() const {
  return static_cast<long>(m_state->undecodable.size());
}
std::string CameraPictures::FailureText() const { return m_state->failure; }

struct ThumbnailStrip::State {
  State(const Spool& s, int c, int h, Micros i)
      : spool(s),
        camera(c),
        height(std::max(2, h)),
        interval(std::max<Micros>(1, i)),
        pictures(s, c, 1) {}

  const Spool& spool;
  const int camera;
  const int height;
  const Micros interval;
  CameraPictures pictures;
  mutable std::mutex mutex;
  std::vector<Thumbnail> made;
  std::atomic<bool> stop{false};
  std::thread thread;

  void Run();
  void MakeOne(size_t index);
};

void ThumbnailStrip::State::MakeOne(size_t index) {
  if (pictures.Decode(index) != PictureResult::Shown) return;
  Thumbnail thumbnail;
  thumbnail.time = MicrosOf(spool.Frame(camera, index).time);
  thumbnail.height = height;
  const int sourceHeight = std::max(1, pictures.Height());
  thumbnail.width = std::max(2, pictures.Width() * height / sourceHeight);
  thumbnail.rgb.resize(static_cast<size_t>(thumbnail.width) * thumbnail.height * 3);
  const PictureTarget target{thumbnail.rgb.data(), thumbnail.width, thumbnail.height,
                             thumbnail.width * 3, PixelOrder::Rgb};
  if (pictures.ScaleLast(target) != PictureResult::Shown) return;
  std::lock_guard<std::mutex> lock(mutex);
  made.push_back(std::move(thumbnail));
}

void ThumbnailStrip::State::Run() {
  size_t looked = 0;  // frames looked at so far
  Micros next = 0;    // the earliest time of the next picture
  while (!stop.load()) {
    const size_t count = spool.FrameCount(camera);
    for (; looked < count && !stop.load(); ++looked) {
      const SpooledFrame frame = spool.Frame(camera, looked);
      if (!frame.key || MicrosOf(frame.time) < next) continue;
      MakeOne(looked);
      next = MicrosOf(frame.time) + interval;
    }
    if (spool.Progress().Finished() && looked >= spool.FrameCount(camera)) return;
    spool.WaitUntil(
        [&](const SpoolProgress& p) { return stop.load() || p.frames[camera] > looked; },
        std::chrono::milliseconds(100));
  }
}

ThumbnailStrip::ThumbnailStrip(const Spool& spool, int camera, int height, Micros interval)
    : m_state(new State(spool, camera, height, interval)) {
  m_state->thread = std::thread([state = m_state.get()] { state->Run(); });
}

ThumbnailStrip::~ThumbnailStrip() { Stop(); }

std::vector<Thumbnail> ThumbnailStrip::Pictures() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->made;
}

size_t ThumbnailStrip::Count() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->made.size();
}

void ThumbnailStrip::Stop() {
  m_state->stop = true;
  if (m_state->thread.joinable()) m_state->thread.join();
}
