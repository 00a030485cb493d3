#include "export/AviWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/LittleEndian.h"

namespace {

constexpr uint32_t Fourcc(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

constexpr uint32_t kAudioBlockSamples = 2000;  // the audio dwLength counts 2000 per chunk
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kChunkHeaderBytes = 8;

// The header as it goes to disk, built field by field at fixed offsets.
class HeaderBlock {
 public:
  HeaderBlock() { m_bytes.fill(0); }
  void Fcc(size_t at, const char (&text)[5]) { std::memcpy(&m_bytes[at], text, 4); }
  void U32(size_t at, uint32_t v) { WriteLittleEndian(&m_bytes[at], v); }
  void U16(size_t at, uint16_t v) { WriteLittleEndian(&m_bytes[at], v); }
  const uint8_t* data() const { return m_bytes.data(); }

 private:
  std::array<uint8_t, CAVIWriter::kHeaderBytes> m_bytes;
};

uint32_t AtLeastOne(uint32_t n) { return n == 0 ? 1 : n; }

}  // namespace

CAVIWriter::CAVIWriter(VFileSystem* file)
    : m_file(file != nullptr ? file : new CFSNormal()) {
  m_streams[0].chunkId = Fourcc("00dc");
  m_streams[1].chunkId = Fourcc("01wb");
  m_streams[2].chunkId = Fourcc("02tx");
}

// A file still open stays unfinished (provisional header, no index); the file object
// closes it when it goes.
CAVIWriter::~CAVIWriter() = default;

void CAVIWriter::SetVideoSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
}

void CAVIWriter::SetFrameRate(int32_t framesPerSecond) { m_frameRate = framesPerSecond; }

void CAVIWriter::SetAudioSampleRate(int32_t samplesPerSecond) {
  m_audioSampleRate = samplesPerSecond;
}

bool CAVIWriter::Create(const std::string& path) {
  errno = 0;
  if (!m_file->Open(path.c_str(), "wb")) {
    // A second Create on an open writer must leave the open file and its state alone.
    if (!m_file->IsOpen()) {
      m_failed = false;
      m_failureText.clear();
      Fail("cannot create the file", errno);
    }
    return false;
  }
  m_failed = false;
  m_failureText.clear();
  m_fileFrameRate = m_frameRate;
  m_chunkCount = 0;
  m_payloadSum = 0;
  m_nextOffset = 4;
  for (StreamTotals& s : m_streams) {
    s.payloadSum = 0;
    s.chunkCount = 0;
  }
  m_indexOverflow.clear();
  WriteHeaders(false);
  return true;
}

bool CAVIWriter::AddData(const void* data, int32_t size, AviStream stream) {
  if (!m_file->IsOpen()) {
    std::printf("[CAVIWriter] AddData : File is already closed\n");
    return false;
  }
  if (size < 0 || (data == nullptr && size > 0)) return false;
  StreamTotals& totals = m_streams[static_cast<size_t>(stream)];
  WriteChunkHeader(totals.chunkId, size);
  const uint32_t flags = IndexFlags(data, size, stream);
  const uint32_t padded = (static_cast<uint32_t>(size) + 1u) & ~1u;
  totals.payloadSum += padded;
  totals.chunkCount += 1;
  if (!AddDataBody(data, size, padded)) return false;
  AddIndexEntry(stream, flags, padded);
  return true;
}

int32_t CAVIWriter::Close() {
  if (!m_file->IsOpen()) return 0;
  WriteIndex();
  errno = 0;
  if (m_file->Seek(0, 0) != 0) {
    Fail("cannot seek back to the header", errno);
  } else {
    WriteHeaders(true);
  }
  errno = 0;
  if (!m_file->Close()) Fail("cannot finish the file on disk", errno);
  const uint32_t riffSize = static_cast<uint32_t>(kHeaderBytes) + m_payloadSum +
                            (kChunkHeaderBytes + kIndexEntryBytes) * m_chunkCount;
  return static_cast<int32_t>(riffSize);
}

// The sequence-parameter-set chunks seen by this object alternate between flagged
// and not, starting with flagged.
uint32_t CAVIWriter::IndexFlags(const void* data, int32_t size, AviStream stream) {
  if (stream != AviStream::Video || size < 5) return 0;
  if (static_cast<const uint8_t*>(data)[4] != 0x67) return 0;
  const uint32_t flags = (m_keyFrameCounter % 2 == 0) ? kKeyFrameFlag : 0;
  ++m_keyFrameCounter;
  return flags;
}

void CAVIWriter::WriteChunkHeader(uint32_t chunkId, int32_t size) {
  uint8_t header[kChunkHeaderBytes];
  WriteLittleEndian<uint32_t>(header, chunkId);                         // ckid
  WriteLittleEndian<uint32_t>(header + 4, static_cast<uint32_t>(size));  // ckSize, unpadded
  WriteAll(header, sizeof header, "cannot write a chunk header");
}

// The payload goes straight from the caller's buffer; the pad byte separately.
bool CAVIWriter::AddDataBody(const void* data, int32_t size, uint32_t paddedSize) {
  static const uint8_t kPad = 0;
  errno = 0;
  int32_t written = size > 0 ? m_file->Write(data, size) : 0;
  if (written == size && paddedSize != static_cast<uint32_t>(size)) {
    written += m_file->Write(&kPad, 1);  // pad byte of an odd chunk
  }
  if (static_cast<uint32_t>(written) != paddedSize) {
    std::printf("CAVIWriter::AddDataBody error %d != %d\n", written,
                static_cast<int32_t>(paddedSize));
    Fail("a chunk was written short", errno);
    return false;
  }
  return true;
}

void CAVIWriter::AddIndexEntry(AviStream stream, uint32_t flags, uint32_t paddedSize) {
  const AviIndexEntry entry{m_streams[static_cast<size_t>(stream)].chunkId, flags, m_nextOffset,
                            paddedSize};
  if (m_chunkCount < kInlineIndexEntries) {
    m_index[m_chunkCount] = entry;
  } else {
    m_indexOverflow.push_back(entry);
  }
  m_nextOffset += paddedSize + kChunkHeaderBytes;
  m_payloadSum += paddedSize;
  m_chunkCount += 1;
}

void CAVIWriter::WriteIndex() {
  uint8_t head[8];
  WriteLittleEndian<uint32_t>(head, Fourcc("idx1"));                        // ckid
  WriteLittleEndian<uint32_t>(head + 4, kIndexEntryBytes * m_chunkCount);  // ckSize
  WriteAll(head, sizeof head, "cannot write the index");

  // Entries go out in blocks so that a long index costs few writes.
  constexpr size_t kBlockEntries = 256;
  uint8_t block[kBlockEntries * kIndexEntryBytes];
  size_t inBlock = 0;
  auto flush = [&] {
    WriteAll(block, static_cast<int32_t>(inBlock * kIndexEntryBytes), "cannot write the index");
    inBlock = 0;
  };
  for (uint32_t i = 0; i < m_chunkCount; ++i) {
    const AviIndexEntry& e =
        i < kInlineIndexEntries ? m_index[i] : m_indexOverflow[i - kInlineIndexEntries];
    uint8_t* out = block + inBlock * kIndexEntryBytes;
    WriteLittleEndian<uint32_t>(out, e.stream);       // ckid
    WriteLittleEndian<uint32_t>(out + 4, e.flags);    // dwFlags
    WriteLittleEndian<uint32_t>(out + 8, e.offset);   // dwChunkOffset
    WriteLittleEndian<uint32_t>(out + 12, e.length);  // dwChunkLength
    if (++inBlock == kBlockEntries) flush();
  }
  if (inBlock > 0) flush();
}

// Provisional values (Create): RIFF and movi sizes "0000", no frames, video and text
// length 1 with no suggested buffer, audio length 0. Final values (Close): the totals.
void CAVIWriter::WriteHeaders(bool final) {
  const StreamTotals& video = m_streams[0];
  const StreamTotals& audio = m_streams[1];
  const StreamTotals& text = m_streams[2];
  const uint32_t w = static_cast<uint32_t>(m_width);
  const uint32_t h = static_cast<uint32_t>(m_height);
  const uint32_t rate = static_cast<uint32_t>(m_audioSampleRate);
  const uint32_t fps = static_cast<uint32_t>(m_fileFrameRate);

  HeaderBlock b;
  b.Fcc(0, "RIFF");
  if (final) {
    b.U32(4, kHeaderBytes + m_payloadSum + 24 * m_chunkCount);  // RIFF size
  } else {
    b.Fcc(4, "0000");  // RIFF size, provisional
  }
  b.Fcc(8, "AVI ");
  b.Fcc(12, "LIST");
  b.U32(16, 376);  // hdrl list size
  b.Fcc(20, "hdrl");
  b.Fcc(24, "avih");
  b.U32(28, 56);     // avih size
  b.U32(32, 0);      // dwMicroSecPerFrame
  b.U32(36, 0);      // dwMaxBytesPerSec
  b.U32(40, 0);      // dwPaddingGranularity
  b.U32(44, 0x110);  // dwFlags: AVIF_HASINDEX | AVIF_ISINTERLEAVED
  b.U32(48, final ? m_chunkCount : 0);  // dwTotalFrames: chunks of all streams
  b.U32(52, 0);                         // dwInitialFrames
  b.U32(56, 3);                         // dwStreams
  b.U32(60, 0);                         // dwSuggestedBufferSize
  b.U32(64, w);                         // dwWidth
  b.U32(68, h);                         // dwHeight
  // 72..87 dwReserved[4] stay zero

  // Video stream.
  b.Fcc(88, "LIST");
  b.U32(92, 116);  // strl list size
  b.Fcc(96, "strl");
  b.Fcc(100, "strh");
  b.U32(104, 56);  // strh size
  b.Fcc(108, "vids");  // fccType
  b.Fcc(112, "AVC1");  // fccHandler
  b.U32(116, 0);       // dwFlags
  b.U32(120, 0);       // wPriority, wLanguage
  b.U32(124, 0);       // dwInitialFrames
  b.U32(128, 1000);    // dwScale
  b.U32(132, fps * 1000);  // dwRate
  b.U32(136, 0);           // dwStart
  b.U32(140, final ? AtLeastOne(video.chunkCount) : 1);  // dwLength
  b.U32(144, final ? video.payloadSum / AtLeastOne(video.chunkCount) : 0);  // dwSuggestedBufferSize
  b.U32(148, 0);  // dwQuality
  b.U32(152, 0);  // dwSampleSize
  b.U16(156, 0);  // rcFrame.left
  b.U16(158, 0);  // rcFrame.top
  b.U16(160, static_cast<uint16_t>(w));  // rcFrame.right
  b.U16(162, static_cast<uint16_t>(h));  // rcFrame.bottom
  b.Fcc(164, "strf");
  b.U32(168, 40);  // strf size
  b.U32(172, 40);  // biSize
  b.U32(176, w);   // biWidth
  b.U32(180, h);   // biHeight
  b.U16(184, 1);   // biPlanes
  b.U16(186, 24);  // biBitCount
  b.Fcc(188, "H264");  // biCompression
  // 192..211 biSizeImage, biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant stay zero

  // Audio stream.
  b.Fcc(212, "LIST");
  b.U32(216, 92);  // strl list size
  b.Fcc(220, "strl");
  b.Fcc(224, "strh");
  b.U32(228, 56);  // strh size
  b.Fcc(232, "auds");  // fccType
  b.U32(236, 0);       // fccHandler
  b.U32(240, 0);       // dwFlags
  b.U32(244, 0);       // wPriority, wLanguage
  b.U32(248, 0);       // dwInitialFrames
  b.U32(252, 2);       // dwScale
  b.U32(256, rate * 2);  // dwRate
  b.U32(260, 0);         // dwStart
  b.U32(264, final ? audio.chunkCount * kAudioBlockSamples : 0);  // dwLength
  b.U32(268, kAudioBlockSamples);  // dwSuggestedBufferSize
  b.U32(272, 0);                   // dwQuality
  b.U32(276, 2);                   // dwSampleSize
  // 280..287 rcFrame stays zero
  b.Fcc(288, "strf");
  b.U32(292, 16);        // strf size
  b.U16(296, 1);         // wFormatTag: PCM
  b.U16(298, 1);         // nChannels
  b.U32(300, rate);      // nSamplesPerSec
  b.U32(304, rate * 2);  // nAvgBytesPerSec
  b.U16(308, 2);         // nBlockAlign
  b.U16(310, 16);        // wBitsPerSample

  // Text stream.
  b.Fcc(312, "LIST");
  b.U32(316, 76);  // strl list size
  b.Fcc(320, "strl");
  b.Fcc(324, "strh");
  b.U32(328, 56);  // strh size
  b.Fcc(332, "txts");  // fccType
  b.Fcc(336, "XBLB");  // fccHandler
  b.U32(340, 0);       // dwFlags
  b.U32(344, 0);       // wPriority, wLanguage
  b.U32(348, 0);       // dwInitialFrames
  b.U32(352, 1000);    // dwScale
  b.U32(356, 100000);  // dwRate
  b.U32(360, 0);       // dwStart
  b.U32(364, final ? AtLeastOne(text.chunkCount) : 1);  // dwLength
  b.U32(368, final ? text.payloadSum / AtLeastOne(text.chunkCount) : 0);  // dwSuggestedBufferSize
  b.U32(372, 0);  // dwQuality
  b.U32(376, 0);  // dwSampleSize
  // 380..387 rcFrame stays zero
  b.Fcc(388, "strf");
  b.U32(392, 0);  // strf size: empty format

  b.Fcc(396, "LIST");
  if (final) {
    b.U32(400, 4 + m_payloadSum + kChunkHeaderBytes * m_chunkCount);  // movi list size
  } else {
    b.Fcc(400, "0000");  // movi list size, provisional
  }
  b.Fcc(404, "movi");

  WriteAll(b.data(), kHeaderBytes, "cannot write the header");
}

void CAVIWriter::WriteAll(const void* data, int32_t count, const char* what) {
  errno = 0;
  if (m_file->Write(data, count) != count) Fail(what, errno);
}

// Keeps the first failure: later ones are usually its consequences.
void CAVIWriter::Fail(const char* what, int error) {
  if (m_failed) return;
  m_failed = true;
  m_failureText = what;
  if (error != 0) {
    m_failureText += ": ";
    m_failureText += std::strerror(error);
  }
}
