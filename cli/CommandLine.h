#pragma once
// kolvex-cli's command line over CLI11, in the user's language: the help's headings,
// the choices an option takes, and a usage error as one line of our own.

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// The name of the argument that takes recording names; the help shows it translated.
constexpr const char* kNamePlaceholder = "NAME";

// Accepts one of `choices` only; refuses anything else with a message naming them.
CLI::Validator OneOf(const std::vector<std::string>& choices);

// Accepts a time of export/TimeSpec.h only; refuses anything else with a message naming
// the forms.
CLI::Validator TimeForm();

// Puts the help's headings and labels of `app` and its subcommands through the
// catalog. Call once every option and subcommand is added.
void TranslateHelp(CLI::App& app);

// The usage error `error` of `app` (after its parse was tried) as the line to print:
// an unknown option or command first, whatever else it upset.
std::string UsageErrorText(const CLI::App& app, const CLI::ParseError& error);

// Parses the command line; the help, the version and a usage error go out through
// WriteText like every other line. The exit status when the program ends here: 0 after
// the help or the version, kExitUsage after any usage error.
std::optional<int> ParseCommandLine(CLI::App& app, std::vector<std::string> arguments);
