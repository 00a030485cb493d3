// kolvex-cli watch: backs up every card that is inserted, printing on standard error
// what it is doing and, for each card, the export's progress line and summary.

#include <cstdio>
#include <memory>

#include "cli/BackupWatch.h"
#include "cli/CardSession.h"
#include "cli/Commands.h"
#include "cli/ExportRun.h"
#include "cli/Output.h"
#include "device/RuvBinding.h"
#include "i18n/Translate.h"
#include "platform/Interrupt.h"
#include "platform/Paths.h"

namespace {

// Turns the events of a BackupWatch into terminal lines. It decides nothing about the backup: it
// holds the folder just to name it, and the progress display of the current card.
class TerminalBackupListener : public BackupListener {
 public:
  explicit TerminalBackupListener(std::filesystem::path folder) : m_folder(std::move(folder)) {}

  void OnWaitingForCard() override { Say(Translate("waiting for a card")); }

  void OnCardLoaded(uint8_t drive, const std::vector<ListedRecording>& fresh,
                    size_t alreadySaved) override {
    // The line is put together first and printed in one piece. With drive 2, three fresh
    // recordings and five saved ones it reads "card on drive 2: 3 new recordings (5 already in
    // FOLDER)".
    std::string line = Format(Translate("card on drive %d:"), drive) + " ";
    if (fresh.empty()) {
      line += Translate("no new recordings");
    } else if (fresh.size() == 1) {
      line += Translate("1 new recording");
    } else {
      line += Format(Translate("%zu new recordings"), fresh.size());
    }
    if (alreadySaved > 0) {
      line +=
          " " + Format(Translate("(%zu already in %s)"), alreadySaved, m_folder.u8string().c_str());
    }
    Say(line);
  }

  void OnWaitingForFolder(uint8_t drive) override {
    Say(Format(Translate("card on drive %d:"), drive) + " " +
        Format(Translate("waiting for the output folder %s: it is gone, or on another disk "
                         "than when the watch started"),
               m_folder.u8string().c_str()));
  }

  void OnLoadFailed(uint8_t drive, const std::string& why) override {
    Say(Format(Translate("card on drive %d:"), drive) + " " + why);
  }

  // The object behind this reference is destroyed in OnExported, so it must be asked for again for
  // each card and not kept.
  ExportProgress& Progress() override { return *m_progress; }

  void OnExported(const ExportReport& report) override {
    // The progress line is ended first, or the summary would start on the same line.
    m_progress->EndLine();
    PrintSummary(report, m_folder);
    m_progress = std::make_unique<TerminalProgress>();
  }

  void OnWaitingForRemoval() override {
    Say(Translate("done; waiting for the card to be removed"));
  }

 private:
  // Flushed at once, since the watch may wait a long time before it prints again.
  static void Say(const std::string& line) {
    PrintLine(stderr, line);
    std::fflush(stderr);
  }

  std::filesystem::path m_folder;
  // For the card in hand, and made anew after each.
  std::unique_ptr<TerminalProgress> m_progress = std::make_unique<TerminalProgress>();
};

}  // namespace

// No card is needed to start: the library is bound, but no listing is loaded here.
int RunWatch(const WatchOptions& options) {
  InstallInterruptHandlers();
  CRuvLib lib;
  if (!BindLibrary(lib)) return kExitNoLibrary;
  const std::filesystem::path folder =
      options.outDir.empty() ? DefaultOutputFolder() : std::filesystem::u8path(options.outDir);
  if (!MakeOutputFolder(folder)) return kExitFailed;

  // Locals are destroyed in reverse order, so `watch` goes before the listener and the library it
  // was given. Keep them declared in this order.
  TerminalBackupListener listener(folder);
  BackupWatch watch(lib, folder, listener, options.settings);
  // InterruptRequested is passed as a function, not called, so that the run can ask it again while
  // it waits.
  const BackupResult result = watch.Run(options.once, InterruptRequested);
  if (!result.watchStarted) {
    PrintLine(stderr, Translate("The device watch could not be started."));
    return kExitFailed;
  }
  // Tested before `status`, so that an interrupted watch reports the interrupt (130 for Ctrl+C)
  // and not the result of its cards.
  if (result.stopped) return InterruptExitStatus();
  return result.status;
}
