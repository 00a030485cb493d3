// The AVI writer when a call or the disk fails: calls on a closed writer, a second
// Create, a negative size, a file that cannot be created, a short write and a failed
// close, each remembered with the system's reason.

#include <cerrno>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/AviWriter.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/WideText.h"
#endif

#include "ExportTestSupport.h"
#include "i18n/Translate.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace exporttest;
using namespace testsupport;
using testing::HasSubstr;

namespace {

class AviWriterFailureTest : public testing::Test {
 protected:
  fs::path File(const std::string& name) const { return m_dir / name; }
  TempDir m_dir;
};

TEST_F(AviWriterFailureTest, ClosedWriterRefusesChunksAndSecondCreate) {
  CAVIWriter writer;
  const uint8_t data[] = {1, 2, 3};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.AddData(data, 3, AviStream::Audio));  // before any Create
  EXPECT_EQ(writer.Close(), 0);

  writer.SetVideoSize(8, 8);
  writer.SetFrameRate(5);
  ASSERT_TRUE(writer.Create(File("a.avi")));
  ASSERT_TRUE(writer.AddData(data, 3, AviStream::Audio));
  // A second Create fails and leaves the open file alone.
  EXPECT_FALSE(writer.Create(File("b.avi")));
  EXPECT_FALSE(fs::exists(File("b.avi")));
  EXPECT_TRUE(writer.IsOpen());
  EXPECT_FALSE(writer.Failed());
  ASSERT_TRUE(writer.AddData(data, 2, AviStream::Audio));
  const int32_t riff = writer.Close();
  EXPECT_EQ(riff, 408 + 6 + 48);
  EXPECT_EQ(writer.Close(), 0);                             // twice: nothing more
  EXPECT_FALSE(writer.AddData(data, 3, AviStream::Audio));  // after Close
  const std::string out = testing::internal::GetCapturedStderr();
  // Standard output is kolvex-cli's list of saved files: no diagnostic goes there.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  EXPECT_EQ(out,
            "[CAVIWriter] AddData : File is already closed\n"
            "[CFSNormal] FP is Already Opened\n"
            "[CAVIWriter] AddData : File is already closed\n");
  const std::vector<uint8_t> file = ReadBytes(File("a.avi"));
  EXPECT_EQ(file.size(), 8 + static_cast<size_t>(riff));
  EXPECT_EQ(ReadAviChunks(File("a.avi")).size(), 2u);
  EXPECT_FALSE(writer.Failed());
}

TEST_F(AviWriterFailureTest, NegativeSizeWritesNothing) {
  CAVIWriter writer;
  writer.SetVideoSize(8, 8);
  writer.SetFrameRate(5);
  ASSERT_TRUE(writer.Create(File("n.avi")));
  const uint8_t data[8] = {};
  EXPECT_FALSE(writer.AddData(data, -8, AviStream::Video));
  EXPECT_EQ(writer.Close(), 408);
  EXPECT_EQ(ReadBytes(File("n.avi")).size(), 416u);
}

// The reason is the system's own: on Windows the C library would turn most failures
// into a bare "I/O error".
TEST_F(AviWriterFailureTest, CreateFailureIsRememberedWithTheSystemsReason) {
  CAVIWriter writer;
  EXPECT_FALSE(writer.Create(File("no-such-folder/x.avi")));
  EXPECT_TRUE(writer.Failed());
#ifdef _WIN32
  EXPECT_EQ(writer.FailureText(),
            Translate("cannot create the file") + ": " + SystemErrorText(ERROR_PATH_NOT_FOUND));
#else
  EXPECT_EQ(writer.FailureText(),
            Translate("cannot create the file") + ": " + std::strerror(ENOENT));
#endif
  // The next good file starts clean.
  ASSERT_TRUE(writer.Create(File("x.avi")));
  EXPECT_FALSE(writer.Failed());
  writer.Close();
  EXPECT_FALSE(writer.Failed());
}

// A disk that fills up in the middle of a payload: the writer prints its line, refuses
// the chunk, and remembers that the file is not sound.
TEST_F(AviWriterFailureTest, ShortWriteIsReportedAndRemembered) {
  auto budget = std::make_shared<DiskBudget>(DiskBudget{408 + 8 + 3});
  CAVIWriter writer(new LimitedFile(budget));
  writer.SetVideoSize(8, 8);
  writer.SetFrameRate(5);
  ASSERT_TRUE(writer.Create(File("full.avi")));
  EXPECT_FALSE(writer.Failed());
  const std::vector<uint8_t> payload = VideoPayload(0x67, 5);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.AddData(payload.data(), 5, AviStream::Video));
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "CAVIWriter::AddDataBody error 3 != 6\n");
  EXPECT_TRUE(writer.Failed());
  EXPECT_THAT(writer.FailureText(), HasSubstr("No space left"));
  EXPECT_TRUE(writer.IsOpen());
  // Close still computes the RIFF size from what reached the index.
  EXPECT_EQ(writer.Close(), 408);
  EXPECT_TRUE(writer.Failed());
}

// A file that fails only in its final flush (the data sat in a buffer).
TEST_F(AviWriterFailureTest, FailedCloseIsRemembered) {
  class FailingClose : public CFSNormal {
   public:
    FailingClose() : CFSNormal(false) {}
    bool Close() override {
      CFSNormal::Close();
      errno = EIO;
      return false;
    }
  };
  CAVIWriter writer(new FailingClose);
  ASSERT_TRUE(writer.Create(File("c.avi")));
  writer.Close();
  EXPECT_TRUE(writer.Failed());
  EXPECT_THAT(writer.FailureText(), HasSubstr("Input/output error"));
}

// Past the ten thousand entries held in the object the index goes on growing; ffprobe
// reads every packet.

}  // namespace
