#include "tests/support/CliRun.h"

#include "tests/support/BuildFolders.h"

namespace testsupport {

std::filesystem::path CliProgram() { return BinDir() / "kolvex-cli"; }

ProcessResult RunCliExport(const std::filesystem::path& card,
                           const std::vector<std::string>& arguments, const std::string& locale) {
  std::vector<std::string> command = {"export"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCli(card, command, locale);
}

ProcessResult RunCli(const std::filesystem::path& card, const std::vector<std::string>& arguments,
                     const std::string& locale) {
  std::vector<std::string> argv = {CliProgram().string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.environment = {"RUVLIB_CARD=" + card.string(),
                         "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=" + locale};
  return RunProcess(argv, options);
}

}  // namespace testsupport
