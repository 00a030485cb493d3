// The progress dialog's side of an export: the bar changes the job sends, carried to a
// stand-in UI thread by ProgressForwarder, for a real job over the real device
// library and test card; and the completion text for full and partial success.

#include <filesystem>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/AVIProgress.h"
#include "app/ControlIds.h"
#include "app/ProgressForwarder.h"
#include "core/RecordingListing.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "tests/support/FakeUiThread.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// The bars as the UI thread sees them: every change, in order, and where it ran.
class RecordedBars : public ProgressBars {
 public:
  void SetBarRange(int barId, int maximum) override { Note("range", barId, maximum); }
  void SetBarPos(int barId, int position) override { Note("pos", barId, position); }

  std::vector<std::string> changes;  // touched on the UI thread only
  std::vector<std::thread::id> threads;

 private:
  void Note(const char* what, int barId, int value) {
    // Only kProgressTotal is told apart; a change to a bar with another id is written as "cycle",
    // so Note("pos", kProgressTotal, 2) gives "pos total 2".
    changes.push_back(std::string(what) + (barId == ids::kProgressTotal ? " total " : " cycle ") +
                      std::to_string(value));
    threads.push_back(std::this_thread::get_id());
  }
};

class ProgressOverCard : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path card = fs::path(KOLVEX_TESTDATA_DIR) / "small-card.img";
    ASSERT_TRUE(fs::exists(card)) << "the test card is built by the kolvex_testdata target";
    fs::copy_file(card, m_dir / "card.img");
    ASSERT_EQ(m_lib.Load(KOLVEX_BIN_DIR), 1) << m_lib.LastError();
    PartitionSizes partitions;
    RecordingListing listing;
    ASSERT_EQ(LoadRecordingListing(m_lib, partitions, listing), ListingResult::Loaded);
    for (int c = 0; c < 4; ++c) {
      // Must come before rows[0], which is undefined on an empty category. A fatal failure in
      // SetUp also makes gtest skip the test body, so no test runs with fewer than four names.
      ASSERT_FALSE(listing.categories[c].rows.empty()) << c;
      m_names.push_back(listing.categories[c].rows[0].rawName);
    }
  }

  // Runs the job on a worker thread, its progress forwarded through the gate.
  RecordedBars Export(const std::vector<std::string>& names) {
    RecordedBars bars;
    FakeUiThread ui;
    UiCallGate gate(ui.Poster());
    ExportReport report;
    std::thread worker([&] {
      ProgressForwarder progress(gate, bars);
      ExportRequest request{ListedByName(names), {}};
      request.settings.folder = m_dir / "out";
      report = ExportJob(m_lib).Run(request, progress);
    });
    worker.join();
    EXPECT_TRUE(report.AllSaved());
    for (const auto& id : bars.threads)
      EXPECT_EQ(id, ui.Id()) << "a bar was touched off the UI thread";
    return bars;
  }

  // Declared first because m_cardEnv builds its path from it. Members are destroyed in reverse, so
  // the library goes first, then the variable, then the folder. The variable is set before SetUp
  // has copied the card to that path.
  TempDir m_dir;
  ScopedEnv m_cardEnv{"RUVLIB_CARD", (m_dir / "card.img").string()};  // read at each call
  CRuvLib m_lib;
  std::vector<std::string> m_names;
};

TEST_F(ProgressOverCard, OneRecording) {
  EXPECT_EQ(Export({m_names[0]}).changes,
            (std::vector<std::string>{"range total 1", "range cycle 3", "pos total 0",
                                      "pos cycle 1", "pos total 1", "pos cycle 3"}));
}

TEST_F(ProgressOverCard, FourRecordings) {
  EXPECT_EQ(
      Export(m_names).changes,
      (std::vector<std::string>{"range total 4", "range cycle 3", "pos total 0", "pos cycle 1",
                                "pos total 1", "pos cycle 2", "pos total 2", "pos cycle 0",
                                "pos total 3", "pos cycle 1", "pos total 4", "pos cycle 3"}));
}

// The result of the recording listed as `rawName` (device bytes), with that recording.
RecordingResult Result(const std::string& rawName, RecordingOutcome outcome,
                       const std::string& detail = "", std::vector<fs::path> partialFiles = {}) {
  RecordingResult result;
  result.name = rawName;
  result.outcome = outcome;
  result.detail = detail;
  result.partialFiles = std::move(partialFiles);
  result.recording = ListedByName({rawName}).front();
  return result;
}

// A report of `results`, the job having planned them and `unstarted` more recordings.
ExportReport ReportOf(std::vector<RecordingResult> results, size_t unstarted = 0) {
  ExportReport report;
  for (const RecordingResult& r : results) report.planned.push_back(r.recording);
  for (size_t i = 0; i < unstarted; ++i) {
    report.planned.push_back(ListedByName({"R9" + std::to_string(i)}).front());
  }
  report.recordings = std::move(results);
  return report;
}

TEST(CompletionMessage, SuccessNamesTheFolderFailuresAreNamed) {
  const fs::path folder = "/home/u/VarevOzi";
  const RecordingResult saved = Result("E1", RecordingOutcome::Saved);
  EXPECT_EQ(
      std::string(CompletionMessage(ReportOf({saved}), folder).utf8_str()),
      "映像が一括保存されました。保存先「/home/u/VarevOzi」\n フォルダーを開いて確認しますか。");

  // Each recording is named as the card lists it, made safe to show: the Shift-JIS name
  // in its own letters, a control character as a mark, never as a line break.
  const ExportReport partial =
      ReportOf({saved, Result("E\x83\x5C", RecordingOutcome::Failed, "No space left on device"),
                Result("R2", RecordingOutcome::CutShort,
                       "the card was removed during the recording; 1.5 s of 3 s read; kept as "
                       "R2-partial_F.avi",
                       {folder / "R2-partial_F.avi"}),
                Result("E\n3", RecordingOutcome::RefusedName, "a control character")});
  const std::string text(CompletionMessage(partial, folder).utf8_str());
  EXPECT_EQ(text.find("一括保存されました"), std::string::npos) << text;
  EXPECT_NE(text.find("These recordings could not be saved:\n Eソ: No space left on device\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("E\n3"), std::string::npos) << text;
  EXPECT_NE(text.find(": a control character\n"), std::string::npos) << text;
  // Cut short: not saved, under a heading of its own that says what is kept.
  EXPECT_NE(text.find("These recordings were not saved; what was read is kept under partial "
                      "names:\n R2: the card was removed during the recording; 1.5 s of 3 s "
                      "read; kept as R2-partial_F.avi\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("E1"), std::string::npos) << "saved recordings are not listed: " << text;
  EXPECT_NE(text.find(folder.string()), std::string::npos) << text;

  // Saved but not whole: named apart, under its own heading.
  const ExportReport incomplete =
      ReportOf({saved, Result("P3", RecordingOutcome::Incomplete,
                              "1 frame(s) with an impossible size were left out")});
  const std::string third(CompletionMessage(incomplete, folder).utf8_str());
  EXPECT_EQ(third.find("一括保存されました"), std::string::npos) << third;
  EXPECT_EQ(third.find("could not be saved"), std::string::npos) << third;
  EXPECT_NE(third.find("These recordings were saved, but not whole:\n P3: 1 frame(s) with an "
                       "impossible size were left out\n"),
            std::string::npos)
      << third;
}

// A job stopped with 中止: the saved recordings first, under kolvex-cli's summary line,
// then how many of those it planned were never started, then the abandoned one with its
// reason.
TEST(CompletionMessage, AStoppedJobSaysWhatWasSavedAndWhatNotStarted) {
  const fs::path folder = "/home/u/VarevOzi";
  const std::string tail = "Saved in \"" + folder.string() + "\".\n Open the folder to check?";
  const RecordingResult saved = Result("E1", RecordingOutcome::Saved);
  const RecordingResult abandoned = Result("E2", RecordingOutcome::Cancelled,
                                           "the export was interrupted; the files were not kept");
  const struct {
    const char* what;
    std::vector<RecordingResult> recordings;
    size_t unstarted;
    std::string expected;
  } cases[] = {
      {"in the second of four",
       {saved, abandoned},
       2,
       "Saved 1 of 4 recordings in /home/u/VarevOzi\n E1\nInterrupted: 2 recording(s) not "
       "started.\n"
       "These recordings could not be saved:\n E2: the export was interrupted; the files were not "
       "kept\n" +
           tail},
      {"in the first, the only one",
       {abandoned},
       0,
       "Saved 0 of 1 recordings in /home/u/VarevOzi\n"
       "These recordings could not be saved:\n E2: the export was interrupted; the files were not "
       "kept\n" +
           tail},
      {"between recordings, after the first",
       {saved},
       1,
       "Saved 1 of 2 recordings in /home/u/VarevOzi\n E1\nInterrupted: 1 recording(s) not "
       "started.\n" +
           tail},
  };
  for (const auto& c : cases) {
    ExportReport report = ReportOf(c.recordings, c.unstarted);
    report.cancelled = true;
    EXPECT_EQ(std::string(CompletionMessage(report, folder).utf8_str()), c.expected) << c.what;
  }
}

// The caption says what became of the job; a clean AVI変換 keeps the device tool's.
TEST(CompletionCaption, SaysWhatHappened) {
  using O = RecordingOutcome;
  const struct {
    const char* what;
    std::vector<O> outcomes;
    bool cancelled;
    bool deviceTool;
    std::string expected;
  } cases[] = {
      {"AVI変換, all saved", {O::Saved, O::Saved}, false, true, "QMX-RUV2 AVI一括保存"},
      {"the export dialog, all saved", {O::Saved}, false, false, "Recordings exported"},
      {"stopped", {O::Saved, O::Cancelled}, true, true, "Export stopped"},
      {"stopped between recordings", {O::Saved}, true, false, "Export stopped"},
      {"the card pulled, or a recording ended early",
       {O::Saved, O::CutShort, O::Failed},
       false,
       true,
       "Some recordings were cut short"},
      {"a file not written",
       {O::Failed, O::Incomplete},
       false,
       true,
       "Some recordings could not be saved"},
      {"a name refused", {O::RefusedName}, false, false, "Some recordings could not be saved"},
      {"saved, one not whole",
       {O::Saved, O::Incomplete},
       false,
       true,
       "Some recordings were saved, but not whole"},
  };
  for (const auto& c : cases) {
    ExportReport report;
    for (O outcome : c.outcomes) report.recordings.push_back(Result("E1", outcome));
    report.cancelled = c.cancelled;
    EXPECT_EQ(std::string(CompletionCaption(report, c.deviceTool).utf8_str()), c.expected)
        << c.what;
  }
}

}  // namespace
