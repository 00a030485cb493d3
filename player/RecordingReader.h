#pragma once
// The player's one read of a recording: a thread of its own plays the recording through
// the export's frame loop (PlayFrames) into a Spool, holding the device's frame buffer
// for the whole read as an export does. The device plays one recording at a time, so a
// reader waits while an export holds the buffer, and an export waits for the reader.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/RecordingCategory.h"
#include "player/Spool.h"

class CRuvLib;

// What uses the device's playback now.
enum class DeviceUser { Nobody, Export, Player };
// Asks without waiting: the player while one of its readers holds the frame buffer, an
// export while anything else holds it.
DeviceUser DeviceBusyWith();

// The recording to read, as its column lists it.
struct PlayerRecording {
  std::string name;  // as listed (device bytes)
  RecordingCategory category = RecordingCategory::Event;
  int32_t seconds = 0;  // length as listed
};

enum class ReaderState {
  Idle,              // not started
  WaitingForDevice,  // an export is using the device; the read starts when it is done
  Reading,
  Done,  // the spool says how it ended
};

class RecordingReader {
 public:
  RecordingReader(CRuvLib& lib, std::shared_ptr<Spool> spool);
  // Ends the read and joins the thread.
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  // Starts reading `recording` on the reader's thread; once only.
  void Start(const PlayerRecording& recording);
  // Ends the read before its next frame, or its wait for the device, and joins the thread;
  // the spool finishes as Closed unless it finished before.
  void Stop();

  ReaderState State() const { return m_state.load(); }
  // Frames the device delivered with a size its buffer cannot hold, left out.
  long FramesLeftOut() const { return m_framesLeftOut.load(); }

 private:
  void Run(PlayerRecording recording);
  bool TakeDevice(std::unique_lock<std::mutex>& buffer);
  void Read(const PlayerRecording& recording);

  CRuvLib& m_lib;
  std::shared_ptr<Spool> m_spool;
  std::atomic<bool> m_stop{false};
  std::atomic<ReaderState> m_state{ReaderState::Idle};
  std::atomic<long> m_framesLeftOut{0};
  std::thread m_thread;
};
