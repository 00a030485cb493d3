#pragma once
// kolvex-cli run as a program by the tests: one command on one card image, its messages
// in the language of one locale.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace testsupport {

// The build's kolvex-cli.
std::filesystem::path CliProgram();

// `kolvex-cli export ARGUMENTS` with RUVLIB_CARD=`card`, the messages in English unless
// `locale` names another language.
ProcessResult RunCliExport(const std::filesystem::path& card,
                           const std::vector<std::string>& arguments,
                           const std::string& locale = "C");

// `kolvex-cli ARGUMENTS` (the command first) with RUVLIB_CARD=`card`, as RunCliExport.
ProcessResult RunCli(const std::filesystem::path& card, const std::vector<std::string>& arguments,
                     const std::string& locale = "C");

}  // namespace testsupport
