#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>

#include "cli/CardSession.h"
#include "cli/Output.h"
#include "common/Format.h"
#include "core/Printable.h"
#include "export/TimeSpec.h"
#include "i18n/Translate.h"
#include "platform/Terminal.h"

namespace {

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

// "/?" asks for the help, as Windows programs take it; a value of --out stays a folder.
void AcceptWindowsHelpSwitch(std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "/?" && arguments[i - 1] != "--out") arguments[i] = "--help";
  }
}

bool LooksLikeOption(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The edits that turn `from` into `to`, letter case aside: a letter added, left out,
// replaced, or two neighbours swapped ("exprot" is one from "export").
size_t EditDistance(const std::string& from, const std::string& to) {
  const size_t rows = from.size() + 1, columns = to.size() + 1;
  std::vector<size_t> d(rows * columns);
  for (size_t i = 0; i < rows; ++i) d[i * columns] = i;
  for (size_t j = 0; j < columns; ++j) d[j] = j;
  for (size_t i = 1; i < rows; ++i) {
    for (size_t j = 1; j < columns; ++j) {
      const bool same = Lower(from[i - 1]) == Lower(to[j - 1]);
      size_t best = std::min({d[(i - 1) * columns + j] + 1, d[i * columns + j - 1] + 1,
                              d[(i - 1) * columns + j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && Lower(from[i - 1]) == Lower(to[j - 2]) &&
          Lower(from[i - 2]) == Lower(to[j - 1])) {
        best = std::min(best, d[(i - 2) * columns + j - 2] + 1);
      }
      d[i * columns + j] = best;
    }
  }
  return d.back();
}

// The command `word` was most likely meant for: the first of the fewest edits away, when
// the edits change at most half of the longer word. Empty when none is that near.
std::string NearestCommand(const CLI::App& app, const std::string& word) {
  std::string nearest;
  size_t fewest = SIZE_MAX;
  for (const CLI::App* sub : app.get_subcommands({})) {
    const std::string& name = sub->get_name();
    const size_t edits = EditDistance(word, name);
    if (edits * 2 <= std::max(word.size(), name.size()) && edits < fewest) {
      nearest = name;
      fewest = edits;
    }
  }
  return nearest;
}

std::string UnknownCommandText(const CLI::App& app, const std::string& word) {
  const std::string nearest = NearestCommand(app, word);
  if (nearest.empty()) return Format(Translate("unknown command '%s'"), word.c_str());
  return Format(Translate("unknown command '%s'; did you mean '%s'?"), word.c_str(),
                nearest.c_str());
}

// An option's name as the help shows it: the recording-name argument in the user's
// language.
std::string ShownName(const CLI::Option* option) {
  const std::string name = option->get_name();
  return option->get_positional() && name == kNamePlaceholder ? Translate("NAME") : name;
}

// The command the line named (its subcommand), or the program itself.
const CLI::App& GivenCommand(const CLI::App& app) {
  const std::vector<CLI::App*> given = app.get_subcommands();
  return given.empty() ? app : *given.front();
}

// "kolvex-cli export": how the user starts the command at fault.
std::string CommandPath(const CLI::App& command) {
  std::string path = command.get_name();
  for (const CLI::App* parent = command.get_parent(); parent != nullptr;
       parent = parent->get_parent())
    path = parent->get_name() + " " + path;
  return path;
}

std::string ExcludedPair(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->count() == 0) continue;
    for (const CLI::Option* other : option->get_excludes()) {
      if (other->count() == 0) continue;
      return Format(Translate("%s and %s cannot be given together"), ShownName(option).c_str(),
                    ShownName(other).c_str());
    }
  }
  return {};
}

std::string UnmetNeed(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->count() == 0) continue;
    for (const CLI::Option* needed : option->get_needs()) {
      if (needed->count() > 0) continue;
      return Format(Translate("%s needs %s"), ShownName(option).c_str(), ShownName(needed).c_str());
    }
  }
  return {};
}

std::string MissingRequired(const CLI::App& app, const CLI::App& command) {
  if (&command == &app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    return Format(Translate("name a command: %s"), Joined(names, ", ").c_str());
  }
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_required() && option->count() == 0)
      return Format(Translate("%s is missing"), ShownName(option).c_str());
  }
  return {};
}

// An option given without its value, given twice, or a flag given one: the parser
// names the option in its message.
std::string MisusedOption(const CLI::App& command, const std::string& parserText) {
  for (const CLI::Option* option : command.get_options()) {
    const std::string name = option->get_name();
    if (name.empty() || parserText.find(name) == std::string::npos) continue;
    if (option->get_expected_max() == 0)
      return Format(Translate("%s takes no value"), name.c_str());
    if (option->count() == 0) return Format(Translate("%s needs a value"), name.c_str());
    return Format(Translate("%s takes one value"), name.c_str());
  }
  return {};
}

// The names of `options` after a blank each, as the help shows them.
std::string ShownNames(const std::set<CLI::Option*>& options) {
  std::string names;
  for (const CLI::Option* option : options) names += " " + ShownName(option);
  return names;
}

// CLI11's help with the descriptions in one column whatever the option's text is
// written in, the recording-name argument in the user's language, and the options an
// option needs or excludes on lines of their own below its description.
class AlignedFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool isPositional) const override {
    return isPositional ? ShownName(option) : CLI::Formatter::make_option_name(option, false);
  }

  // CLI11's own, without the needs and excludes.
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    std::string opts;
    if (option->get_type_size() != 0) {
      if (!option->get_type_name().empty()) opts += " " + get_label(option->get_type_name());
      if (!option->get_default_str().empty()) opts += "=" + option->get_default_str();
      if (option->get_expected_max() == CLI::detail::expected_max_vector_size) {
        opts += " ...";
      } else if (option->get_expected_min() > 1) {
        opts += " x " + std::to_string(option->get_expected());
      }
      if (option->get_required()) opts += " " + get_label("REQUIRED");
    }
    if (!option->get_envname().empty())
      opts += " (" + get_label("Env") + ":" + option->get_envname() + ")";
    return opts;
  }

  std::string make_option(const CLI::Option* option, bool isPositional) const override {
    const std::string left =
        "  " + make_option_name(option, isPositional) + make_option_opts(option);
    std::string description = make_option_desc(option);
    if (!option->get_needs().empty())
      AddLine(description, get_label("Needs") + ":" + ShownNames(option->get_needs()));
    if (!option->get_excludes().empty())
      AddLine(description, get_label("Excludes") + ":" + ShownNames(option->get_excludes()));
    std::string line = left;
    if (!description.empty()) {
      const size_t width = DisplayWidth(left);
      if (width >= column_width_) {
        line += "\n" + std::string(column_width_, ' ');
      } else {
        line += std::string(column_width_ - width, ' ');
      }
      for (char c : description) {
        line += c;
        if (c == '\n') line += std::string(column_width_, ' ');
      }
    }
    return line + "\n";
  }

 private:
  static void AddLine(std::string& text, const std::string& line) {
    text += (text.empty() ? "" : "\n") + line;
  }
};

}  // namespace

CLI::Validator OneOf(const std::vector<std::string>& choices) {
  CLI::Validator validator(
      [choices](std::string& value) -> std::string {
        for (const std::string& choice : choices) {
          if (value == choice) return {};
        }
        return Format(Translate("\"%s\" is not one of %s"), value.c_str(),
                      Joined(choices, ", ").c_str());
      },
      "");
  return validator;
}

CLI::Validator TimeForm() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        return ParseTimeSpec(value) ? std::string() : NotATimeText(Printable(value));
      },
      "");
}

void TranslateHelp(CLI::App& app) {
  const auto formatter = std::make_shared<AlignedFormatter>();
  const struct {
    const char* label;
    std::string text;
  } labels[] = {
      {"Usage", Translate("Usage")},
      {"OPTIONS", Translate("OPTIONS")},
      {"SUBCOMMAND", Translate("COMMAND")},
      {"SUBCOMMANDS", Translate("COMMAND")},
      {"Positionals", Translate("Arguments")},
      {"REQUIRED", Translate("REQUIRED")},
      {"Needs", Translate("Needs")},
      {"Excludes", Translate("Excludes")},
      {"TEXT", Translate("TEXT")},
  };
  for (const auto& l : labels) formatter->label(l.label, l.text);
  const std::string options = Translate("Options");
  const std::string commands = Translate("Commands");
  std::vector<CLI::App*> apps{&app};
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    sub->group(commands);
    apps.push_back(sub);
  }
  for (CLI::App* each : apps) {
    each->formatter(formatter);
    for (CLI::Option* option : each->get_options([](CLI::Option*) { return true; })) {
      if (option->get_group() == "Options") option->group(options);
    }
  }
}

std::string UsageErrorText(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App& command = GivenCommand(app);
  // The parser reports an unknown word last, after whatever the words following it
  // upset (a mistyped option's value taken for a recording name, say): it comes first.
  const std::vector<std::string> unused = app.remaining(true);
  // A word where a command belongs that is none: a mistyped command, whose options
  // would only be blamed for it.
  if (&command == &app && !unused.empty() && !LooksLikeOption(unused.front()))
    return UnknownCommandText(app, unused.front());
  for (const std::string& word : unused) {
    if (LooksLikeOption(word)) return Format(Translate("unknown option %s"), word.c_str());
  }
  if (!unused.empty()) return Format(Translate("unexpected argument %s"), unused.front().c_str());
  std::string text;
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) text = ExcludedPair(command);
  if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) text = UnmetNeed(command);
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr)
    text = MissingRequired(app, command);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr ||
      dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    text = MisusedOption(command, error.what());
  }
  // Our own checks and choices say it in the user's language already.
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) text = error.what();
  if (!text.empty()) return text;
  return Format(Translate("the command line cannot be read: %s"), error.what());
}

std::optional<int> ParseCommandLine(CLI::App& app, std::vector<std::string> arguments) {
  AcceptWindowsHelpSwitch(arguments);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success& done) {
    // --help, --help-all, --version: CLI11 writes the text, which goes to standard output.
    std::ostringstream out, err;
    const int status = app.exit(done, out, err);
    WriteText(stdout, out.str());
    return status;
  } catch (const CLI::ParseError& error) {
    PrintLine(stderr, UsageErrorText(app, error));
    PrintLine(stderr, Format(Translate("%s --help lists the options."),
                             CommandPath(GivenCommand(app)).c_str()));
    return kExitUsage;
  }
  return std::nullopt;
}
