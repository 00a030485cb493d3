#include "cli/ExportRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <initializer_list>
#include <system_error>

#include "cli/CardSession.h"
#include "cli/Output.h"
#include "core/FolderErrorText.h"
#include "core/RecordingListing.h"
#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "export/JoinPlan.h"
#include "export/OutputNames.h"
#include "export/SavedRecording.h"
#include "i18n/Translate.h"
#include "platform/Folders.h"
#include "platform/Terminal.h"

namespace {

constexpr std::chrono::milliseconds kStopPollPeriod{50};
// The live progress line is redrawn at most this often: faster only flickers.
constexpr std::chrono::milliseconds kRedrawPeriod{250};
// A rate measured over less time says little about the time left.
constexpr std::chrono::milliseconds kShortestRatePeriod{250};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "0:42", "1:05:09".
std::string ClockText(uint64_t seconds) {
  const uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
  if (hours > 0) {
    return Format("%llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return Format("%llu:%02llu", static_cast<unsigned long long>(minutes),
                static_cast<unsigned long long>(seconds % 60));
}

// The parts that are not empty, each after two blanks.
std::string Spaced(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!part.empty()) text += "  " + part;
  }
  return text;
}

// `name` cut to `columns`, with "..." where it was cut.
std::string NameInColumns(const std::string& name, size_t columns) {
  if (DisplayWidth(name) <= columns) return name;
  if (columns <= 3) return CutToWidth(name, columns);
  return CutToWidth(name, columns - 3) + "...";
}

}  // namespace

void Selection::Add(const RecordingRow& row) {
  rawNames.push_back(row.rawName);
  shownNames.push_back(Printable(row.name));
  listedBytes.push_back(row.sizeBytes);
}

void Selection::AddFrom(const Selection& other, size_t index) {
  rawNames.push_back(other.rawNames[index]);
  shownNames.push_back(other.shownNames[index]);
  listedBytes.push_back(other.BytesOf(index));
}

Selection AllShownRecordings(const RecordingListing& listing) {
  Selection selection;
  for (const ShownColumn& shown : kShownColumns) {
    for (const RecordingRow& row : listing.categories[static_cast<size_t>(shown.category)].rows) {
      selection.Add(row);
    }
  }
  return selection;
}

std::vector<ListedRecording> ListedRecordings(const Selection& selection,
                                              const RecordingListing& listing) {
  std::vector<ListedRecording> recordings;
  for (const std::string& rawName : selection.rawNames) {
    ListedRecording recording{rawName};
    for (const CategoryListing& category : listing.categories) {
      for (const RecordingRow& row : category.rows) {
        if (row.rawName == rawName) {
          recording.seconds = row.seconds;
          recording.bytes = row.sizeBytes;
        }
      }
    }
    recordings.push_back(recording);
  }
  return recordings;
}

Selection InOrder(const Selection& selection, const std::vector<size_t>& order) {
  Selection ordered;
  for (size_t i : order) ordered.AddFrom(selection, i);
  return ordered;
}

ExportSettings ChosenSettings(const FormatOptions& options) {
  ExportSettings settings;
  settings.join = options.join;
  if (!options.combine.empty()) {
    settings.format = ExportFormat::CombinedMp4;
    settings.combined.layout = options.combine == "side" ? PictureLayout::Side : PictureLayout::Pip;
    settings.combined.timeText = !options.noTime;
    settings.combined.fullSize = options.fullSize;
  } else {
    settings.format = options.format == "mp4" ? ExportFormat::Mp4 : ExportFormat::Avi;
  }
  return settings;
}

namespace {

// The run a joined file's stem stands for: "FIRST-LAST", two names written as the
// recorder writes them, of one category, FIRST before LAST, and nothing else (so never a
// partial file's "-partial" name).
std::optional<JoinedFiles::Span> SpanOfStem(const std::string& stem) {
  const size_t dash = stem.find('-');
  if (dash == std::string::npos || stem.find('-', dash + 1) != std::string::npos) {
    return std::nullopt;
  }
  const std::string firstName = stem.substr(0, dash), lastName = stem.substr(dash + 1);
  const std::optional<int64_t> first = StartTimeFromName(firstName);
  const std::optional<int64_t> last = StartTimeFromName(lastName);
  if (!first || !last || !CategoryOfName(firstName) || firstName[0] != lastName[0] ||
      *last <= *first) {
    return std::nullopt;
  }
  return JoinedFiles::Span{firstName[0], *first, *last};
}

}  // namespace

JoinedFiles::JoinedFiles(const FolderListing& listing, ExportFormat format) : m_format(format) {
  const std::string extension = FileExtension(format);
  for (const auto& [name, regularFile] : listing.RegularByName()) {
    if (!regularFile || !EndsWith(name, extension)) continue;
    std::string stem = name.substr(0, name.size() - extension.size());
    int camera = 0;
    if (!CombinesCameras(format)) {
      if (EndsWith(stem, "_F")) {
        camera = 0;
      } else if (EndsWith(stem, "_R")) {
        camera = 1;
      } else {
        continue;
      }
      stem.resize(stem.size() - 2);
    }
    const std::optional<Span> span = SpanOfStem(stem);
    if (!span) continue;
    Run* run = nullptr;
    for (Run& known : m_runs) {
      if (known.span == *span) run = &known;
    }
    if (run == nullptr) run = &m_runs.emplace_back(Run{*span});
    run->cameras[camera] = true;
  }
}

bool JoinedFiles::Hold(CRuvLib& lib, const std::string& name) const {
  const OutputName output = OutputNameOf(name);
  if (!output.category || !output.refusal.empty()) return false;
  const std::optional<int64_t> start = StartTimeFromName(output.utf8);
  if (!start) return false;
  FileInfoRecord info;
  if (FetchFileInfo(lib, static_cast<uint8_t>(*output.category), name, info) == 0) return false;
  const bool filmed[2] = {info.filmed(FileInfoRecord::kFront), info.filmed(FileInfoRecord::kRear)};
  if (!filmed[0] && !filmed[1]) return false;
  for (const Run& run : m_runs) {
    const Span& span = run.span;
    if (span.category != output.utf8[0] || *start < span.first || *start > span.last) continue;
    const bool allCameras = (!filmed[0] || run.cameras[0]) && (!filmed[1] || run.cameras[1]);
    if (CombinesCameras(m_format) ? run.cameras[0] : allCameras) return true;
  }
  return false;
}

Selection TakeSavedRecordings(CRuvLib& lib, const std::filesystem::path& folder,
                              Selection& selection, ExportFormat format, bool countJoined) {
  const FolderListing listing = FolderListing::Read(folder);
  std::optional<JoinedFiles> joined;
  if (countJoined) joined.emplace(listing, format);
  const std::vector<bool> repeated = ListedMoreThanOnce(selection.rawNames);
  Selection saved, rest;
  for (size_t i = 0; i < selection.size(); ++i) {
    const std::string& name = selection.rawNames[i];
    const bool isSaved = !repeated[i] && (IsRecordingSaved(lib, listing, name, format) ||
                                          (joined && joined->Hold(lib, name)));
    (isSaved ? saved : rest).AddFrom(selection, i);
  }
  selection = std::move(rest);
  return saved;
}

ExportReport RunJobUntilStopped(ExportJob& job, const Selection& selection,
                                ExportProgress& progress, const StopCheck& stopRequested) {
  return RunUntilStopped([&] { return job.Run(ListedByName(selection.rawNames), progress); },
                         [&] { job.Cancel(); }, stopRequested);
}

ExportReport RunUntilStopped(const std::function<ExportReport()>& run,
                             const std::function<void()>& cancel, const StopCheck& stopRequested) {
  std::future<ExportReport> done = std::async(std::launch::async, run);
  bool cancelled = false;
  while (done.wait_for(kStopPollPeriod) != std::future_status::ready) {
    if (!cancelled && stopRequested && stopRequested()) {
      cancel();
      cancelled = true;
    }
  }
  return done.get();
}

bool MakeOutputFolder(const std::filesystem::path& folder) {
  FolderError error;
  if (MakeFolders(folder, error)) return true;
  PrintLine(stderr, FolderErrorText(folder, error));
  return false;
}

int ExportStatus(const ExportReport& report) { return report.AllSaved() ? kExitOk : kExitFailed; }

TerminalProgress::TerminalProgress(const Selection& selection, std::FILE* stream, Now now)
    : m_selection(selection),
      m_stream(stream),
      m_now(std::move(now)),
      m_mode(TerminalColumns(stream) == 0 ? Mode::Plain
             : UnderstandsEscapes(stream) ? Mode::Escapes
                                          : Mode::CarriageReturn) {
  for (size_t i = 0; i < selection.size(); ++i) m_jobBytes += selection.BytesOf(i);
}

void TerminalProgress::SetTotalPos(int position) {
  const size_t total = m_selection.size();
  if (position < 0 || static_cast<size_t>(position) >= total) {
    EndLine();
    return;
  }
  const auto next = static_cast<size_t>(position);
  if (!m_started) {
    m_started = true;
    m_start = m_now();
    m_position = next;
    m_listed = m_selection.BytesOf(next);
  } else if (next != m_position) {
    for (size_t done = m_position; done < next; ++done) m_doneListed += m_selection.BytesOf(done);
    m_doneRead += m_read;
    m_read = 0;
    m_position = next;
    m_listed = m_selection.BytesOf(next);
  }
  if (m_mode == Mode::Plain) {
    WriteText(m_stream,
              Format("[%zu/%zu] %s ...\n", next + 1, total, m_selection.shownNames[next].c_str()));
    std::fflush(m_stream);
    return;
  }
  Draw();
}

void TerminalProgress::SetRecordingBytes(uint64_t read, uint64_t listed) {
  if (m_mode == Mode::Plain || !m_started) return;
  m_read = read;
  if (listed > 0) m_listed = listed;
  // The end of a recording is drawn at once, so that its 100% is seen.
  const bool whole = m_listed > 0 && read >= m_listed;
  if (whole || m_now() - m_drawn >= kRedrawPeriod) Draw();
}

double TerminalProgress::BytesPerSecond(Clock::time_point now) const {
  const std::chrono::duration<double> elapsed = now - m_start;
  const uint64_t read = m_doneRead + m_read;
  if (elapsed < kShortestRatePeriod || read == 0) return 0;
  return static_cast<double>(read) / elapsed.count();
}

std::string TerminalProgress::TimeLeft(double bytesPerSecond) const {
  if (m_jobBytes == 0 || bytesPerSecond <= 0) return {};
  const uint64_t done = m_doneListed + std::min(m_read, m_selection.BytesOf(m_position));
  const uint64_t left = m_jobBytes > done ? m_jobBytes - done : 0;
  const auto seconds = static_cast<uint64_t>(static_cast<double>(left) / bytesPerSecond + 0.5);
  return Format(Translate("%s left"), ClockText(seconds).c_str());
}

std::string TerminalProgress::LiveLine(size_t columns, Clock::time_point now) const {
  // One column stays free: a line that fills the last one wraps on some consoles.
  const size_t room = columns > 1 ? columns - 1 : 1;
  const std::string head = Format("[%zu/%zu] ", m_position + 1, m_selection.size());
  const std::string& name = m_selection.shownNames[m_position];
  const std::string percent =
      m_listed == 0
          ? std::string()
          : Format("%3d%%", static_cast<int>(std::min(m_read, m_listed) * 100 / m_listed));
  const double rate = BytesPerSecond(now);
  const std::string speed = rate > 0 ? Format("%.1f MB/s", rate / 1e6) : std::string();
  const std::string left = TimeLeft(rate);
  // The rate gives way first, then the time left, before the name is cut; on a very
  // narrow terminal the share goes too.
  const size_t nameWidth = DisplayWidth(name);
  const struct {
    std::string tail;
    size_t nameRoom;  // the fewest columns this tail leaves the name
  } layouts[] = {
      {Spaced({percent, speed, left}), nameWidth},
      {Spaced({percent, left}), nameWidth},
      {Spaced({percent}), std::min<size_t>(4, nameWidth)},
      {std::string(), 0},
  };
  for (const auto& layout : layouts) {
    const size_t fixed = DisplayWidth(head) + DisplayWidth(layout.tail);
    const size_t nameRoom = room > fixed ? room - fixed : 0;
    if (room >= fixed && nameRoom >= layout.nameRoom) {
      return head + NameInColumns(name, nameRoom) + layout.tail;
    }
  }
  return CutToWidth(head + name, room);
}

void TerminalProgress::Draw() {
  const Clock::time_point now = m_now();
  m_drawn = now;
  const std::string line = LiveLine(static_cast<size_t>(TerminalColumns(m_stream)), now);
  const size_t width = DisplayWidth(line);
  if (m_mode == Mode::Escapes) {
    WriteText(m_stream, "\r\033[K" + line);
  } else {
    // Blanks over what a longer line before left standing.
    WriteText(m_stream,
              "\r" + line + std::string(m_lineWidth > width ? m_lineWidth - width : 0, ' '));
  }
  m_lineWidth = width;
  std::fflush(m_stream);
}

void TerminalProgress::EndLine() {
  if (m_mode == Mode::Escapes) WriteText(m_stream, "\r\033[K");
  if (m_mode == Mode::CarriageReturn && m_lineWidth > 0) {
    WriteText(m_stream, "\r" + std::string(m_lineWidth, ' ') + "\r");
  }
  m_lineWidth = 0;
  std::fflush(m_stream);
}

namespace {

// What was read of the recordings cut short, on standard error: standard output lists
// the saved files only, which scripts take for whole recordings.
void PrintPartialFiles(const ExportReport& report) {
  bool any = false;
  for (const RecordingResult& r : report.recordings) {
    for (const std::filesystem::path& file : r.partialFiles) {
      if (!any)
        PrintLine(stderr,
                  Translate("What was read of the recordings cut short, under partial names:"));
      any = true;
      PrintLine(stderr, "  " + file.u8string());
    }
  }
}

}  // namespace

void PrintSummary(const ExportReport& report, const Selection& selection,
                  const std::filesystem::path& folder) {
  size_t saved = 0;
  for (const RecordingResult& r : report.recordings) {
    if (r.outcome == RecordingOutcome::Saved) ++saved;
  }
  PrintLine(stdout, Format(Translate("Saved %zu of %zu recordings in %s"), saved, selection.size(),
                           folder.u8string().c_str()));
  for (const RecordingResult& r : report.recordings) {
    for (const std::filesystem::path& file : r.files) PrintLine(stdout, "  " + file.u8string());
  }
  std::fflush(stdout);
  for (size_t i = 0; i < report.recordings.size(); ++i) {
    const RecordingResult& r = report.recordings[i];
    if (r.outcome == RecordingOutcome::Saved) continue;
    PrintLine(stderr, selection.shownNames[i] + ": " + OutcomeText(r.outcome) + ": " + r.detail);
  }
  PrintPartialFiles(report);
  if (report.recordings.size() < selection.size()) {
    const size_t unstarted = selection.size() - report.recordings.size();
    PrintLine(stderr,
              report.stoppedBecause.empty()
                  ? Format(Translate("Interrupted: %zu recording(s) not started."), unstarted)
                  : Format(Translate("Stopped: %s; %zu recording(s) not started."),
                           report.stoppedBecause.c_str(), unstarted));
  }
}
