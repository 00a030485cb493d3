#include "export/AviWriter.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/Diagnostic.h"
#include "common/H264.h"
#include "common/LittleEndian.h"
#include "i18n/Translate.h"

namespace {

// A fourcc as the little-endian number its four characters make.
constexpr uint32_t Fourcc(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kChunkHeaderBytes = 8;  // fourcc and size

// The header's pieces; the list sizes it states follow from them.
constexpr uint32_t kListHeaderBytes = 12;    // "LIST", size, list type
constexpr uint32_t kMainHeaderBytes = 56;    // avih
constexpr uint32_t kStreamHeaderBytes = 56;  // strh
constexpr uint32_t kVideoFormatBytes = 40;   // the video's strf: a BITMAPINFOHEADER
constexpr uint32_t kAudioFormatBytes = 16;   // the audio's strf: a PCM WAVEFORMAT
constexpr uint32_t kTextFormatBytes = 0;     // the text stream's strf is empty
constexpr uint32_t kStreamCount = 3;

// The size field of one stream's "LIST strl": its type, the strh chunk, the strf chunk.
constexpr uint32_t StreamListSize(uint32_t formatBytes) {
  return 4 + kChunkHeaderBytes + kStreamHeaderBytes + kChunkHeaderBytes + formatBytes;
}
// The size field of "LIST hdrl": its type, the avih chunk and the three stream lists.
constexpr uint32_t kHeaderListSize = 4 + kChunkHeaderBytes + kMainHeaderBytes +
                                     3 * kChunkHeaderBytes + StreamListSize(kVideoFormatBytes) +
                                     StreamListSize(kAudioFormatBytes) +
                                     StreamListSize(kTextFormatBytes);
// "RIFF" size "AVI ", the hdrl list, then the head of the movi list.
static_assert(kListHeaderBytes + kChunkHeaderBytes + kHeaderListSize + kListHeaderBytes ==
                  CAVIWriter::kHeaderBytes,
              "the header's pieces make 408 bytes");

constexpr uint32_t kAviFlags = 0x110;  // AVIF_HASINDEX | AVIF_ISINTERLEAVED

// The audio is declared as 16-bit mono PCM in blocks of 2000 samples; its dwLength
// counts 2000 samples per chunk, whatever the chunk holds, as the recorder's tool does
// (its chunks hold 2000 each), unless the samples held are asked for.
constexpr uint32_t kAudioBlockSamples = 2000;
constexpr uint16_t kAudioChannels = 1;
constexpr uint16_t kAudioBitsPerSample = 16;
constexpr uint16_t kAudioBlockAlign = kAudioChannels * kAudioBitsPerSample / 8;

// The video is declared as 24-bit H.264 pictures, its rate in thousandths of a frame
// per second (dwRate / dwScale = fps); the text stream runs at 100000 / 1000 units a
// second.
constexpr uint16_t kVideoBitCount = 24;
constexpr uint32_t kVideoScale = 1000;
constexpr uint32_t kTextScale = 1000;
constexpr uint32_t kTextRate = 100000;

// The header as it goes to disk, written front to back.
class HeaderBlock {
 public:
  void Fcc(const char (&text)[5]) { Put(Fourcc(text)); }
  void U32(uint32_t v) { Put(v); }
  void U16(uint16_t v) { Put(v); }
  void Zeros(size_t count) { m_at += count; }  // the bytes start out zero
  size_t Size() const { return m_at; }
  const uint8_t* data() const { return m_bytes.data(); }

 private:
  template <typename T>
  void Put(T v) {
    if (m_at + sizeof(T) <= m_bytes.size()) WriteLittleEndian(m_bytes.data() + m_at, v);
    m_at += sizeof(T);
  }

  std::array<uint8_t, CAVIWriter::kHeaderBytes> m_bytes{};
  size_t m_at = 0;
};

// What one stream's strh says besides the fields that are always zero.
struct StreamHeader {
  uint32_t type;     // fccType
  uint32_t handler;  // fccHandler
  uint32_t scale;
  uint32_t rate;
  uint32_t length;
  uint32_t suggestedBufferSize;
  uint32_t sampleSize;
  uint16_t frameRight;
  uint16_t frameBottom;
};

// One stream's "LIST strl" up to its strf chunk's head; the caller writes the
// `formatBytes` of the format next.
void PutStreamList(HeaderBlock& b, const StreamHeader& s, uint32_t formatBytes) {
  b.Fcc("LIST");
  b.U32(StreamListSize(formatBytes));  // list size
  b.Fcc("strl");
  b.Fcc("strh");
  b.U32(kStreamHeaderBytes);     // chunk size
  b.U32(s.type);                 // fccType
  b.U32(s.handler);              // fccHandler
  b.U32(0);                      // dwFlags
  b.U16(0);                      // wPriority
  b.U16(0);                      // wLanguage
  b.U32(0);                      // dwInitialFrames
  b.U32(s.scale);                // dwScale
  b.U32(s.rate);                 // dwRate
  b.U32(0);                      // dwStart
  b.U32(s.length);               // dwLength
  b.U32(s.suggestedBufferSize);  // dwSuggestedBufferSize
  b.U32(0);                      // dwQuality
  b.U32(s.sampleSize);           // dwSampleSize
  b.U16(0);                      // rcFrame.left
  b.U16(0);                      // rcFrame.top
  b.U16(s.frameRight);           // rcFrame.right
  b.U16(s.frameBottom);          // rcFrame.bottom
  b.Fcc("strf");
  b.U32(formatBytes);  // chunk size
}

uint32_t AtLeastOne(uint32_t n) { return n == 0 ? 1 : n; }

}  // namespace

CAVIWriter::CAVIWriter(VFileSystem* file, uint64_t maxFileBytes)
    : m_file(file != nullptr ? file : new CFSNormal()),
      m_maxFileBytes(std::min(maxFileBytes, kMaxFileBytes)) {
  m_streams[0].chunkId = Fourcc("00dc");
  m_streams[1].chunkId = Fourcc("01wb");
  m_streams[2].chunkId = Fourcc("02tx");
}

CAVIWriter::~CAVIWriter() = default;

void CAVIWriter::SetVideoSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
}

void CAVIWriter::SetFrameRate(int32_t framesPerSecond) { m_frameRate = framesPerSecond; }

void CAVIWriter::SetAudioSampleRate(int32_t samplesPerSecond) {
  m_audioSampleRate = samplesPerSecond;
}

bool CAVIWriter::Create(const std::filesystem::path& path) {
  errno = 0;
  if (!m_file->Open(path, "wb")) {
    // A second Create on an open writer must leave the open file and its state alone.
    if (!m_file->IsOpen()) {
      m_failed = false;
      m_failureText.clear();
      Fail(TranslateLater("cannot create the file"), errno);
    }
    return false;
  }
  m_failed = false;
  m_failureText.clear();
  m_fileFrameRate = m_frameRate;
  m_chunkCount = 0;
  m_payloadBytes = 0;
  m_nextOffset = 4;
  m_reachedSizeLimit = false;
  m_audioCountedAsHeld = false;
  for (StreamTotals& s : m_streams) {
    s.payloadSum = 0;
    s.chunkCount = 0;
  }
  m_indexOverflow.clear();
  WriteHeader(SizeFields::Provisional);
  return true;
}

bool CAVIWriter::AddData(const void* data, int32_t size, AviStream stream) {
  if (!m_file->IsOpen()) {
    Diagnostic("[CAVIWriter] AddData : File is already closed\n");
    return false;
  }
  if (size < 0 || (data == nullptr && size > 0)) return false;
  const uint32_t padded = (static_cast<uint32_t>(size) + 1u) & ~1u;
  // Refused before anything is written, so the file closes sound without this chunk.
  if (ClosedLengthWith(padded) > m_maxFileBytes) {
    m_reachedSizeLimit = true;
    return false;
  }
  StreamTotals& totals = m_streams[static_cast<size_t>(stream)];
  WriteChunkHeader(totals.chunkId, size);
  const uint32_t flags = IndexFlags(data, size, stream);
  totals.payloadSum += padded;
  totals.chunkCount += 1;
  if (!AddDataBody(data, size, padded)) return false;
  return AddIndexEntry(stream, flags, padded);
}

int32_t CAVIWriter::Close() {
  if (!m_file->IsOpen()) return 0;
  WriteIndex();
  // The stream still buffers the last chunks and the index; a seek would hand them to
  // the system first, and on a full disk its failure would then name the seek.
  errno = 0;
  const bool flushed = m_file->Flush();
  if (!flushed) Fail(TranslateLater("cannot finish the file on disk"), errno);
  errno = 0;
  if (flushed && !m_file->Seek(0)) {
    Fail(TranslateLater("cannot seek back to the header"), errno);
  } else if (flushed) {
    WriteHeader(SizeFields::Final);
  }
  errno = 0;
  if (!m_file->Close()) Fail(TranslateLater("cannot finish the file on disk"), errno);
  return static_cast<int32_t>(RiffSize());
}

uint64_t CAVIWriter::ClosedLengthWith(uint32_t paddedSize) const {
  // The header, the index's own chunk header, and per chunk its header, its payload
  // and its index entry.
  const uint64_t chunks = uint64_t{m_chunkCount} + 1;
  return uint64_t{kHeaderBytes} + kChunkHeaderBytes + m_payloadBytes + paddedSize +
         chunks * (kChunkHeaderBytes + kIndexEntryBytes);
}

// A sequence-parameter-set chunk is one whose byte 4, the NAL header after a four-byte
// start code, is an SPS header. The whole byte is compared with the recorder's SPS
// header, nal_ref_idc 3 included, so an SPS with another nal_ref_idc is no key frame,
// as in every file written so far; the start code itself is not looked at. The
// sequence-parameter-set chunks seen by this object alternate between flagged and not,
// starting with flagged.
uint32_t CAVIWriter::IndexFlags(const void* data, int32_t size, AviStream stream) {
  if (stream != AviStream::Video || size < 5) return 0;
  const uint8_t header = static_cast<const uint8_t*>(data)[4];
  if (h264::NalTypeOf(header) != h264::kNalSps || header != h264::kSpsHeaderByte) return 0;
  const uint32_t flags = (m_keyFrameCounter % 2 == 0) ? kKeyFrameFlag : 0;
  ++m_keyFrameCounter;
  return flags;
}

void CAVIWriter::WriteChunkHeader(uint32_t chunkId, int32_t size) {
  uint8_t header[kChunkHeaderBytes];
  WriteLittleEndian<uint32_t>(header, chunkId);                          // ckid
  WriteLittleEndian<uint32_t>(header + 4, static_cast<uint32_t>(size));  // ckSize, unpadded
  WriteAll(header, sizeof header, TranslateLater("cannot write a chunk header"));
}

// The payload goes straight from the caller's buffer; the pad byte separately.
bool CAVIWriter::AddDataBody(const void* data, int32_t size, uint32_t paddedSize) {
  static const uint8_t kPad = 0;
  errno = 0;
  int64_t written = size > 0 ? m_file->Write(data, size) : 0;
  if (written == size && paddedSize != static_cast<uint32_t>(size)) {
    written += m_file->Write(&kPad, 1);  // pad byte of an odd chunk
  }
  if (written != int64_t{paddedSize}) {
    Diagnostic("CAVIWriter::AddDataBody error %d != %d\n", static_cast<int32_t>(written),
               static_cast<int32_t>(paddedSize));
    Fail(TranslateLater("a chunk was written short"), errno);
    return false;
  }
  return true;
}

bool CAVIWriter::AddIndexEntry(AviStream stream, uint32_t flags, uint32_t paddedSize) {
  const AviIndexEntry entry{m_streams[static_cast<size_t>(stream)].chunkId, flags, m_nextOffset,
                            paddedSize};
  if (m_chunkCount < kInlineIndexEntries) {
    m_index[m_chunkCount] = entry;
  } else {
    // A library that never stops could outgrow memory before the disk fills.
    try {
      m_indexOverflow.push_back(entry);
    } catch (const std::bad_alloc&) {
      Fail(TranslateLater("the index does not fit in memory"), 0);
      return false;
    }
  }
  m_nextOffset += paddedSize + kChunkHeaderBytes;
  m_payloadBytes += paddedSize;
  m_chunkCount += 1;
  return true;
}

void CAVIWriter::WriteIndex() {
  uint8_t head[8];
  WriteLittleEndian<uint32_t>(head, Fourcc("idx1"));                       // ckid
  WriteLittleEndian<uint32_t>(head + 4, kIndexEntryBytes * m_chunkCount);  // ckSize
  WriteAll(head, sizeof head, TranslateLater("cannot write the index"));

  // Entries go out in blocks so that a long index costs few writes.
  constexpr size_t kBlockEntries = 256;
  uint8_t block[kBlockEntries * kIndexEntryBytes];
  size_t inBlock = 0;
  auto flush = [&] {
    WriteAll(block, static_cast<int32_t>(inBlock * kIndexEntryBytes),
             TranslateLater("cannot write the index"));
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

// The size limit keeps both within 32 bits.
uint32_t CAVIWriter::RiffSize() const {
  return static_cast<uint32_t>(kHeaderBytes + m_payloadBytes +
                               uint64_t{kChunkHeaderBytes + kIndexEntryBytes} * m_chunkCount);
}

uint32_t CAVIWriter::MoviListSize() const {
  return static_cast<uint32_t>(4 + m_payloadBytes + uint64_t{kChunkHeaderBytes} * m_chunkCount);
}

// Create writes the header while every total is still zero, so the provisional header
// differs from the final one only in its two size fields: no frames, video and text
// length 1 with no suggested buffer, audio length 0.
void CAVIWriter::WriteHeader(SizeFields sizes) {
  const bool final = sizes == SizeFields::Final;
  const StreamTotals& video = m_streams[static_cast<size_t>(AviStream::Video)];
  const StreamTotals& audio = m_streams[static_cast<size_t>(AviStream::Audio)];
  const StreamTotals& text = m_streams[static_cast<size_t>(AviStream::Text)];
  const uint32_t w = static_cast<uint32_t>(m_width);
  const uint32_t h = static_cast<uint32_t>(m_height);
  const uint32_t rate = static_cast<uint32_t>(m_audioSampleRate);
  const uint32_t fps = static_cast<uint32_t>(m_fileFrameRate);
  const uint32_t audioLength = m_audioCountedAsHeld ? audio.payloadSum / kAudioBlockAlign
                                                    : audio.chunkCount * kAudioBlockSamples;

  HeaderBlock b;
  b.Fcc("RIFF");
  if (final) {
    b.U32(RiffSize());  // RIFF size
  } else {
    b.Fcc("0000");  // RIFF size, provisional
  }
  b.Fcc("AVI ");
  b.Fcc("LIST");
  b.U32(kHeaderListSize);  // hdrl list size
  b.Fcc("hdrl");
  b.Fcc("avih");
  b.U32(kMainHeaderBytes);  // chunk size
  b.U32(0);                 // dwMicroSecPerFrame
  b.U32(0);                 // dwMaxBytesPerSec
  b.U32(0);                 // dwPaddingGranularity
  b.U32(kAviFlags);         // dwFlags
  b.U32(m_chunkCount);      // dwTotalFrames: chunks of all streams
  b.U32(0);                 // dwInitialFrames
  b.U32(kStreamCount);      // dwStreams
  b.U32(0);                 // dwSuggestedBufferSize
  b.U32(w);                 // dwWidth
  b.U32(h);                 // dwHeight
  b.Zeros(16);              // dwReserved[4]

  PutStreamList(b,
                {Fourcc("vids"), Fourcc("AVC1"), kVideoScale, fps * kVideoScale,
                 AtLeastOne(video.chunkCount), video.payloadSum / AtLeastOne(video.chunkCount), 0,
                 static_cast<uint16_t>(w), static_cast<uint16_t>(h)},
                kVideoFormatBytes);
  b.U32(kVideoFormatBytes);  // biSize
  b.U32(w);                  // biWidth
  b.U32(h);                  // biHeight
  b.U16(1);                  // biPlanes
  b.U16(kVideoBitCount);     // biBitCount
  b.Fcc("H264");             // biCompression
  b.Zeros(20);  // biSizeImage, biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant

  PutStreamList(b,
                {Fourcc("auds"), 0, kAudioBlockAlign, rate * kAudioBlockAlign, audioLength,
                 kAudioBlockSamples, kAudioBlockAlign, 0, 0},
                kAudioFormatBytes);
  b.U16(1);                        // wFormatTag: PCM
  b.U16(kAudioChannels);           // nChannels
  b.U32(rate);                     // nSamplesPerSec
  b.U32(rate * kAudioBlockAlign);  // nAvgBytesPerSec
  b.U16(kAudioBlockAlign);         // nBlockAlign
  b.U16(kAudioBitsPerSample);      // wBitsPerSample

  PutStreamList(b,
                {Fourcc("txts"), Fourcc("XBLB"), kTextScale, kTextRate, AtLeastOne(text.chunkCount),
                 text.payloadSum / AtLeastOne(text.chunkCount), 0, 0, 0},
                kTextFormatBytes);

  b.Fcc("LIST");
  if (final) {
    b.U32(MoviListSize());  // movi list size
  } else {
    b.Fcc("0000");  // movi list size, provisional
  }
  b.Fcc("movi");

  assert(b.Size() == kHeaderBytes);
  WriteAll(b.data(), kHeaderBytes, TranslateLater("cannot write the header"));
}

void CAVIWriter::WriteAll(const void* data, int64_t count, const char* what) {
  errno = 0;
  if (m_file->Write(data, count) != count) Fail(what, errno);
}

// Keeps the first failure: later ones are usually its consequences.
void CAVIWriter::Fail(const char* what, int error) {
  if (m_failed) return;
  m_failed = true;
  m_failureText = Translate(what);
  // The file's own reason carries the system's words (on Windows errno would mostly
  // read as a bare I/O error); errno serves files that give none.
  std::string reason = m_file->FailureText();
  if (reason.empty() && error != 0) reason = std::strerror(error);
  if (!reason.empty()) {
    m_failureText += ": ";
    m_failureText += reason;
  }
}
