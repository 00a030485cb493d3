// Installing like a desktop program: cmake --install into a private DESTDIR puts the
// program, its launcher and its icons where a desktop finds them.

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

TEST(Install, ProgramLauncherAndIconsLandInTheirPlaces) {
  TempDir dest;
  const fs::path build = fs::path(KOLVEX_BIN_DIR).parent_path();
  ProcessOptions intoDest;
  intoDest.environment = {"DESTDIR=" + dest.Path().string()};
  const ProcessResult install =
      RunProcess({"cmake", "--install", build.string(), "--prefix", "/usr"}, intoDest);
  const std::string log = install.AllOutput();
  ASSERT_EQ(install.exitCode, 0) << log;

  const fs::path usr = dest / "usr";
  const fs::path program = usr / "bin" / "kolvex";
  ASSERT_TRUE(fs::exists(program)) << log;
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  for (const char* size : {"16x16", "32x32", "48x48", "128x128"}) {
    EXPECT_TRUE(fs::exists(usr / "share/icons/hicolor" / size / "apps/kolvex.png")) << size;
  }
  const fs::path desktop = usr / "share/applications/kolvex.desktop";
  ASSERT_TRUE(fs::exists(desktop));

  // The installed program finds the device library installed beside it in lib/kolvex.
  EXPECT_TRUE(fs::exists(usr / "lib/kolvex/libRUVLib.so"));
  const std::string dynamic = RunProcess({"readelf", "-d", program.string()}).AllOutput();
  EXPECT_NE(dynamic.find("RUNPATH"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("$ORIGIN/../lib/kolvex"), std::string::npos) << dynamic;

  // The message catalog lands in share/locale, where the installed programs look.
  EXPECT_TRUE(fs::exists(usr / "share/locale/ja/LC_MESSAGES/kolvex.mo"));
  // (--help needs no device library: under AddressSanitizer, whose dlopen is called
  // from its own runtime, the program's RUNPATH does not reach the library.)
  ProcessOptions japanese;
  japanese.environment = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"};
  const ProcessResult said = RunProcess({(usr / "bin/kolvex-cli").string(), "--help"}, japanese);
  EXPECT_NE(said.AllOutput().find("ドライブレコーダーのカードの映像を一覧し"), std::string::npos)
      << said.AllOutput();

  const ProcessResult validate = RunProcess({"desktop-file-validate", desktop.string()});
  if (validate.exitCode == -1) GTEST_SKIP() << "desktop-file-validate is not installed";
  const std::string problems = validate.AllOutput();
  EXPECT_EQ(validate.exitCode, 0) << problems;
  EXPECT_EQ(problems.find("error"), std::string::npos) << problems;
}

}  // namespace
