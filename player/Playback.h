#pragma once
// Where playback of one recording stands and where it goes: play and pause, speed, seek,
// frame steps, Home and End, in and out marks and the loop between them, and which frame
// each camera shows at the position. The position is the clock's (the sound output's);
// the pictures follow it. Playing past what the read has brought holds the clock there
// until more comes.

#include <array>
#include <cstddef>
#include <optional>

#include "player/PlaybackClock.h"
#include "player/PlayerTime.h"

class Spool;

// What a call of Update found.
enum class PlaybackEvent {
  None,
  Waiting,     // the position is past what is read: the clock holds until the read catches up
  ReachedEnd,  // the read is over and the position at the recording's end
  Looped,      // the out mark passed with the loop on: back at the in mark
};

// One in or out mark and the part between them, on the recording's clock.
struct Marks {
  std::optional<Micros> in;
  std::optional<Micros> out;
  // Both set and in before out.
  bool Range() const { return in && out && *in < *out; }
};

class Playback {
 public:
  // `spool` and `clock` outlive this.
  Playback(const Spool& spool, PlaybackClock& clock);

  // Another recording's spool (a drive's next recording): from its start, marks cleared.
  void SetSpool(const Spool& spool);

  // Brings the clock in line with the read, the loop and the end; call before each picture.
  PlaybackEvent Update();
  Micros Position() const;
  // The recording's length as read so far; the listed one until the read ends, when
  // longer (`listed`).
  Micros Length() const;
  void SetListedLength(Micros listed);

  void Play();
  void Pause();
  void TogglePlay();
  bool Playing() const { return m_playing; }
  // Clamped to kMinSpeed..kMaxSpeed.
  void SetSpeed(double speed);
  double Speed() const { return m_speed; }

  // To `target`, clamped to the recording (a target past the read waits for it).
  void Seek(Micros target);
  void Skip(Micros by);  // ←/→
  void Home();
  void End();
  // One frame on or back of the stepping camera (the one filming at the higher rate, the
  // front on a tie); pauses. Both cameras then show the frame of that moment.
  void StepForward();
  void StepBack();
  // The camera whose frames steps go by, or nothing when neither has frames.
  std::optional<int> SteppingCamera() const;

  // The frame `camera` shows at the position, if it has one there.
  std::optional<size_t> FrameShown(int camera) const;

  void MarkIn();
  void MarkOut();
  void ClearMarks();
  const Marks& GetMarks() const { return m_marks; }
  void SetLoop(bool loop) { m_loop = loop; }
  bool Loop() const { return m_loop; }

 private:
  void MoveTo(Micros position);
  Micros Clamp(Micros position) const;
  Micros EndPosition() const;

  const Spool* m_spool;
  PlaybackClock& m_clock;
  Micros m_listed = 0;
  bool m_playing = false;
  bool m_waiting = false;
  double m_speed = 1.0;
  Marks m_marks;
  bool m_loop = false;
};
