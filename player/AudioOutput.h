#pragma once
// The recording's sound through the system's sound output (SDL2's audio): the output
// pulls the recording's 8 kHz 16-bit mono samples from the spool and is the playback's
// master clock, by the samples it has played. Without a sound device it runs a wall clock
// instead and says so (SilentReason). At another speed than 1x the samples are taken
// faster or slower (the pitch follows). SDL's types stay in the .cpp file.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "player/PlaybackClock.h"

class Spool;

class AudioOutput : public PlaybackClock {
 public:
  AudioOutput();
  ~AudioOutput() override;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the system's sound output; false (and a silent clock) when there is none, with
  // SilentReason saying why.
  bool Open();
  bool Silent() const;
  std::string SilentReason() const;

  // The samples to play from now on (another recording's spool at a drive's next
  // recording); null: silence. The spool outlives its use here.
  void SetSource(std::shared_ptr<const Spool> spool);
  // 0 to 1; mute keeps the volume.
  void SetVolume(double volume);
  double Volume() const;
  void SetMuted(bool muted);
  bool Muted() const;

  void Run(Micros position, double speed) override;
  void Hold(Micros position) override;
  Micros Now() const override;
  bool Running() const override;

 private:
  struct Device;
  std::unique_ptr<Device> m_device;
  WallClock m_silentClock;
};
