// kolvex-cli: the card's recordings, their details and their export, without a window.

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "i18n/Translate.h"

int main(int argc, char** argv) {
  // Messages in the language the user's locale asks for (LANGUAGE, LC_ALL,
  // LC_MESSAGES, LANG), from the catalog beside the program.
  UseLanguages(UserMessageLanguages());

  CLI::App app{Translate("Kolvex: lists and exports the recordings of a dash recorder's card")};
  app.require_subcommand(1);

  auto* list = app.add_subcommand("list", Translate("List the card's recordings by category"));

  std::string infoName;
  auto* info = app.add_subcommand("info", Translate("Show one recording's details"));
  info->add_option("NAME", infoName, Translate("Recording name as listed"))->required();

  ExportOptions exportOptions;
  auto* exportCmd = app.add_subcommand("export", Translate("Export recordings as front and rear AVI files"));
  exportCmd->add_option("--out", exportOptions.outDir, Translate("Output folder (default: ~/VarevOzi)"));
  auto* byName = exportCmd->add_option("NAME", exportOptions.names, Translate("Recording names"));
  auto* byCategory = exportCmd->add_option("--category", exportOptions.category,
                                           Translate("Every recording of one category"))
                         ->check(CLI::IsMember({"E", "R", "P", "M"}));
  auto* all = exportCmd->add_flag("--all", exportOptions.all, Translate("Every recording on the card"));
  byName->excludes(byCategory)->excludes(all);
  byCategory->excludes(all);
  exportCmd->callback([&] {
    if (exportOptions.names.empty() && exportOptions.category.empty() && !exportOptions.all)
      throw CLI::ValidationError("export", Translate("name recordings, or give --category or --all"));
  });

  CLI11_PARSE(app, argc, argv);

  if (*list) return RunList();
  if (*info) return RunInfo(infoName);
  return RunExport(exportOptions);
}
