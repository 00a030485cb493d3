#include "tests/support/TempDir.h"

#include <random>
#include <stdexcept>

#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

constexpr int kAttempts = 100;

std::string RandomSuffix(std::mt19937_64& random) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

// create_directory fails on an existing name, so a folder made here is this object's
// alone, as with mkdtemp; only the owner may enter it.
TempDir::TempDir() {
  const fs::path base = fs::temp_directory_path();  // throws when there is none
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const fs::path candidate = base / ("kolvex-test-" + RandomSuffix(random));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, ec);
      m_path = candidate;
      return;
    }
    if (ec && ec != std::errc::file_exists) {
      throw std::runtime_error("cannot make a temporary folder in " + base.string() + ": " +
                               ec.message());
    }
  }
  throw std::runtime_error("cannot find a free temporary folder name in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

fs::path TempDir::Write(const fs::path& file, const std::string& content) const {
  const fs::path path = m_path / file;
  fs::create_directories(path.parent_path());
  WriteText(path, content);
  return path;
}

}  // namespace testsupport
