// kolvex-cli: the card's recordings, their details and their export, without a window.

#include <CLI/CLI.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "i18n/Translate.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "platform/Terminal.h"

namespace {

// "/?" asks for the help, as Windows programs take it; a value of --out stays a folder.
void AcceptWindowsHelpSwitch(std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "/?" && arguments[i - 1] != "--out") arguments[i] = "--help";
  }
}

// Parses the command line; the help, the version and parse errors go out through
// WriteText like every other line. The exit status when the program ends here.
std::optional<int> Parse(CLI::App& app, std::vector<std::string> arguments) {
  AcceptWindowsHelpSwitch(arguments);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    std::ostringstream out, err;
    const int status = app.exit(error, out, err);
    WriteText(stdout, out.str());
    WriteText(stderr, err.str());
    return status;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Messages in the language the user's locale asks for (LANGUAGE, LC_ALL,
  // LC_MESSAGES, LANG), from the catalog beside the program.
  UseLanguages(UserMessageLanguages());

  CLI::App app{Translate("Kolvex: lists and exports the recordings of a dash recorder's card")};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kolvex-cli ") + KOLVEX_VERSION,
                       Translate("Show the version and exit"));
  app.set_help_flag("-h,--help", Translate("Show this help and exit"));

  auto* list = app.add_subcommand("list", Translate("List the card's recordings by category"));

  std::string infoName;
  auto* info = app.add_subcommand("info", Translate("Show one recording's details"));
  info->add_option("NAME", infoName, Translate("Recording name as listed"))->required();

  ExportOptions exportOptions;
  auto* exportCmd = app.add_subcommand(
      "export", Translate("Export recordings as front and rear AVI or MP4 files, or one MP4 of both cameras"));
  exportCmd->add_option("--out", exportOptions.outDir,
                        Format(Translate("Output folder (default: %s)"), DefaultOutputFolder().u8string().c_str()));
  auto* byName = exportCmd->add_option("NAME", exportOptions.names, Translate("Recording names"));
  auto* byCategory = exportCmd->add_option("--category", exportOptions.category,
                                           Translate("Every recording of one category"))
                         ->check(CLI::IsMember({"E", "R", "P", "M"}));
  auto* all = exportCmd->add_flag("--all", exportOptions.all, Translate("Every recording on the card"));
  exportCmd->add_flag("--skip-existing", exportOptions.skipExisting,
                      Translate("Pass over recordings whose files are already in the output folder"));
  auto* format = exportCmd->add_option("--format", exportOptions.format,
                        Translate("File format: avi (the recorder tool's) or mp4 (H.264 as "
                                  "recorded, AAC audio; plays on phones and in browsers)"))
      ->check(CLI::IsMember({"avi", "mp4"}));
  auto* join = exportCmd->add_flag(
      "--join", exportOptions.join,
      Translate("One file per camera for recordings of one category that follow each other"));
  join->excludes("--skip-existing");
  auto* combine = exportCmd->add_option(
      "--combine", exportOptions.combine,
      Translate("One MP4 per recording with both cameras in one picture: pip (the rear in a "
                "corner of the front) or side (side by side); re-encoded as H.264"))
      ->check(CLI::IsMember({"pip", "side"}));
  exportCmd->add_flag("--no-time", exportOptions.noTime,
                      Translate("Leave the recorder's time out of the combined picture"))
      ->needs(combine);
  byName->excludes(byCategory)->excludes(all);
  byCategory->excludes(all);
  exportCmd->callback([&] {
    if (exportOptions.names.empty() && exportOptions.category.empty() && !exportOptions.all)
      throw CLI::ValidationError("export", Translate("name recordings, or give --category or --all"));
    if (!exportOptions.combine.empty() && format->count() > 0 && exportOptions.format != "mp4")
      throw CLI::ValidationError("export", Translate("--combine writes MP4 files; leave out --format avi"));
  });

  WatchOptions watchOptions;
  auto* watch = app.add_subcommand(
      "watch", Translate("Wait for cards and export the recordings not yet in the output folder"));
  watch->add_option("--out", watchOptions.outDir,
                    Format(Translate("Output folder (default: %s)"), DefaultOutputFolder().u8string().c_str()));
  watch->add_flag("--once", watchOptions.once,
                  Translate("End after the first card, with the exit status of export"));

  PrepareConsole();
  RestrictLibrarySearch();
  // UTF-8 arguments on every system, so recording names and folders arrive intact.
  if (std::optional<int> status = Parse(app, Utf8Arguments(argc, argv))) return *status;

  if (*list) return RunList();
  if (*info) return RunInfo(infoName);
  if (*watch) return RunWatch(watchOptions);
  return RunExport(exportOptions);
}
