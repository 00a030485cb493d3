// kolvex-cli export into a folder on exFAT, the file system of memory cards and USB
// sticks, which ignores letter case: a card image formatted by mkfs.exfat, mounted through
// FUSE on a loop device for the test and released after it. Where this machine cannot
// mount one (not root, no FUSE, the exFAT tools missing) the test says so and is skipped;
// the rules themselves are tested everywhere on a folder that folds case in memory.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include <vector>

#include "tests/support/CardImages.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace testsupport;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

namespace {

// An exFAT file system in an image file of `folder`, mounted at "<folder>/mnt" while the
// object lives. Unmounted and its loop device detached when it goes.
class ExfatMount {
 public:
  explicit ExfatMount(const fs::path& folder)
      : m_image(folder / "exfat.img"), m_at(folder / "mnt") {
    if (geteuid() != 0) {
      m_whyNot = "mounting needs root";
      return;
    }
    if (!fs::exists("/dev/fuse")) {
      m_whyNot = "no /dev/fuse";
      return;
    }
    WriteText(m_image, "");
    fs::resize_file(m_image, 32 << 20);
    if (!Ran({"mkfs.exfat", m_image.string()})) return;
    // The FUSE driver mounts a block device when run as root: a loop device over the image.
    const ProcessResult loop = RunProcess({"losetup", "--find", "--show", m_image.string()});
    if (loop.exitCode != 0) {
      m_whyNot = "losetup: " + loop.AllOutput();
      return;
    }
    m_device = loop.out.substr(0, loop.out.find('\n'));
    fs::create_directory(m_at);
    if (!Ran({"mount.exfat-fuse", m_device, m_at.string()})) return;
    m_mounted = true;
  }

  ~ExfatMount() {
    if (m_mounted) RunProcess({"fusermount", "-u", m_at.string()});
    if (!m_device.empty()) RunProcess({"losetup", "--detach", m_device});
  }

  // Empty when mounted, else why not.
  const std::string& WhyNot() const { return m_whyNot; }
  const fs::path& At() const { return m_at; }

 private:
  bool Ran(const Strings& argv) {
    const ProcessResult r = RunProcess(argv);
    if (r.exitCode == 0) return true;
    m_whyNot = argv[0] + (r.exitCode == -1 ? " is not installed" : ": " + r.AllOutput());
    return false;
  }

  fs::path m_image;
  fs::path m_at;
  std::string m_device;
  bool m_mounted = false;
  std::string m_whyNot;
};

// Eabc is saved and EABC refused as its case twin. The disk answers a question about
// EABC_F.avi with Eabc_F.avi, yet EABC is never taken for saved: --skip-existing passes
// over Eabc only and refuses EABC again, naming the file already there.
TEST(ExfatFolder, CaseTwinIsNeverTakenForSaved) {
  TempDir dir;
  ExfatMount exfat(dir.Path());
  if (!exfat.WhyNot().empty()) GTEST_SKIP() << "no exFAT folder: " << exfat.WhyNot();
  const std::string frame = "  frame ch=0 kind=1 flag=1 data=0000000167F0\n";
  const fs::path card = MakeCard(dir.Path(), "recording 0 Eabc\n" + frame + "recording 0 EABC\n" +
                                                 frame + frame + "recording 1 R0001\n" + frame);
  const fs::path out = exfat.At() / "VarevOzi";

  ProcessResult r = RunCliExport(card, {"--out", out.string(), "--all"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saved 2 of 3 recordings"));
  EXPECT_THAT(r.err, HasSubstr("EABC: refused: Eabc_F.avi is already in the output folder"));
  EXPECT_EQ(ListFolder(out), (Strings{"Eabc_F.avi", "R0001_F.avi"}));
  ASSERT_TRUE(fs::exists(out / "EABC_F.avi")) << "the folder does not fold letter case";

  for (int insertion = 0; insertion < 2; ++insertion) {
    SCOPED_TRACE(insertion);
    r = RunCliExport(card, {"--out", out.string(), "--all", "--skip-existing"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("skipped:\n  Eabc\n  R0001\nSaved 0 of 1 recordings"));
    EXPECT_THAT(r.err, HasSubstr("EABC: refused: Eabc_F.avi is already in the output folder"));
  }
  EXPECT_EQ(ListFolder(out), (Strings{"Eabc_F.avi", "R0001_F.avi"}));
  EXPECT_EQ(ReadBytes(out / "Eabc_F.avi").size(), ReadBytes(out / "R0001_F.avi").size())
      << "Eabc's file (one frame) holds EABC's two";
}

}  // namespace
