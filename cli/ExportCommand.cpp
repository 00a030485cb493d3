// kolvex-cli export: the named recordings, one list or every shown list, converted into
// front and rear AVI files with a progress line on the terminal and a summary at the end.

#include <cstdio>
#include <string>
#include <vector>

#include "core/RecordingListing.h"
#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "cli/ExportRun.h"
#include "cli/Output.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "platform/Interrupt.h"
#include "i18n/Translate.h"
#include "platform/Paths.h"

namespace {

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
    selection = AllShownRecordings(listing);
    return true;
  }
  if (!options.category.empty()) {
    const auto category = CategoryFromLetter(options.category[0]);
    if (!category) return true;  // the parser admits only E, R, P, M
    for (const RecordingRow& row : listing.categories[static_cast<size_t>(*category)].rows) {
      selection.Add(row);
    }
    return true;
  }
  bool allKnown = true;
  for (const std::string& name : options.names) {
    if (const RecordingRow* row = FindShown(listing, name)) {
      selection.Add(*row);
    } else {
      PrintLine(stderr, Format(Translate("No recording named \"%s\" on the card."),
                               Printable(name).c_str()));
      allKnown = false;
    }
  }
  return allKnown;
}

void PrintAlreadySaved(const Selection& saved, const std::filesystem::path& folder) {
  if (saved.empty()) return;
  PrintLine(stdout, Format(Translate("Already in %s, skipped:"), folder.u8string().c_str()));
  for (const std::string& name : saved.shownNames) PrintLine(stdout, "  " + name);
}

}  // namespace

int RunExport(const ExportOptions& options) {
  InstallInterruptHandlers();
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;

  Selection selection;
  if (!Select(options, listing, selection)) return kExitUnknownName;
  if (selection.empty()) {
    PrintLine(stdout, Translate("Nothing to export: the chosen list is empty."));
    return kExitOk;
  }

  const std::filesystem::path folder =
      options.outDir.empty() ? DefaultOutputFolder() : std::filesystem::u8path(options.outDir);
  if (!MakeOutputFolder(folder)) return kExitFailed;
  if (options.skipExisting) {
    PrintAlreadySaved(TakeSavedRecordings(lib, folder, selection), folder);
    if (selection.empty()) {
      PrintLine(stdout, Translate("Nothing to export: every chosen recording is already saved."));
      return kExitOk;
    }
  }
  ExportReport report;
  {
    ExportJob job(lib, folder);
    TerminalProgress progress(selection.shownNames);
    report = RunJobUntilStopped(job, selection, progress, InterruptRequested);
    progress.EndLine();
  }
  std::fflush(stdout);
  PrintSummary(report, selection, folder);
  if (InterruptRequested()) return InterruptExitStatus();
  return ExportStatus(report);
}
