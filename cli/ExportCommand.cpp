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
#include "export/JoinPlan.h"
#include "export/TimeSpec.h"
#include "i18n/Translate.h"
#include "platform/Interrupt.h"
#include "platform/Paths.h"

namespace {

// Resolves the command line's choice; false (after a message) when a name is unknown.
bool Select(const ExportOptions& options, const RecordingListing& listing,
            std::vector<ListedRecording>& selection) {
  if (options.all) {
    selection = AllShownRecordings(listing);
    return true;
  }
  if (!options.category.empty()) {
    const auto category = CategoryFromLetter(options.category[0]);
    if (!category) return true;  // the parser admits only E, R, P, M
    for (const RecordingRow& row : listing.categories[static_cast<size_t>(*category)].rows) {
      selection.push_back(RequestedRecording(row, *category));
    }
    return true;
  }
  bool allKnown = true;
  std::set<const RecordingRow*> chosen;  // a recording named twice is exported once
  for (const std::string& name : options.names) {
    if (const std::optional<ShownRecording> shown = FindShownRecording(listing, name)) {
      if (chosen.insert(shown->row).second) {
        selection.push_back(RequestedRecording(*shown->row, shown->column.category));
      }
    } else {
      PrintLine(stderr, Format(Translate("No recording named \"%s\" on the card."),
                               Printable(name).c_str()));
      allKnown = false;
    }
  }
  return allKnown;
}

// What the report says before its summary: the recordings passed over, and a join that
// joined nothing. False when nothing was left to export.
bool PrintBeforeSummary(const ExportReport& report, const ExportSettings& settings) {
  PrintAlreadySaved(report, settings.folder);
  if (report.planned.empty() && !report.alreadySaved.empty()) {
    PrintLine(stdout, Translate("Nothing to export: every chosen recording is already saved."));
    return false;
  }
  if (settings.join && report.planned.size() > 1 && report.runs == report.planned.size()) {
    PrintLine(stdout, Translate("Nothing to join: no two of the chosen recordings follow each "
                                "other, so each is saved on its own."));
  }
  return true;
}

// The part of the chosen recordings the range is for, and the range in `settings`; false,
// after the usage error's lines, when the range cannot be used.
bool ApplyRange(const RangeBounds& bounds, std::vector<ListedRecording>& selection,
                ExportSettings& settings) {
  if (!bounds.Given()) return true;
  const RangeChoice choice = ChooseRange(bounds, selection, settings.join);
  if (!choice.range) {
    PrintLine(stderr, choice.error);
    PrintLine(stderr, Format(Translate("%s --help lists the options."), "kolvex-cli export"));
    return false;
  }
  selection = choice.recordings;
  settings.range = choice.range;
  const std::string name = Printable(
      JoinedStem(selection.front().shownName, selection.back().shownName, selection.size()));
  const std::string from = FormatOffset(choice.range->fromMs);
  PrintLine(stdout, choice.toEnd ? Format(Translate("Exporting %s from %s to the end."),
                                          name.c_str(), from.c_str())
                                 : Format(Translate("Exporting %s from %s to %s."), name.c_str(),
                                          from.c_str(), FormatOffset(choice.range->toMs).c_str()));
  std::fflush(stdout);  // before the progress on standard error
  return true;
}

}  // namespace

int RunExport(const ExportOptions& options) {
  InstallInterruptHandlers();
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;

  std::vector<ListedRecording> selection;
  if (!Select(options, listing, selection)) return kExitUnknownName;
  if (selection.empty()) {
    PrintLine(stdout, Translate("Nothing to export: the chosen list is empty."));
    return kExitOk;
  }

  ExportSettings settings = options.settings;
  if (!ApplyRange(options.range, selection, settings)) return kExitUsage;

  ExportRequest request{std::move(selection), settings};
  request.settings.folder =
      options.outDir.empty() ? DefaultOutputFolder() : std::filesystem::u8path(options.outDir);
  ExportJob job(lib);
  TerminalProgress progress;
  const ExportReport report = RunUntilStopped(job, request, progress, InterruptRequested);
  progress.EndLine();
  PrintFolderError(report, request.settings.folder);
  if (report.folderError) return kExitFailed;
  if (PrintBeforeSummary(report, request.settings)) {
    std::fflush(stdout);
    PrintSummary(report, request.settings.folder);
  }
  if (InterruptRequested()) return InterruptExitStatus();
  return ExportStatus(report);
}
