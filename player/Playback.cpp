/*
 * Turns the transport's commands into Run and Hold calls on the clock. No position is stored here:
 * Position reads the clock and clamps it to the recording. m_playing is what was asked for,
 * m_waiting says the clock is held in spite of it, and MoveTo runs the clock only with the first
 * set and the second clear. Update has to be called again and again, since it alone notices the
 * out mark, the end and a read that is behind.
 */
#include "player/Playback.h"

#include <algorithm>

#include "player/Spool.h"

namespace {

// Playback that waited for the read goes on once this much more is there, so that it
// does not stop again at the next frame.
constexpr Micros kResumeMargin = kMicrosPerSecond / 2;

}  // namespace

Playback::Playback(const Spool& spool, PlaybackClock& clock) : m_spool(&spool), m_clock(clock) {
  m_clock.Hold(0);
}

void Playback::SetSpool(const Spool& spool) {
  m_spool = &spool;
  m_marks = {};
  // Cleared before MoveTo, which would otherwise hold the clock. m_playing stays as it was, so
  // playback under way runs on from 0 in the new spool.
  m_waiting = false;
  MoveTo(0);
}

void Playback::SetListedLength(Micros listed) { m_listed = std::max<Micros>(0, listed); }

// With 60 s listed and 20 s read the length is 60 s. If the read then ends at 20 s, it drops to 20
// s.
Micros Playback::Length() const {
  const Micros read = m_spool->Length();
  if (m_spool->Progress().Finished()) return read;
  return std::max(read, m_listed);
}

Micros Playback::Clamp(Micros position) const { return std::clamp<Micros>(position, 0, Length()); }

Micros Playback::Position() const { return Clamp(m_clock.Now()); }

void Playback::MoveTo(Micros position) {
  if (m_playing && !m_waiting) {
    m_clock.Run(position, m_speed);
  } else {
    m_clock.Hold(position);
  }
}

PlaybackEvent Playback::Update() {
  const SpoolProgress progress = m_spool->Progress();
  const Micros position = m_clock.Now();
  // Checked before the end, so that an out mark at the very end loops instead of stopping
  // playback.
  if (m_playing && m_loop && m_marks.Range() && position >= *m_marks.out) {
    MoveTo(*m_marks.in);
    return PlaybackEvent::Looped;
  }
  if (progress.Finished()) {
    m_waiting = false;
    const Micros end = m_spool->Length();
    if (m_playing && position >= end) {
      m_playing = false;
      m_clock.Hold(end);
      return PlaybackEvent::ReachedEnd;
    }
    // A seek made while the listed length still counted can lie past the real end; it is pulled
    // back once that is known.
    if (!m_playing && position > end) m_clock.Hold(end);
    // Restarts a clock that was held for the read: the read is over, so the resume margin may
    // never be reached.
    if (m_playing && !m_clock.Running()) m_clock.Run(position, m_speed);
    return PlaybackEvent::None;
  }
  if (position > progress.readUpTo) {
    // Past the read: the clock stands where it is until the read has come there.
    if (m_playing && !m_waiting) m_clock.Hold(position);
    // Paused past the read, this still reports Waiting but leaves m_waiting clear, so nothing
    // starts the clock when the data arrives.
    m_waiting = m_playing;
    return PlaybackEvent::Waiting;
  }
  // Held at 10 s, playback goes on once the read has reached 10.5 s.
  if (m_waiting && progress.readUpTo >= position + kResumeMargin) {
    m_waiting = false;
    m_clock.Run(position, m_speed);
  }
  return m_waiting ? PlaybackEvent::Waiting : PlaybackEvent::None;
}

void Playback::Play() {
  if (m_playing) return;
  Micros position = Position();
  if (m_spool->Progress().Finished() && position >= m_spool->Length()) position = 0;
  m_playing = true;
  m_waiting = false;
  m_clock.Run(position, m_speed);
}

void Playback::Pause() {
  if (!m_playing) return;
  const Micros position = Position();
  m_playing = false;
  m_waiting = false;
  m_clock.Hold(position);
}

void Playback::TogglePlay() {
  if (m_playing) {
    Pause();
  } else {
    Play();
  }
}

void Playback::SetSpeed(double speed) {
  m_speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
  // Running again from the present position applies the new speed from here on only. A waiting
  // clock is left held and takes the speed when Update restarts it.
  if (m_playing && !m_waiting) m_clock.Run(Position(), m_speed);
}

void Playback::Seek(Micros target) {
  // The old wait belongs to the old position. If the target is past the read as well, the next
  // Update holds the clock again.
  m_waiting = false;
  MoveTo(Clamp(target));
}

void Playback::Skip(Micros by) { Seek(Position() + by); }

void Playback::Home() { Seek(0); }

void Playback::End() {
  const std::optional<int> camera = SteppingCamera();
  if (!camera) {
    Seek(Length());
    return;
  }
  const size_t count = m_spool->FrameCount(*camera);
  // Goes to the start of the last frame read so far, not to Length, which may be the longer listed
  // one.
  Seek(MicrosOf(m_spool->Frame(*camera, count - 1).time));
}

std::optional<int> Playback::SteppingCamera() const {
  const SpoolProgress progress = m_spool->Progress();
  std::optional<int> stepping;
  for (int camera = 0; camera < 2; ++camera) {
    const auto c = static_cast<size_t>(camera);
    if (progress.frames[c] == 0 || progress.fps[c] <= 0) continue;
    // Rates of 30 and 60 choose camera 1; 30 and 30 keep camera 0, as only a higher rate replaces
    // it.
    if (!stepping || progress.fps[c] > progress.fps[static_cast<size_t>(*stepping)]) {
      stepping = camera;
    }
  }
  return stepping;
}

void Playback::StepForward() {
  Pause();
  const std::optional<int> camera = SteppingCamera();
  if (!camera) return;
  const std::optional<size_t> shown = m_spool->FrameAt(*camera, Position());
  const size_t next = shown ? *shown + 1 : 0;
  if (next >= m_spool->FrameCount(*camera)) return;
  Seek(MicrosOf(m_spool->Frame(*camera, next).time));
}

void Playback::StepBack() {
  Pause();
  const std::optional<int> camera = SteppingCamera();
  if (!camera) return;
  const std::optional<size_t> shown = m_spool->FrameAt(*camera, Position());
  if (!shown || *shown == 0) return;
  Seek(MicrosOf(m_spool->Frame(*camera, *shown - 1).time));
}

std::optional<size_t> Playback::FrameShown(int camera) const {
  return m_spool->FrameAt(camera, Position());
}

void Playback::MarkIn() {
  m_marks.in = Position();
  // Keeps in before out: with out at 8 s, marking in at 9 s drops the out mark.
  if (m_marks.out && *m_marks.out <= *m_marks.in) m_marks.out.reset();
}

void Playback::MarkOut() {
  m_marks.out = Position();
  if (m_marks.in && *m_marks.in >= *m_marks.out) m_marks.in.reset();
}

void Playback::ClearMarks() { m_marks = {}; }
