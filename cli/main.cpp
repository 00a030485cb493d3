// kolvex-cli: the card's recordings, their details and their export, without a window.

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "export/TimeSpec.h"
#include "i18n/Translate.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "platform/Terminal.h"

namespace {

// The options of export and watch that choose what is written, as parsed; Apply puts
// them into the settings once the parser has checked them.
struct FormatFlags {
  // The default cannot be told from a typed "--format avi" by its text; Check asks `formatOption`
  // for that.
  std::string format = "avi";  // "avi" or "mp4"
  std::string combine;         // "pip" or "side"; empty: a file per camera
  bool noTime = false;
  // Owned by the command and null until AddFormatOptions sets it, which therefore has to run
  // before Check.
  CLI::Option* formatOption = nullptr;
  CLI::Option* joinOption = nullptr;

  // The choices that do not go together, beyond what the parser checks by itself.
  void Check() const {
    // "--combine pip" alone passes although `format` is "avi", because the option was not typed.
    // "--combine pip --format avi" is refused, and "--combine pip --format mp4" passes.
    if (!combine.empty() && formatOption->count() > 0 && format != "mp4")
      throw CLI::ValidationError(Translate("--combine writes MP4 files; leave out --format avi"));
  }

  // --combine wins over the format: "--combine side" gives CombinedMp4 with the Side layout,
  // whatever `format` holds. Without it the combined settings are left untouched.
  void Apply(ExportSettings& settings) const {
    settings.format = format == "mp4" ? ExportFormat::Mp4 : ExportFormat::Avi;
    if (combine.empty()) return;
    settings.format = ExportFormat::CombinedMp4;
    settings.combined.layout = combine == "side" ? PictureLayout::Side : PictureLayout::Pip;
    settings.combined.timeText = !noTime;
  }
};

// The options are bound to `flags` and `settings` by reference and written during the parse, so
// both must outlive it. --join and --full-size go straight into `settings`; the format, the layout
// and --no-time wait in `flags` for Apply.
void AddFormatOptions(CLI::App& command, FormatFlags& flags, ExportSettings& settings) {
  flags.formatOption =
      command
          .add_option("--format", flags.format,
                      Translate("File format: avi (the recorder tool's) or mp4 (H.264 as "
                                "recorded, AAC audio; plays on phones and in browsers)"))
          ->check(OneOf({"avi", "mp4"}))
          ->type_name("avi|mp4");
  flags.joinOption = command.add_flag(
      "--join", settings.join,
      Translate("One file per camera for recordings of one category that follow each other"));
  // The pointer is kept for the two flags below, which need this option.
  auto* combine =
      command
          .add_option(
              "--combine", flags.combine,
              Translate(
                  "One MP4 per recording with both cameras in one picture: pip (the rear in a "
                  "corner of the front) or side (side by side); re-encoded as H.264"))
          ->check(OneOf({"pip", "side"}))
          ->type_name("pip|side");
  // Without a combined picture the flag would have no effect, so the parser refuses it there
  // instead of ignoring it.
  command
      .add_flag("--no-time", flags.noTime,
                Translate("Leave the recorder's time out of the combined picture"))
      ->needs(combine);
  command
      .add_flag("--full-size", settings.combined.fullSize,
                Translate("Keep the cameras' own sizes in the combined picture (side by side it "
                          "is then wider than 1920 pixels, which many players do not play); by "
                          "default it fits within 1920x1080"))
      ->needs(combine);
}

// --out "" would name no folder, and the default one would be written to unasked.
void CheckOutFolder(const CLI::App& command, const std::string& outDir) {
  // The count tells an --out given as "" from one left out, as both leave `outDir` empty. The
  // command must have an --out option, because CLI11 throws when asked to count one it does not
  // know.
  if (command.count("--out") > 0 && outDir.empty())
    throw CLI::ValidationError(
        Translate("--out names no folder: give a folder, or leave out --out for the default"));
}

// The exit statuses, at the end of every command's help.
std::string ExitStatusHelp() {
  // These numbers repeat the kExit constants the commands return, so a change to one has to be
  // made in both.
  std::string text = Translate(
      "Exit status:\n"
      "  0    everything asked for was done\n"
      "  1    a recording was not saved (or not whole), or the card's lists did not load\n"
      "  2    the device library cannot be bound\n"
      "  3    no card is attached\n"
      "  4    a recording name is not on the card\n"
      "  64   the command line cannot be used: an unknown option, a wrong value, options\n"
      "       that do not go together, a missing argument\n");
#ifndef _WIN32
  // By the shell's custom these are 128 plus the signal number: 2 for SIGINT gives 130 and 15 for
  // SIGTERM gives 143. Windows help leaves them out.
  text += Translate(
      "  130  interrupted by Ctrl+C (SIGINT)\n"
      "  143  ended by SIGTERM\n");
#endif
  return text;
}

}  // namespace

// The languages are set before anything else because Translate is called while the options are
// being built. The option structs are locals of main, since the parser writes into them by
// reference and the commands read them afterwards.
int main(int argc, char** argv) {
  // Messages in the language the user's locale asks for (LANGUAGE, LC_ALL,
  // LC_MESSAGES, LANG), from the catalog beside the program.
  UseLanguages(UserMessageLanguages());

  CLI::App app{Translate("Kolvex: lists and exports the recordings of a dash recorder's card")};
  // The help and the usage errors name the program as users type it, not by its path.
  app.name("kolvex-cli");
  // Exactly one command has to be given, which the choice at the end of main relies on.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kolvex-cli ") + KOLVEX_VERSION,
                       Translate("Show the version and exit"));
  app.set_help_flag("-h,--help", Translate("Show this help and exit"));

  auto* list = app.add_subcommand("list", Translate("List the card's recordings by category"));

  std::string infoName;
  auto* info = app.add_subcommand("info", Translate("Show one recording's details"));
  info->add_option(kNamePlaceholder, infoName, Translate("Recording name as listed"))
      ->required()
      ->type_name("");

  ExportOptions exportOptions;
  auto* exportCmd = app.add_subcommand(
      "export",
      Translate(
          "Export recordings as front and rear AVI or MP4 files, or one MP4 of both cameras"));
  exportCmd
      ->add_option("--out", exportOptions.outDir,
                   Format(Translate("Output folder (default: %s)"),
                          DefaultOutputFolder().u8string().c_str()))
      ->type_name(Translate("FOLDER"));
  auto* byName =
      exportCmd->add_option(kNamePlaceholder, exportOptions.names, Translate("Recording names"))
          ->type_name("");
  auto* byCategory = exportCmd
                         ->add_option("--category", exportOptions.category,
                                      Translate("Every recording of one category"))
                         ->check(OneOf({"E", "R", "P", "M"}))
                         ->type_name("E|R|P|M");
  auto* all =
      exportCmd->add_flag("--all", exportOptions.all, Translate("Every recording on the card"));
  exportCmd->add_flag(
      "--skip-existing", exportOptions.settings.skipSaved,
      Translate("Pass over recordings whose files, or a joined file, are already in the output "
                "folder"));
  FormatFlags exportFormat;
  AddFormatOptions(*exportCmd, exportFormat, exportOptions.settings);
  // The three pairs cover every mix of names, --category and --all. Together with the test in the
  // callback, exactly one way of choosing recordings gets through.
  byName->excludes(byCategory)->excludes(all);
  byCategory->excludes(all);
  // Runs within the parse, once the options have their values, so a ValidationError thrown here is
  // raised just like one of the parser's own.
  exportCmd->callback([&] {
    CheckOutFolder(*exportCmd, exportOptions.outDir);
    if (exportOptions.names.empty() && exportOptions.category.empty() && !exportOptions.all)
      throw CLI::ValidationError(Translate("name recordings, or give --category or --all"));
    // Check comes before Apply, so a refused mix never reaches the settings.
    exportFormat.Check();
    exportFormat.Apply(exportOptions.settings);
  });

  WatchOptions watchOptions;
  auto* watch = app.add_subcommand(
      "watch", Translate("Wait for cards and export the recordings not yet in the output folder"));
  watch
      ->add_option("--out", watchOptions.outDir,
                   Format(Translate("Output folder (default: %s)"),
                          DefaultOutputFolder().u8string().c_str()))
      ->type_name(Translate("FOLDER"));
  watch->add_flag("--once", watchOptions.once,
                  Translate("End after the first card, with the exit status of export"));
  // Each command has its own FormatFlags, because the option pointers in it belong to one command.
  FormatFlags watchFormat;
  AddFormatOptions(*watch, watchFormat, watchOptions.settings);
  // Nothing about a selection is checked, as watch takes no names or categories.
  watch->callback([&] {
    CheckOutFolder(*watch, watchOptions.outDir);
    watchFormat.Check();
    watchFormat.Apply(watchOptions.settings);
  });

  SnapshotOptions snapshotOptions;
  auto* snapshot = app.add_subcommand(
      "snapshot", Translate("Save the picture a recording shows at one moment as a PNG file"));
  snapshot
      ->add_option(kNamePlaceholder, snapshotOptions.name, Translate("Recording name as listed"))
      ->required()
      ->type_name("");
  snapshot
      ->add_option("--at", snapshotOptions.at,
                   Translate("The moment: seconds into the recording (12.5), minutes and seconds "
                             "(1:05.250), or the recorder's clock time its pictures show "
                             "(@08:30:40); the picture shown then is saved"))
      ->required()
      ->type_name(Translate("TIME"));
  auto* camera = snapshot
                     ->add_option("--camera", snapshotOptions.camera,
                                  Translate("The camera: front (the default), rear, or both (a "
                                            "file for each)"))
                     ->check(OneOf({"front", "rear", "both"}))
                     ->type_name("front|rear|both");
  auto* snapshotCombine =
      snapshot
          ->add_option("--combine", snapshotOptions.combine,
                       Translate("One picture of both cameras, laid out as the combined export "
                                 "lays them out: pip (the rear in a corner of the front) or side "
                                 "(side by side), with the recorder's time drawn"))
          ->check(OneOf({"pip", "side"}))
          ->type_name("pip|side");
  // A combined picture shows both cameras, so choosing one would contradict it.
  snapshotCombine->excludes(camera);
  snapshot
      ->add_flag("--no-time", snapshotOptions.noTime,
                 Translate("Leave the recorder's time out of the combined picture"))
      ->needs(snapshotCombine);
  snapshot
      ->add_option("--out", snapshotOptions.outDir,
                   Format(Translate("Output folder (default: %s)"),
                          DefaultOutputFolder().u8string().c_str()))
      ->type_name(Translate("FOLDER"));
  snapshot->callback([&] {
    CheckOutFolder(*snapshot, snapshotOptions.outDir);
    // Parsed only to refuse a bad time as a usage error before the card is touched. The text is
    // kept as typed, and RunSnapshot parses it again and quotes it in its messages.
    if (!ParseTimeSpec(snapshotOptions.at))
      throw CLI::ValidationError(NotATimeText(snapshotOptions.at));
  });

  const std::string statuses = ExitStatusHelp();
  app.footer(statuses);
  // With an empty filter CLI11 returns all subcommands; without an argument it would return the
  // ones parsed, none so far. A subcommand takes over its parent's footer only when it is created,
  // so each is given the text here, after the last one was added.
  for (CLI::App* command : app.get_subcommands({})) command->footer(statuses);

  // Both come before the parse and the commands: help and errors are already printed during the
  // parse, and the device library is bound later by the commands.
  PrepareConsole();
  RestrictLibrarySearch();
  // UTF-8 arguments on every system, so recording names and folders arrive intact.
  TranslateHelp(app);
  // A status means the program is finished, as after help or a usage error. With none, the options
  // are filled in and a command can run.
  if (std::optional<int> status = ParseCommandLine(app, Utf8Arguments(argc, argv))) return *status;

  // A subcommand converts to true when it was given. Since one is required, export is what remains
  // for the last line; a new command needs its own test above it, or it would run as an export.
  if (*list) return RunList();
  if (*info) return RunInfo(infoName);
  if (*watch) return RunWatch(watchOptions);
  if (*snapshot) return RunSnapshot(snapshotOptions);
  return RunExport(exportOptions);
}
