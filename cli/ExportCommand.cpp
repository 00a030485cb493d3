// kolvex-cli export: the named recordings, one list or every shown list, converted into
// front and rear AVI or MP4 files, or one MP4 of both cameras' pictures combined, each
// recording alone or joined with the ones it follows, with a progress line on the
// terminal and a summary at the end.

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "cli/ExportRun.h"
#include "cli/Output.h"
#include "core/RecordingListing.h"
#include "device/RuvBinding.h"
#include "export/ExportJob.h"
#include "export/ExportSinks.h"
#include "i18n/Translate.h"
#include "platform/Interrupt.h"
#include "platform/Paths.h"

namespace {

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
  std::set<const RecordingRow*> chosen;  // a recording named twice is exported once
  for (const std::string& name : options.names) {
    if (const std::optional<ShownRecording> shown = FindShownRecording(listing, name)) {
      if (chosen.insert(shown->row).second) selection.Add(*shown->row);
    } else {
      PrintLine(stderr, Format(Translate("No recording named \"%s\" on the card."),
                               Printable(name).c_str()));
      allKnown = false;
    }
  }
  return allKnown;
}

// The export of the selection as the options ask. The selection is put into the job's
// order, so that the summary names each recording's result.
ExportReport RunPlannedExport(CRuvLib& lib, const ExportSettings& settings,
                              const RecordingListing& listing, const std::filesystem::path& folder,
                              Selection& selection) {
  ExportJob job(lib, folder, settings.Choice(), SinksFor(settings));
  const std::vector<ListedRecording> recordings = ListedRecordings(selection, listing);
  const std::vector<std::vector<size_t>> runs = job.Plan(recordings);
  if (settings.join && runs.size() == recordings.size()) {
    PrintLine(stdout, Translate("Nothing to join: no two of the chosen recordings follow each "
                                "other, so each is saved on its own."));
  }
  selection = InOrder(selection, PlannedOrder(runs));
  TerminalProgress progress(selection);
  ExportReport report = RunUntilStopped([&] { return job.Run(recordings, runs, progress); },
                                        [&] { job.Cancel(); }, InterruptRequested);
  progress.EndLine();
  return report;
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
  const ExportSettings settings = ChosenSettings(options.files);
  if (options.skipExisting) {
    PrintAlreadySaved(TakeSavedRecordings(lib, folder, selection, settings.format), folder);
    if (selection.empty()) {
      PrintLine(stdout, Translate("Nothing to export: every chosen recording is already saved."));
      return kExitOk;
    }
  }
  const ExportReport report = RunPlannedExport(lib, settings, listing, folder, selection);
  std::fflush(stdout);
  PrintSummary(report, selection, folder);
  if (InterruptRequested()) return InterruptExitStatus();
  return ExportStatus(report);
}
