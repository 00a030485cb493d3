#pragma once
// What the player has read of a recording: each camera's frames and the sound, in memory
// up to a bound and in a temporary file beyond it, with an index of each camera's frames
// (time, key frame, place). One thread reads into it (RecordingReader) while any other
// reads out of it what is there so far; a waiter is woken by each frame that comes and by
// the end of the read.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "export/TimeAxis.h"
#include "platform/TemporaryFile.h"
#include "player/PlayerTime.h"

// Payloads kept in memory before the rest goes into the temporary file.
constexpr uint64_t kDefaultSpoolMemoryBytes = uint64_t{96} << 20;
// A recording is read no further than this: the largest file an export writes (an AVI
// file's 4 GiB), which also ends a card that delivers frames for ever.
constexpr uint64_t kMaxSpoolBytes = uint64_t{4} << 30;

struct SpoolLimits {
  uint64_t memoryBytes = kDefaultSpoolMemoryBytes;
  uint64_t totalBytes = kMaxSpoolBytes;
  std::filesystem::path temporaryFolder;  // empty: the system's
};

// One camera's frame as read, in the order the device delivered it.
struct SpooledFrame {
  MediaTime time;    // on the camera's clock, from its opening frame
  bool key = false;  // an IDR picture: decoding may start here
  uint32_t size = 0;
  uint64_t offset = 0;  // in memory or in the file, as `inFile` says
  bool inFile = false;
};

// How a read ended.
enum class ReadEnd {
  Reading,      // not yet
  Whole,        // the device ended the recording
  CardGone,     // the card was pulled: what was read stays
  DeviceError,  // the device ended it with an error, the card still there
  TooLong,      // the recording passed the spool's bound, or the device's calls brought
                // nothing for too long
  DiskFull,     // the temporary file could take no more
  NotOnCard,    // the card does not list the recording
  Closed,       // the player closed before the end
};

// A look at the spool at one moment.
struct SpoolProgress {
  std::array<size_t, 2> frames{};  // per camera
  std::array<int32_t, 2> fps{};    // per camera, as the card lists it (0: not filmed)
  int64_t audioSamples = 0;        // 8 kHz samples read
  Micros readUpTo = 0;             // every camera and the sound are there up to this
  uint64_t memoryBytes = 0;        // payload bytes in memory
  uint64_t fileBytes = 0;          // payload bytes in the temporary file
  ReadEnd end = ReadEnd::Reading;
  bool Finished() const { return end != ReadEnd::Reading; }
};

class Spool {
 public:
  explicit Spool(SpoolLimits limits = {});
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // --- the reading thread ---
  // The cameras' frame rates as the card lists them (0: the camera films nothing).
  void SetFrameRates(std::array<int32_t, 2> fps);
  // A camera's next frame (H.264 Annex B, from its opening frame on); its time is the
  // camera's frames before it at its rate. False when it cannot be kept (the bound, the
  // disk): the read ends there, Finish says why.
  bool AddVideo(int camera, const uint8_t* data, size_t size);
  // A block of 16-bit mono samples at 8 kHz.
  bool AddAudio(const uint8_t* data, size_t size);
  // The read is over; wakes every waiter. Only the first end counts.
  void Finish(ReadEnd end);
  // Why the last Add failed.
  ReadEnd Refusal() const;

  // --- any thread ---
  SpoolProgress Progress() const;
  size_t FrameCount(int camera) const;
  SpooledFrame Frame(int camera, size_t index) const;
  // The camera's last frame whose time is at or before `position`; nothing before its
  // first frame or when it has none.
  std::optional<size_t> FrameAt(int camera, Micros position) const;
  // The key frame at or before frame `index`, if any.
  std::optional<size_t> KeyFrameAtOrBefore(int camera, size_t index) const;
  // The frame's bytes into `payload`; false when it is not there or cannot be read back.
  bool ReadFrame(int camera, size_t index, std::vector<uint8_t>& payload) const;
  // Copies up to `count` samples from sample `first` on into `out`; returns how many
  // were there.
  size_t ReadSamples(int64_t first, int16_t* out, size_t count) const;
  // The recording's length as read so far: the end of its last frame or sample.
  Micros Length() const;

  // Waits until `ready` holds for the progress, the read ends, Close is called, or
  // `timeout` passes; returns whether `ready` held.
  bool WaitUntil(const std::function<bool(const SpoolProgress&)>& ready,
                 std::chrono::milliseconds timeout) const;
  // The temporary file's path while there is one (empty else).
  std::filesystem::path TemporaryPath() const;
  // Frees the memory and removes the temporary file; later reads find nothing.
  void Close();

 private:
  struct Camera;
  bool Store(const uint8_t* data, size_t size, SpooledFrame& frame);
  SpoolProgress ProgressLocked() const;
  Micros ReadUpToLocked() const;

  SpoolLimits m_limits;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::array<int32_t, 2> m_fps{};
  std::array<std::vector<SpooledFrame>, 2> m_frames;
  std::vector<std::unique_ptr<uint8_t[]>> m_blocks;  // memory payloads, in fixed blocks
  uint64_t m_memoryBytes = 0;
  uint64_t m_blockUsed = 0;  // bytes used of the last block
  TemporaryFile m_file;
  uint64_t m_fileBytes = 0;
  std::vector<int16_t> m_samples;
  ReadEnd m_end = ReadEnd::Reading;
  ReadEnd m_refusal = ReadEnd::Reading;
  bool m_closed = false;
};
