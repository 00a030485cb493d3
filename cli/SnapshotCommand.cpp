// kolvex-cli snapshot: the picture a recording shows at one moment, as a PNG file per
// camera or one of both cameras in the combined export's layout.

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "cli/ExportRun.h"
#include "cli/Output.h"
#include "core/RecordingListing.h"
#include "device/RuvBinding.h"
#include "export/StillPicture.h"
#include "export/TemporaryNames.h"
#include "export/TimeSpec.h"
#include "i18n/Translate.h"
#include "platform/Interrupt.h"
#include "platform/Paths.h"

namespace {

// `category` is dereferenced without a test, so the caller must pass a recording that has one;
// RunSnapshot asks for it with the category of the column the recording was found in. `atMs` is
// already resolved: this function only copies and maps values.
StillRequest RequestOf(const SnapshotOptions& options, const ListedRecording& recording,
                       int64_t atMs, const std::filesystem::path& folder) {
  StillRequest request;
  request.name = recording.name;
  request.category = *recording.category;
  request.atMs = atMs;
  // Text other than "rear" and "both" falls through to Front. The parser lets just front, rear and
  // both pass, so nothing misspelt ends up here as Front.
  request.cameras = options.camera == "rear"   ? StillCameras::Rear
                    : options.camera == "both" ? StillCameras::Both
                                               : StillCameras::Front;
  // Left unset, `combine` means a file per camera. The command line refuses --combine together
  // with --camera, so a user can never ask for both.
  if (!options.combine.empty()) {
    request.combine = options.combine == "side" ? PictureLayout::Side : PictureLayout::Pip;
  }
  request.timeText = !options.noTime;
  request.folder = folder;
  return request;
}

// The report on the terminal, and the exit status it means.
int PrintReport(const StillReport& report, const std::string& shownName, const std::string& at) {
  // Paths go to standard output and reasons to standard error, so a script reading the output gets
  // nothing but file names.
  switch (report.outcome) {
    case StillOutcome::Saved:
      for (const std::filesystem::path& file : report.files) PrintLine(stdout, file.u8string());
      return kExitOk;
    case StillOutcome::Refused:
      PrintLine(stderr, Format(Translate("No still of %s at %s: %s."), shownName.c_str(),
                               at.c_str(), report.detail.c_str()));
      return kExitUsage;
    case StillOutcome::Cancelled:
      PrintLine(stderr, Format(Translate("No still of %s at %s: %s."), shownName.c_str(),
                               at.c_str(), report.detail.c_str()));
      return InterruptExitStatus();
    // This case leaves the switch instead of returning, because a failed run may still list files
    // in the report: their paths are printed below before the reason.
    case StillOutcome::Failed: break;
  }
  for (const std::filesystem::path& file : report.files) PrintLine(stdout, file.u8string());
  // Standard output is buffered when it goes to a pipe or file. Without the flush, the reason
  // could appear ahead of the paths where both streams end in one place.
  std::fflush(stdout);
  PrintLine(stderr, Format(Translate("No still of %s at %s: %s."), shownName.c_str(), at.c_str(),
                           report.detail.c_str()));
  return kExitFailed;
}

}  // namespace

int RunSnapshot(const SnapshotOptions& options) {
  InstallInterruptHandlers();
  CRuvLib lib;
  RecordingListing listing;
  if (int status = LoadCard(lib, listing); status != kExitOk) return status;
  const std::optional<ShownRecording> shown = FindShownRecording(listing, options.name);
  if (!shown) {
    PrintLine(stderr, Format(Translate("No recording named \"%s\" on the card."),
                             Printable(options.name).c_str()));
    return kExitUnknownName;
  }
  const ListedRecording recording = RequestedRecording(*shown->row, shown->column.category);
  const std::string shownName = Printable(recording.shownName);
  const std::optional<TimeSpec> at = ParseTimeSpec(options.at);  // the parser checked it
  if (!at) return kExitUsage;
  // The list holds the named recording alone, so the moment is measured against it and no other. A
  // moment that cannot be resolved ends the command here, before a folder is made.
  const ResolvedTime moment = ResolveTime(*at, {recording});
  if (!moment.ms) {
    PrintLine(stderr, Format(Translate("No still of %s at %s: %s."), shownName.c_str(),
                             options.at.c_str(), moment.error.c_str()));
    return kExitUsage;
  }

  // An empty `outDir` can only mean that --out was left out, as the parser's callback refuses
  // --out "". The text is UTF-8, which u8path reads as such on Windows too.
  const std::filesystem::path folder =
      options.outDir.empty() ? DefaultOutputFolder() : std::filesystem::u8path(options.outDir);
  if (!MakeOutputFolder(folder)) return kExitFailed;
  RemoveAbandonedTemporaryFiles(folder);
  std::atomic<bool> cancel{false};
  // The callback ignores its number and serves to carry an interrupt into `cancel`, which never
  // goes back to false. A cancelled report then gets the interrupt's exit status from PrintReport.
  const StillReport report = TakeStills(lib, RequestOf(options, recording, *moment.ms, folder),
                                        &cancel, [&cancel](uint64_t) {
                                          if (InterruptRequested()) cancel = true;
                                        });
  return PrintReport(report, shownName, options.at);
}
