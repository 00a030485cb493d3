#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/OutputFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartSuffix = ".part";

// The attempt number `text` spells without a leading zero, 0 when it is none.
int AttemptNumber(const std::string& text) {
  if (text.empty() || text.size() > 6 || text[0] == '0') return 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  }
  return std::stoi(text);
}

// The final names and attempts TemporaryPathFor may have made `stem` (the name without
// ".part") from: with or without a leading dot, with or without an attempt number.
std::vector<std::pair<std::string, int>> CandidatesOf(const std::string& stem) {
  std::vector<std::pair<std::string, int>> candidates;
  for (const std::string& base : {stem, stem.substr(stem.rfind('.', 0) == 0 ? 1 : 0)}) {
    // A number at the end is read as the attempt's first: "E1_F.avi.2" is no name an
    // export writes, "E1_F.avi" is.
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
      if (const int attempt = AttemptNumber(base.substr(dot + 1))) {
        candidates.emplace_back(base.substr(0, dot), attempt);
      }
    }
    candidates.emplace_back(base, 0);
  }
  return candidates;
}

}  // namespace

std::optional<fs::path> FinalNameOfTemporary(const fs::path& fileName) {
  const std::string name = fileName.u8string();
  const std::string suffix = kPartSuffix;
  if (fileName.has_parent_path() || name.size() <= suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  for (const auto& [base, attempt] : CandidatesOf(name.substr(0, name.size() - suffix.size()))) {
    if (base.empty()) continue;
    const fs::path final = fs::u8path(base);
    if (final.has_parent_path()) continue;
    // Only the system's own form of the name comes back whole.
    if (TemporaryPathFor(final, attempt) == fileName) return final;
  }
  return std::nullopt;
}
