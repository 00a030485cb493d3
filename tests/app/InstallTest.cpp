// Installing like a desktop program: cmake --install into a private DESTDIR puts the
// program, its launcher and its icons where a desktop finds them.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "RunCommand.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(Install, ProgramLauncherAndIconsLandInTheirPlaces) {
  TempDir dest;
  const fs::path build = fs::path(KOLVEX_BIN_DIR).parent_path();
  int status = -1;
  const std::string log = RunCommand("DESTDIR='" + dest.path().string() + "' cmake --install '" +
                                         build.string() + "' --prefix /usr 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << log;

  const fs::path usr = dest.path() / "usr";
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
  const std::string dynamic = RunCommand("readelf -d '" + program.string() + "' 2>&1", &status);
  EXPECT_NE(dynamic.find("RUNPATH"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("$ORIGIN/../lib/kolvex"), std::string::npos) << dynamic;

  // The message catalog lands in share/locale, where the installed programs look.
  EXPECT_TRUE(fs::exists(usr / "share/locale/ja/LC_MESSAGES/kolvex.mo"));
  // (--help needs no device library: under AddressSanitizer, whose dlopen is called
  // from its own runtime, the program's RUNPATH does not reach the library.)
  const std::string said = RunCommand("LANGUAGE= LC_ALL= LC_MESSAGES= LANG=ja_JP.UTF-8 '" +
                                          (usr / "bin/kolvex-cli").string() + "' --help 2>&1",
                                      &status);
  EXPECT_NE(said.find("ドライブレコーダーのカードの映像を一覧し"), std::string::npos) << said;

  RunCommand("command -v desktop-file-validate >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "desktop-file-validate is not installed";
  const std::string problems = RunCommand("desktop-file-validate '" + desktop.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << problems;
  EXPECT_EQ(problems.find("error"), std::string::npos) << problems;
}

}  // namespace
