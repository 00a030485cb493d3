/*
 * Runs the Linux card search against a made-up /proc and /sys in a temporary folder, so the
 * results don't depend on the machine's own disks. The fixture's helpers write the entries a
 * kernel would show, and the tests hand both roots to the lookup functions and compare the drive
 * number, mount point or printed geometry. Disk has to come before Partition, because it makes the
 * class/block folder that Partition links into.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/posix/LinuxDisks.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// A /proc and /sys tree: disks, their partitions, and what is mounted where.
class DriveTree : public ::testing::Test {
 protected:
  fs::path Proc() const { return m_dir / "proc"; }
  fs::path Sys() const { return m_dir / "sys"; }

  // A whole disk with its size in 512-byte units (negative: no size file).
  void Disk(const std::string& name, long long sectors, bool removable) {
    const fs::path device = Sys() / "devices" / "blk" / name;
    fs::create_directories(device);
    fs::create_directories(Sys() / "block");
    fs::create_directories(Sys() / "class" / "block");
    // As in a real /sys, block lists whole disks only, while class/block lists disks and
    // partitions alike. Both link to one device folder.
    fs::create_directory_symlink(device, Sys() / "block" / name);
    fs::create_directory_symlink(device, Sys() / "class" / "block" / name);
    if (sectors >= 0) m_dir.Write(device / "size", std::to_string(sectors) + "\n");
    m_dir.Write(device / "removable", removable ? "1\n" : "0\n");
  }
  void Partition(const std::string& disk, const std::string& name) {
    // The partition's folder lies inside its disk's folder, so the resolved link leads from sdb1
    // up to sdb.
    const fs::path device = Sys() / "devices" / "blk" / disk / name;
    m_dir.Write(device / "partition", "1\n");
    m_dir.Write(device / "size", "2048\n");
    fs::create_directory_symlink(device, Sys() / "class" / "block" / name);
  }
  void Mount(const std::string& device, const std::string& mountPoint) {
    ++m_mounts;
    // The first call gives "21 1 8:1 / / rw,relatime shared:1 - vfat /dev/sda1 rw" for sda1 on
    // "/". The ids and 8:n numbers merely count up and belong to no Disk, so the /dev name is what
    // ties a mount to its disk.
    m_mountinfo += std::to_string(20 + m_mounts) + " 1 8:" + std::to_string(m_mounts) + " / " +
                   mountPoint + " rw,relatime shared:1 - vfat /dev/" + device + " rw\n";
    m_dir.Write(Proc() / "self" / "mountinfo", m_mountinfo);
  }

  // Runs the discovery and keeps what it printed.
  std::string Find(int8_t number) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    const std::string found = FindCardDrive(number, Proc(), Sys(), out);
    // open_memstream settles buffer and size at a flush or close, so the stream is closed before
    // they are read. The buffer is then the caller's to free.
    std::fclose(out);
    m_printed.assign(buffer, size);
    std::free(buffer);
    return found;
  }

  TempDir m_dir;
  std::string m_mountinfo;
  int m_mounts = 0;
  // Output of the latest Find only; each call replaces it.
  std::string m_printed;
};

TEST_F(DriveTree, PhysicalNumbersSkipVirtualDevicesAndFollowNameOrder) {
  // Made out of order on purpose: sorted by name, the counted disks are mmcblk0, sda, sdb, which
  // gives 0, 1, 2.
  for (const char* name :
       {"sdb", "loop0", "mmcblk0", "sda", "sr0", "zram0", "dm-0", "md127", "ram1"}) {
    Disk(name, 100, false);
  }
  const std::pair<const char*, int> expected[] = {
      {"mmcblk0", 0}, {"sda", 1},    {"sdb", 2},   {"loop0", -1}, {"sr0", -1}, {"zram0", -1},
      {"dm-0", -1},   {"md127", -1}, {"ram1", -1}, {"sdz", -1},   {"", -1},
  };
  for (const auto& [name, number] : expected)
    EXPECT_EQ(PhysicalDriveNumber(name, Sys()), number) << name;
}

TEST_F(DriveTree, PartitionsResolveToTheirDisk) {
  Disk("sdb", 1000, true);
  Partition("sdb", "sdb1");
  EXPECT_EQ(WholeDiskOf("sdb1", Sys()), "sdb");
  EXPECT_EQ(WholeDiskOf("sdb", Sys()), "sdb");
  EXPECT_EQ(WholeDiskOf("sdx9", Sys()), "");
  EXPECT_EQ(WholeDiskOf("../sdb", Sys()), "");
}

TEST_F(DriveTree, FirstSortedMountPointOfTheRemovableCardDiskWins) {
  Disk("sda", 500118192, false);  // the fixed system disk, number 0
  Partition("sda", "sda1");
  // 62333952 sectors * 512 = 31914983424 bytes, and divided by 2^30 that is the 29.72 expected
  // below.
  Disk("sdb", 62333952, true);  // the card, number 1, two partitions
  Partition("sdb", "sdb1");
  Partition("sdb", "sdb2");
  Mount("sda1", "/");
  // B is mounted before A, so finding A shows that the mount points are sorted and not taken in
  // table order.
  Mount("sdb2", "/media/user/B");
  Mount("sdb1", "/media/user/A");

  EXPECT_EQ(Find(1), "/media/user/A");
  EXPECT_NE(m_printed.find("Drive path      = /dev/sdb\n"), std::string::npos) << m_printed;
  EXPECT_NE(m_printed.find("Tracks/cylinder = 255\nSectors/track   = 63\nBytes/sector    = 512\n"),
            std::string::npos);
  EXPECT_NE(m_printed.find("Disk size       = 31914983424 (Bytes)\n                = 29.72 (Gb)\n"),
            std::string::npos)
      << m_printed;
  // The fixed disk is passed over even with its own number.
  EXPECT_EQ(Find(0), "");
  // The geometry is printed even for a disk that is then turned down.
  EXPECT_NE(m_printed.find("Drive path      = /dev/sda\n"), std::string::npos);
}

TEST_F(DriveTree, WholeDiskMountedWithoutPartitionAndEscapedMountPoint) {
  Disk("mmcblk0", 1024, true);
  // mountinfo separates its fields by spaces, so a space in a path is written as the octal escape
  // \040 (4 * 8 = 32). The doubled backslash puts those four characters into the file.
  Mount("mmcblk0", "/media/my\\040card");
  EXPECT_EQ(Find(0), "/media/my card");
}

TEST_F(DriveTree, NumbersFrom128NeverMatch) {
  // sr0 is not a counted disk, so its number is -1: what 255 reads as when signed.
  Disk("sr0", 4096, true);
  Mount("sr0", "/media/cdrom");
  // As int8_t these are -128, -56 and -1. The last would equal sr0's -1 if negative numbers were
  // not refused.
  for (int n : {128, 200, 255}) EXPECT_EQ(Find(static_cast<int8_t>(n)), "") << n;
}

TEST_F(DriveTree, UnreadableSizeIsReportedAndPassedOver) {
  Disk("sdb", -1, true);
  Mount("sdb", "/media/broken");
  EXPECT_EQ(Find(0), "");
  // 2 is ENOENT: the size file does not exist.
  EXPECT_EQ(m_printed, "GetDriveGeometry failed. Error 2.\n");
}

TEST_F(DriveTree, MissingOrGarbledMountinfoGivesNoDrive) {
  EXPECT_EQ(Find(1), "");
  Disk("sdb", 1000, true);
  // A lone word, too few fields, an empty line, and a line that ends before its file system type
  // and device. The disk itself would qualify as number 0, so the table alone is the reason
  // nothing is found.
  m_dir.Write(Proc() / "self" / "mountinfo", "garbage\n1 2\n\n36 35 8:17 / /x rw - \n");
  EXPECT_EQ(Find(0), "");
}

}  // namespace

// The stand-in library's "auto" drive number: the disk under a file, found through the
// device number of the file system that holds it.
TEST_F(DriveTree, FileOnAPartitionGivesItsDiskNumber) {
  // Takes number 0, so that the expected 1 cannot come from a default of zero.
  Disk("sda", 1000, false);
  Disk("sdb", 1000, true);
  Partition("sdb", "sdb1");
  const fs::path card = m_dir / "card.img";
  m_dir.Write(card, "image");
  struct stat info {};
  ASSERT_EQ(stat(card.c_str(), &info), 0);
  // The temporary folder's real device number differs between machines, so the made-up dev/block
  // entry is named from it at run time.
  const std::string majorMinor =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  EXPECT_EQ(PhysicalDriveNumberOfFile(card, Sys()), -1) << "no device entry yet";

  fs::create_directories(Sys() / "dev" / "block");
  // The entry leads to the partition, so the lookup has to go on to sdb to give 1.
  fs::create_directory_symlink(Sys() / "devices" / "blk" / "sdb" / "sdb1",
                               Sys() / "dev" / "block" / majorMinor);
  EXPECT_EQ(PhysicalDriveNumberOfFile(card, Sys()), 1);
  EXPECT_EQ(PhysicalDriveNumberOfFile(m_dir / "missing.img", Sys()), -1);
}
