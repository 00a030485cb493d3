// The built programs never search the working directory for the device library: their
// RUNPATH holds no empty or relative entry (the loader reads those as the working
// directory), and kolvex-cli started from a folder holding a working libRUVLib.so does
// not load it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// The library search paths `readelf -d` shows for `program`: the text between the
// brackets of each RUNPATH or RPATH line, one entry per line found.
std::vector<std::string> SearchPaths(const fs::path& program) {
  const ProcessResult r = RunProcess({"readelf", "-d", program.string()});
  EXPECT_EQ(r.exitCode, 0) << r.AllOutput();
  std::vector<std::string> paths;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos)
      continue;
    const size_t open = line.find('[');
    const size_t close = line.rfind(']');
    EXPECT_TRUE(open != std::string::npos && close > open) << line;
    if (open != std::string::npos && close > open)
      paths.push_back(line.substr(open + 1, close - open - 1));
  }
  return paths;
}

// Why `entry` of a search path would let the loader look in the working directory, or
// "" when it cannot: only absolute folders and folders relative to the program are safe.
std::string WorkingDirectoryEntry(const std::string& entry) {
  if (entry.empty()) return "an empty entry";
  if (entry[0] == '/') return "";
  if (entry.rfind("$ORIGIN", 0) == 0 || entry.rfind("${ORIGIN}", 0) == 0) return "";
  return "the relative entry \"" + entry + "\"";
}

std::vector<std::string> Entries(const std::string& searchPath) {
  std::vector<std::string> entries;
  size_t start = 0;
  for (;;) {
    const size_t colon = searchPath.find(':', start);
    entries.push_back(searchPath.substr(start, colon - start));
    if (colon == std::string::npos) return entries;
    start = colon + 1;
  }
}

TEST(LibrarySearch, WorkingDirectoryEntryIsRecognised) {
  const struct {
    const char* searchPath;
    std::vector<std::string> faults;
  } cases[] = {
      {"$ORIGIN/../lib/kolvex", {""}},
      {"/usr/lib/kolvex:${ORIGIN}", {"", ""}},
      {":::", {"an empty entry", "an empty entry", "an empty entry", "an empty entry"}},
      {"$ORIGIN:", {"", "an empty entry"}},
      {".", {"the relative entry \".\""}},
      {"/opt::lib", {"", "an empty entry", "the relative entry \"lib\""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> faults;
    for (const std::string& entry : Entries(c.searchPath))
      faults.push_back(WorkingDirectoryEntry(entry));
    EXPECT_EQ(faults, c.faults) << c.searchPath;
  }
}

TEST(LibrarySearch, BuiltProgramsCarryOnlySafeEntries) {
  std::vector<fs::path> programs{KOLVEX_CLI};
#ifdef KOLVEX_WINDOW
  programs.emplace_back(KOLVEX_WINDOW);
#endif
  for (const fs::path& program : programs) {
    SCOPED_TRACE(program.filename().string());
    const std::vector<std::string> paths = SearchPaths(program);
    // The installed layout: the library in lib/kolvex beside bin/.
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].rfind("$ORIGIN/../", 0), 0u) << paths[0];
    for (const std::string& entry : Entries(paths[0])) {
      EXPECT_EQ(WorkingDirectoryEntry(entry), "") << paths[0];
    }
  }
}

// kolvex-cli alone in a folder of its own, started from a folder that holds a working
// copy of the stand-in library and with a card that it could list.
class WorkingDirectoryLibrary : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(m_programDir);
    fs::create_directory(m_workDir);
    fs::copy_file(KOLVEX_CLI, m_cli);
    fs::copy_file(KOLVEX_RUVLIB, m_workDir / "libRUVLib.so");
  }

  ProcessResult List(const std::vector<std::string>& environment) const {
    ProcessOptions options;
    options.environment = environment;
    options.environment.push_back("RUVLIB_CARD=" KOLVEX_TESTDATA_DIR "/small-card.img");
    options.cleanEnvironment = true;  // no LD_LIBRARY_PATH of this process's
    options.workingDirectory = m_workDir;
    return RunProcess({m_cli.string(), "list"}, options);
  }

  TempDir m_dir;
  fs::path m_programDir = m_dir / "program";
  fs::path m_workDir = m_dir / "work";
  fs::path m_cli = m_programDir / "kolvex-cli";
};

TEST_F(WorkingDirectoryLibrary, IsNotLoaded) {
  const ProcessResult r = List({});
  EXPECT_EQ(r.exitCode, 2) << r.AllOutput();
  EXPECT_NE(r.err.find(", the recorder maker's device library, was not found."), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");  // no recording listed
}

// The same library, named to the loader on purpose, lists the card: the refusal above is
// the search's doing, not a library or card that could not serve.
TEST_F(WorkingDirectoryLibrary, LoadsWhenNamedOnPurpose) {
  const ProcessResult r = List({"LD_LIBRARY_PATH=" + m_workDir.string()});
  EXPECT_EQ(r.exitCode, 0) << r.AllOutput();
  EXPECT_NE(r.out.find("E20261215_101500"), std::string::npos) << r.out;
}

}  // namespace
