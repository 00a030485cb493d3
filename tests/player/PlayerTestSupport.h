#pragma once
// What the player's tests share: a clock moved by hand, and spools filled with frames of
// a given rate (key frames every so often) without a card.

#include <array>
#include <cstdint>
#include <vector>

#include "player/PlaybackClock.h"
#include "player/Spool.h"

namespace playertest {

// Stands still unless Advance moves it, by the time given times the speed it runs at.
class FakeClock : public PlaybackClock {
 public:
  void Run(Micros position, double speed) override {
    m_position = position;
    m_speed = speed;
    m_running = true;
  }
  void Hold(Micros position) override {
    m_position = position;
    m_running = false;
  }
  Micros Now() const override { return m_position; }
  bool Running() const override { return m_running; }

  void Advance(Micros by) {
    if (m_running) m_position += static_cast<Micros>(static_cast<double>(by) * m_speed);
  }

 private:
  Micros m_position = 0;
  double m_speed = 1.0;
  bool m_running = false;
};

// An access unit that ContainsIdrPicture takes for an IDR picture (`key`) or not, of
// `size` bytes, its last byte `tag` so that it can be told apart.
inline std::vector<uint8_t> AccessUnit(bool key, size_t size, uint8_t tag) {
  std::vector<uint8_t> unit(std::max<size_t>(size, 6), 0x11);
  unit[0] = unit[1] = unit[2] = 0;
  unit[3] = 1;
  unit[4] = key ? 0x65 : 0x41;
  unit.back() = tag;
  return unit;
}

// Adds `count` frames of `camera` with a key frame every `keyEvery`.
inline void AddFrames(Spool& spool, int camera, size_t count, size_t keyEvery, size_t size = 64) {
  const size_t first = spool.FrameCount(camera);
  for (size_t i = first; i < first + count; ++i) {
    const std::vector<uint8_t> unit = AccessUnit(i % keyEvery == 0, size, static_cast<uint8_t>(i));
    spool.AddVideo(camera, unit.data(), unit.size());
  }
}

}  // namespace playertest
