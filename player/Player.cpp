/*
 * Ties one recording's read, pictures, thumbnails, sound and transport together and carries
 * playback from one recording of a drive to the next. StartRecording builds the parts around a
 * spool and StopRecording takes them down; every change of recording runs them in that order, stop
 * before start. Tick drives it all: it starts the read-ahead, updates the transport, changes over
 * at the end and compares the frames to show. Playback and the sound output live on across
 * recordings, while the spool, reader, pictures and thumbnails are replaced.
 */
#include "player/Player.h"

#include "common/Format.h"
#include "i18n/Translate.h"
#include "platform/TextEncoding.h"

// Builds the lines in a fixed order, from the reader's state to the sound device. At most one line
// tells how the read ended, and a status with nothing to report gives an empty list.
std::vector<std::string> StatusLines(const PlayerStatus& status) {
  std::vector<std::string> lines;
  if (status.reader == ReaderState::WaitingForDevice) {
    lines.push_back(
        Translate("The recorder is busy with an export: playback starts when it is done."));
  }
  if (status.end == ReadEnd::CardGone) {
    lines.push_back(Translate("The card was removed: what was read so far can still be played."));
  } else if (status.end == ReadEnd::DeviceError) {
    lines.push_back(Translate(
        "The recorder ended the recording early: what was read so far can still be played."));
  } else if (status.end == ReadEnd::TooLong) {
    lines.push_back(
        Translate("The recording was read only up to the longest length the player takes."));
  } else if (status.end == ReadEnd::DiskFull) {
    lines.push_back(Translate(
        "The disk holds no more of the recording: what was read so far can still be played."));
  } else if (status.end == ReadEnd::NotOnCard) {
    lines.push_back(Translate("The card no longer lists this recording."));
  }
  if (status.end != ReadEnd::Reading && !status.filmed[0] && !status.filmed[1]) {
    lines.push_back(Translate("This recording has no video: only its sound plays."));
  }
  const long skipped = status.undecodable[0] + status.undecodable[1];
  // Both cameras share one line: 2 frames skipped in front and 3 at the rear are told as 5.
  if (skipped > 0) {
    lines.push_back(
        Format(Translate("%ld frame(s) could not be decoded and were skipped."), skipped));
  }
  if (status.silent) {
    lines.push_back(Translate("No sound device: the recording plays silently by the clock."));
  }
  return lines;
}

Player::Player(CRuvLib& lib, DrivePlaylist playlist, size_t index, PlayerOptions options)
    : m_lib(lib), m_playlist(std::move(playlist)), m_options(std::move(options)) {
  if (m_options.sound) m_sound.Open();
  StartRecording(index);
}

Player::~Player() { Close(); }

Player::Read Player::StartRead(size_t index) const {
  Read read;
  read.index = index;
  // The spool is shared with the reader that fills it, so that both can be handed over together
  // when a read-ahead becomes the current recording.
  read.spool = std::make_shared<Spool>(m_options.spool);
  read.reader = std::make_unique<RecordingReader>(m_lib, read.spool);
  read.reader->Start(m_playlist.RecordingAt(index));
  return read;
}

void Player::StartRecording(size_t index) {
  Read read;
  // A read-ahead of this very recording is taken over as it stands, with what it has read so far,
  // instead of reading the recording again.
  if (m_ahead && m_ahead->index == index) {
    read = std::move(*m_ahead);
  } else {
    read = StartRead(index);
  }
  m_ahead.reset();
  m_aheadAsked = false;
  m_index = index;
  // Until SetSpool is called below, m_playback still points to the spool before this one, so
  // nothing in between may ask it for a position or a length.
  m_spool = std::move(read.spool);
  m_reader = std::move(read.reader);
  if (m_playback) {
    // Keeping the same Playback carries speed, loop and the playing state into the next recording.
    m_playback->SetSpool(*m_spool);
  } else {
    m_playback = std::make_unique<Playback>(*m_spool, m_sound);
  }
  const PlayerRecording recording = m_playlist.RecordingAt(index);
  m_playback->SetListedLength(static_cast<Micros>(recording.seconds) * kMicrosPerSecond);
  m_sound.SetSource(m_spool);
  for (int camera = 0; camera < 2; ++camera) {
    m_pictures[static_cast<size_t>(camera)] = std::make_unique<CameraPictures>(*m_spool, camera);
  }
  m_thumbnails = std::make_unique<ThumbnailStrip>(*m_spool, 0, m_options.thumbnailHeight,
                                                  m_options.thumbnailInterval);
  // Forgetting the shown frames makes Tick report a change for the new recording even when its
  // frame has the same index as the old one's.
  m_shown = {};
}

// Order matters: the reader and the thumbnails stop before the spool is closed, and the pictures,
// which refer to the spool, go before it too. m_spool itself stays set, because m_playback still
// points to it and Status still reads it. The null checks cover parts that an earlier call has
// already let go.
void Player::StopRecording() {
  if (m_reader) m_reader->Stop();
  if (m_thumbnails) m_thumbnails->Stop();
  m_sound.SetSource(nullptr);
  m_thumbnails.reset();
  m_pictures = {};
  m_reader.reset();
  if (m_spool) m_spool->Close();
}

void Player::DropReadAhead() {
  if (!m_ahead) return;
  m_ahead->reader->Stop();
  m_ahead->spool->Close();
  m_ahead.reset();
}

// The device plays one recording at a time: the next of the drive is read once this one
// is read whole, and the card's file information asked only then, outside any read.
void Player::ReadAhead() {
  if (m_aheadAsked || !m_spool->Progress().Finished()) return;
  // Set before the answer is known, so a recording without a continuation is not asked about on
  // every tick. StartRecording clears it for the next one.
  m_aheadAsked = true;
  if (const std::optional<size_t> next = m_playlist.Continuation(m_index)) {
    m_ahead = StartRead(*next);
  }
}

void Player::OpenRecording(size_t index) {
  if (index >= m_playlist.Count()) return;
  const bool playing = m_playback && m_playback->Playing();
  StopRecording();
  // A read-ahead of the recording asked for is kept for StartRecording to take over. Any other is
  // stopped first, since the device plays one recording at a time.
  if (m_ahead && m_ahead->index != index) DropReadAhead();
  StartRecording(index);
  if (playing) m_playback->Play();
}

std::optional<SpoolProgress> Player::ReadAheadProgress() const {
  if (!m_ahead) return std::nullopt;
  return m_ahead->spool->Progress();
}

std::optional<ExportRange> Player::MarkedRange() const {
  // Range also demands in before out, so the result is never empty or reversed in microseconds.
  if (!m_playback || !m_playback->GetMarks().Range()) return std::nullopt;
  const Marks& marks = m_playback->GetMarks();
  return ExportRange{*marks.in / kMicrosPerMs, *marks.out / kMicrosPerMs};
}

bool Player::Tick() {
  if (!m_playback) return false;
  ReadAhead();
  // Without a read-ahead the end is final: Update has already paused playback and holds the clock
  // there.
  if (m_playback->Update() == PlaybackEvent::ReachedEnd && m_ahead) {
    const size_t next = m_ahead->index;
    StopRecording();
    StartRecording(next);
    // Update cleared the playing state when it reported the end, so the next recording has to be
    // started explicitly.
    m_playback->Play();
  }
  bool changed = false;
  for (int camera = 0; camera < 2; ++camera) {
    const std::optional<size_t> frame = m_playback->FrameShown(camera);
    // Comparing optionals counts a frame that appears or goes away as a change, not just a new
    // index.
    changed = changed || frame != m_shown[static_cast<size_t>(camera)];
    m_shown[static_cast<size_t>(camera)] = frame;
  }
  return changed;
}

PlayerStatus Player::Status() const {
  PlayerStatus status;
  // The card's names are in code page 932 and are converted for display here; the playlist keeps
  // the original bytes.
  status.name = Cp932ToUtf8(m_playlist.At(m_index).name);
  if (!m_playback) return status;
  const SpoolProgress progress = m_spool->Progress();
  status.position = m_playback->Position();
  status.length = m_playback->Length();
  status.readUpTo = progress.readUpTo;
  status.playing = m_playback->Playing();
  status.speed = m_playback->Speed();
  status.reader = m_reader ? m_reader->State() : ReaderState::Idle;
  status.end = progress.end;
  // Worked out from the position rather than from Playback's own waiting flag, so it is also true
  // for a paused seek past the read.
  status.waitingForRead = !progress.Finished() && status.position > progress.readUpTo;
  for (size_t c = 0; c < 2; ++c) {
    status.filmed[c] = progress.fps[c] > 0;
    status.undecodable[c] = m_pictures[c] ? m_pictures[c]->UndecodableFrames() : 0;
  }
  status.framesLeftOut = m_reader ? m_reader->FramesLeftOut() : 0;
  status.silent = m_sound.Silent();
  status.silentReason = m_sound.SilentReason();
  status.marks = m_playback->GetMarks();
  status.loop = m_playback->Loop();
  return status;
}

PictureResult Player::ShowPicture(int camera, const PictureTarget& target) {
  // The pictures are empty after StopRecording, so a paint that comes after Close gets NotRead.
  if (camera < 0 || camera > 1 || !m_pictures[static_cast<size_t>(camera)]) {
    return PictureResult::NotRead;
  }
  const std::optional<size_t> frame = m_playback->FrameShown(camera);
  if (!frame) return PictureResult::NotRead;
  return m_pictures[static_cast<size_t>(camera)]->Show(*frame, target);
}

std::optional<std::array<int, 2>> Player::ShownSize(int camera) {
  if (camera < 0 || camera > 1 || !m_pictures[static_cast<size_t>(camera)]) return std::nullopt;
  CameraPictures& pictures = *m_pictures[static_cast<size_t>(camera)];
  const std::optional<size_t> frame = m_playback->FrameShown(camera);
  // The size is known only from a decoded picture. Decode also keeps that picture at full size, so
  // a still can be scaled from it afterwards.
  if (!frame || pictures.Decode(*frame) != PictureResult::Shown) return std::nullopt;
  return std::array<int, 2>{pictures.Width(), pictures.Height()};
}

std::vector<Thumbnail> Player::Thumbnails() const {
  return m_thumbnails ? m_thumbnails->Pictures() : std::vector<Thumbnail>{};
}

void Player::Close() {
  // Pausing holds the clock at its position before the sound output loses its source.
  if (m_playback) m_playback->Pause();
  StopRecording();
  DropReadAhead();
}
