/*
 * Computes the position on demand from a base, a start instant and a speed, all guarded by one
 * mutex; no timer advances it.
 */
#include "player/PlaybackClock.h"

void WallClock::Run(Micros position, double speed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_base = position;
  m_speed = speed;
  m_running = true;
  m_since = std::chrono::steady_clock::now();
}

void WallClock::Hold(Micros position) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_base = position;
  m_running = false;
}

Micros WallClock::Now() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_running) return m_base;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - m_since);
  // From a base of 10 s at speed 2, 3 s of real time give 16 s.
  return m_base + static_cast<Micros>(static_cast<double>(elapsed.count()) * m_speed);
}

bool WallClock::Running() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}
