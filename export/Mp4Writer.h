#pragma once
// Mp4Writer: writes one MP4 file at a time: an H.264 video track taken as given (the
// access units are copied, never re-encoded) and an AAC audio track encoded from the
// recording's 8 kHz mono 16-bit PCM, with the moov atom ahead of the media data so that
// the file plays while it is still downloading. The index goes into room reserved for it
// after the header when it fits there; otherwise (or when no length is known) FFmpeg
// moves it to the front in a second pass over the file.
//
// The file is created new at the path given to Create (normally a temporary name in the
// output folder): anything already standing there, a link included, makes Create fail.
// Close finishes the file and forces it to the disk; the caller then renames it into
// place (MoveIntoPlace) when Failed() is false, and removes it otherwise, exactly as for
// an AVI file. One thread at a time uses a writer; the AAC encoder runs on a thread of
// the writer's own (Mp4AudioEncoder), and the file's bytes do not depend on its speed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "export/FileSystem.h"

// The video track of one file.
struct Mp4VideoFormat {
  int32_t width = 0;
  int32_t height = 0;
  // Frames per second, as the AVI export writes it: frame i is shown at i / rate.
  int32_t framesPerSecond = 0;
  // The most frames the file is expected to take (what the card lists); 0 when not
  // known. The writer reserves room for the index after the header by this bound, so
  // that the finished file has its moov atom in front without a second pass.
  int64_t frameBound = 0;
};

struct Mp4Muxer;

class Mp4Writer {
 public:
  // Without a file object the writer writes plain files (CFSNormal). The file is opened
  // "w+b": the writer goes back to rewrite its header and, to put the moov atom in
  // front, reads back what it wrote.
  explicit Mp4Writer(std::unique_ptr<VFileSystem> file = nullptr);
  // A file still open is abandoned: closed as it stands, not finished (the caller
  // removes it).
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Creates the file at `path` for a video track of `video`. The MP4 header is written
  // with the first access unit, whose sequence and picture parameter sets describe the
  // track. False (and Failed()) when the file cannot be created or the format is
  // unusable (no frame rate, no picture size).
  bool Create(const std::filesystem::path& path, const Mp4VideoFormat& video);

  // One H.264 access unit in Annex B form (start codes), in decode order. `frameIndex`
  // is the unit's frame tick in decode order, 0 for the first shown (a clip's lead-in
  // before it has negative ticks, which the file's edit list hides), and must grow by at
  // least one from unit to unit (a gap shows a picture longer). A stream without
  // reordering is shown at these ticks; one whose pictures are shown out of decode
  // order (B-frames, told by the picture order counts) is shown in display order: its
  // units wait until the next IDR picture, then each takes the tick of its place in
  // display order, and the file gets composition offsets. The first unit must hold the sequence and
  // picture parameter sets. `keyFrame`: the unit can be decoded on its own (an IDR
  // picture, see h264::ContainsIdrPicture). False when the unit was refused or could not be
  // written; the file has then failed.
  bool AddVideo(const uint8_t* data, size_t size, int64_t frameIndex, bool keyFrame);

  // Until the first access unit, the picture size can still change: a picture made
  // while writing (the combined one) has its size only when its first unit comes out.
  // False once the header is written or when the size is unusable.
  bool SetPictureSize(int32_t width, int32_t height);

  // The moment the file's pictures were filmed (seconds since 1970-01-01 UTC), written
  // as the creation time of the movie, its tracks and their media (mvhd, tkhd, mdhd);
  // nothing writes 0 there, as for a file without one. Taken when the header is
  // written, with the first access unit; it stays for the files after until set again.
  void SetCreationTime(std::optional<int64_t> utcSeconds) { m_creationTime = utcSeconds; }

  // A block of 8 kHz mono signed 16-bit little-endian PCM, encoded to AAC as it comes.
  // An odd byte at the end waits for the next block. Audio given before the first
  // access unit is held until the header is written. False once the file has failed.
  bool AddAudio(const uint8_t* pcm, size_t bytes);

  // Encodes the audio still pending, writes the index into its reserved room or, when
  // it does not fit there, with the moov atom moved to the front, and forces the file
  // to the disk. True when the whole file was written; a
  // file that never received an access unit is not a playable MP4 and fails here.
  bool Close();

  bool IsOpen() const;
  // True when anything since the last Create went wrong: the file is not sound.
  bool Failed() const { return m_state.failed; }
  // What went wrong first, with FFmpeg's or the system's reason.
  const std::string& FailureText() const { return m_state.failureText; }
  // The last Create failed because something already stood at its path.
  bool NameTaken() const { return m_state.nameTaken; }
  // The bytes reserved for the index after the header of the file open (or closed
  // last); 0 when none was.
  int64_t IndexReserve() const { return m_state.indexReserve; }
  // Whether the last Close had to move the index to the front in a second pass.
  bool IndexMoved() const { return m_state.indexMoved; }

 private:
  bool StartMuxer(const uint8_t* firstUnit, size_t size);
  void FeedHeldAudio();  // the samples held so far to the encoder
  // The encoder's packets that end at or before `sampleTime` into the file.
  bool WriteAudioThrough(int64_t sampleTime);
  bool FinishAudio();  // the last samples and every packet still to come
  bool WritePacket(void* packet);
  bool WriteVideo(const uint8_t* data, size_t size, int64_t pts, int64_t dts, bool keyFrame);
  bool WriteHeldFrames();
  bool PrepareIndex();  // chooses the reserved room or the second pass, before the trailer
  void Fail(const std::string& what);
  void Abandon();

  // What the writer knows of the file open (or closed last); each Create starts afresh.
  struct FileState {
    Mp4VideoFormat video;
    bool failed = false;
    std::string failureText;
    bool nameTaken = false;  // of the last Create
    int64_t videoFrames = 0;
    int64_t lastFrameIndex = std::numeric_limits<int64_t>::min();
    int64_t audioPackets = 0;
    int64_t indexReserve = 0;
    size_t parameterSetBytes = 0;
    bool indexMoved = false;
  };

  std::unique_ptr<VFileSystem> m_file;
  std::unique_ptr<Mp4Muxer> m_muxer;  // FFmpeg's side: contexts, encoder, pending samples
  FileState m_state;
  std::optional<int64_t> m_creationTime;  // kept for the files after, until set again
};
