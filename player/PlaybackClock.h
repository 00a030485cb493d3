#pragma once
// The clock playback follows. The sound output's clock is the master where there is a
// sound device (AudioOutput: the samples it has played); without one a wall clock runs
// in its place. Tests drive a fake one by hand.

#include <chrono>
#include <mutex>

#include "player/PlayerTime.h"

constexpr double kMinSpeed = 0.25;
constexpr double kMaxSpeed = 4.0;

class PlaybackClock {
 public:
  virtual ~PlaybackClock() = default;
  // Runs from `position` at `speed` (1: real time).
  virtual void Run(Micros position, double speed) = 0;
  // Stands still at `position`.
  virtual void Hold(Micros position) = 0;
  // The recording's position now.
  virtual Micros Now() const = 0;
  virtual bool Running() const = 0;
};

// Runs by the system's steady clock: playback without sound.
class WallClock : public PlaybackClock {
 public:
  void Run(Micros position, double speed) override;
  void Hold(Micros position) override;
  Micros Now() const override;
  bool Running() const override;

 private:
  mutable std::mutex m_mutex;
  Micros m_base = 0;
  double m_speed = 1.0;
  bool m_running = false;
  std::chrono::steady_clock::time_point m_since;
};
