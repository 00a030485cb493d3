/*
 * Reads and writes the card image: a fixed header, the recordings' frame regions, and a table with
 * one fixed-size entry per recording. CardImage checks header and table once at load and builds
 * lookups by category, name and start parameter; FrameCursor then walks one recording's region
 * frame by frame, reading from the file. CardImageWriter works front to back, in the order Open,
 * then BeginRecording, AddFrame and EndRecording for each recording, then Finish, which adds the
 * table and fills in the header. Encoder and decoder share the offsets below, so a layout change
 * has to reach both.
 */
#include "ruvlib/CardImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/LittleEndian.h"
#include "device/FileInfoRecord.h"
#include "platform/OutputFile.h"

namespace card {
namespace {

// Header fields (offsets from the start of the image).
constexpr size_t kHdrMagic = 0;
// The loader wants version, header length and entry length to equal its own constants, so an image
// of another layout is refused rather than misread.
constexpr size_t kHdrVersion = 8;
constexpr size_t kHdrHeaderBytes = 12;
constexpr size_t kHdrRecordingCount = 16;
constexpr size_t kHdrEntryBytes = 20;
constexpr size_t kHdrTableOffset = 24;
constexpr size_t kHdrImageLength = 32;
// One 32-bit size per category, four bytes apart. The flags start at 60, which leaves room for
// five.
constexpr size_t kHdrPartitions = 40;
constexpr size_t kHdrFlags = 60;

// Recording table entry fields (offsets from the start of the entry).
constexpr size_t kEntCategory = 0;
// The category takes one byte; the three after it stay zero.
constexpr size_t kEntEndResult = 4;
constexpr size_t kEntName = 8;
constexpr size_t kEntFirst = 48;
constexpr size_t kEntSizeBytes = 52;
constexpr size_t kEntSeconds = 56;
constexpr size_t kEntFrameCount = 60;
constexpr size_t kEntRegionOffset = 64;
constexpr size_t kEntRegionLength = 72;
constexpr size_t kEntFileInfo = 80;
static_assert(kEntFileInfo + ruv::kFileInfoBytes <= kEntryBytes, "file info fits the entry");

// Returns false so that a bool method can report and leave in one statement. A null `error` drops
// the text.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// True when [offset, offset + length) lies inside [lowest, total).
bool InsideFile(uint64_t offset, uint64_t length, uint64_t lowest, uint64_t total) {
  // Compares with what is left after `offset`, since `offset + length` could wrap around in 64
  // bits; testing `offset <= total` first keeps the subtraction from wrapping. With a total of
  // 1000, offset 900 takes a length of 100 but not 101, and offset 1000 takes only 0.
  return offset >= lowest && offset <= total && length <= total - offset;
}

// Copies the fields without judging them; LoadFile checks the category, region and frame count.
// `e` must point at a full entry.
RecordingEntry DecodeEntry(const uint8_t* e) {
  RecordingEntry r;
  r.category = e[kEntCategory];
  r.endResult = ReadLittleEndian<int32_t>(e + kEntEndResult);
  std::memcpy(r.name.data(), e + kEntName, r.name.size());
  r.first = ReadLittleEndian<uint32_t>(e + kEntFirst);
  r.sizeBytes = ReadLittleEndian<uint32_t>(e + kEntSizeBytes);
  r.seconds = ReadLittleEndian<int32_t>(e + kEntSeconds);
  r.frameCount = ReadLittleEndian<uint32_t>(e + kEntFrameCount);
  r.regionOffset = ReadLittleEndian<uint64_t>(e + kEntRegionOffset);
  r.regionLength = ReadLittleEndian<uint64_t>(e + kEntRegionLength);
  std::memcpy(r.fileInfo.data(), e + kEntFileInfo, r.fileInfo.size());
  return r;
}

void EncodeEntry(const RecordingEntry& r, uint8_t* e) {
  // Finish reuses one buffer for the entries, so clearing it keeps the gaps between fields free of
  // the entry before.
  std::memset(e, 0, kEntryBytes);
  e[kEntCategory] = r.category;                                         // category
  WriteLittleEndian<int32_t>(e + kEntEndResult, r.endResult);           // end result
  std::memcpy(e + kEntName, r.name.data(), r.name.size());              // name, 40 bytes
  WriteLittleEndian<uint32_t>(e + kEntFirst, r.first);                  // list: first array
  WriteLittleEndian<uint32_t>(e + kEntSizeBytes, r.sizeBytes);          // list: size in bytes
  WriteLittleEndian<int32_t>(e + kEntSeconds, r.seconds);               // list: seconds
  WriteLittleEndian<uint32_t>(e + kEntFrameCount, r.frameCount);        // frame count
  WriteLittleEndian<uint64_t>(e + kEntRegionOffset, r.regionOffset);    // frame region offset
  WriteLittleEndian<uint64_t>(e + kEntRegionLength, r.regionLength);    // frame region length
  std::memcpy(e + kEntFileInfo, r.fileInfo.data(), r.fileInfo.size());  // file info, 388 bytes
}

}  // namespace

std::string_view RecordingEntry::Name() const {
  // A name that fills the array has no terminator, so the size bounds the search too. The view
  // points into this entry and lasts only as long as it does.
  size_t length = 0;
  while (length < name.size() && name[length] != '\0') ++length;
  return std::string_view(name.data(), length);
}

uint32_t RecordingEntry::StartParam() const {
  // Not a table field of its own: it is read out of the file info, so the two cannot disagree.
  return ReadLittleEndian<uint32_t>(fileInfo.data() + FileInfoRecord::kStartParamOffset);
}

// `declaredSize` is only carried along. The space a frame takes in the image follows from
// `payloadLength`.
void EncodeFrameHeader(const FrameHeader& f, uint8_t out[kFrameHeaderBytes]) {
  out[0] = f.channel;                                      // channel
  out[1] = f.kind;                                         // kind
  out[2] = f.flag;                                         // flag
  out[3] = 0;                                              // reserved
  WriteLittleEndian<int32_t>(out + 4, f.declaredSize);     // declared size
  WriteLittleEndian<uint32_t>(out + 8, f.value);           // value
  WriteLittleEndian<uint32_t>(out + 12, f.payloadLength);  // payload length
}

FrameHeader DecodeFrameHeader(const uint8_t in[kFrameHeaderBytes]) {
  FrameHeader f;
  f.channel = in[0];
  f.kind = in[1];
  f.flag = in[2];
  f.declaredSize = ReadLittleEndian<int32_t>(in + 4);
  f.value = ReadLittleEndian<uint32_t>(in + 8);
  f.payloadLength = ReadLittleEndian<uint32_t>(in + 12);
  return f;
}

// ---- CardImage ----

std::shared_ptr<const CardImage> CardImage::Load(const std::string& path, std::string* error) {
  ReadOnlyFile file;
  std::string why;
  if (!file.Open(std::filesystem::u8path(path), &why)) {
    Fail(error, why == "not a regular file" ? why : "cannot open " + path + ": " + why);
    return nullptr;
  }
  return LoadFile(file, error);
}

// The checks build on each other: size before header, magic before the other header fields, table
// bounds before the table is read. Frame headers are not looked at here; FrameCursor checks them
// as it goes.
std::shared_ptr<const CardImage> CardImage::LoadFile(const ReadOnlyFile& file, std::string* error) {
  const std::optional<FileVersion> version = file.Version();
  if (!version) {
    Fail(error, "not a regular file");
    return nullptr;
  }
  // Taken once, and the bounds below are tested against this one number.
  const uint64_t fileSize = version->size;

  uint8_t h[kHeaderBytes];
  if (fileSize < kHeaderBytes || !file.ReadAt(0, h, sizeof h)) {
    Fail(error, "shorter than the image header");
    return nullptr;
  }
  if (std::memcmp(h + kHdrMagic, kMagic, sizeof kMagic) != 0) {
    Fail(error, "not a card image (bad magic)");
    return nullptr;
  }
  if (ReadLittleEndian<uint32_t>(h + kHdrVersion) != kVersion ||
      ReadLittleEndian<uint32_t>(h + kHdrHeaderBytes) != kHeaderBytes ||
      ReadLittleEndian<uint32_t>(h + kHdrEntryBytes) != kEntryBytes) {
    Fail(error, "unsupported image version or layout");
    return nullptr;
  }
  // The writer stores the length in its last step, so a file cut short or added to later is caught
  // here.
  if (ReadLittleEndian<uint64_t>(h + kHdrImageLength) != fileSize) {
    Fail(error, "image length does not match the file size (truncated or extended)");
    return nullptr;
  }
  const uint32_t count = ReadLittleEndian<uint32_t>(h + kHdrRecordingCount);
  const uint64_t tableOffset = ReadLittleEndian<uint64_t>(h + kHdrTableOffset);
  // Tested before the table is allocated, so a damaged count cannot ask for a huge buffer.
  if (count > kMaxRecordings) {
    Fail(error, "too many recordings");
    return nullptr;
  }
  // Widened first, so the product is formed in 64 bits.
  const uint64_t tableBytes = static_cast<uint64_t>(count) * kEntryBytes;
  if (!InsideFile(tableOffset, tableBytes, kHeaderBytes, fileSize)) {
    Fail(error, "recording table lies outside the image");
    return nullptr;
  }

  std::shared_ptr<CardImage> image(new CardImage());
  for (int c = 0; c < kRecordingCategoryCount; ++c) {
    image->m_header.partitionSizes[c] = ReadLittleEndian<int32_t>(h + kHdrPartitions + 4 * c);
    image->m_header.flags[c] = h[kHdrFlags + c];
  }

  std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
  if (!table.empty() && !file.ReadAt(tableOffset, table.data(), table.size())) {
    Fail(error, "cannot read the recording table");
    return nullptr;
  }
  image->m_recordings.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    RecordingEntry r = DecodeEntry(table.data() + static_cast<size_t>(i) * kEntryBytes);
    auto where = [i] { return "recording " + std::to_string(i) + ": "; };
    // The category is used as an index into m_lists below, so it has to be in range by then.
    if (r.category >= kRecordingCategoryCount) {
      Fail(error, where() + "category out of range");
      return nullptr;
    }
    // The lower bound keeps a region from starting inside the header.
    if (!InsideFile(r.regionOffset, r.regionLength, kHeaderBytes, fileSize)) {
      Fail(error, where() + "frame region lies outside the image");
      return nullptr;
    }
    // Each frame takes at least a header, even with an empty payload. Dividing the region avoids a
    // product of count and header length.
    if (r.frameCount > r.regionLength / kFrameHeaderBytes) {
      Fail(error, where() + "more frames than its region can hold");
      return nullptr;
    }
    image->m_recordings.push_back(r);
  }

  // The indexes refer into m_recordings, which no longer changes.
  for (size_t i = 0; i < image->m_recordings.size(); ++i) {
    const RecordingEntry& r = image->m_recordings[i];
    // Added in rising index order, so each list keeps the order of the table.
    image->m_lists[r.category].push_back(i);
    image->m_byName.emplace(r.Name(), i);
    image->m_byStartParam.emplace(r.StartParam(), i);
  }
  return image;
}

const std::vector<size_t>& CardImage::ListOf(uint8_t category) const {
  // Static, so that the reference returned for an unknown category stays valid after the call.
  static const std::vector<size_t> kNone;
  return category < m_lists.size() ? m_lists[category] : kNone;
}

namespace {
// Of the candidates, the one in `category`, else the first in table order.
template <typename Range>
size_t Pick(const std::vector<RecordingEntry>& recordings, Range range, uint8_t category) {
  // Keeps the lowest index overall and the lowest in the category. For candidates 5 and 7 in
  // category 2 and 3 in category 1, asking for 2 gives 5 and asking for 0 gives 3. Without
  // candidates the result is the largest size_t, which the callers' bounds test turns into null.
  size_t best = std::numeric_limits<size_t>::max();
  size_t bestInCategory = best;
  for (auto it = range.first; it != range.second; ++it) {
    size_t i = it->second;
    if (i < best) best = i;
    if (recordings[i].category == category && i < bestInCategory) bestInCategory = i;
  }
  return bestInCategory != std::numeric_limits<size_t>::max() ? bestInCategory : best;
}
}  // namespace

// The category is a preference, not a filter: a name found only in another category is still
// returned. The pointer is into this image and must not outlive it.
const RecordingEntry* CardImage::FindByName(uint8_t category, std::string_view name) const {
  size_t i = Pick(m_recordings, m_byName.equal_range(name), category);
  return i < m_recordings.size() ? &m_recordings[i] : nullptr;
}

const RecordingEntry* CardImage::FindByStartParam(uint8_t category, uint32_t startParam) const {
  size_t i = Pick(m_recordings, m_byStartParam.equal_range(startParam), category);
  return i < m_recordings.size() ? &m_recordings[i] : nullptr;
}

// ---- FrameCursor ----

FrameCursor::FrameCursor(const ReadOnlyFile& file, const RecordingEntry& recording)
    : m_file(file),
      m_position(recording.regionOffset),
      m_regionEnd(recording.regionOffset + recording.regionLength),
      m_framesLeft(recording.frameCount) {}

// Gives the next frame and moves past it. On any other step the position, the count, `frame` and
// `copied` stay as they were, though `buffer` may have been written to when a read failed.
FrameCursor::Step FrameCursor::Next(FrameHeader* frame, uint8_t* buffer, size_t capacity,
                                    size_t* copied) {
  // The frame count decides the end, so bytes left over in the region are ignored.
  if (m_framesLeft == 0) return Step::End;
  // The position does not pass the region's end, as both moves are checked first, so this
  // subtraction cannot wrap.
  if (m_regionEnd - m_position < kFrameHeaderBytes) return Step::Broken;
  uint8_t raw[kFrameHeaderBytes];
  if (!m_file.ReadAt(m_position, raw, sizeof raw)) return Step::ReadFailed;
  const FrameHeader header = DecodeFrameHeader(raw);
  const uint64_t payloadStart = m_position + kFrameHeaderBytes;
  // Checked before anything is copied: a damaged length would otherwise lead into the next
  // recording or the table.
  if (header.payloadLength > m_regionEnd - payloadStart) return Step::Broken;

  // A null buffer reads the header alone, and a small one gets the start of the payload.
  size_t toCopy = buffer ? std::min<size_t>(header.payloadLength, capacity) : 0;
  if (toCopy > 0 && !m_file.ReadAt(payloadStart, buffer, toCopy)) return Step::ReadFailed;

  // Moves by the full payload whatever was copied: with 5000 bytes and a capacity of 4096, 4096
  // are copied and the next header is still found after 5000.
  m_position = payloadStart + header.payloadLength;
  --m_framesLeft;
  if (frame) *frame = header;
  if (copied) *copied = toCopy;
  return Step::Frame;
}

// ---- CardImageWriter ----

CardImageWriter::~CardImageWriter() {
  // Still set when Finish was not reached or failed before taking the file over; the unfinished
  // part file is then closed and deleted.
  if (m_file) {
    std::fclose(m_file);
    std::remove(m_partPath.c_str());
  }
}

bool CardImageWriter::Open(const std::string& path, std::string* error) {
  m_path = path;
  // Written under another name beside the target, so an earlier image at `path` stays as it is
  // until Finish.
  m_partPath = path + ".part";
  m_file = std::fopen(m_partPath.c_str(), "wb");
  if (!m_file) return Fail(error, "cannot create " + m_partPath + ": " + std::strerror(errno));
  m_position = 0;
  uint8_t placeholder[kHeaderBytes] = {};
  return Write(placeholder, sizeof placeholder, error);  // header, written again at Finish
}

// Requires an open file. Because m_position follows each write, offsets for the table come from it
// without asking the file. A length of 0 skips fwrite, so an empty payload may have a null
// pointer.
bool CardImageWriter::Write(const void* data, size_t length, std::string* error) {
  if (length > 0 && std::fwrite(data, 1, length, m_file) != length) {
    return Fail(error, "cannot write " + m_partPath + ": " + std::strerror(errno));
  }
  m_position += length;
  return true;
}

bool CardImageWriter::BeginRecording(std::string*) {
  m_regionStart = m_position;
  m_regionFrames = 0;
  return true;
}

bool CardImageWriter::AddFrame(const FrameHeader& frame, const uint8_t* payload,
                               std::string* error) {
  // The count is stored in 32 bits; refusing here keeps it from wrapping to 0.
  if (m_regionFrames == std::numeric_limits<uint32_t>::max()) {
    return Fail(error, "too many frames in one recording");
  }
  uint8_t raw[kFrameHeaderBytes];
  EncodeFrameHeader(frame, raw);
  // Reads `payloadLength` bytes from `payload`, so the caller must provide that many, whatever
  // `declaredSize` says.
  if (!Write(raw, sizeof raw, error) || !Write(payload, frame.payloadLength, error)) return false;
  ++m_regionFrames;
  return true;
}

bool CardImageWriter::EndRecording(RecordingEntry entry, std::string* error) {
  // The same limit as at load, so an image is not written with more recordings than the loader
  // takes.
  if (m_entries.size() >= kMaxRecordings) return Fail(error, "too many recordings");
  // Region and frame count come from the writer's own tally and replace whatever the caller had
  // put in the entry.
  entry.regionOffset = m_regionStart;
  entry.regionLength = m_position - m_regionStart;
  entry.frameCount = m_regionFrames;
  m_entries.push_back(entry);
  return true;
}

bool CardImageWriter::Finish(std::string* error) {
  // Noted before the entries are written, since each one moves m_position on.
  const uint64_t tableOffset = m_position;
  std::vector<uint8_t> entry(kEntryBytes);
  for (const RecordingEntry& r : m_entries) {
    EncodeEntry(r, entry.data());
    if (!Write(entry.data(), entry.size(), error)) return false;
  }
  // Filled in last because the table offset and total length are known only now. By here
  // m_position covers header, frames and table, which is the file size LoadFile compares with.
  uint8_t h[kHeaderBytes] = {};
  const auto recordings = static_cast<uint32_t>(m_entries.size());
  std::memcpy(h + kHdrMagic, kMagic, sizeof kMagic);                // magic
  WriteLittleEndian<uint32_t>(h + kHdrVersion, kVersion);           // version
  WriteLittleEndian<uint32_t>(h + kHdrHeaderBytes, kHeaderBytes);   // header length
  WriteLittleEndian<uint32_t>(h + kHdrRecordingCount, recordings);  // recording count
  WriteLittleEndian<uint32_t>(h + kHdrEntryBytes, kEntryBytes);     // table entry length
  WriteLittleEndian<uint64_t>(h + kHdrTableOffset, tableOffset);    // table offset
  WriteLittleEndian<uint64_t>(h + kHdrImageLength, m_position);     // image length
  for (int c = 0; c < kRecordingCategoryCount; ++c) {
    WriteLittleEndian<int32_t>(h + kHdrPartitions + 4 * c,
                               m_header.partitionSizes[c]);  // partition size c
    h[kHdrFlags + c] = m_header.flags[c];                    // flag c
  }
  // Goes around Write, which would count the header's bytes a second time. On failure m_file is
  // still set, so the destructor cleans up.
  if (std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, m_file) != sizeof h) {
    return Fail(error, "cannot write the header of " + m_partPath + ": " + std::strerror(errno));
  }
  FILE* file = m_file;
  // From here this method closes and removes the file itself; leaving the member set would make
  // the destructor close it again.
  m_file = nullptr;
  // Buffered bytes may reach the disk only now, so a full disk can show up here although the
  // earlier writes succeeded.
  if (std::fflush(file) != 0) {
    std::fclose(file);
    std::remove(m_partPath.c_str());
    return Fail(error, "cannot write " + m_partPath + ": " + std::strerror(errno));
  }
  // The stream is gone even when closing fails, so only the part file is left to remove.
  if (std::fclose(file) != 0) {
    std::remove(m_partPath.c_str());
    return Fail(error, "cannot write " + m_partPath + ": " + std::strerror(errno));
  }
  std::string why;
  // Comes after the close, so only a completely written image gets the final name.
  if (!MoveIntoPlace(std::filesystem::u8path(m_partPath), std::filesystem::u8path(m_path), why)) {
    std::remove(m_partPath.c_str());
    return Fail(error, "cannot rename " + m_partPath + " to " + m_path + ": " + why);
  }
  return true;
}

}  // namespace card
