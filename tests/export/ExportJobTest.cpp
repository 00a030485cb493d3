// The export job: progress sequence, output folder, writers kept across recordings,
// a disk that fills up, a card pulled during a job and a job cancelled.

#include "export/ExportJob.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/WideText.h"
#endif

#include "ExportTestSupport.h"
#include "device/RuvBinding.h"
#include "tests/support/Files.h"

using namespace exporttest;
using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

class RecordedProgress : public ExportProgress {
 public:
  void SetTotalRange(int maximum) override { Note("TotalRange", maximum); }
  void SetTotalPos(int position) override { Note("TotalPos", position); }
  void SetCycleRange(int maximum) override { Note("CycleRange", maximum); }
  void SetCyclePos(int position) override { Note("CyclePos", position); }

  Strings calls;
  std::function<void(const std::string&)> onCall;  // a chance to act between recordings

 private:
  void Note(const char* what, int value) {
    calls.push_back(std::string(what) + " " + std::to_string(value));
    if (onCall) onCall(calls.back());
  }
};

// A recording of `frames` front and rear frames of `bytes` each, the first of each
// camera an opening frame.
std::string Recording(const std::string& name, int frames, int bytes) {
  std::string text = "recording 0 " + name + "\n  fps 10 10\n  picture 32 32 32 32\n";
  const std::string pad = " pad=" + std::to_string(bytes - 6) + "\n";
  for (int i = 0; i < frames; ++i) {
    const char* nal = i == 0 ? "67" : "41";
    text += std::string("frame ch=0 kind=1 flag=") + (i == 0 ? "1" : "0") + " data=00000001" + nal +
            "F0" + pad;
    text += std::string("frame ch=1 kind=1 flag=") + (i == 0 ? "1" : "0") + " data=00000001" + nal +
            "B0" + pad;
    text += "frame ch=0 kind=2 flag=0 data=AAAA pad=3998\n";
  }
  return text;
}

class ExportJobTest : public StandInCardTest {
 protected:
  ExportReport RunJob(const Strings& names, FileFactory files = {}) {
    return Export(m_lib, ListedByName(names), Settings(m_out), m_progress, std::move(files));
  }
  static Strings Outcomes(const ExportReport& report) {
    Strings out;
    for (const RecordingResult& r : report.recordings)
      out.push_back(r.name + " " + OutcomeText(r.outcome));
    return out;
  }

  fs::path m_out = m_dir / "VarevOzi";
  RecordedProgress m_progress;
};

struct ProgressCase {
  Strings names;
  Strings calls;
};

TEST_F(ExportJobTest, ProgressMovesBetweenRecordings) {
  UseCard(Recording("E1", 1, 100) + Recording("E2", 1, 100) + Recording("E3", 1, 100) +
          Recording("E4", 1, 100));
  const ProgressCase cases[] = {
      {{}, {}},
      {{"E1"},
       {"TotalRange 1", "CycleRange 3", "TotalPos 0", "CyclePos 1", "TotalPos 1", "CyclePos 3"}},
      {{"E1", "E2", "E3", "E4"},
       {"TotalRange 4", "CycleRange 3", "TotalPos 0", "CyclePos 1", "TotalPos 1", "CyclePos 2",
        "TotalPos 2", "CyclePos 0", "TotalPos 3", "CyclePos 1", "TotalPos 4", "CyclePos 3"}},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.names.size());
    m_progress.calls.clear();
    const ExportReport report = RunJob(c.names);
    EXPECT_EQ(m_progress.calls, c.calls);
    EXPECT_EQ(report.recordings.size(), c.names.size());
    EXPECT_TRUE(report.AllSaved());
  }
  EXPECT_EQ(ListFolder(m_out).size(), 8u);
}

TEST_F(ExportJobTest, EmptyJobCreatesTheFolderOnly) {
  const ExportReport report = RunJob({});
  EXPECT_TRUE(report.recordings.empty());
  EXPECT_TRUE(report.AllSaved());
  EXPECT_TRUE(fs::is_directory(m_out));
  EXPECT_TRUE(m_progress.calls.empty());
}

// The job makes its folder with the folders above it, or one level deep as the recorder
// tool does; a folder that cannot be made ends the job before any recording, with the
// part of the path at fault.
TEST_F(ExportJobTest, FolderIsMadeAsTheSettingsSay) {
  UseCard(Recording("E1", 1, 100));
  WriteText(m_dir / "a-file", "in the way");
  const struct {
    fs::path folder;
    FolderMaking making;
    std::optional<FolderError::Kind> error;  // none: made and exported
    fs::path where;
  } cases[] = {
      {m_dir / "deep" / "er" / "out", FolderMaking::WithParents, std::nullopt, {}},
      {m_dir / "one", FolderMaking::OneLevel, std::nullopt, {}},
      // A last separator names the same folder (the device tool's is "C:\VarevOzi\").
      {m_dir / "slash" / "", FolderMaking::OneLevel, std::nullopt, {}},
      {m_dir / "no" / "such", FolderMaking::OneLevel, FolderError::Kind::PathNotFound,
       m_dir / "no"},
      {m_dir / "a-file" / "out", FolderMaking::WithParents, FolderError::Kind::NotAFolder,
       m_dir / "a-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    ExportSettings settings = Settings(c.folder);
    settings.folderMaking = c.making;
    const ExportReport report = Export(m_lib, ListedByName({"E1"}), settings, m_progress);
    if (!c.error) {
      EXPECT_TRUE(report.AllSaved());
      EXPECT_EQ(ListFolder(c.folder), (Strings{"E1_F.avi", "E1_R.avi"}));
      continue;
    }
    ASSERT_TRUE(report.folderError);
    EXPECT_EQ(report.folderError->kind, *c.error);
    EXPECT_EQ(report.folderError->where, c.where);
    EXPECT_TRUE(report.recordings.empty());
    EXPECT_FALSE(report.AllSaved());
    EXPECT_FALSE(fs::exists(c.folder));
  }
}

// The job keeps its writers for all recordings, so the key-frame rule counts on from
// one recording to the next.
TEST_F(ExportJobTest, KeyFrameCountRunsAcrossRecordings) {
  UseCard(Recording("E1", 1, 100) +
          "recording 0 E2\n"
          "frame ch=0 kind=1 flag=1 data=0000000167F1\n"
          "frame ch=0 kind=1 flag=1 data=0000000167F2\n");
  ASSERT_TRUE(RunJob({"E1", "E2"}).AllSaved());
  Strings flags;
  for (const AviChunk& c : ReadAviChunks(m_out / "E2_F.avi"))
    flags.push_back(std::to_string(c.flags));
  EXPECT_EQ(flags, (Strings{"0", "16"}));
}

// Names that differ only in letter case would be one file on Windows: the later one
// is refused on every system, naming the file already there, and the earlier one's files
// stay as written.
TEST_F(ExportJobTest, NamesDifferingOnlyInCaseAreRefused) {
  UseCard(Recording("E0001a", 1, 100) + Recording("E0001A", 2, 100) +
          Recording("R\\x82\\x81", 1, 100) + Recording("R\\x82\\x60", 1, 100) +
          Recording("E0002", 1, 100));
  const std::string fullWidthSmallA = "R\x82\x81", fullWidthCapitalA = "R\x82\x60";  // Ｒａ, ＲＡ
  const ExportReport report =
      RunJob({"E0001a", "E0001A", fullWidthSmallA, "E0002", fullWidthCapitalA});
  EXPECT_EQ(Outcomes(report), (Strings{"E0001a saved", "E0001A refused", fullWidthSmallA + " saved",
                                       "E0002 saved", fullWidthCapitalA + " refused"}));
  EXPECT_EQ(report.recordings[1].detail,
            "E0001a_F.avi is already in the output folder, and its name differs from this "
            "recording's file only in letter case; Windows would keep only one file for both");
  EXPECT_THAT(report.recordings[4].detail, testing::StartsWith("Rａ_F.avi is already in"));
  EXPECT_TRUE(report.recordings[1].files.empty());
  EXPECT_EQ(ListFolder(m_out), (Strings{"E0001a_F.avi", "E0001a_R.avi", "E0002_F.avi",
                                        "E0002_R.avi", "Rａ_F.avi", "Rａ_R.avi"}));
  long videoChunks = 0;
  for (const AviChunk& c : ReadAviChunks(m_out / "E0001a_F.avi")) videoChunks += c.id == "00dc";
  EXPECT_EQ(videoChunks, 1) << "E0001A (two frames) did not overwrite it";
}

// The checks in their order (category letter, file name, a name listed twice, case
// twin), the case-twin rule counting the names the folder lists when the job starts and
// the files the job kept: a name that wrote nothing takes no name from a later one, a
// name without a category letter is skipped, not refused, and a file of another format
// is no twin.
TEST_F(ExportJobTest, CaseTwinsOfKeptFilesAreRefused) {
  UseCard(Recording("eabc", 1, 100) + Recording("Eabc", 1, 100) + Recording("EABC", 1, 100) +
          Recording("Eghost", 1, 100));
  const struct {
    const char* title;
    Strings inFolder;  // before the job; a folder ends in '/'
    Strings names;
    Strings outcomes;
  } cases[] = {
      {"skipped before its twin", {}, {"eabc", "Eabc"}, {"eabc skipped", "Eabc saved"}},
      {"skipped after its twin", {}, {"Eabc", "eabc"}, {"Eabc saved", "eabc skipped"}},
      // EGHOST is not on the card: it fails and wrote nothing, so Eghost is no twin.
      {"failed before its twin", {}, {"EGHOST", "Eghost"}, {"EGHOST failed", "Eghost saved"}},
      {"saved before its twin", {}, {"Eabc", "EABC"}, {"Eabc saved", "EABC refused"}},
      {"listed twice",
       {},
       {"Eabc", "EABC", "Eabc"},
       {"Eabc saved", "EABC refused", "Eabc refused"}},
      // A file left by an earlier export, or by anyone: the folder's names count too.
      {"a twin in the folder", {"Eabc_R.avi"}, {"EABC"}, {"EABC refused"}},
      {"a folder as the twin", {"eabc_f.avi/"}, {"Eabc"}, {"Eabc refused"}},
      {"the same name in the folder", {"EABC_F.txt", "EABC_F.avi"}, {"EABC"}, {"EABC saved"}},
      {"another format", {"eabc_F.mp4", "eabc.mp4"}, {"Eabc"}, {"Eabc saved"}},
      {"a temporary file", {".eabc_F.avi.part"}, {"Eabc"}, {"Eabc saved"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(m_out);
    fs::create_directory(m_out);
    for (const std::string& entry : c.inFolder) {
      if (entry.back() == '/') {
        fs::create_directory(m_out / entry.substr(0, entry.size() - 1));
      } else {
        WriteText(m_out / entry, "kept");
      }
    }
    EXPECT_EQ(Outcomes(RunJob(c.names)), c.outcomes);
    for (const std::string& entry : c.inFolder) {
      if (entry.back() == '/') continue;
      // Nothing of another name was written over; the recording's own file was replaced.
      EXPECT_EQ(ReadText(m_out / entry) == "kept", entry != "EABC_F.avi") << entry;
    }
  }
}

// A name the card lists twice is served as the first recording of that name both times:
// the second is refused with the reason, is never joined, and writes nothing.
TEST_F(ExportJobTest, NameListedTwiceIsRefusedTheSecondTime) {
  UseCard(Recording("E1", 1, 100) + Recording("E2", 1, 100));
  const ExportReport report = RunJob({"E1", "E2", "E1", "X1", "X1"});
  EXPECT_EQ(Outcomes(report),
            (Strings{"E1 saved", "E2 saved", "E1 refused", "X1 skipped", "X1 skipped"}));
  EXPECT_EQ(report.recordings[2].detail,
            "the card lists this name twice, and the device library serves only the first "
            "recording of that name");
  EXPECT_TRUE(report.recordings[2].files.empty());
  EXPECT_EQ(NamesNotSaved(report), (Strings{"E1", "X1", "X1"}));
}

// A disk that fills up during the second recording: the first is saved, the second is
// reported, leaves no partial file and keeps the earlier file of its name.
TEST_F(ExportJobTest, FullDiskKeepsEarlierFiles) {
  UseCard(Recording("E1", 20, 3000) + Recording("E2", 20, 3000));
  fs::create_directory(m_out);
  WriteText(m_out / "E2_F.avi", "an earlier export");
  // Room for E1's two files (each header, 40 chunks and index) and half of E2's.
  const int64_t perFile = 408 + 20 * (8 + 3000) + 20 * (8 + 4000) + 8 + 16 * 40;
  auto budget = std::make_shared<DiskBudget>(DiskBudget{2 * perFile + perFile / 2});
  testing::internal::CaptureStderr();
  const ExportReport report =
      RunJob({"E1", "E2"}, [budget](int) { return std::make_unique<LimitedFile>(budget); });
  const std::string diagnostics = testing::internal::GetCapturedStderr();

  EXPECT_EQ(Outcomes(report), (Strings{"E1 saved", "E2 failed"}));
  EXPECT_THAT(report.recordings[1].detail, HasSubstr("No space left on device"));
  EXPECT_THAT(diagnostics, HasSubstr("CAVIWriter::AddDataBody error"));
  EXPECT_EQ(ListFolder(m_out), (Strings{"E1_F.avi", "E1_R.avi", "E2_F.avi"}));
  EXPECT_EQ(ReadBytes(m_out / "E2_F.avi").size(), std::string("an earlier export").size());
  EXPECT_EQ(ReadAviChunks(m_out / "E1_R.avi").size(), 40u);

  // With room again, the same export replaces the earlier file.
  ASSERT_TRUE(RunJob({"E2"}).AllSaved());
  EXPECT_EQ(ReadAviChunks(m_out / "E2_F.avi").size(), 40u);
}

// A file that cannot be created at paths holding `refused` (as on a missing drive or
// in a folder without write access); others are plain files.
class RefusingFile : public CFSNormal {
 public:
  explicit RefusingFile(std::string refused) : CFSNormal(false), m_refused(std::move(refused)) {}
  bool Open(const fs::path& path, const char* mode) override {
    if (path.u8string().find(m_refused) != std::string::npos) {
      errno = EACCES;
      return false;
    }
    return CFSNormal::Open(path, mode);
  }

 private:
  std::string m_refused;
};

// A rear file that cannot be created fails its recording at the frame that would open
// it: one reason, no writer line per refused frame, no file of the recording kept
// (its front file was already being written), and the next recording is saved whole.
TEST_F(ExportJobTest, FileThatCannotBeCreatedFailsItsRecordingAtOnce) {
  UseCard(Recording("E1", 200, 100) + Recording("E2", 3, 100));
  testing::internal::CaptureStderr();
  const ExportReport report =
      RunJob({"E1", "E2"}, [](int) { return std::make_unique<RefusingFile>("E1_R.avi"); });
  const std::string diagnostics = testing::internal::GetCapturedStderr();

  EXPECT_EQ(Outcomes(report), (Strings{"E1 failed", "E2 saved"}));
  EXPECT_EQ(report.recordings[0].detail,
            "E1_R.avi: cannot create the file: " + std::string(std::strerror(EACCES)));
  EXPECT_EQ(diagnostics, "");
  EXPECT_EQ(ListFolder(m_out), (Strings{"E2_F.avi", "E2_R.avi"}));
  EXPECT_EQ(ReadAviChunks(m_out / "E2_F.avi").size(), 6u);  // 3 video frames, 3 audio blocks
}

// Pulls the card (renames its image away) once the job has written a number of bytes:
// the device library then ends the playback in hand with "card lost".
class PullingFile : public CFSNormal {
 public:
  struct Plan {
    fs::path card;
    int64_t pullAfter;
    int64_t written = 0;
  };
  explicit PullingFile(std::shared_ptr<Plan> plan) : CFSNormal(false), m_plan(std::move(plan)) {}
  int64_t Write(const void* data, int64_t count) override {
    m_plan->written += count;
    if (m_plan->pullAfter >= 0 && m_plan->written > m_plan->pullAfter) {
      fs::rename(m_plan->card, m_plan->card.string() + ".pulled");
      m_plan->pullAfter = -1;
    }
    return CFSNormal::Write(data, count);
  }

 private:
  std::shared_ptr<Plan> m_plan;
};

TEST_F(ExportJobTest, CardPulledDuringRecording) {
  UseCard(Recording("E1", 30, 2000) + Recording("R2", 2, 100) + Recording("P3", 2, 100));
  fs::create_directory(m_out);
  WriteText(m_out / "E1_F.avi", "an earlier export");
  auto plan = std::make_shared<PullingFile::Plan>(PullingFile::Plan{m_card, 20000});
  const ExportReport report =
      RunJob({"E1", "R2", "P3"}, [plan](int) { return std::make_unique<PullingFile>(plan); });

  EXPECT_EQ(Outcomes(report), (Strings{"E1 cut short", "R2 failed", "P3 failed"}));
  EXPECT_THAT(report.recordings[0].detail, HasSubstr("card was removed"));
  // What was read is kept beside the earlier export, under names no rule takes for it.
  EXPECT_THAT(report.recordings[0].detail, HasSubstr("of 3 s read; kept as E1-partial_F.avi, "
                                                     "E1-partial_R.avi"));
  EXPECT_TRUE(report.recordings[0].files.empty());
  EXPECT_EQ(report.recordings[0].partialFiles,
            (std::vector<fs::path>{m_out / "E1-partial_F.avi", m_out / "E1-partial_R.avi"}));
  EXPECT_THAT(report.recordings[1].detail, HasSubstr("card was removed"));
  EXPECT_EQ(ListFolder(m_out), (Strings{"E1-partial_F.avi", "E1-partial_R.avi", "E1_F.avi"}));
  EXPECT_EQ(ReadBytes(m_out / "E1_F.avi").size(), std::string("an earlier export").size());
  EXPECT_EQ(m_progress.calls.back(), "CyclePos 3");  // the job went through to the end
}

TEST_F(ExportJobTest, CardPulledBetweenRecordings) {
  UseCard(Recording("E1", 2, 100) + Recording("R2", 2, 100));
  m_progress.onCall = [this](const std::string& call) {
    if (call == "TotalPos 1") fs::rename(m_card, m_card.string() + ".pulled");
  };
  const ExportReport report = RunJob({"E1", "R2"});
  EXPECT_EQ(Outcomes(report), (Strings{"E1 saved", "R2 failed"}));
  EXPECT_EQ(NamesNotSaved(report), Strings{"R2"});
  EXPECT_EQ(ListFolder(m_out), (Strings{"E1_F.avi", "E1_R.avi"}));
}

// A cancel in the middle of a recording: that recording is abandoned before its next
// frame, leaves no temporary file and keeps the earlier file of its name; the recordings
// before it stay saved and none after it is started. A cancel before the job starts
// does nothing at all.
TEST_F(ExportJobTest, CancelAbandonsTheRecordingInHand) {
  UseCard(Recording("E1", 2, 100) + Recording("R2", 30, 2000) + Recording("P3", 2, 100));
  fs::create_directory(m_out);
  WriteText(m_out / "R2_F.avi", "an earlier export");
  ExportJob* running = nullptr;
  auto trigger = std::make_shared<WriteTrigger>();
  trigger->pathPart = "R2_F";
  trigger->afterBytes = 20000;
  trigger->action = [&running] { running->Cancel(); };
  ExportJob job(m_lib, [trigger](int) { return std::make_unique<TriggeringFile>(trigger); });
  running = &job;
  const ExportReport report =
      job.Run(ExportRequest{ListedByName({"E1", "R2", "P3"}), Settings(m_out)}, m_progress);

  ASSERT_TRUE(trigger->fired);
  EXPECT_EQ(Outcomes(report), (Strings{"E1 saved", "R2 interrupted"}));
  EXPECT_TRUE(report.cancelled);
  EXPECT_FALSE(report.AllSaved());
  EXPECT_THAT(report.recordings[1].detail, HasSubstr("interrupted; the files were not kept"));
  EXPECT_EQ(ListFolder(m_out), (Strings{"E1_F.avi", "E1_R.avi", "R2_F.avi"}));
  EXPECT_EQ(ReadBytes(m_out / "R2_F.avi").size(), std::string("an earlier export").size());
  EXPECT_EQ(ReadAviChunks(m_out / "E1_F.avi").size(), 4u);  // 2 video + 2 audio chunks
  EXPECT_EQ(m_progress.calls.back(), "CyclePos 2");         // no progress for P3

  ExportJob cancelledEarly(m_lib);
  cancelledEarly.Cancel();
  const ExportReport nothing = cancelledEarly.Run(
      ExportRequest{ListedByName({"E1"}), Settings(m_dir / "early")}, m_progress);
  EXPECT_TRUE(nothing.recordings.empty());
  EXPECT_TRUE(nothing.cancelled);
  EXPECT_TRUE(ListFolder(m_dir / "early").empty());
}

}  // namespace
