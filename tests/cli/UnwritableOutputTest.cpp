// kolvex-cli export where its files cannot be written: onto a disk that fills up (a
// small tmpfs mounted over the output folder in a mount namespace of the test's own:
// nothing outside the test sees it, and it is gone with the program; skipped where no
// such namespace can be made), and into a folder that cannot be entered. Each failure
// names the system's own reason, and nothing is left in the folder.

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include <vector>

#include "tests/support/BuildFolders.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace testsupport;
using testing::HasSubstr;
using testing::Not;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kRecording = "E20261215_101500";  // of the small test card
constexpr const char* kLeftMarker = "left in the folder:";

// Mounts a tmpfs of `size` over the folder "$0", runs the command after it there, then
// lists what the folder holds; the command's status is the script's.
std::string ScriptFor(const std::string& size) {
  return "mount -t tmpfs -o size=" + size + " tmpfs \"$0\" || exit 99\n\"$@\"\nstatus=$?\necho '" +
         kLeftMarker + "'\nls -A \"$0\"\nexit $status\n";
}

ProcessResult ExportOntoSmallDisk(const fs::path& out, const std::string& size,
                                  const Strings& arguments) {
  Strings argv = {
      "unshare", "-rm",   "sh",        "-c", ScriptFor(size), out.string(), CliProgram().string(),
      "export",  "--out", out.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.environment = {"RUVLIB_CARD=" + (TestDataDir() / "small-card.img").string(),
                         "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C"};
  return RunProcess(argv, options);
}

struct FullDisk {
  const char* title;
  const char* size;  // of the disk: the files do not fit
  Strings arguments;
};

class FullDiskExport : public testing::TestWithParam<FullDisk> {
 protected:
  void SetUp() override {
    fs::create_directory(m_out);
    const ProcessResult probe = RunProcess(
        {"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=16k tmpfs \"$0\"", m_out.string()});
    if (probe.exitCode != 0) GTEST_SKIP() << "no mount namespace here: " << probe.AllOutput();
  }

  TempDir m_dir;
  fs::path m_out = m_dir / "out";
};

TEST_P(FullDiskExport, NamesTheDiskFullAndLeavesNothing) {
  Strings arguments = GetParam().arguments;
  arguments.push_back(kRecording);
  const ProcessResult r = ExportOntoSmallDisk(m_out, GetParam().size, arguments);
  ASSERT_NE(r.exitCode, 99) << r.AllOutput();
  EXPECT_EQ(r.exitCode, 1) << r.AllOutput();
  EXPECT_THAT(r.out, HasSubstr("Saved 0 of 1 recordings"));
  const std::string said = r.AllOutput();
  EXPECT_THAT(said, HasSubstr("No space left on device"));
  // The causes a full disk used to be mistaken for.
  EXPECT_THAT(said, Not(HasSubstr("Input/output error")));
  EXPECT_THAT(said, Not(HasSubstr("seek back")));
  // Neither a final name nor a temporary file stays on the full disk.
  const size_t left = r.out.find(kLeftMarker);
  ASSERT_NE(left, std::string::npos) << r.AllOutput();
  EXPECT_EQ(r.out.substr(left + std::string(kLeftMarker).size()), "\n") << r.AllOutput();
}

// The sizes: nothing of either file fits; the front camera's file fits and the rear's
// does not, so one file fails while it is finished and the other was written whole.
const FullDisk kFullDisks[] = {
    {"AviNothingFits", "16k", {}},
    {"AviRearDoesNotFit", "400k", {}},
    {"Mp4NothingFits", "16k", {"--format", "mp4"}},
    {"Mp4RearDoesNotFit", "400k", {"--format", "mp4"}},
    {"CombinedDoesNotFit", "64k", {"--format", "mp4", "--combine", "pip"}},
};

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskExport, testing::ValuesIn(kFullDisks),
                         [](const testing::TestParamInfo<FullDisk>& info) {
                           return std::string(info.param.title);
                         });

// A folder whose permissions let nobody in. The superuser enters every folder, so the
// test then runs the program as the unprivileged user "nobody" (uid 65534).
TEST(UnenterableFolder, FailsWithPermissionDenied) {
  TempDir dir;
  const fs::path out = dir / "locked";
  fs::create_directory(out);
  Strings argv;
  if (::geteuid() == 0) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (RunProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"})
            .exitCode != 0) {
      GTEST_SKIP() << "the superuser cannot run a program as nobody here";
    }
    fs::permissions(dir.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  fs::permissions(out, fs::perms::none);
  argv.insert(argv.end(), {CliProgram().string(), "export", "--out", out.string(), kRecording});
  ProcessOptions options;
  options.environment = {"RUVLIB_CARD=" + (TestDataDir() / "small-card.img").string(),
                         "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C"};
  const ProcessResult r = RunProcess(argv, options);
  fs::permissions(out, fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 1) << r.AllOutput();
  EXPECT_THAT(r.AllOutput(), HasSubstr(std::string(kRecording) +
                                       "_F.avi: cannot create the file: " + std::strerror(EACCES)));
  EXPECT_THAT(r.AllOutput(), Not(HasSubstr("temporary")));
  EXPECT_TRUE(ListFolder(out).empty());
}

}  // namespace
