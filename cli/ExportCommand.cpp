// kolvex-cli export: the named recordings, one list or every shown list, converted into
// front and rear AVI files with a progress line on the terminal and a summary at the end.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/listing/RecordingListing.h"
#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "device/RuvLib.h"
#include "export/ExportJob.h"
#include "i18n/Translate.h"
#include "platform/Paths.h"

namespace {

struct Selection {
  std::vector<std::string> rawNames;   // as the library delivered them, for the job
  std::vector<std::string> shownNames;  // UTF-8, for the terminal
};

void Add(Selection& selection, const RecordingRow& row) {
  selection.rawNames.push_back(row.rawName);
  selection.shownNames.push_back(Printable(row.name));
}

const RecordingRow* FindShown(const RecordingListing& listing, const std::string& name) {
  for (const ShownColumn& shown : kShownColumns) {
    for (const RecordingRow& row : listing.categories[static_cast<size_t>(shown.category)].rows) {
      if (row.name == name) return &row;
    }
  }
  return nullptr;
}

// Resolves the command line's choice; false (after a message) when a name is unknown.
bool Select(const ExportOptions& options, const RecordingListing& listing, Selection& selection) {
  if (options.all) {
    for (const ShownColumn& shown : kShownColumns) {
      for (const RecordingRow& row : listing.categories[static_cast<size_t>(shown.category)].rows) {
        Add(selection, row);
      }
    }
    return true;
  }
  if (!options.category.empty()) {
    const auto category = CategoryFromLetter(options.category[0]);
    if (!category) return true;  // the parser admits only E, R, P, M
    for (const RecordingRow& row : listing.categories[static_cast<size_t>(*category)].rows) {
      Add(selection, row);
    }
    return true;
  }
  bool allKnown = true;
  for (const std::string& name : options.names) {
    if (const RecordingRow* row = FindShown(listing, name)) {
      Add(selection, *row);
    } else {
      std::fprintf(stderr, "%s\n",
                   Format(Translate("No recording named \"%s\" on the card."), Printable(name).c_str())
                       .c_str());
      allKnown = false;
    }
  }
  return allKnown;
}

// "[3/12] E20261215_101500 ..." before each recording: rewritten in place on a terminal,
// one line each otherwise. Called on the job's thread only.
class TerminalProgress : public ExportProgress {
 public:
  explicit TerminalProgress(const std::vector<std::string>& names)
      : m_names(names), m_terminal(::isatty(STDERR_FILENO) == 1) {}

  void SetTotalRange(int) override {}
  void SetCycleRange(int) override {}
  void SetCyclePos(int) override {}
  void SetTotalPos(int position) override {
    const int total = static_cast<int>(m_names.size());
    if (position < total) {
      std::fprintf(stderr, "%s[%d/%d] %s ...%s", m_terminal ? "\r\033[K" : "", position + 1, total,
                   m_names[static_cast<size_t>(position)].c_str(), m_terminal ? "" : "\n");
    } else if (m_terminal) {
      std::fprintf(stderr, "\r\033[K");
    }
    std::fflush(stderr);
  }

 private:
  const std::vector<std::string>& m_names;
  bool m_terminal;
};

void PrintSummary(const ExportReport& report, const Selection& selection,
                  const std::filesystem::path& folder) {
  size_t saved = 0;
  for (const RecordingResult& r : report.recordings) {
    if (r.outcome == RecordingOutcome::Saved) ++saved;
  }
  std::printf("%s\n", Format(Translate("Saved %zu of %zu recordings in %s"), saved,
                             report.recordings.size(), folder.string().c_str())
                          .c_str());
  for (const RecordingResult& r : report.recordings) {
    for (const std::filesystem::path& file : r.files) std::printf("  %s\n", file.string().c_str());
  }
  for (size_t i = 0; i < report.recordings.size(); ++i) {
    const RecordingResult& r = report.recordings[i];
    if (r.outcome == RecordingOutcome::Saved) continue;
    std::fprintf(stderr, "%s: %s: %s\n", selection.shownNames[i].c_str(),
                 OutcomeText(r.outcome).c_str(), r.detail.c_str());
  }
}

}  // namespace

int RunExport(const ExportOptions& options) {
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;

  Selection selection;
  if (!Select(options, listing, selection)) return kExitUnknownName;
  if (selection.rawNames.empty()) {
    std::printf("%s\n", Translate("Nothing to export: the chosen list is empty.").c_str());
    return kExitOk;
  }

  const std::filesystem::path folder =
      options.outDir.empty() ? DefaultOutputFolder() : std::filesystem::path(options.outDir);
  ExportReport report;
  {
    ExportJob job(lib, folder);
    TerminalProgress progress(selection.shownNames);
    // The job runs on its own thread as in the window; this thread only waits.
    std::thread worker([&] { report = job.Run(selection.rawNames, progress); });
    worker.join();
  }
  std::fflush(stdout);
  PrintSummary(report, selection, folder);
  return report.AllSaved() ? kExitOk : kExitFailed;
}
