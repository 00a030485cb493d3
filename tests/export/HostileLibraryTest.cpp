// The conversion over a scripted device library that answers as it likes within its
// contract: answers that never end a recording, a card pulled while the library ends
// the recording normally, and recordings longer than a file's 32-bit AVI sizes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "device/RuvBinding.h"
#include "export/AviWriter.h"
#include "export/FrameReading.h"
#include "export/RunConverter.h"
#include "tests/device/ScriptedLibrary.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using exporttest::ReadAviChunks;
using testing::HasSubstr;
using testsupport::ListFolder;
using testsupport::ReadBytes;
using testsupport::WriteText;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

ScriptedFrame Frame(uint8_t channel, uint8_t kind, uint8_t flag, int32_t size,
                    std::initializer_list<uint8_t> payload = {}) {
  ScriptedFrame f{};
  f.channel = channel;
  f.kind = kind;
  f.flag = flag;
  f.size = size;
  for (uint8_t b : payload) f.payload[f.payloadBytes++] = b;
  return f;
}

ScriptedFrame Untouched() {
  ScriptedFrame f{};
  f.untouched = 1;
  return f;
}

const ScriptedFrame kOpensFront = Frame(0, 1, 1, 6, {0, 0, 0, 1, 0x67, 0xF0});
const ScriptedFrame kFrontVideo = Frame(0, 1, 0, 6, {0, 0, 0, 1, 0x41, 0xF1});
const ScriptedFrame kUnknown = Frame(9, 9, 9, 0);

// A file that takes every byte and keeps none, so a test can write more than 4 GiB.
// The file itself is created, empty, so the conversion has something to rename.
class DiscardingFile : public CFSNormal {
 public:
  DiscardingFile() : CFSNormal(false) {}
  int64_t Write(const void*, int64_t count) override { return count; }
};

class HostileLibrary : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_lib.Load(m_scripted.Folder()), 1) << m_lib.LastError();
    m_scripted.SetDrive(1);
    m_scripted.SetFrontCamera("E0001", 30, 64, 48);
    fs::create_directory(m_out);
  }

  RecordingResult Convert(CAVIWriter& front, CAVIWriter& rear) {
    return exporttest::ConvertOne(m_lib, front, rear, m_out, "E0001");
  }
  RecordingResult Convert() { return Convert(m_front, m_rear); }
  int ReadCalls() { return m_scripted.Calls("RUV_Read_Frame"); }

  testsupport::ScriptedLibrary m_scripted;
  CRuvLib m_lib;
  testsupport::TempDir m_dir;
  fs::path m_out = m_dir / "out";
  CAVIWriter m_front, m_rear;
};

// Whatever the library keeps answering without ending the recording, the loop stops
// after kMaxFruitlessCalls calls that bring nothing into a file.
TEST_F(HostileLibrary, AnswersThatNeverEndStopAfterTheBound) {
  const struct {
    const char* title;
    ScriptedFrame forever;
  } cases[] = {
      {"unknown channel and kind, size 0", kUnknown},
      {"no output written", Untouched()},
      {"video of a camera whose file is not open", Frame(1, 1, 0, 6, {0, 0, 0, 1, 0x41, 0xB0})},
      {"an impossible size", Frame(0, 1, 0, -1)},
      {"empty video chunks", Frame(0, 1, 0, 0)},
      {"audio of an unknown channel", Frame(7, 2, 0, 4, {1, 2, 3, 4})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // From the first call on, for ever.
    int before = ReadCalls();
    m_scripted.SetFrames({c.forever}, -1, 1);
    RecordingResult result = Convert();
    EXPECT_EQ(result.outcome, RecordingOutcome::Failed);
    EXPECT_THAT(result.detail, HasSubstr("delivered nothing usable"));
    EXPECT_EQ(ReadCalls() - before, kMaxFruitlessCalls);
    EXPECT_TRUE(ListFolder(m_out).empty());

    // After a file was opened: the loop stops although the library would end the
    // recording later; the file begun is kept under its partial name only.
    before = ReadCalls();
    std::vector<ScriptedFrame> script{kOpensFront};
    script.insert(script.end(), kMaxFruitlessCalls + 10, c.forever);
    m_scripted.SetFrames(script, 1, 1);
    result = Convert();
    EXPECT_EQ(result.outcome, RecordingOutcome::CutShort);
    EXPECT_THAT(result.detail, HasSubstr("delivered nothing usable"));
    EXPECT_EQ(ReadCalls() - before, 1 + kMaxFruitlessCalls);
    EXPECT_EQ(ListFolder(m_out), Strings{"E0001-partial_F.avi"});
    EXPECT_FALSE(m_front.IsOpen());
    fs::remove(m_out / "E0001-partial_F.avi");
  }
}

// The bound counts calls in a row: useful frames between unknown ones keep the
// recording going to its end, however many unknown frames there are in all.
TEST_F(HostileLibrary, UsefulFramesBetweenUnknownOnesReachTheEnd) {
  std::vector<ScriptedFrame> alternating{kUnknown, kFrontVideo};
  std::vector<ScriptedFrame> script{kOpensFront};
  for (int i = 0; i < 500; ++i) script.insert(script.end(), alternating.begin(), alternating.end());
  m_scripted.SetFrames(script, 1, 1);
  RecordingResult result = Convert();
  ASSERT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
  EXPECT_EQ(ReadAviChunks(m_out / "E0001_F.avi").size(), 501u);

  // The longest run the bound allows, three times over.
  script.assign(1, kOpensFront);  // opens the file in the first round, plain video after
  script.insert(script.end(), kMaxFruitlessCalls - 1, kUnknown);
  m_scripted.SetFrames(script, 3, 1);
  result = Convert();
  ASSERT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
  EXPECT_EQ(ReadAviChunks(m_out / "E0001_F.avi").size(), 3u);
}

// The end result says nothing about the card: 1, 2 and 3 all end a recording, and a
// recording whose card is gone when it ends is cut short, whichever result ended it:
// what was read goes to a partial name, never over an earlier file of its final name.
TEST_F(HostileLibrary, TheCardDecidesWhetherARecordingWasCutShort) {
  WriteText(m_out / "E0001_F.avi", "an earlier export");
  for (int32_t end : {1, 2, 3}) {
    SCOPED_TRACE(end);
    m_scripted.SetDrive(1);
    m_scripted.SetFrames({kOpensFront, kFrontVideo, kFrontVideo, kFrontVideo}, 1, end);
    m_scripted.PullCardAfterReads(3);
    const RecordingResult pulled = Convert();
    EXPECT_EQ(pulled.outcome, RecordingOutcome::CutShort);
    EXPECT_THAT(pulled.detail, HasSubstr("card was removed"));
    EXPECT_TRUE(pulled.files.empty());
    EXPECT_EQ(pulled.partialFiles, std::vector<fs::path>{m_out / "E0001-partial_F.avi"});
    EXPECT_EQ(ListFolder(m_out), (Strings{"E0001-partial_F.avi", "E0001_F.avi"}));
    EXPECT_EQ(ReadBytes(m_out / "E0001_F.avi").size(), std::string("an earlier export").size());
    fs::remove(m_out / "E0001-partial_F.avi");

    m_scripted.SetDrive(1);
    m_scripted.PullCardAfterReads(-1);
    const RecordingResult present = Convert();
    EXPECT_EQ(present.outcome, RecordingOutcome::Saved) << present.detail;
    EXPECT_EQ(ReadAviChunks(m_out / "E0001_F.avi").size(), 4u);
    WriteText(m_out / "E0001_F.avi", "an earlier export");
  }
}

// A recording that never ends while delivering useful frames stops when a file would
// pass the 4 GiB that its AVI sizes describe: the file is kept, sound up to the last
// chunk that fits, and the recording is not reported saved. One that fits is saved.
TEST_F(HostileLibrary, RecordingStopsBeforeAFilePassesFourGiB) {
  constexpr int32_t kMiB = 1 << 20;
  // Closed length = 416 + n x (1 MiB + 24): 4095 chunks fit 4 GiB, 4096 do not.
  constexpr int kChunksThatFit = 4095;
  const struct {
    const char* title;
    int chunks;
    int32_t rounds;
  } cases[] = {
      {"a recording that just fits", kChunksThatFit, 1},
      {"a recording one chunk too long", kChunksThatFit + 1, 1},
      {"a recording that never ends", 64, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CAVIWriter front(new DiscardingFile), rear(new DiscardingFile);
    std::vector<ScriptedFrame> script(static_cast<size_t>(c.chunks), Frame(0, 1, 0, kMiB));
    script[0] = Frame(0, 1, 1, kMiB, {0, 0, 0, 1, 0x67});
    m_scripted.SetFrames(script, c.rounds, 1);
    const int before = ReadCalls();
    const RecordingResult result = Convert(front, rear);
    EXPECT_EQ(result.files, std::vector<fs::path>{m_out / "E0001_F.avi"}) << "the file is kept";
    if (c.chunks == kChunksThatFit) {
      EXPECT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
      EXPECT_FALSE(front.ReachedSizeLimit());
    } else {
      EXPECT_EQ(result.outcome, RecordingOutcome::Incomplete);
      EXPECT_THAT(result.detail, HasSubstr("E0001_F.avi: the file reached the largest size"));
      EXPECT_TRUE(front.ReachedSizeLimit());
      // The frame that did not fit is the last one asked for.
      EXPECT_EQ(ReadCalls() - before, kChunksThatFit + 1);
      EXPECT_EQ(front.Close(), 0) << "closed already";
    }
  }
}

}  // namespace
