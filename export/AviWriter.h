#pragma once
// CAVIWriter: writes one AVI file at a time (RIFF "AVI " with a video, an audio and a
// text stream, the movi list and an idx1 index) from chunks handed over one by one.
//
// One thread at a time uses a writer; it takes no locks. The layout is fixed: a
// 408-byte header written with provisional values by Create and rewritten with the
// final ones by Close, the chunks in the order given, then the index.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/RuvApi.h"
#include "export/FileSystem.h"

// The writer's three streams, by their AVI stream number.
enum class AviStream : int { Video = 0, Audio = 1, Text = 2 };

// One idx1 entry as the file holds it.
struct AviIndexEntry {
  uint32_t stream;  // the stream's chunk id ("00dc", "01wb", "02tx") as a little-endian fourcc
  uint32_t flags;   // 0x10 AVIIF_KEYFRAME or 0
  uint32_t offset;  // position of the chunk's id counted from the "movi" fourcc
  uint32_t length;  // padded payload length
};

class CAVIWriter {
 public:
  static constexpr int kHeaderBytes = 408;
  static constexpr size_t kInlineIndexEntries = 10000;
  static constexpr uint32_t kKeyFrameFlag = 0x10;  // AVIIF_KEYFRAME

  // The longest file the layout's 32-bit sizes describe: the RIFF size counts the
  // file less its first 8 bytes, and every offset and sum stays below 2^32.
  static constexpr uint64_t kMaxFileBytes = uint64_t{1} << 32;

  // Takes ownership of `file`; without one the writer writes a plain file (CFSNormal).
  // No file grows past `maxFileBytes` (at most kMaxFileBytes) once closed, index
  // included: a chunk that would take it further is refused, and ReachedSizeLimit tells
  // so. A file still open when the writer goes stays unfinished (provisional header,
  // no index); the file object closes it.
  explicit CAVIWriter(VFileSystem* file = nullptr, uint64_t maxFileBytes = kMaxFileBytes);
  // Virtual as in the recorder's tool, whose writer class may be derived from.
  virtual ~CAVIWriter();
  CAVIWriter(const CAVIWriter&) = delete;
  CAVIWriter& operator=(const CAVIWriter&) = delete;

  // Settings of the next file; not to be changed between Create and Close.
  void SetVideoSize(int32_t width, int32_t height);
  void SetFrameRate(int32_t framesPerSecond);
  void SetAudioSampleRate(int32_t samplesPerSecond);  // the device's rate after construction

  // Opens `path` and writes the provisional header. False when the file cannot be
  // opened (also when this writer already has a file open, which stays untouched).
  bool Create(const std::filesystem::path& path);
  // Appends one chunk. False when no file is open, the size is negative, the payload
  // was written short, or the chunk would take the file past its size limit (nothing
  // is written then, and the file stays sound up to the chunk before).
  bool AddData(const void* data, int32_t size, AviStream stream);
  // For the file open now: its audio stream's length counts the samples its chunks hold,
  // not 2000 per chunk. A file that joins recordings has chunks of other lengths (the
  // silence made up between recordings, a block cut where audio is left out).
  void CountAudioAsHeld() { m_audioCountedAsHeld = true; }
  // Writes the index and the final header and closes the file. Returns the RIFF size,
  // or 0 when no file was open.
  int32_t Close();

  bool IsOpen() const { return m_file->IsOpen(); }
  // True when anything since the last Create went wrong (the open itself, a short
  // write, a failed seek, a failed flush or close): the file on disk is not sound.
  bool Failed() const { return m_failed; }
  // What went wrong first, with the system's reason when there is one.
  const std::string& FailureText() const { return m_failureText; }
  // The last Create failed because something already stood at its path.
  bool NameTaken() const { return !m_file->IsOpen() && m_file->NameTaken(); }
  // True when a chunk of the file open (or closed last) was refused because the file
  // would have grown past its size limit.
  bool ReachedSizeLimit() const { return m_reachedSizeLimit; }

 private:
  struct StreamTotals {
    uint32_t chunkId;     // "00dc", "01wb", "02tx"
    uint32_t payloadSum;  // padded payload lengths
    uint32_t chunkCount;
  };

  // What the header's RIFF and movi size fields hold: "0000" while the file is being
  // written, the sizes once it is complete.
  enum class SizeFields { Provisional, Final };

  // The file's length once closed, were a chunk of `paddedSize` bytes added now.
  uint64_t ClosedLengthWith(uint32_t paddedSize) const;
  bool AddDataBody(const void* data, int32_t size, uint32_t paddedSize);
  void WriteChunkHeader(uint32_t chunkId, int32_t size);
  uint32_t IndexFlags(const void* data, int32_t size, AviStream stream);
  bool AddIndexEntry(AviStream stream, uint32_t flags, uint32_t paddedSize);
  void WriteIndex();
  void WriteHeader(SizeFields sizes);
  // The RIFF chunk's size (the file's length less 8) and the movi list's, from the
  // chunks in the index.
  uint32_t RiffSize() const;
  uint32_t MoviListSize() const;
  void WriteAll(const void* data, int64_t count, const char* what);
  void Fail(const char* what, int error);

  std::unique_ptr<VFileSystem> m_file;
  uint64_t m_maxFileBytes;

  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_frameRate = 0;
  int32_t m_audioSampleRate = ruv::kAudioSampleRate;
  int32_t m_fileFrameRate = 0;  // the frame rate in force at Create, for the final header

  // Per file.
  uint32_t m_chunkCount = 0;    // chunks in the index
  uint64_t m_payloadBytes = 0;  // their padded payload lengths
  uint32_t m_nextOffset = 4;    // index offset of the next chunk
  bool m_reachedSizeLimit = false;
  bool m_audioCountedAsHeld = false;
  std::array<StreamTotals, 3> m_streams{};
  bool m_failed = false;
  std::string m_failureText;

  // Lives as long as the writer: counts video chunks that begin with a sequence
  // parameter set, across every file this object writes.
  uint32_t m_keyFrameCounter = 0;

  // The first entries live in the object so that ordinary files allocate nothing
  // per chunk; longer files continue in m_indexOverflow.
  std::array<AviIndexEntry, kInlineIndexEntries> m_index;
  std::vector<AviIndexEntry> m_indexOverflow;
};
