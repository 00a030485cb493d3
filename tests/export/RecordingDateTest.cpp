// The time a recording was filmed, from its name, in what the export writes: the MP4
// files' creation time (read back by ffprobe and from the boxes themselves) and every
// exported file's modification time, in a time zone with daylight saving.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/CombinedPictureSink.h"
#include "export/ExportJob.h"
#include "export/Mp4CameraSink.h"
#include "export/RecorderTime.h"
#include "platform/LocalTime.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/Process.h"

using namespace exporttest;
using namespace testsupport;

namespace {

// Seconds from 1904-01-01, the MP4 boxes' epoch, to 1970-01-01.
constexpr int64_t kMp4EpochToUnix = 2082844800;

// `seconds` seconds of the small test media (front 15 fps, rear 10 fps, audio).
std::string Recording(int category, const std::string& name, int seconds) {
  MediaStreams streams;
  streams.maxSeconds = seconds;
  return MediaRecording(category, name, streams) + "  seconds " + std::to_string(seconds) + "\n";
}

std::string Iso(int64_t utcSeconds) {
  const std::tm t = ToUtcTime(static_cast<std::time_t>(utcSeconds));
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000000Z", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// The file's modification time in seconds since 1970 UTC (the standard library's file
// clock has its own epoch: measured against both clocks' now).
int64_t ModifiedAt(const fs::path& file) {
  const auto fromNow =
      std::chrono::duration<double>(fs::last_write_time(file) - fs::file_time_type::clock::now());
  const auto now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
  return std::llround((now + fromNow).count());
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ffprobe's creation_time tags: each stream's (from its mdhd), then the file's (mvhd).
std::vector<std::string> ProbedCreationTimes(const fs::path& file) {
  const ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-show_entries",
                                      "stream_tags=creation_time:format_tags=creation_time", "-of",
                                      "default=noprint_wrappers=1:nokey=1", file.u8string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> times;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(line);
  }
  return times;
}

uint64_t BigEndian(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count && at + i < bytes.size(); ++i) value = value << 8 | bytes[at + i];
  return value;
}

// The creation time (seconds since 1904) of every mvhd, tkhd and mdhd box inside
// moov, by box type in file order: "mvhd=...", "tkhd=...", ...
void CollectBoxTimes(const std::vector<uint8_t>& bytes, size_t begin, size_t end,
                     std::vector<std::pair<std::string, uint64_t>>& times) {
  for (size_t at = begin; at + 8 <= end;) {
    const uint64_t size = BigEndian(bytes, at, 4);
    const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
    if (size < 8 || at + size > end) return;
    if (type == "moov" || type == "trak" || type == "mdia") {
      CollectBoxTimes(bytes, at + 8, at + size, times);
    } else if (type == "mvhd" || type == "tkhd" || type == "mdhd") {
      const bool longTimes = bytes[at + 8] == 1;  // version 1: 64-bit times
      times.emplace_back(type, BigEndian(bytes, at + 12, longTimes ? 8 : 4));
    }
    at += size;
  }
}

struct FileCase {
  std::string file;
  std::optional<int64_t> filmed;  // nothing: the export's own time
};

class RecordingDateTest : public StandInCardTest {
 protected:
  void SetUp() override {
    // A single recording in summer, one in the hour the clock skips in spring, a drive
    // of two in winter (the first one's time), a name without a date.
    UseCard(Recording(0, "E20260712_143005", 1) + Recording(0, "E20260329_023000", 1) +
            Recording(1, kDriveStart, 2) + Recording(1, "R20261215_080002", 2) +
            Recording(0, "E0001", 1));
  }

  ExportReport Export(ExportFormat format) {
    return exporttest::Export(
        m_lib,
        {Listed("E20260712_143005", 1), Listed("E20260329_023000", 1), Listed(kDriveStart, 2),
         Listed("R20261215_080002", 2), Listed("E0001", 1)},
        Settings(m_out, format, true), m_progress);
  }

  // The moment `name` was filmed, read in Berlin. Windows reads the system's zone, which
  // one process cannot set for itself (TZ reaches only the C library): there the moment
  // is the system zone's, and the zones' rules are tested on POSIX only.
  static int64_t InBerlin(const std::string& name, int64_t moment) {
#ifdef _WIN32
    return FilmedAtUtc(name).value_or(0);
#else
    (void)name;
    return moment;
#endif
  }

  // The stems of the files and when they were filmed.
  static std::vector<std::pair<std::string, std::optional<int64_t>>> Stems() {
    return {{"E20260712_143005", InBerlin("E20260712_143005", 1783859405)},  // 12:30:05 UTC
            {"E20260329_023000", InBerlin("E20260329_023000", 1774747800)},  // 01:30 UTC, CET
            {"R20261215_080000-R20261215_080002", InBerlin(kDriveStart, 1797318000)},  // 07:00
            {"E0001", std::nullopt}};
  }

  static constexpr const char* kDriveStart = "R20261215_080000";
  ScopedEnv m_zone{"TZ", std::string("Europe/Berlin")};
  ExportProgress m_progress;  // shows nothing
  fs::path m_out = m_dir / "out";
};

// Every exported file, AVI and MP4, joined or not, sorts by when it was filmed.
TEST_F(RecordingDateTest, FilesCarryTheRecordingsTime) {
  const std::pair<ExportFormat, std::vector<const char*>> formats[] = {
      {ExportFormat::Avi, {"_F.avi", "_R.avi"}},
      {ExportFormat::Mp4, {"_F.mp4", "_R.mp4"}},
      {ExportFormat::CombinedMp4, {".mp4"}},
  };
  for (const auto& [format, suffixes] : formats) {
    SCOPED_TRACE(suffixes.front());
    fs::remove_all(m_out);
    const int64_t started = NowSeconds();
    const ExportReport report = Export(format);
    const int64_t ended = NowSeconds();
    for (const RecordingResult& r : report.recordings) {
      EXPECT_EQ(r.outcome, RecordingOutcome::Saved) << r.name << ": " << r.detail;
    }
    std::vector<FileCase> files;
    for (const auto& [stem, filmed] : Stems()) {
      for (const char* suffix : suffixes) files.push_back({stem + suffix, filmed});
    }
    ASSERT_EQ(ListFolder(m_out).size(), files.size()) << testing::PrintToString(ListFolder(m_out));
    for (const FileCase& f : files) {
      SCOPED_TRACE(f.file);
      const fs::path path = m_out / f.file;
      ASSERT_TRUE(fs::is_regular_file(path));
      const int64_t modified = ModifiedAt(path);
      if (f.filmed) {
        EXPECT_EQ(modified, *f.filmed) << Iso(modified);
      } else {
        EXPECT_GE(modified, started - 2);
        EXPECT_LE(modified, ended + 2);
      }
      if (format == ExportFormat::Avi) continue;
      // Video, audio, then the file; none at all without a date.
      const std::vector<std::string> probed = ProbedCreationTimes(path);
      EXPECT_EQ(probed, f.filmed ? std::vector<std::string>(3, Iso(*f.filmed))
                                 : std::vector<std::string>{});
      std::vector<std::pair<std::string, uint64_t>> boxes;
      const std::vector<uint8_t> bytes = ReadBytes(path);
      CollectBoxTimes(bytes, 0, bytes.size(), boxes);
      const uint64_t inBoxes = f.filmed ? static_cast<uint64_t>(*f.filmed + kMp4EpochToUnix) : 0;
      const std::vector<std::pair<std::string, uint64_t>> expected = {{"mvhd", inBoxes},
                                                                      {"tkhd", inBoxes},
                                                                      {"mdhd", inBoxes},
                                                                      {"tkhd", inBoxes},
                                                                      {"mdhd", inBoxes}};
      EXPECT_EQ(boxes, expected);
    }
  }
}

}  // namespace
