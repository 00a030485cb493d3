// kolvex-cli list and info, run as a program against a card built by mkcard and read
// through the stand-in device library: exit statuses and the printed lines.

#include <filesystem>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/InstallLayout.h"
#include "tests/support/CardImages.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::MakeCard;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// Two recordings listed by other categories than their letters, one CP932 name ("Eソ",
// trail byte 0x5C) listed under the hidden category, sizes around 1 MiB.
constexpr const char* kManifest = R"(partition 29812 30005 512 1000 0
recording 0 E20261215_101500
  size 104857600
  seconds 44
  fps 30 15
  picture 1280 720 640 480
  count 1800 900
  camera-bytes 1048575 1048576
  gsensor -3
  frame ch=0 kind=1 flag=1 data=0000000167
recording 1 R20261215_101600
  size 1048576
  seconds 5
  frame ch=0 kind=1 flag=1 data=0000000167
recording 1 E20261215_101700
  size 1048575
  seconds 125
  frame ch=0 kind=1 flag=1 data=0000000167
recording 2 P20261215_101800
  size 2097152
  seconds 60
  frame ch=0 kind=1 flag=1 data=0000000167
recording 3 M20261215_101900
  size 3145728
  seconds 45
  frame ch=0 kind=1 flag=1 data=0000000167
recording 4 E\x83\x5C
  size 5242880
  seconds 5
  fps 15 10
  picture 320 240 160 120
  count 60 40
  camera-bytes 2097152 0
  gsensor 12
  frame ch=0 kind=1 flag=1 data=0000000167
)";

class ListCommand : public testing::Test {
 protected:
  void SetUp() override {
    // A copy of the program alone in a folder, so the library is found only where the
    // case says (a program folder holding the library would always find it).
    fs::create_directory(m_dir / "bin");
    fs::copy_file(KOLVEX_CLI, m_cli);
    // Its message catalogs where the copy looks for them.
    const fs::path catalogs = MessageCatalogFolder(m_cli.parent_path());
    fs::create_directories(catalogs.parent_path());
    fs::copy(MessageCatalogFolder(fs::path(KOLVEX_CLI).parent_path()), catalogs,
             fs::copy_options::recursive);
    MakeCard(m_dir.Path(), kManifest);
    ASSERT_FALSE(HasFailure()) << "the test card could not be built";
  }

  // The program with exactly this card and library path in its environment.
  ProcessResult Cli(std::vector<std::string> args, const fs::path& card,
                    const std::string& libraryPath = KOLVEX_RUVLIB_DIR,
                    const std::vector<std::string>& environment = {}) {
    ProcessOptions options;
    options.environment = {"RUVLIB_CARD=" + card.string()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
#ifdef _WIN32
    // Windows' own search reaches only System32: the library goes beside the program.
    const fs::path beside = m_cli.parent_path() / "RUVLib.dll";
    std::error_code ec;
    fs::remove(beside, ec);
    if (!libraryPath.empty() && fs::exists(fs::path(libraryPath) / "RUVLib.dll")) {
      fs::copy_file(fs::path(libraryPath) / "RUVLib.dll", beside);
    }
#else
    if (!libraryPath.empty()) options.environment.push_back("LD_LIBRARY_PATH=" + libraryPath);
#endif
    options.cleanEnvironment = true;
    options.workingDirectory = m_dir.Path();
    args.insert(args.begin(), m_cli.string());
    return RunProcess(args, options);
  }

  // The copy's folder as the program names it: in the system's separators.
  std::string CopyFolder() const { return (m_dir / "bin").make_preferred().u8string(); }

  TempDir m_dir;
  fs::path m_cli = m_dir / "bin" / "kolvex-cli";
  fs::path m_card = m_dir / "card.img";
};

}  // namespace

TEST_F(ListCommand, ListsTheFourShownColumns) {
  const ProcessResult r = Cli({"list"}, m_card);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "[イベント (E)]\n"
            "映像: 0003個, 容量: 0.10G/29.812G, 00:03分\n"
            "  E20261215_101500\t100M\t44秒\n"
            "  E20261215_101700\t000M\t125秒\n"
            "  E\xE3\x82\xBD\t005M\t05秒\n"
            "[常時 (R)]\n"
            "映像: 0001個, 容量: 0.00G/30.005G, 00:00分\n"
            "  R20261215_101600\t001M\t05秒\n"
            "[駐車イベント (P)]\n"
            "映像: 0001個, 容量: 0.00G/ 0.512G, 00:01分\n"
            "  P20261215_101800\t002M\t60秒\n"
            "[駐車イベント (M)]\n"
            "映像: 0001個, 容量: 0.00G/ 1.000G, 00:01分\n"
            "  M20261215_101900\t003M\t45秒\n");
}

// The details of the window's popup, under labels of our own: none of the window's
// fixed texts with their '?' characters.
TEST_F(ListCommand, InfoShowsTheDetailsUnderOwnLabels) {
  const ProcessResult r = Cli({"info", "E20261215_101500"}, m_card);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Name: E20261215_101500\n"
            "Category: E\n"
            "Front camera frames: 1800\n"
            "Rear camera frames: 900\n"
            "Front camera data: 0 MiB\n"
            "Rear camera data: 1 MiB\n"
            "Frame rate: 30 fps\n"
            "G-sensor: -3\n"
            "Front picture: 1280 x 720\n"
            "Rear picture: 640 x 480\n");
}

TEST_F(ListCommand, InfoOfACp932NameGivenInUtf8) {
  const ProcessResult r = Cli({"info", "E\xE3\x82\xBD"}, m_card);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Name: E\xE3\x82\xBD\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Front camera data: 2 MiB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("G-sensor: 12\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Front picture: 320 x 240\n"), std::string::npos) << r.out;
}

// Names with control characters or a backslash are shown with escapes ("\x01", "\\"),
// never raw on the terminal, and each shown name stands for one recording: info and
// export find it by the shown form as by its own bytes; export then refuses a control
// character with the reason.
TEST_F(ListCommand, EscapedNamesAreShownAndFound) {
  TempDir dir;
  const fs::path card =
      MakeCard(dir.Path(),
               "recording 0 E\\x01ctl\n  frame ch=0 kind=1 flag=1 data=0000000167\n"
               "recording 0 E\\x1b[2J\n  frame ch=0 kind=1 flag=1 data=0000000167\n"
               "recording 0 E\\\\x01ctl\n  gsensor 7\n"
               "  frame ch=0 kind=1 flag=1 data=0000000167\n"
               "recording 0 E?ctl\n  gsensor 9\n"
               "  frame ch=0 kind=1 flag=1 data=0000000167\n");
  ProcessResult r = Cli({"list"}, card);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  E\\x01ctl\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  E\\x1B[2J\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  E\\\\x01ctl\t"), std::string::npos) << r.out;  // the backslash
  EXPECT_NE(r.out.find("  E?ctl\t"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find_first_of("\x01\x1b"), std::string::npos) << r.out;

  const struct {
    std::string typed;
    const char* nameLine;  // empty: no such recording
  } cases[] = {
      {"E\\x01ctl", "Name: E\\x01ctl\n"},  // as listed
      {"E\x01"
       "ctl",
       "Name: E\\x01ctl\n"},  // its own bytes
      {"E\\x1B[2J", "Name: E\\x1B[2J\n"},
      {"E\\\\x01ctl", "Name: E\\\\x01ctl\n"},  // the name with a backslash, as listed
      {"E?ctl", "Name: E?ctl\n"},              // a '?' is itself, no stand-in
      {"E\\x1b[2J", ""},                       // the escapes are written in capitals
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    r = Cli({"info", c.typed}, card);
    if (*c.nameLine == '\0') {
      EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.nameLine, 0), 0u) << r.out;
  }
  // Each shown name is its own recording's.
  EXPECT_NE(Cli({"info", "E\\\\x01ctl"}, card).out.find("G-sensor: 7\n"), std::string::npos);

  r = Cli({"export", "--out", (dir / "out").string(), "E\\x01ctl",
           "E\x01"
           "ctl"},
          card);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Saved 0 of 1 recordings"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("E\\x01ctl: refused: the name holds a control character\n"),
            std::string::npos)
      << r.err;
}

TEST_F(ListCommand, ExitStatuses) {
  TempDir noLibrary;
  const struct {
    const char* label;
    std::vector<std::string> args;
    fs::path card;
    std::string libraryPath;
    int exitCode;
    const char* message;
  } cases[] = {
      {"unknown name",
       {"info", "E20991231_000000"},
       m_card,
       KOLVEX_RUVLIB_DIR,
       4,
       "E20991231_000000"},
      {"list without card",
       {"list"},
       m_dir / "missing.img",
       KOLVEX_RUVLIB_DIR,
       3,
       "The SD card cannot be recognized."},
      {"info without card",
       {"info", "E20261215_101500"},
       m_dir / "missing.img",
       KOLVEX_RUVLIB_DIR,
       3,
       "The SD card cannot be recognized."},
      {"no library",
       {"list"},
       m_card,
       noLibrary.Path().string(),
       2,
       ", the recorder maker's device library, was not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ProcessResult r = Cli(c.args, c.card, c.libraryPath);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A library file beside the program that the loader refuses: one line names the file,
// the program's folder and the loader's own reason, every insert of it filled.
TEST_F(ListCommand, BrokenLibrarySaysWhereAndWhy) {
  TempDir broken;
  const std::string file = NativeLibraryFileName("RUVLib.dll");
  const std::string notALibrary = "MZ not really a library\n" + std::string(4096, ' ');
  testsupport::WriteText(broken / file, notALibrary);
  testsupport::WriteText(m_dir / "bin" / file, notALibrary);  // Windows: replaced from `broken`
  const ProcessResult r = Cli({"list"}, m_card, broken.Path().string());
  EXPECT_EQ(r.exitCode, 2) << r.AllOutput();
  const std::string prefix = file + " in the folder " + CopyFolder() + " cannot be loaded: ";
  const size_t line = r.err.find(prefix);
  ASSERT_NE(line, std::string::npos) << r.err;
  const std::string reason = r.err.substr(line + prefix.size());
#ifdef _WIN32
  EXPECT_NE(reason.find(file), std::string::npos) << r.err;  // the system's text names the file
#else
  EXPECT_NE(reason.find("invalid ELF header"), std::string::npos) << r.err;  // dlerror's words
#endif
  EXPECT_EQ(reason.find("%1"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  EXPECT_EQ(r.out, "");
}

// Without the library the program says once, in one line, what to do: which file to
// put in which folder (the program's, in the system's separators).
TEST_F(ListCommand, MissingLibraryIsOneLineSayingWhereToPutIt) {
  TempDir noLibrary;
  const std::string file = NativeLibraryFileName("RUVLib.dll");
  const struct {
    const char* locale;
    std::string line;
  } cases[] = {
      {"C", file + ", the recorder maker's device library, was not found. Put " + file +
                " in the folder " + CopyFolder() + ": Kolvex will find it there.\n"},
      {"ja_JP.UTF-8", "録画機メーカーのデバイスライブラリ " + file + " が見つかりません。" + file +
                          " をフォルダー " + CopyFolder() +
                          " に置いてください。Kolvex はそこで見つけます。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const ProcessResult r =
        Cli({"list"}, m_card, noLibrary.Path().string(), {"LANG=" + std::string(c.locale)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "");
  }
}

// A usage error is one line of its own in the user's language, then where the help
// is: a mistyped option is an unknown option, whatever its value was taken for. Every
// one exits with 64, in any language, before the library or the card is looked at.
TEST_F(ListCommand, UsageErrorsSayWhatIsWrong) {
  const char* const kNoFolder =
      "--out names no folder: give a folder, or leave out --out for the default";
  const char* const kNoFolderJapanese =
      "--out にフォルダーが指定されていません。フォルダーを指定するか、既定のフォルダーを使う"
      "ときは --out を付けないでください";
  const struct {
    std::vector<std::string> args;
    const char* english;
    const char* japanese;
  } cases[] = {
      {{"export", "--formt", "mp4", "--all"},
       "unknown option --formt",
       "--formt というオプションはありません"},
      {{"export", "E0001", "--formt", "mp4"},
       "unknown option --formt",
       "--formt というオプションはありません"},
      {{"lst"},
       "unknown command 'lst'; did you mean 'list'?",
       "lst というコマンドはありません。list のことですか？"},
      // The mistyped command is blamed, not the options that follow it.
      {{"exprot", "--all"},
       "unknown command 'exprot'; did you mean 'export'?",
       "exprot というコマンドはありません。export のことですか？"},
      {{"Wtach", "--once", "E0001"},
       "unknown command 'Wtach'; did you mean 'watch'?",
       "Wtach というコマンドはありません。watch のことですか？"},
      {{"frobnicate", "--all"},
       "unknown command 'frobnicate'",
       "frobnicate というコマンドはありません"},
      {{},
       "name a command: list, info, export, watch, snapshot",
       "コマンドを指定してください: list, info, export, watch, snapshot"},
      {{"export", "E0001", "--all"},
       "NAME and --all cannot be given together",
       "映像名 と --all は一緒に指定できません"},
      {{"export", "--no-time", "--all"},
       "--no-time needs --combine",
       "--no-time には --combine が必要です"},
      {{"export", "--category", "X"},
       "--category: \"X\" is not one of E, R, P, M",
       "--category: 「X」は E, R, P, M のどれでもありません"},
      {{"export", "--all", "--out"}, "--out needs a value", "--out には値が必要です"},
      {{"info"}, "NAME is missing", "映像名 が指定されていません"},
      {{"info", "E1", "E2"}, "unexpected argument E2", "余分な引数 E2 があります"},
      {{"export"},
       "name recordings, or give --category or --all",
       "映像名か、--category または --all を指定してください"},
      {{"export", "--combine", "pip", "--format", "avi", "--all"},
       "--combine writes MP4 files; leave out --format avi",
       "--combine は MP4 ファイルを書き出します。--format avi は指定しないでください"},
      {{"watch", "--format", "mkv"},
       "--format: \"mkv\" is not one of avi, mp4",
       "--format: 「mkv」は avi, mp4 のどれでもありません"},
      {{"watch", "--combine", "mosaic"},
       "--combine: \"mosaic\" is not one of pip, side",
       "--combine: 「mosaic」は pip, side のどれでもありません"},
      {{"watch", "--combine", "side", "--format", "avi"},
       "--combine writes MP4 files; leave out --format avi",
       "--combine は MP4 ファイルを書き出します。--format avi は指定しないでください"},
      {{"watch", "--no-time"}, "--no-time needs --combine", "--no-time には --combine が必要です"},
      {{"watch", "--join", "--jion"},
       "unknown option --jion",
       "--jion というオプションはありません"},
      {{"watch", "E0001"}, "unexpected argument E0001", "余分な引数 E0001 があります"},
      {{"watch", "--once=maybe"}, "--once takes no value", "--once に値は指定できません"},
      {{"watch", "--out", "a", "--out", "b"},
       "--out takes one value",
       "--out に指定できる値は 1 つだけです"},
      {{"watch", "--out"}, "--out needs a value", "--out には値が必要です"},
      {{"export", "--out", "", "--all"}, kNoFolder, kNoFolderJapanese},
      {{"watch", "--out", ""}, kNoFolder, kNoFolderJapanese},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const std::set<std::string> commands = {"list", "info", "export", "watch"};
    const std::string command =
        !c.args.empty() && commands.count(c.args[0]) > 0 ? "kolvex-cli " + c.args[0] : "kolvex-cli";
    ProcessResult r = Cli(c.args, m_card);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err, std::string(c.english) + "\n" + command + " --help lists the options.\n");
    EXPECT_EQ(r.out, "");
    r = Cli(c.args, m_card, KOLVEX_RUVLIB_DIR, {"LANG=ja_JP.UTF-8"});
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err, std::string(c.japanese) + "\nオプションの一覧は " + command +
                         " --help で表示されます。\n");
  }
}

// The help's headings follow the language too.
TEST_F(ListCommand, HelpHeadingsAreTranslated) {
  const ProcessResult r =
      Cli({"export", "--help"}, m_card, KOLVEX_RUVLIB_DIR, {"LANG=ja_JP.UTF-8"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* heading :
       {"使い方: kolvex-cli export [オプション]", "\n引数:\n", "\nオプション:\n",
        "--out フォルダー", "併用できないオプション: --category --all",
        "必要なオプション: --combine"}) {
    EXPECT_NE(r.out.find(heading), std::string::npos) << heading << "\n" << r.out;
  }
  for (const char* english : {"Usage", "Options", "Positionals", "Excludes", "Needs", "TEXT"}) {
    EXPECT_EQ(r.out.find(english), std::string::npos) << english << "\n" << r.out;
  }
  const ProcessResult top = Cli({"--help"}, m_card, KOLVEX_RUVLIB_DIR, {"LANG=ja_JP.UTF-8"});
  EXPECT_NE(top.out.find("\nコマンド:\n"), std::string::npos) << top.out;
  EXPECT_EQ(top.out.find("Subcommands"), std::string::npos) << top.out;
}

// A note on what an option needs or excludes stands on a line of its own, in the
// descriptions' column below the option's description, and the recording-name argument
// has a placeholder in the user's language, in the usage line, the list and the notes.
TEST_F(ListCommand, HelpNotesStandOnTheirOwnLines) {
  const struct {
    const char* locale;
    const char* needs;
    const char* excludes;
    const char* name;
  } languages[] = {
      {"C", "Needs:", "Excludes:", "NAME"},
      {"ja_JP.UTF-8", "必要なオプション:", "併用できないオプション:", "映像名"},
  };
  const std::string descriptionColumn(30, ' ');
  for (const auto& language : languages) {
    SCOPED_TRACE(language.locale);
    const std::string name = language.name;
    const std::vector<std::string> environment = {"LANG=" + std::string(language.locale)};
    const ProcessResult exportHelp =
        Cli({"export", "--help"}, m_card, KOLVEX_RUVLIB_DIR, environment);
    const ProcessResult watchHelp =
        Cli({"watch", "--help"}, m_card, KOLVEX_RUVLIB_DIR, environment);
    const ProcessResult infoHelp = Cli({"info", "--help"}, m_card, KOLVEX_RUVLIB_DIR, environment);
    size_t notes = 0;
    for (const ProcessResult* help : {&exportHelp, &watchHelp}) {
      ASSERT_EQ(help->exitCode, 0) << help->err;
      std::istringstream lines(help->out);
      std::string line, previous;
      while (std::getline(lines, line)) {
        for (const char* label : {language.needs, language.excludes}) {
          const size_t at = line.find(label);
          if (at == std::string::npos) continue;
          ++notes;
          EXPECT_EQ(line.substr(0, at), descriptionColumn) << line << "\n" << help->out;
          EXPECT_FALSE(previous.empty()) << line;  // below the option it belongs to
        }
        previous = line;
      }
    }
    EXPECT_GT(notes, 0u) << exportHelp.out;
    for (const std::string& part :
         {" [" + name + "...]\n", "\n  " + name + " ...", language.excludes + (" " + name)}) {
      EXPECT_NE(exportHelp.out.find(part), std::string::npos) << part << "\n" << exportHelp.out;
    }
    EXPECT_NE(infoHelp.out.find("] " + name + "\n"), std::string::npos) << infoHelp.out;
    if (name != "NAME") {
      EXPECT_EQ(exportHelp.out.find("NAME"), std::string::npos) << exportHelp.out;
      EXPECT_EQ(infoHelp.out.find("NAME"), std::string::npos) << infoHelp.out;
    }
  }
}

// The hint about RUVLIB_CARD comes only from our stand-in library, which the program
// tells by the product name the library declares; another library without a card
// (here the tests' scripted one) gets the plain message.
TEST_F(ListCommand, CardImageHintOnlyWithTheStandIn) {
  const std::string hint = "RUVLIB_CARD";
  ProcessResult r = Cli({"list"}, m_dir / "missing.img");
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("The SD card cannot be recognized.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(hint), std::string::npos) << r.err;

  r = Cli({"list"}, m_dir / "missing.img", KOLVEX_FIXTURE_LIB_DIR "/scripted");
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("The SD card cannot be recognized.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(hint), std::string::npos) << r.err;
}

// Every command's help ends with the exit statuses, the usage error's 64 among them, in
// the user's language.
TEST_F(ListCommand, HelpListsTheExitStatuses) {
  TempDir noLibrary;
  const struct {
    const char* locale;
    const char* heading;
    const char* usage;
  } languages[] = {
      {"C", "\nExit status:\n", "\n  64   the command line cannot be used: "},
      {"ja_JP.UTF-8", "\n終了ステータス:\n", "\n  64   コマンドラインを使えない: "},
  };
  for (const auto& language : languages) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"export", "--help"},
                                                 {"watch", "--help"},
                                                 {"list", "/?"}}) {
      SCOPED_TRACE(std::string(language.locale) + " " + args.front());
      const ProcessResult r = Cli(args, m_dir / "missing.img", noLibrary.Path().string(),
                                  {"LANG=" + std::string(language.locale)});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      const size_t heading = r.out.find(language.heading);
      ASSERT_NE(heading, std::string::npos) << r.out;
      EXPECT_NE(r.out.find(language.usage, heading), std::string::npos) << r.out;
      for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 "})
        EXPECT_NE(r.out.find(status, heading), std::string::npos) << status << "\n" << r.out;
    }
  }
}

// The help answers "/?" as Windows programs do, and --help; --version names the program
// and its version. Both on standard output, status 0, with no card and no library.
TEST_F(ListCommand, HelpAndVersion) {
  TempDir noLibrary;
  const struct {
    std::vector<std::string> args;
    const char* begins;
  } cases[] = {
      {{"/?"}, "Kolvex: lists and exports the recordings of a dash recorder's card\nUsage: "},
      {{"--help"}, "Kolvex: lists and exports the recordings of a dash recorder's card\nUsage: "},
      {{"export", "/?"},
       "Export recordings as front and rear AVI or MP4 files, or one MP4 of both cameras\nUsage: "},
      {{"--version"}, "kolvex-cli " KOLVEX_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ProcessResult r = Cli(c.args, m_dir / "missing.img", noLibrary.Path().string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // A folder named "/?" after --out is a folder, not a request for help.
  const ProcessResult r =
      Cli({"export", "--out", "/?", "--all"}, m_dir / "missing.img", noLibrary.Path().string());
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_EQ(r.out.find("Usage: "), std::string::npos) << r.out;
}

TEST_F(ListCommand, DamagedCardCountsAsNoCard) {
  const fs::path damaged = m_dir / "damaged.img";
  const std::string bytes = testsupport::ReadText(m_card);
  testsupport::WriteText(damaged, bytes.substr(0, bytes.size() / 3));
  const ProcessResult r = Cli({"list"}, damaged);
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
}

// A length that takes its list's total beyond its range: the list is printed whole with
// its total time shown as not known and a sentence saying why; the card stays usable.
TEST_F(ListCommand, TotalBeyondItsRangeIsShownNotKnown) {
  const fs::path card = MakeCard(m_dir.Path(),
                                 "recording 0 E1\n  seconds 60\n"
                                 "recording 1 R1\n  seconds 2147483647\n"
                                 "recording 1 R2\n  seconds 1\n",
                                 "beyond.img");
  ASSERT_FALSE(HasFailure()) << "the test card could not be built";
  const struct {
    const char* lang;
    const char* sentence;
  } cases[] = {
      {"C",
       "The lengths the device library reported for this list add up beyond the total's "
       "range: the total time is not known."},
      {"ja_JP.UTF-8",
       "この一覧についてデバイスライブラリが返した長さの合計は範囲を超えています。"
       "合計時間はわかりません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    const ProcessResult r = Cli({"list"}, card, KOLVEX_RUVLIB_DIR, {std::string("LANG=") + c.lang});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string("[イベント (E)]\n"
                                 "映像: 0001個, 容量: 0.00G/ 0.000G, 00:01分\n"
                                 "  E1\t000M\t60秒\n"
                                 "[常時 (R)]\n"
                                 "映像: 0002個, 容量: 0.00G/ 0.000G, --:--分\n") +
                         c.sentence +
                         "\n  R1\t000M\t2147483647秒\n  R2\t000M\t01秒\n"
                         "[駐車イベント (P)]\n映像: 0000個, 容量: 0.00G/ 0.000G, 00:00分\n"
                         "[駐車イベント (M)]\n映像: 0000個, 容量: 0.00G/ 0.000G, 00:00分\n");
    EXPECT_EQ(r.err, "");
  }
  const ProcessResult info = Cli({"info", "R2"}, card);
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("R2"), std::string::npos) << info.out;
}

// Lengths whose total fits although a partial sum does not: the list is printed whole
// (and, under UBSan, without a signed overflow on the way).
TEST_F(ListCommand, LengthsWhosePartialSumsOverflow) {
  const fs::path card = MakeCard(m_dir.Path(),
                                 "recording 1 R1\n  seconds 2147483647\n"
                                 "recording 1 R2\n  seconds 1\n"
                                 "recording 1 R3\n  seconds -1\n",
                                 "lengths.img");
  ASSERT_FALSE(HasFailure()) << "the test card could not be built";
  const ProcessResult r = Cli({"list"}, card);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("[常時 (R)]\n映像: 0003個, 容量: 0.00G/ 0.000G, 596523:14分\n"
                       "  R1\t000M\t2147483647秒\n  R2\t000M\t01秒\n  R3\t000M\t-1秒\n"),
            std::string::npos)
      << r.out;
}
