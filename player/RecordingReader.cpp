/*
 * Plays one recording on a worker thread and passes its video and sound to the spool. Start
 * launches Run, which polls for the frame buffer's lock, raises a flag shared by every reader,
 * lets Read drive PlayFrames, then lowers the flag and unlocks. Stop sets an atomic that both the
 * poll and the frame loop are given, then joins. The worker and Stop both call the spool's Finish,
 * which keeps the first end it is told.
 */
#include "player/RecordingReader.h"

#include <chrono>

#include "device/FileInfoRecord.h"
#include "device/RuvApi.h"
#include "device/RuvBinding.h"
#include "export/FrameReading.h"

namespace {

// Raised and lowered only by a thread that holds the frame buffer's lock, so DeviceBusyWith can
// tell a player's hold from an export's.
std::atomic<bool> g_playerHoldsDevice{false};

// How often a reader waiting for an export looks again, and so how soon it ends when
// told to.
constexpr std::chrono::milliseconds kDevicePoll{20};

bool IsCamera(uint8_t channel) { return channel <= ruv::kChannelRear; }

// How the device's end of playback reads for the player.
ReadEnd EndOf(CRuvLib& lib, const FrameLoop& loop) {
  // A stop asked for by the player comes before the other causes, so closing is not reported as a
  // device error.
  if (loop.cancelled) return ReadEnd::Closed;
  if (!loop.ended) return ReadEnd::TooLong;  // calls that brought nothing, for too long
  // Asked before the end result is looked at: a pulled card is reported as CardGone whatever
  // result the device gave.
  if (CardGone(lib)) return ReadEnd::CardGone;
  return loop.endResult == ruv::kPlaybackEnd ? ReadEnd::Whole : ReadEnd::DeviceError;
}

}  // namespace

DeviceUser DeviceBusyWith() {
  if (g_playerHoldsDevice.load()) return DeviceUser::Player;
  // The probe lets go of the lock on return, so Nobody describes a moment and reserves nothing.
  std::unique_lock<std::mutex> probe(FrameBufferLock(), std::try_to_lock);
  return probe.owns_lock() ? DeviceUser::Nobody : DeviceUser::Export;
}

RecordingReader::RecordingReader(CRuvLib& lib, std::shared_ptr<Spool> spool)
    : m_lib(lib), m_spool(std::move(spool)) {}

RecordingReader::~RecordingReader() { Stop(); }

void RecordingReader::Start(const PlayerRecording& recording) {
  if (m_thread.joinable() || m_state.load() != ReaderState::Idle) return;
  m_state = ReaderState::WaitingForDevice;
  m_thread = std::thread([this, recording] { Run(recording); });
}

void RecordingReader::Stop() {
  // Set before the join, or the join could wait for the whole recording.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  m_spool->Finish(ReadEnd::Closed);
}

bool RecordingReader::TakeDevice(std::unique_lock<std::mutex>& buffer) {
  while (!m_stop.load()) {
    if (buffer.try_lock()) return true;
    m_state = ReaderState::WaitingForDevice;
    std::this_thread::sleep_for(kDevicePoll);
  }
  return false;
}

void RecordingReader::Run(PlayerRecording recording) {
  std::unique_lock<std::mutex> buffer(FrameBufferLock(), std::defer_lock);
  if (!TakeDevice(buffer)) {
    m_spool->Finish(ReadEnd::Closed);
    m_state = ReaderState::Done;
    return;
  }
  g_playerHoldsDevice = true;
  m_state = ReaderState::Reading;
  Read(recording);
  // Lowered before the unlock; the other way round, an export that took the buffer at once could
  // be reported as the player.
  g_playerHoldsDevice = false;
  buffer.unlock();
  m_state = ReaderState::Done;
}

void RecordingReader::Read(const PlayerRecording& recording) {
  const auto category = static_cast<uint8_t>(recording.category);
  FileInfoRecord info;
  if (FetchFileInfo(m_lib, category, recording.name, info) == 0) {
    m_spool->Finish(ReadEnd::NotOnCard);
    return;
  }
  const bool anyFilmed = info.filmed(0) || info.filmed(1);
  // Must come before the first AddVideo, which stamps each frame with its camera's rate.
  m_spool->SetFrameRates({info.filmed(0) ? info.fps(0) : 0, info.filmed(1) ? info.fps(1) : 0});
  m_lib.PBInit();
  m_lib.PBStart(category, 0, info.startParam());
  // As the export does: a camera's frames count from its opening frame, and the sound
  // from the first camera's (all of it when no camera films).
  std::array<bool, 2> opened{};
  const FrameLoop loop = PlayFrames(m_lib, &m_stop, [&](const FrameRecord& frame) {
    const uint8_t* payload = FrameBufferData();
    const auto size = static_cast<size_t>(frame.size);
    if (frame.kind == ruv::kKindVideo && IsCamera(frame.channel)) {
      bool& open = opened[frame.channel];
      if (!open && !OpensCamera(frame, payload)) return FrameTaken::Nothing;
      open = true;
      if (!m_spool->AddVideo(frame.channel, payload, size)) return FrameTaken::Stop;
      return FrameTaken::Stored;
    }
    if (frame.kind == ruv::kKindAudio && (opened[0] || opened[1] || !anyFilmed)) {
      if (!m_spool->AddAudio(payload, size)) return FrameTaken::Stop;
      return size > 0 ? FrameTaken::Stored : FrameTaken::Nothing;
    }
    return FrameTaken::Nothing;
  });
  m_framesLeftOut = loop.framesLeftOut;
  // When the spool refused a frame, its reason (the bound or the disk) explains the end better
  // than the loop's own state, so it goes first.
  const ReadEnd refused = m_spool->Refusal();
  m_spool->Finish(refused != ReadEnd::Reading ? refused : EndOf(m_lib, loop));
}
