// The export's progress line: drawn on a pseudo-terminal in process with a clock of the
// test's own (the rate, the time left, how often it is redrawn, how it fits the
// width), and kolvex-cli export and watch run as programs on a pseudo-terminal and
// through a pipe: on the terminal one line rewritten in place, with the share of each
// recording read, never wider than the terminal; through a pipe the plain lines alone.

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <memory>

#include <pty.h>

#include <regex>
#include <string>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "cli/ExportRun.h"
#include "cli/Output.h"
#include "i18n/Translate.h"
#include "platform/InstallLayout.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/CliRun.h"
#include "tests/support/ListedRecordings.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace testsupport;
using Strings = std::vector<std::string>;

namespace {

// The small test card's recordings in the job's order.
const Strings kRecordings = {"E20261215_101500", "E20261215_105000", "R20261215_102000",
                             "P20261215_103000", "M20261215_104000"};

const std::string kRewrite = "\r\033[K";

struct TerminalRun {
  int exitCode = -1;
  std::string output;  // standard output and standard error, as the terminal got them
};

// This process's environment with `changes` (NAME=VALUE) in place of what it holds.
Strings EnvironmentWith(const Strings& changes) {
  Strings entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& change : changes) {
      if (text.compare(0, change.find('=') + 1, change, 0, change.find('=') + 1) == 0)
        replaced = true;
    }
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), changes.begin(), changes.end());
  return entries;
}

std::vector<char*> Pointers(Strings& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs `argv` on a new pseudo-terminal of `columns` columns and reads all it shows.
TerminalRun RunOnTerminal(Strings argv, const Strings& environment, unsigned short columns) {
  Strings entries = EnvironmentWith(environment);
  std::vector<char*> args = Pointers(argv), envp = Pointers(entries);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) return {};
  if (child == 0) {
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  TerminalRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.output.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program and its terminal are gone
    }
  }
  close(terminal);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The progress lines drawn in place: what stands between one rewrite and the next, up
// to the last rewrite, which clears the line for the summary.
Strings LiveLines(const std::string& output) {
  Strings lines;
  size_t at = output.find(kRewrite);
  while (at != std::string::npos) {
    const size_t start = at + kRewrite.size();
    const size_t next = output.find(kRewrite, start);
    if (next == std::string::npos) break;
    if (next > start) lines.push_back(output.substr(start, next - start));
    at = next;
  }
  return lines;
}

using namespace std::chrono_literals;

// A progress line on a pseudo-terminal of this process, timed by the test.
class LiveProgress : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&m_terminal, &m_screen, nullptr, nullptr, nullptr), 0);
    fcntl(m_terminal, F_SETFL, fcntl(m_terminal, F_GETFL) | O_NONBLOCK);
    m_stream = fdopen(m_screen, "w");
    ASSERT_NE(m_stream, nullptr);
  }
  void TearDown() override {
    if (m_stream != nullptr) std::fclose(m_stream);
    close(m_terminal);
    UseLanguages({}, {});
  }

  void SetColumns(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ioctl(m_screen, TIOCSWINSZ, &size);
  }
  // A progress told of the job's recordings as the job tells it.
  std::unique_ptr<TerminalProgress> Progress(const std::vector<ListedRecording>& recordings) {
    auto progress = std::make_unique<TerminalProgress>(m_stream, [this] { return m_now; });
    progress->StartJob(recordings, {});
    return progress;
  }
  // What the terminal was sent since the last call.
  std::string Shown() {
    std::fflush(m_stream);
    std::string shown;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(m_terminal, buffer, sizeof buffer)) > 0)
      shown.append(buffer, static_cast<size_t>(got));
    return shown;
  }

  // Two recordings of 10 MB each, the first shown as `first` (UTF-8).
  static std::vector<ListedRecording> TwoRecordings(const std::string& first) {
    std::vector<ListedRecording> recordings = {Listed(first, 0, 10'000'000),
                                               Listed("E20261215_102000", 0, 10'000'000)};
    recordings[0].shownName = first;
    return recordings;
  }

  int m_terminal = -1;
  int m_screen = -1;
  std::FILE* m_stream = nullptr;
  TerminalProgress::Clock::time_point m_now{};
};

// The rate is the bytes read over the time since the job began; the time left is the
// listed bytes not yet read at that rate, for the whole job.
TEST_F(LiveProgress, ShowsTheRateAndTheTimeLeftOfTheJob) {
  const struct {
    const char* language;
    const char* left;
  } languages[] = {{"C", "0:03 left"}, {"ja", "残り 0:03"}};
  SetColumns(100);
  for (const auto& language : languages) {
    SCOPED_TRACE(language.language);
    ASSERT_EQ(UseLanguages({language.language}, {MessageCatalogFolder(BinDir())}),
              std::string(language.language) != "C");
    const std::vector<ListedRecording> selection = TwoRecordings("E20261215_101500");
    const auto progress = Progress(selection);
    progress->SetTotalRange(2);
    progress->SetTotalPos(0);
    EXPECT_EQ(Shown(), kRewrite + "[1/2] E20261215_101500    0%");
    m_now += 1s;
    progress->SetRecordingBytes(5'000'000, 10'000'000);
    EXPECT_EQ(Shown(), kRewrite + "[1/2] E20261215_101500   50%  5.0 MB/s  " + language.left);
    m_now += 2s;
    progress->SetRecordingBytes(10'000'000, 10'000'000);
    m_now += 1s;
    progress->SetTotalPos(1);
    EXPECT_EQ(Shown(), kRewrite + "[1/2] E20261215_101500  100%  3.3 MB/s  " +
                           (std::string(language.language) == "C" ? "0:03 left" : "残り 0:03") +
                           kRewrite + "[2/2] E20261215_102000    0%  2.5 MB/s  " +
                           (std::string(language.language) == "C" ? "0:04 left" : "残り 0:04"));
    progress->SetTotalPos(2);
    EXPECT_EQ(Shown(), kRewrite);
  }
}

// Redrawn at most four times a second, but at once when a recording is read whole, so
// that its 100% is seen.
TEST_F(LiveProgress, RedrawsAtAModestRate) {
  SetColumns(100);
  const std::vector<ListedRecording> selection = TwoRecordings("E20261215_101500");
  const auto progress = Progress(selection);
  progress->SetTotalPos(0);
  Shown();
  m_now += 100ms;
  progress->SetRecordingBytes(1'000'000, 10'000'000);
  EXPECT_EQ(Shown(), "");
  m_now += 200ms;
  progress->SetRecordingBytes(2'000'000, 10'000'000);
  EXPECT_NE(Shown().find(" 20%  "), std::string::npos);
  m_now += 10ms;
  progress->SetRecordingBytes(10'000'000, 10'000'000);
  EXPECT_NE(Shown().find("100%"), std::string::npos);
}

// A line that would not fit gives up the rate first, then the time left, then the end of
// the name, and never takes the terminal's last column; wide characters take two.
TEST_F(LiveProgress, FitsTheTerminalsWidth) {
  const struct {
    unsigned short columns;
    const char* name;
    const char* line;
  } cases[] = {
      {50, "E20261215_101500", "[1/2] E20261215_101500   50%  5.0 MB/s  0:03 left"},
      {49, "E20261215_101500", "[1/2] E20261215_101500   50%  0:03 left"},
      {39, "E20261215_101500", "[1/2] E20261215_101500   50%"},
      {24, "E20261215_101500", "[1/2] E2026121...   50%"},
      {30, "映像映像映像映像映像映像", "[1/2] 映像映像映像映...   50%"},
      {13, "E20261215_101500", "[1/2] E20..."},
      {8, "E20261215_101500", "[1/2] E"},
      {4, "E20261215_101500", "[1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    SetColumns(c.columns);
    m_now = {};
    const std::vector<ListedRecording> selection = TwoRecordings(c.name);
    const auto progress = Progress(selection);
    progress->SetTotalPos(0);
    Shown();
    m_now += 1s;
    progress->SetRecordingBytes(5'000'000, 10'000'000);
    EXPECT_EQ(Shown(), kRewrite + c.line);
  }
}

struct TerminalCase {
  const char* title;
  Strings arguments;
  const char* locale;
  unsigned short columns;
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.title; }

class ProgressLine : public testing::TestWithParam<TerminalCase> {
 protected:
  fs::path m_card = TestDataDir() / "small-card.img";
  TempDir m_dir;
  fs::path m_out = m_dir / "exported";
};

// Each recording's line is drawn at once as it starts and again when it is read whole,
// so 0% and 100% show however fast the card is read; what comes between depends on
// the machine's speed and is only checked for its form.
TEST_P(ProgressLine, RewrittenInPlaceOnATerminal) {
  const TerminalCase& c = GetParam();
  Strings argv = {CliProgram().string()};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  argv.insert(argv.end(), {"--out", m_out.string()});
  const TerminalRun run =
      RunOnTerminal(argv,
                    {"RUVLIB_CARD=" + m_card.string(),
                     "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=" + std::string(c.locale)},
                    c.columns);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::regex shape(R"(\[([1-5])/5\] (\S+?)(\.\.\.)?  +(\d+)%(  .*)?)");
  std::vector<int> lastShare(kRecordings.size(), -1);
  size_t position = 0;
  for (const std::string& line : LiveLines(run.output)) {
    SCOPED_TRACE(line);
    EXPECT_LT(DisplayWidth(line), c.columns);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, shape));
    const size_t shown = std::stoul(parts[1]) - 1;
    ASSERT_GE(shown, position);  // the recordings in order, each from its start
    if (shown > position) {
      EXPECT_EQ(lastShare[position], 100);
    }
    position = shown;
    const std::string& name = kRecordings[shown];
    if (parts[3].matched) {
      EXPECT_EQ(name.rfind(parts[2].str(), 0), 0u) << "a start of " << name;
    } else {
      EXPECT_EQ(parts[2].str(), name);
    }
    const int share = std::stoi(parts[4]);
    if (lastShare[shown] < 0) {
      EXPECT_EQ(share, 0);
    }
    EXPECT_GE(share, lastShare[shown]);
    lastShare[shown] = share;
  }
  EXPECT_EQ(position, kRecordings.size() - 1);
  EXPECT_EQ(lastShare.back(), 100);
  // The line is cleared before the summary, which keeps its own lines.
  const size_t cleared = run.output.rfind(kRewrite);
  ASSERT_NE(cleared, std::string::npos) << run.output;
  const std::string summary = run.output.substr(cleared + kRewrite.size());
  EXPECT_NE(
      summary.find(std::string(c.locale) == "C" ? "Saved 5 of 5" : "5 件の映像を保存しました"),
      std::string::npos)
      << summary;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProgressLine,
    testing::Values(TerminalCase{"export", {"export", "--all"}, "C", 100},
                    TerminalCase{"narrow", {"export", "--all"}, "ja_JP.UTF-8", 24},
                    TerminalCase{"watch", {"watch", "--once"}, "ja_JP.UTF-8", 80}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.title); });

// Through a pipe (a service's journal, a log file) each recording gets one plain line
// as it starts, and nothing is redrawn.
TEST(ProgressLines, PlainThroughAPipe) {
  TempDir dir;
  const ProcessResult r =
      RunCliExport(TestDataDir() / "small-card.img", {"--out", (dir / "out").string(), "--all"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string expected;
  for (size_t i = 0; i < kRecordings.size(); ++i)
    expected += "[" + std::to_string(i + 1) + "/5] " + kRecordings[i] + " ...\n";
  EXPECT_EQ(r.err, expected);
}

}  // namespace
