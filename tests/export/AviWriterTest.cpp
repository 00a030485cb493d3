// The AVI writer: the header byte for byte, chunk and index layout, the key-frame rule
// across files, long files, and real H.264 read back by ffprobe and ffmpeg. What the
// writer does when a call or the disk fails is in AviWriterFailureTest.cpp.

#include "export/AviWriter.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "common/LittleEndian.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;

namespace {

// The totals the final header is made of.
struct FileTotals {
  uint32_t width = 0, height = 0, fps = 0, audioRate = 8000;
  uint32_t chunks = 0, payload = 0;  // all streams, padded
  uint32_t videoChunks = 0, videoPayload = 0;
  uint32_t audioChunks = 0;
  uint32_t textChunks = 0, textPayload = 0;
};

// Bytes built at fixed offsets, for the expected chunks and index after the header.
class Bytes {
 public:
  explicit Bytes(size_t n) : m_b(n, 0) {}
  void Fcc(size_t at, const char* t) { std::memcpy(&m_b[at], t, 4); }
  void U32(size_t at, uint32_t v) { WriteLittleEndian(m_b.data() + at, v); }
  std::vector<uint8_t> m_b;
};

// A fourcc as the little-endian number its four bytes make.
uint32_t Fcc(const char (&text)[5]) {
  return ReadLittleEndian<uint32_t>(reinterpret_cast<const uint8_t*>(text));
}

// One field of the 408-byte header: where it stands, its width in bytes (4 or 2), the
// value it must hold (a fourcc as its little-endian number) and its name.
struct HeaderField {
  size_t offset;
  size_t width;
  uint32_t value;
  std::string name;
};

// What one stream's "LIST strl" and strh state; the other strh fields are zero.
struct StreamValues {
  uint32_t listSize;
  uint32_t type;
  uint32_t handler;
  uint32_t scale;
  uint32_t rate;
  uint32_t length;
  uint32_t suggestedBufferSize;
  uint32_t sampleSize;
  uint16_t frameRight;
  uint16_t frameBottom;
};

// The rows of a stream's "LIST strl" head, its strh chunk and its strf chunk head,
// from `at` on, each field named after the stream ("video dwRate").
void AddStreamRows(std::vector<HeaderField>& rows, size_t at, const std::string& stream,
                   const StreamValues& v, uint32_t formatBytes) {
  const struct {
    size_t width;
    uint32_t value;
    const char* name;
  } fields[] = {
      {4, Fcc("LIST"), "LIST"},
      {4, v.listSize, "strl list size"},
      {4, Fcc("strl"), "strl"},
      {4, Fcc("strh"), "strh"},
      {4, 56, "strh size"},
      {4, v.type, "fccType"},
      {4, v.handler, "fccHandler"},
      {4, 0, "dwFlags"},
      {2, 0, "wPriority"},
      {2, 0, "wLanguage"},
      {4, 0, "dwInitialFrames"},
      {4, v.scale, "dwScale"},
      {4, v.rate, "dwRate"},
      {4, 0, "dwStart"},
      {4, v.length, "dwLength"},
      {4, v.suggestedBufferSize, "dwSuggestedBufferSize"},
      {4, 0, "dwQuality"},
      {4, v.sampleSize, "dwSampleSize"},
      {2, 0, "rcFrame.left"},
      {2, 0, "rcFrame.top"},
      {2, v.frameRight, "rcFrame.right"},
      {2, v.frameBottom, "rcFrame.bottom"},
      {4, Fcc("strf"), "strf"},
      {4, formatBytes, "strf size"},
  };
  for (const auto& f : fields) {
    rows.push_back({at, f.width, f.value, stream + " " + f.name});
    at += f.width;
  }
}

enum class HeaderValues { Provisional, Final };

// The header, field by field as the file format has it, with the final values of a file
// of these totals; the provisional header holds "0000" for the two sizes.
std::vector<HeaderField> ExpectedHeader(const FileTotals& t,
                                        HeaderValues values = HeaderValues::Final) {
  const bool final = values == HeaderValues::Final;
  auto atLeastOne = [](uint32_t n) { return n == 0 ? 1u : n; };
  std::vector<HeaderField> rows = {
      {0, 4, Fcc("RIFF"), "RIFF"},
      {4, 4, final ? 408 + t.payload + 24 * t.chunks : Fcc("0000"), "RIFF size"},
      {8, 4, Fcc("AVI "), "form type"},
      {12, 4, Fcc("LIST"), "hdrl LIST"},
      {16, 4, 376, "hdrl list size"},
      {20, 4, Fcc("hdrl"), "hdrl"},
      {24, 4, Fcc("avih"), "avih"},
      {28, 4, 56, "avih size"},
      {32, 4, 0, "dwMicroSecPerFrame"},
      {36, 4, 0, "dwMaxBytesPerSec"},
      {40, 4, 0, "dwPaddingGranularity"},
      {44, 4, 0x110, "dwFlags (AVIF_HASINDEX | AVIF_ISINTERLEAVED)"},
      {48, 4, t.chunks, "dwTotalFrames"},
      {52, 4, 0, "dwInitialFrames"},
      {56, 4, 3, "dwStreams"},
      {60, 4, 0, "dwSuggestedBufferSize"},
      {64, 4, t.width, "dwWidth"},
      {68, 4, t.height, "dwHeight"},
      {72, 4, 0, "dwReserved[0]"},
      {76, 4, 0, "dwReserved[1]"},
      {80, 4, 0, "dwReserved[2]"},
      {84, 4, 0, "dwReserved[3]"},
  };
  AddStreamRows(rows, 88, "video",
                {116, Fcc("vids"), Fcc("AVC1"), 1000, t.fps * 1000, atLeastOne(t.videoChunks),
                 t.videoPayload / atLeastOne(t.videoChunks), 0, static_cast<uint16_t>(t.width),
                 static_cast<uint16_t>(t.height)},
                40);
  rows.insert(rows.end(), {
                              {172, 4, 40, "biSize"},
                              {176, 4, t.width, "biWidth"},
                              {180, 4, t.height, "biHeight"},
                              {184, 2, 1, "biPlanes"},
                              {186, 2, 24, "biBitCount"},
                              {188, 4, Fcc("H264"), "biCompression"},
                              {192, 4, 0, "biSizeImage"},
                              {196, 4, 0, "biXPelsPerMeter"},
                              {200, 4, 0, "biYPelsPerMeter"},
                              {204, 4, 0, "biClrUsed"},
                              {208, 4, 0, "biClrImportant"},
                          });
  AddStreamRows(rows, 212, "audio",
                {92, Fcc("auds"), 0, 2, t.audioRate * 2, t.audioChunks * 2000, 2000, 2, 0, 0}, 16);
  rows.insert(rows.end(), {
                              {296, 2, 1, "wFormatTag (PCM)"},
                              {298, 2, 1, "nChannels"},
                              {300, 4, t.audioRate, "nSamplesPerSec"},
                              {304, 4, t.audioRate * 2, "nAvgBytesPerSec"},
                              {308, 2, 2, "nBlockAlign"},
                              {310, 2, 16, "wBitsPerSample"},
                          });
  AddStreamRows(rows, 312, "text",
                {76, Fcc("txts"), Fcc("XBLB"), 1000, 100000, atLeastOne(t.textChunks),
                 t.textPayload / atLeastOne(t.textChunks), 0, 0, 0},
                0);
  rows.insert(rows.end(),
              {
                  {396, 4, Fcc("LIST"), "movi LIST"},
                  {400, 4, final ? 4 + t.payload + 8 * t.chunks : Fcc("0000"), "movi list size"},
                  {404, 4, Fcc("movi"), "movi"},
              });
  return rows;
}

// A value as a number and, when its four bytes are printable, as a fourcc.
std::string Shown(uint32_t v, size_t width) {
  std::string text = std::to_string(v);
  if (width != 4) return text;
  std::string fourcc;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(v >> (8 * i));
    if (c < 0x20 || c > 0x7E) return text;
    fourcc += c;
  }
  return text + " '" + fourcc + "'";
}

// Checks the file's header field by field, so that a failure names the field and its
// offset; the rows must cover all 408 bytes exactly once.
void ExpectHeader(const std::vector<uint8_t>& file, const std::vector<HeaderField>& fields) {
  ASSERT_GE(file.size(), size_t{CAVIWriter::kHeaderBytes});
  size_t next = 0;
  for (const HeaderField& f : fields) {
    ASSERT_EQ(f.offset, next) << "the expected rows leave a gap or overlap before " << f.name;
    next = f.offset + f.width;
    const uint32_t actual = f.width == 4 ? U32At(file, f.offset) : U16At(file, f.offset);
    EXPECT_EQ(Shown(actual, f.width), Shown(f.value, f.width)) << f.name << " at " << f.offset;
  }
  EXPECT_EQ(next, size_t{CAVIWriter::kHeaderBytes});
}

class AviWriterTest : public testing::Test {
 protected:
  fs::path File(const std::string& name) const { return m_dir / name; }
  TempDir m_dir;
};

TEST_F(AviWriterTest, EmptyFileIsHeaderAndEmptyIndex) {
  CAVIWriter writer;
  writer.SetVideoSize(1280, 720);
  writer.SetFrameRate(30);
  ASSERT_TRUE(writer.Create(File("empty.avi")));
  EXPECT_EQ(writer.Close(), 408);
  EXPECT_FALSE(writer.Failed());

  const std::vector<uint8_t> file = ReadBytes(File("empty.avi"));
  ASSERT_EQ(file.size(), 416u);
  FileTotals t;
  t.width = 1280;
  t.height = 720;
  t.fps = 30;
  ExpectHeader(file, ExpectedHeader(t));
  EXPECT_EQ(FourccAt(file, 408), "idx1");
  EXPECT_EQ(U32At(file, 412), 0u);
}

// The size limit counts the closed file, index included: a chunk that would take it
// one byte past the limit is refused without a byte written, the file closes sound,
// and the next file starts afresh.
TEST_F(AviWriterTest, ChunkPastTheSizeLimitIsRefused) {
  // Closed length = 416 + per chunk its 8-byte header, padded payload and 16-byte entry.
  constexpr uint64_t kLimit = 416 + 2 * (8 + 100 + 16);
  const std::vector<uint8_t> frame = VideoPayload(0x67, 100);
  const struct {
    const char* title;
    int32_t lastSize;  // the third chunk's size, after two of 100 bytes
    bool fits;
  } cases[] = {
      {"an empty chunk past the limit", 0, false},
      {"an odd chunk, padded past the limit", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const fs::path limited = File(std::string("limited-") + std::to_string(c.lastSize) + ".avi");
    CAVIWriter writer(nullptr, kLimit);
    ASSERT_TRUE(writer.Create(limited));
    ASSERT_TRUE(writer.AddData(frame.data(), 100, AviStream::Video));
    ASSERT_TRUE(writer.AddData(frame.data(), 100, AviStream::Audio)) << "ends exactly at the limit";
    EXPECT_FALSE(writer.ReachedSizeLimit());
    EXPECT_EQ(writer.AddData(frame.data(), c.lastSize, AviStream::Video), c.fits);
    EXPECT_TRUE(writer.ReachedSizeLimit());
    EXPECT_FALSE(writer.Failed()) << "the file itself is sound";
    EXPECT_EQ(writer.Close(), static_cast<int32_t>(kLimit - 8));

    const std::vector<uint8_t> file = ReadBytes(limited);
    ASSERT_EQ(file.size(), kLimit);
    EXPECT_EQ(U32At(file, 4), kLimit - 8) << "RIFF size";
    EXPECT_EQ(U32At(file, 48), 2u) << "dwTotalFrames";
    EXPECT_EQ(ReadAviChunks(limited).size(), 2u);

    ASSERT_TRUE(writer.Create(fs::path(limited) += ".next"));
    EXPECT_FALSE(writer.ReachedSizeLimit());
    EXPECT_TRUE(writer.AddData(frame.data(), 100, AviStream::Video));
    writer.Close();
  }
}

// A writer whose file is never closed leaves the provisional header.
TEST_F(AviWriterTest, ProvisionalHeaderUntilClose) {
  {
    CAVIWriter writer;
    writer.SetVideoSize(320, 240);
    writer.SetFrameRate(15);
    ASSERT_TRUE(writer.Create(File("open.avi")));
    const std::vector<uint8_t> frame = VideoPayload(0x67, 10);
    ASSERT_TRUE(writer.AddData(frame.data(), 10, AviStream::Video));
    ASSERT_TRUE(writer.AddData(frame.data(), 4, AviStream::Audio));
  }
  const std::vector<uint8_t> file = ReadBytes(File("open.avi"));
  ASSERT_EQ(file.size(), 408u + 18 + 12);
  FileTotals t;
  t.width = 320;
  t.height = 240;
  t.fps = 15;
  ExpectHeader(file, ExpectedHeader(t, HeaderValues::Provisional));
}

TEST_F(AviWriterTest, OddChunkIsPaddedAndIndexed) {
  CAVIWriter writer;
  writer.SetVideoSize(2, 2);
  writer.SetFrameRate(1);
  ASSERT_TRUE(writer.Create(File("odd.avi")));
  const uint8_t five[] = {1, 2, 3, 4, 5};
  const uint8_t two[] = {9, 8};
  ASSERT_TRUE(writer.AddData(five, 5, AviStream::Video));
  ASSERT_TRUE(writer.AddData(two, 2, AviStream::Text));
  EXPECT_EQ(writer.Close(), static_cast<int32_t>(408 + 8 + 24 * 2));

  const std::vector<uint8_t> file = ReadBytes(File("odd.avi"));
  Bytes body(14 + 10 + 8 + 32);
  body.Fcc(0, "00dc");
  body.U32(4, 5);
  std::memcpy(&body.m_b[8], five, 5);  // then one zero pad byte at 13
  body.Fcc(14, "02tx");
  body.U32(18, 2);
  std::memcpy(&body.m_b[22], two, 2);
  body.Fcc(24, "idx1");
  body.U32(28, 32);
  body.Fcc(32, "00dc");
  body.U32(36, 0);
  body.U32(40, 4);
  body.U32(44, 6);
  body.Fcc(48, "02tx");
  body.U32(52, 0);
  body.U32(56, 18);
  body.U32(60, 2);
  ASSERT_EQ(file.size(), 408 + body.m_b.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 408, file.end()), body.m_b);

  FileTotals t;
  t.width = 2;
  t.height = 2;
  t.fps = 1;
  t.chunks = 2;
  t.payload = 8;
  t.videoChunks = 1;
  t.videoPayload = 6;
  t.textChunks = 1;
  t.textPayload = 2;
  ExpectHeader(file, ExpectedHeader(t));
}

TEST_F(AviWriterTest, FinalHeaderCountsEachStream) {
  CAVIWriter writer;
  writer.SetVideoSize(640, 480);
  writer.SetFrameRate(25);
  writer.SetAudioSampleRate(16000);
  ASSERT_TRUE(writer.Create(File("mix.avi")));
  const std::vector<uint8_t> buffer(5000, 7);
  const int32_t videoSizes[] = {1001, 300, 2};
  for (int32_t s : videoSizes) ASSERT_TRUE(writer.AddData(buffer.data(), s, AviStream::Video));
  // Ten audio chunks of any sizes count 2000 samples each.
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(writer.AddData(buffer.data(), 1 + i * 37, AviStream::Audio));
  writer.Close();

  FileTotals t;
  t.width = 640;
  t.height = 480;
  t.fps = 25;
  t.audioRate = 16000;
  t.videoChunks = 3;
  t.videoPayload = 1002 + 300 + 2;
  t.audioChunks = 10;
  uint32_t audioPayload = 0;
  for (int i = 0; i < 10; ++i) audioPayload += (2 + i * 37) / 2 * 2;
  t.chunks = 13;
  t.payload = t.videoPayload + audioPayload;
  const std::vector<uint8_t> file = ReadBytes(File("mix.avi"));
  ExpectHeader(file, ExpectedHeader(t));
  EXPECT_EQ(U32At(file, 264), 20000u);
  EXPECT_EQ(file.size(), 8 + size_t{U32At(file, 4)});
}

// Of the video chunks that begin with a sequence parameter set, the 1st, 3rd, 5th ...
// seen by one writer object are key frames, counted across its files.
TEST_F(AviWriterTest, KeyFrameRuleCountsAcrossFiles) {
  struct Row {
    int file;
    AviStream stream;
    uint8_t byte4;
    size_t size;
    uint32_t flags;
  };
  const Row rows[] = {
      {0, AviStream::Video, 0x67, 100, 0x10},  // first SPS
      {0, AviStream::Video, 0x41, 100, 0},     // no SPS
      {0, AviStream::Video, 0x27, 100, 0},     // an SPS header, but nal_ref_idc 1: not counted
      {0, AviStream::Video, 0xE7, 100, 0},     // type 7 with the forbidden bit: not counted
      {0, AviStream::Audio, 0x67, 100, 0},     // audio never
      {0, AviStream::Video, 0x67, 100, 0},     // second SPS
      {0, AviStream::Text, 0x67, 100, 0},      // text never
      {0, AviStream::Video, 0x67, 4, 0},       // too short to hold byte 4
      {0, AviStream::Video, 0x67, 5, 0x10},    // third SPS, shortest possible
      {1, AviStream::Video, 0x67, 50, 0},      // fourth, in the next file
      {1, AviStream::Video, 0x65, 50, 0},     {1, AviStream::Video, 0x67, 51, 0x10},  // fifth
  };
  CAVIWriter writer;
  writer.SetVideoSize(16, 16);
  writer.SetFrameRate(10);
  std::vector<uint32_t> expected[2];
  for (int f = 0; f < 2; ++f) {
    ASSERT_TRUE(writer.Create(File("k" + std::to_string(f) + ".avi")));
    for (const Row& row : rows) {
      if (row.file != f) continue;
      const std::vector<uint8_t> p = VideoPayload(row.byte4, row.size);
      ASSERT_TRUE(writer.AddData(p.data(), static_cast<int32_t>(p.size()), row.stream));
      expected[f].push_back(row.flags);
    }
    writer.Close();
  }
  for (int f = 0; f < 2; ++f) {
    std::vector<uint32_t> flags;
    for (const AviChunk& c : ReadAviChunks(File("k" + std::to_string(f) + ".avi")))
      flags.push_back(c.flags);
    EXPECT_EQ(flags, expected[f]) << "file " << f;
  }
}

TEST_F(AviWriterTest, LongFileKeepsEveryChunk) {
  constexpr int kVideo = 9000, kAudio = 3000;
  CAVIWriter writer;
  writer.SetVideoSize(16, 16);
  writer.SetFrameRate(30);
  ASSERT_TRUE(writer.Create(File("long.avi")));
  const std::vector<uint8_t> video = VideoPayload(0x41, 31);
  const std::vector<uint8_t> audio(400, 0);
  int a = 0;
  for (int v = 0; v < kVideo; ++v) {
    ASSERT_TRUE(writer.AddData(video.data(), 31, AviStream::Video));
    if (v % 3 == 0 && a < kAudio) {
      ASSERT_TRUE(writer.AddData(audio.data(), 400, AviStream::Audio));
      ++a;
    }
  }
  writer.Close();
  ASSERT_FALSE(writer.Failed());
  const std::vector<uint8_t> file = ReadBytes(File("long.avi"));
  EXPECT_EQ(U32At(file, 48), static_cast<uint32_t>(kVideo + kAudio));  // dwTotalFrames
  const std::vector<AviChunk> chunks = ReadAviChunks(File("long.avi"));
  ASSERT_EQ(chunks.size(), static_cast<size_t>(kVideo + kAudio));
  EXPECT_EQ(chunks.back().id, "00dc");

  const std::vector<ProbedStream> probed = Probe(File("long.avi"));
  ASSERT_GE(probed.size(), 2u);
  EXPECT_EQ(probed[0].packets, kVideo);
  EXPECT_EQ(probed[1].packets, kAudio);
}

// Real H.264 from x264 and PCM audio, chunk by chunk as the recorder delivers them.
TEST_F(AviWriterTest, RealStreamIsReadAndDecodedByFfmpeg) {
  const std::vector<uint8_t> stream = ReadBytes(TestDataDir() / "media" / "front.h264");
  const std::vector<uint8_t> pcm = ReadBytes(TestDataDir() / "media" / "audio.pcm");
  ASSERT_FALSE(stream.empty()) << "test media missing";
  ASSERT_GE(pcm.size(), 4000u);
  const std::vector<std::vector<uint8_t>> frames = SplitAccessUnits(stream);
  ASSERT_EQ(frames.size(), 60u);  // 4 s at 15 fps

  CAVIWriter writer;
  writer.SetVideoSize(320, 240);
  writer.SetFrameRate(15);
  ASSERT_TRUE(writer.Create(File("real.avi")));
  size_t audioAt = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(
        writer.AddData(frames[i].data(), static_cast<int32_t>(frames[i].size()), AviStream::Video));
    if (i % 4 == 0 && audioAt + 4000 <= pcm.size()) {  // a quarter second of audio
      ASSERT_TRUE(writer.AddData(&pcm[audioAt], 4000, AviStream::Audio));
      audioAt += 4000;
    }
  }
  writer.Close();
  ASSERT_FALSE(writer.Failed());

  ExpectPlayableAvi(File("real.avi"), {320, 240, 60});
  // Every chunk is the frame as given.
  const std::vector<AviChunk> chunks = ReadAviChunks(File("real.avi"));
  size_t v = 0;
  for (const AviChunk& c : chunks) {
    if (c.id == "00dc") {
      ASSERT_LT(v, frames.size());
      EXPECT_EQ(c.payload, frames[v]) << "frame " << v;
      ++v;
    }
  }
  EXPECT_EQ(v, frames.size());
}

}  // namespace
