/*
 * Stores the payloads of a recording while it is being read and answers lookups by time, index or
 * sample from the part stored so far. AddVideo hands each payload to Store, which picks a memory
 * block or the temporary file, and then indexes the frame; AddAudio appends decoded samples to one
 * vector. One mutex guards all of this state, and the condition variable wakes WaitUntil after
 * each addition, at the end and on Close. SetFrameRates has to come before the first frame, since
 * a frame's time is fixed when it is added.
 */
#include "player/Spool.h"

#include <algorithm>
#include <cstring>

#include "common/H264.h"
#include "device/RuvApi.h"

namespace {

// Memory payloads go into blocks of this size, so that growing never moves a payload a
// reader may be copying. A frame (at most the device's 1 MiB buffer) fits one block; a
// larger payload goes into the file.
constexpr uint64_t kBlockBytes = uint64_t{4} << 20;
static_assert(kBlockBytes >= ruv::kFrameBufferBytes, "a frame fits one block");

// The end of the last frame, not its start, rounded up to a whole microsecond: 31 frames at 30 fps
// end at 1033334. A camera without frames or rate ends at 0.
Micros EndOfFrames(const std::vector<SpooledFrame>& frames, int32_t fps) {
  if (frames.empty() || fps <= 0) return 0;
  return MicrosOf(MediaTime{static_cast<int64_t>(frames.size()), fps});
}

Micros EndOfSamples(size_t samples) {
  return static_cast<Micros>(samples) * kMicrosPerSecond / ruv::kAudioSampleRate;
}

}  // namespace

Spool::Spool(SpoolLimits limits) : m_limits(std::move(limits)) {}

Spool::~Spool() { Close(); }

void Spool::SetFrameRates(std::array<int32_t, 2> fps) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fps = fps;
}

// Expects m_mutex to be held. On success it fills in the frame's size and place; on failure it
// sets m_refusal, and the caller must not index the frame.
bool Spool::Store(const uint8_t* data, size_t size, SpooledFrame& frame) {
  // The samples of AddAudio count in m_memoryBytes, so pictures and sound share this one bound.
  if (m_memoryBytes + m_fileBytes + size > m_limits.totalBytes) {
    m_refusal = ReadEnd::TooLong;
    return false;
  }
  frame.size = static_cast<uint32_t>(size);
  // Decided for each payload anew: after a large frame has gone to the file, a smaller one may
  // still fit in memory. That is why each frame carries its own `inFile`.
  if (m_memoryBytes + size <= m_limits.memoryBytes && size <= kBlockBytes) {
    // A payload is not split between blocks; when it does not fit the rest of the last one, that
    // rest stays unused and a new block begins.
    if (m_blocks.empty() || m_blockUsed + size > kBlockBytes) {
      m_blocks.emplace_back(new uint8_t[kBlockBytes]);
      m_blockUsed = 0;
    }
    // One number holds block and place: with 100 bytes used of the third block, 2 * 4194304 + 100
    // = 8388708. ReadFrame takes it apart by division and remainder.
    frame.offset = (m_blocks.size() - 1) * kBlockBytes + m_blockUsed;
    if (size > 0) std::memcpy(m_blocks.back().get() + m_blockUsed, data, size);
    m_blockUsed += size;
    m_memoryBytes += size;
    return true;
  }
  // Created at the first payload that needs it, so a short recording makes no file.
  if (!m_file.IsOpen()) {
    std::string error;
    if (!m_file.Create(m_limits.temporaryFolder, "kolvex-spool-", error)) {
      m_refusal = ReadEnd::DiskFull;
      return false;
    }
  }
  frame.inFile = true;
  frame.offset = m_fileBytes;
  if (!m_file.WriteAt(m_fileBytes, data, size)) {
    m_refusal = ReadEnd::DiskFull;
    return false;
  }
  // Moved on only after a successful write, so it stays the end of the stored payloads.
  m_fileBytes += size;
  return true;
}

bool Spool::AddVideo(int camera, const uint8_t* data, size_t size) {
  if (camera < 0 || camera > 1) return false;
  SpooledFrame frame;
  // Scans the payload before taking the lock, so readers are not held up by it.
  frame.key = h264::ContainsIdrPicture(data, size);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return false;
    std::vector<SpooledFrame>& frames = m_frames[static_cast<size_t>(camera)];
    // The frame's index is its tick: frame 45 at 30 fps is 45/30, or 1.5 s.
    frame.time = MediaTime{static_cast<int64_t>(frames.size()), m_fps[static_cast<size_t>(camera)]};
    // A frame is indexed only once its bytes are stored.
    if (!Store(data, size, frame)) return false;
    frames.push_back(frame);
  }
  m_changed.notify_all();
  return true;
}

bool Spool::AddAudio(const uint8_t* data, size_t size) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return false;
    // An odd last byte is half a sample and is dropped.
    const size_t samples = size / 2;
    // Samples stay in memory even past `memoryBytes`; only the total bound stops them. What they
    // use leaves less memory for later frames.
    if (m_memoryBytes + m_fileBytes + samples * 2 > m_limits.totalBytes) {
      m_refusal = ReadEnd::TooLong;
      return false;
    }
    const size_t first = m_samples.size();
    m_samples.resize(first + samples);
    for (size_t i = 0; i < samples; ++i) {
      // Low byte first: 0x34 0x12 becomes 0x1234.
      m_samples[first + i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    m_memoryBytes += samples * 2;
  }
  m_changed.notify_all();
  return true;
}

void Spool::Finish(ReadEnd end) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_end == ReadEnd::Reading) m_end = end;
  }
  m_changed.notify_all();
}

ReadEnd Spool::Refusal() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_refusal;
}

Micros Spool::ReadUpToLocked() const {
  // While the read goes on, the part read is where every stream has come; once over,
  // all of it.
  std::vector<Micros> ends;
  for (size_t c = 0; c < 2; ++c) {
    if (m_fps[c] > 0) ends.push_back(EndOfFrames(m_frames[c], m_fps[c]));
  }
  // Sound counts once a sample has come, or when no camera has a rate, so a silent recording is
  // not held at 0 and `ends` is not empty below. With 60 frames at 30 fps and 14000 samples, the
  // result is 1.75 s during the read and 2 s after it.
  if (!m_samples.empty() || ends.empty()) ends.push_back(EndOfSamples(m_samples.size()));
  if (m_end != ReadEnd::Reading) return *std::max_element(ends.begin(), ends.end());
  return *std::min_element(ends.begin(), ends.end());
}

// Takes no lock itself: WaitUntil calls it with m_mutex held, and locking that again would
// deadlock.
SpoolProgress Spool::ProgressLocked() const {
  SpoolProgress p;
  for (size_t c = 0; c < 2; ++c) p.frames[c] = m_frames[c].size();
  p.fps = m_fps;
  p.audioSamples = static_cast<int64_t>(m_samples.size());
  p.readUpTo = ReadUpToLocked();
  p.memoryBytes = m_memoryBytes;
  p.fileBytes = m_fileBytes;
  p.end = m_end;
  return p;
}

SpoolProgress Spool::Progress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return ProgressLocked();
}

size_t Spool::FrameCount(int camera) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return camera < 0 || camera > 1 ? 0 : m_frames[static_cast<size_t>(camera)].size();
}

SpooledFrame Spool::Frame(int camera, size_t index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (camera < 0 || camera > 1) return {};
  const std::vector<SpooledFrame>& frames = m_frames[static_cast<size_t>(camera)];
  return index < frames.size() ? frames[index] : SpooledFrame{};
}

std::optional<size_t> Spool::FrameAt(int camera, Micros position) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (camera < 0 || camera > 1) return std::nullopt;
  const std::vector<SpooledFrame>& frames = m_frames[static_cast<size_t>(camera)];
  // The frames' times rise one tick at a time: the first not yet shown by `position`.
  const auto after = std::partition_point(frames.begin(), frames.end(), [&](const SpooledFrame& f) {
    return ShownBy(f.time, position);
  });
  // At 30 fps, position 100000 shows frame 3 exactly (3 * 1000000 <= 100000 * 30) but not frame 4,
  // so the answer is 3; at 99999 it is 2.
  if (after == frames.begin()) return std::nullopt;
  return static_cast<size_t>(after - frames.begin()) - 1;
}

std::optional<size_t> Spool::KeyFrameAtOrBefore(int camera, size_t index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (camera < 0 || camera > 1) return std::nullopt;
  const std::vector<SpooledFrame>& frames = m_frames[static_cast<size_t>(camera)];
  if (frames.empty()) return std::nullopt;
  // An index past the end starts at the last frame. The count starts one above and drops before
  // the test, so frame 0 is tried too without the unsigned index wrapping in the body: from index
  // 2 it tries 2, 1, 0.
  for (size_t i = std::min(index, frames.size() - 1) + 1; i-- > 0;) {
    if (frames[i].key) return i;
  }
  return std::nullopt;
}

bool Spool::ReadFrame(int camera, size_t index, std::vector<uint8_t>& payload) const {
  // Under the lock, so that Close cannot take the file or the blocks away mid-copy.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed || camera < 0 || camera > 1) return false;
  const std::vector<SpooledFrame>& frames = m_frames[static_cast<size_t>(camera)];
  if (index >= frames.size()) return false;
  const SpooledFrame& frame = frames[index];
  // Sized before the read, so after a failed file read the vector has its length but not the
  // frame; go by the return value.
  payload.resize(frame.size);
  if (frame.size == 0) return true;
  if (frame.inFile) return m_file.ReadAt(frame.offset, payload.data(), frame.size);
  std::memcpy(payload.data(),
              m_blocks[frame.offset / kBlockBytes].get() + frame.offset % kBlockBytes, frame.size);
  return true;
}

size_t Spool::ReadSamples(int64_t first, int16_t* out, size_t count) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (first < 0 || static_cast<uint64_t>(first) >= m_samples.size()) return 0;
  const size_t n = std::min(count, m_samples.size() - static_cast<size_t>(first));
  std::memcpy(out, m_samples.data() + first, n * sizeof(int16_t));
  return n;
}

// The furthest stream decides, even while the read goes on, whereas ReadUpToLocked then takes the
// one furthest behind.
Micros Spool::Length() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  Micros length = EndOfSamples(m_samples.size());
  for (size_t c = 0; c < 2; ++c) length = std::max(length, EndOfFrames(m_frames[c], m_fps[c]));
  return length;
}

bool Spool::WaitUntil(const std::function<bool(const SpoolProgress&)>& ready,
                      std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  bool held = false;
  m_changed.wait_for(lock, timeout, [&] {
    // Runs with m_mutex held, so `ready` must judge by the progress it is given and not call the
    // spool. It is asked before the end is looked at, so a condition met by the last frame still
    // counts.
    held = ready(ProgressLocked());
    return held || m_end != ReadEnd::Reading || m_closed;
  });
  return held;
}

std::filesystem::path Spool::TemporaryPath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_file.Path();
}

void Spool::Close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_end == ReadEnd::Reading) m_end = ReadEnd::Closed;
    m_closed = true;
    m_blocks.clear();
    // Emptied together with the blocks, so no index entry is left pointing into freed memory.
    m_frames = {};
    m_samples.clear();
    m_samples.shrink_to_fit();
    m_file.Close();
  }
  m_changed.notify_all();
}
