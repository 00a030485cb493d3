#pragma once
// The player below its window: the recording being played (its read into a spool, its
// two cameras' pictures, the thumbnails of its front camera), the sound output that is
// the clock, the transport, and the column's playlist with its drives. The window calls
// Tick on its timer, paints what ShowPicture puts into its bitmaps, and shows Status.
// Once a recording is read whole, the next recording of its drive is read ahead, so that
// playback goes on into it without waiting. Its calls come from one thread, the window's;
// its reads, decoders' helpers, thumbnails and sound run on threads of their own.

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/AudioOutput.h"
#include "player/CameraPictures.h"
#include "player/DrivePlaylist.h"
#include "player/Playback.h"
#include "player/RecordingReader.h"
#include "player/Spool.h"

class CRuvLib;

struct PlayerOptions {
  SpoolLimits spool;
  int thumbnailHeight = 54;
  Micros thumbnailInterval = 2 * kMicrosPerSecond;
  // False: no sound output is opened (a silent clock), whatever the system has.
  bool sound = true;
};

// What the window shows besides the pictures, at one moment.
struct PlayerStatus {
  std::string name;  // the recording's name in UTF-8, not yet made safe to show
  Micros position = 0;
  Micros length = 0;    // as read, or as listed while longer
  Micros readUpTo = 0;  // the part read so far
  bool playing = false;
  double speed = 1.0;
  ReaderState reader = ReaderState::Idle;
  ReadEnd end = ReadEnd::Reading;
  bool waitingForRead = false;        // a seek or playback is past the read part
  std::array<bool, 2> filmed{};       // the card lists video for the camera
  std::array<long, 2> undecodable{};  // frames skipped, per camera
  long framesLeftOut = 0;             // frames of an impossible size
  bool silent = false;                // no sound device: plays by the clock
  std::string silentReason;
  Marks marks;
  bool loop = false;
};

// The status as lines for the window, in the user's language: only what is worth saying
// (the device waited for, the card gone, no video, frames skipped, no sound device).
std::vector<std::string> StatusLines(const PlayerStatus& status);

class Player {
 public:
  // Plays recording `index` of `playlist`; the reading starts at once.
  Player(CRuvLib& lib, DrivePlaylist playlist, size_t index, PlayerOptions options = {});
  // Ends the read and every thread, removes the spool.
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Moves the playback on; at the end of a recording its drive continues, playback goes
  // on into the next. Returns whether the pictures to show changed.
  bool Tick();
  PlayerStatus Status() const;

  // The picture camera `camera` shows now, scaled into `target`.
  PictureResult ShowPicture(int camera, const PictureTarget& target);
  // The picture shown now at full size (for a still): its width and height.
  std::optional<std::array<int, 2>> ShownSize(int camera);

  Playback& Transport() { return *m_playback; }
  AudioOutput& Sound() { return m_sound; }
  const Spool& CurrentSpool() const { return *m_spool; }
  std::vector<Thumbnail> Thumbnails() const;

  // Another recording of the column (PageUp, PageDown, or a drive's next one).
  void OpenRecording(size_t index);
  // The part between the marks, on the recording's clock in milliseconds (the clock an
  // export's range is counted on), when both are set.
  std::optional<ExportRange> MarkedRange() const;
  size_t CurrentIndex() const { return m_index; }
  // The read of the drive's next recording, once it started.
  std::optional<SpoolProgress> ReadAheadProgress() const;
  DrivePlaylist& Playlist() { return m_playlist; }

  // Ends the read and the threads now and removes the spool (the destructor does too).
  void Close();

 private:
  // A recording's read: its spool and the reader filling it.
  struct Read {
    size_t index = 0;
    std::shared_ptr<Spool> spool;
    std::unique_ptr<RecordingReader> reader;
  };
  Read StartRead(size_t index) const;
  void ReadAhead();
  void StartRecording(size_t index);
  void StopRecording();
  void DropReadAhead();

  CRuvLib& m_lib;
  DrivePlaylist m_playlist;
  size_t m_index = 0;
  PlayerOptions m_options;
  AudioOutput m_sound;
  std::shared_ptr<Spool> m_spool;
  std::unique_ptr<RecordingReader> m_reader;
  std::unique_ptr<Playback> m_playback;
  std::array<std::unique_ptr<CameraPictures>, 2> m_pictures;
  std::unique_ptr<ThumbnailStrip> m_thumbnails;
  std::array<std::optional<size_t>, 2> m_shown;
  std::optional<Read> m_ahead;  // the next recording of the drive, read ahead
  bool m_aheadAsked = false;    // whether the drive goes on was asked for this recording
};
