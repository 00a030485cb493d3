/*
 * Runs an export job on a second thread while the calling thread polls for a stop, and tells the
 * user how it goes. StartJob must come first, since the order, sizes and names it stores are what
 * SetTotalPos and SetRecordingBytes count against. On a terminal both lead to Draw, which has
 * LiveLine build a line that fits. The counters have no lock, so the caller's own EndLine has to
 * wait until RunUntilStopped has returned. The summary functions work from the finished report,
 * with saved files on standard output and failures on standard error.
 */
#include "cli/ExportRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <initializer_list>

#include "cli/CardSession.h"
#include "cli/Output.h"
#include "core/FolderErrorText.h"
#include "core/RecordingListing.h"
#include "device/RecordingCategory.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "i18n/Translate.h"
#include "platform/Folders.h"
#include "platform/Terminal.h"

namespace {

// Bounds how late a stop request is noticed. It does not delay the end of a job, because wait_for
// returns as soon as the result is ready.
constexpr std::chrono::milliseconds kStopPollPeriod{50};
// The live progress line is redrawn at most this often: faster only flickers.
constexpr std::chrono::milliseconds kRedrawPeriod{250};
// A rate measured over less time says little about the time left.
constexpr std::chrono::milliseconds kShortestRatePeriod{250};

// "0:42", "1:05:09".
std::string ClockText(uint64_t seconds) {
  // For 3909 seconds: 1 hour, 3909 / 60 = 65 and 65 % 60 = 5 minutes, 9 seconds, so "1:05:09".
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
  // The dots would leave no room for the name here, and below 3 the unsigned columns - 3 would
  // wrap to a huge width.
  if (columns <= 3) return CutToWidth(name, columns);
  return CutToWidth(name, columns - 3) + "...";
}

}  // namespace

ListedRecording RequestedRecording(const RecordingRow& row, RecordingCategory category) {
  return ListedRecording{row.rawName, row.seconds, row.sizeBytes, row.name, category};
}

std::vector<ListedRecording> AllShownRecordings(const RecordingListing& listing) {
  std::vector<ListedRecording> recordings;
  for (const ShownColumn& shown : kShownColumns) {
    for (const RecordingRow& row : listing.categories[static_cast<size_t>(shown.category)].rows) {
      recordings.push_back(RequestedRecording(row, shown.category));
    }
  }
  return recordings;
}

ExportReport RunUntilStopped(ExportJob& job, const ExportRequest& request, ExportProgress& progress,
                             const StopCheck& stopRequested) {
  // The lambda refers to this function's arguments, so the job must be over before they go away.
  // get() below waits for that and rethrows here whatever Run threw.
  std::future<ExportReport> done =
      std::async(std::launch::async, [&] { return job.Run(request, progress); });
  bool cancelled = false;
  while (done.wait_for(kStopPollPeriod) != std::future_status::ready) {
    // Cancel is sent once, then the loop goes on waiting, because a cancelled job still has to
    // wind up and hand over its report. An empty stopRequested is skipped, as calling it would
    // throw.
    if (!cancelled && stopRequested && stopRequested()) {
      job.Cancel();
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

void PrintFolderError(const ExportReport& report, const std::filesystem::path& folder) {
  if (report.folderError) PrintLine(stderr, FolderErrorText(folder, *report.folderError));
}

int ExportStatus(const ExportReport& report) { return report.AllSaved() ? kExitOk : kExitFailed; }

// The mode is settled once for the object's life: zero columns means the stream is no terminal and
// gets plain lines.
TerminalProgress::TerminalProgress(std::FILE* stream, Now now)
    : m_stream(stream),
      m_now(std::move(now)),
      m_mode(TerminalColumns(stream) == 0 ? Mode::Plain
             : UnderstandsEscapes(stream) ? Mode::Escapes
                                          : Mode::CarriageReturn) {}

void TerminalProgress::StartJob(const std::vector<ListedRecording>& exportOrder,
                                const std::vector<ListedRecording>&) {
  // m_shownNames runs parallel to m_order, so one position indexes both. The names and m_jobBytes
  // are added to, not reset, so one object serves one job.
  m_order = exportOrder;
  for (const ListedRecording& recording : m_order) {
    m_jobBytes += recording.bytes;
    m_shownNames.push_back(Printable(recording.shownName));
  }
}

void TerminalProgress::SetTotalPos(int position) {
  const size_t total = m_order.size();
  // A position outside the order names no recording, so it ends the live line instead of indexing
  // past m_order.
  if (position < 0 || static_cast<size_t>(position) >= total) {
    EndLine();
    return;
  }
  const auto next = static_cast<size_t>(position);
  if (!m_started) {
    m_started = true;
    // The rate is timed from the first recording, so whatever the job does before it does not
    // lower the figure.
    m_start = m_now();
    m_position = next;
    m_listed = BytesOf(next);
  } else if (next != m_position) {
    // Listed and read bytes are kept apart: the time left counts a passed recording at its full
    // listed size even if it was cut short, while the rate counts only what was really read.
    // m_read must be added before it is cleared.
    for (size_t done = m_position; done < next; ++done) m_doneListed += BytesOf(done);
    m_doneRead += m_read;
    m_read = 0;
    m_position = next;
    m_listed = BytesOf(next);
  }
  if (m_mode == Mode::Plain) {
    WriteText(m_stream, Format("[%zu/%zu] %s ...\n", next + 1, total, m_shownNames[next].c_str()));
    std::fflush(m_stream);
    return;
  }
  Draw();
}

void TerminalProgress::SetRecordingBytes(uint64_t read, uint64_t listed) {
  if (m_mode == Mode::Plain || !m_started) return;
  m_read = read;
  // A listed size of 0 keeps the size SetTotalPos took from the order.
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
  // The share of the recording in hand is capped at its listed size, so reading more than listed
  // cannot eat into the recordings still to come. With 300 MB in the job, 100 MB done, 50 MB read
  // and 50 MB/s, 150 MB are left: 3 seconds.
  const uint64_t done = m_doneListed + std::min(m_read, BytesOf(m_position));
  const uint64_t left = m_jobBytes > done ? m_jobBytes - done : 0;
  const auto seconds = static_cast<uint64_t>(static_cast<double>(left) / bytesPerSecond + 0.5);
  return Format(Translate("%s left"), ClockText(seconds).c_str());
}

std::string TerminalProgress::LiveLine(size_t columns, Clock::time_point now) const {
  // One column stays free: a line that fills the last one wraps on some consoles.
  const size_t room = columns > 1 ? columns - 1 : 1;
  const std::string head = Format("[%zu/%zu] ", m_position + 1, m_order.size());
  const std::string& name = m_shownNames[m_position];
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
  // Tried from fullest to barest. With "[2/4] " (6 columns), a 16-column name and the tail "   37%
  // 88.2 MB/s  0:42 left" (28), the first needs a room of 50. Without the rate 39 will do; with
  // the share alone the name may shrink to 4 columns, so 16 suffice.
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
  // Reached only when even the head is wider than the room.
  return CutToWidth(head + name, room);
}

void TerminalProgress::Draw() {
  const Clock::time_point now = m_now();
  m_drawn = now;
  // The width is asked for at each draw, so a resized terminal is followed.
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

// Plain mode has no line to clear. Setting the width to 0 makes a repeated call write nothing in
// carriage return mode, which matters as SetTotalPos and the caller may both end the line.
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
      // The heading waits for the first partial file, so a report without one prints nothing.
      if (!any)
        PrintLine(stderr,
                  Translate("What was read of the recordings cut short, under partial names:"));
      any = true;
      PrintLine(stderr, "  " + file.u8string());
    }
  }
}

}  // namespace

void PrintAlreadySaved(const ExportReport& report, const std::filesystem::path& folder) {
  if (report.alreadySaved.empty()) return;
  PrintLine(stdout, Format(Translate("Already in %s, skipped:"), folder.u8string().c_str()));
  for (const ListedRecording& recording : report.alreadySaved) {
    PrintLine(stdout, "  " + Printable(recording.shownName));
  }
}

void PrintSummary(const ExportReport& report, const std::filesystem::path& folder) {
  PrintLine(stdout, Format(Translate("Saved %zu of %zu recordings in %s"), report.SavedCount(),
                           report.planned.size(), folder.u8string().c_str()));
  for (const RecordingResult& r : report.recordings) {
    for (const std::filesystem::path& file : r.files) PrintLine(stdout, "  " + file.u8string());
  }
  // Where a clip's files begin, when not at its in point: a line each, after the files, so
  // that the files stay the only lines indented.
  for (const RecordingResult& r : report.recordings) {
    if (!r.note.empty()) PrintLine(stdout, r.note);
  }
  // Standard output may be buffered; flushing keeps the saved files ahead of the failures when
  // both streams go to one place.
  std::fflush(stdout);
  for (const RecordingResult& r : report.recordings) {
    if (r.outcome == RecordingOutcome::Saved) continue;
    PrintLine(stderr,
              Printable(r.recording.shownName) + ": " + OutcomeText(r.outcome) + ": " + r.detail);
  }
  PrintPartialFiles(report);
  // An empty stoppedBecause is read as the user's interrupt; otherwise the job's own reason is
  // printed.
  if (const size_t unstarted = report.NotStarted(); unstarted > 0) {
    PrintLine(stderr,
              report.stoppedBecause.empty()
                  ? Format(Translate("Interrupted: %zu recording(s) not started."), unstarted)
                  : Format(Translate("Stopped: %s; %zu recording(s) not started."),
                           report.stoppedBecause.c_str(), unstarted));
  }
}
