#pragma once
// The card image: the file that stands in for a recorder's SD card. A header, the
// recordings' frame regions, then the recording table; little-endian throughout
// (byte table in docs/card-image.md).
//
// CardImage reads and validates an image; every read is bounds-checked, and an image
// that is truncated, damaged or hostile fails to load instead of being read out of
// bounds. FrameCursor walks one recording's frames by positioned reads. CardImageWriter
// writes an image (used by mkcard).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "device/RecordingCategory.h"
#include "device/RuvApi.h"
#include "platform/ReadOnlyFile.h"

namespace card {

constexpr char kMagic[8] = {'K', 'V', 'X', 'C', 'A', 'R', 'D', '\0'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 80;
constexpr size_t kEntryBytes = 480;
constexpr size_t kFrameHeaderBytes = 16;
// An image holds at most this many recordings: far above any real card, low enough
// that a hostile count cannot make the reader allocate gigabytes.
constexpr uint32_t kMaxRecordings = 1u << 20;

// The card-wide values of the header.
struct CardHeader {
  std::array<int32_t, kRecordingCategoryCount> partitionSizes{};
  std::array<uint8_t, kRecordingCategoryCount> flags{};
};

// The end result of a recording whose chain of clusters loops back to its start, as on
// a damaged card: after its last frame the playback begins again at its first, for ever.
constexpr int32_t kEndResultLoops = -1;

// One row of the recording table.
struct RecordingEntry {
  uint8_t category = 0;
  int32_t endResult = ruv::kPlaybackEnd;     // what RUV_Read_Frame returns after the last frame
  std::array<char, ruv::kNameBytes> name{};  // NUL-padded; all 40 bytes may be used
  uint32_t first = 0;                        // the list's unused first array
  uint32_t sizeBytes = 0;
  int32_t seconds = 0;
  uint64_t regionOffset = 0;  // the recording's frames: [offset, offset + length)
  uint64_t regionLength = 0;
  uint32_t frameCount = 0;
  std::array<uint8_t, ruv::kFileInfoBytes> fileInfo{};  // stored verbatim

  // The name up to its first NUL, at most 40 bytes.
  std::string_view Name() const;
  uint32_t StartParam() const;
};

// The header of one frame in a recording's region; the payload follows it.
struct FrameHeader {
  uint8_t channel = 0;
  uint8_t kind = 0;
  uint8_t flag = 0;
  int32_t declaredSize = 0;  // the size RUV_Read_Frame reports (may differ from the payload)
  uint32_t value = 0;
  uint32_t payloadLength = 0;
};

void EncodeFrameHeader(const FrameHeader& frame, uint8_t out[kFrameHeaderBytes]);
FrameHeader DecodeFrameHeader(const uint8_t in[kFrameHeaderBytes]);

// A validated image: header and table in memory, frames left in the file.
class CardImage {
 public:
  // Reads and validates the image at `path`. Null with a reason in `error` when the
  // file is missing, unreadable, truncated or inconsistent.
  static std::shared_ptr<const CardImage> Load(const std::string& path, std::string* error);
  // The same from an open file.
  static std::shared_ptr<const CardImage> LoadFile(const ReadOnlyFile& file, std::string* error);

  const CardHeader& Header() const { return m_header; }
  const std::vector<RecordingEntry>& Recordings() const { return m_recordings; }
  // Indexes into Recordings() of category `category`, in table order.
  const std::vector<size_t>& ListOf(uint8_t category) const;
  // The recording called `name`, preferring one listed in `category`; null if none.
  const RecordingEntry* FindByName(uint8_t category, std::string_view name) const;
  // The recording whose file-info startParam is `startParam`, preferring `category`.
  const RecordingEntry* FindByStartParam(uint8_t category, uint32_t startParam) const;

 private:
  CardHeader m_header;
  std::vector<RecordingEntry> m_recordings;
  std::array<std::vector<size_t>, kRecordingCategoryCount> m_lists;
  std::unordered_multimap<std::string_view, size_t> m_byName;  // views into m_recordings
  std::unordered_multimap<uint32_t, size_t> m_byStartParam;
};

// Reads the frames of one recording region from an open image, one at a time.
class FrameCursor {
 public:
  enum class Step {
    Frame,       // a frame was read
    End,         // every frame of the region has been read
    Broken,      // a frame header or payload does not fit the region
    ReadFailed,  // the file could not be read (gone, shrunk, I/O error)
  };

  // `file` must outlive the cursor.
  FrameCursor(const ReadOnlyFile& file, const RecordingEntry& recording);
  // Reads the next frame's header into `frame` and up to `capacity` payload bytes
  // straight into `buffer` (the rest of a longer payload is skipped); `copied` tells
  // how many. `frame` and `copied` are only written on Step::Frame.
  Step Next(FrameHeader* frame, uint8_t* buffer, size_t capacity, size_t* copied);

 private:
  const ReadOnlyFile& m_file;
  uint64_t m_position;
  uint64_t m_regionEnd;
  uint32_t m_framesLeft;
};

// Writes an image front to back: header placeholder, each recording's frames, then
// the table and the final header. Writes to PATH.part and renames at Finish, so a
// failed run never leaves a half-written image under the real name.
class CardImageWriter {
 public:
  CardImageWriter() = default;
  ~CardImageWriter();
  CardImageWriter(const CardImageWriter&) = delete;
  CardImageWriter& operator=(const CardImageWriter&) = delete;

  bool Open(const std::string& path, std::string* error);
  void SetHeader(const CardHeader& header) { m_header = header; }
  // Starts a recording's region; frames follow through AddFrame.
  bool BeginRecording(std::string* error);
  bool AddFrame(const FrameHeader& frame, const uint8_t* payload, std::string* error);
  // Closes the region and stores `entry` (its region fields are filled in here).
  bool EndRecording(RecordingEntry entry, std::string* error);
  bool Finish(std::string* error);

 private:
  bool Write(const void* data, size_t length, std::string* error);

  std::string m_path;
  std::string m_partPath;
  FILE* m_file = nullptr;
  uint64_t m_position = 0;
  uint64_t m_regionStart = 0;
  uint32_t m_regionFrames = 0;
  CardHeader m_header;
  std::vector<RecordingEntry> m_entries;
};

}  // namespace card
