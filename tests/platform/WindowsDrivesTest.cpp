// The walk over Windows drive letters with made-up drives: Wine has no removable disk,
// so the queries are answered by a table.

#include "platform/windows/WindowsDrives.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/windows/WideText.h"

namespace {

constexpr uint32_t kRemovable = 11;
constexpr uint32_t kFixed = 12;

struct FakeDrive {
  int32_t diskNumber;  // -1: the volume cannot be queried
};

struct FakeDisk {
  uint32_t mediaType;
  int64_t cylinders = 1000;
};

class FakeQueries : public DriveQueries {
 public:
  std::map<char, FakeDrive> drives;
  std::map<int32_t, FakeDisk> disks;
  std::string probed;  // letters in the order they were asked about

  uint32_t LogicalDrives() override {
    uint32_t mask = 0;
    for (const auto& [letter, drive] : drives) mask |= 1u << (letter - 'A');
    return mask;
  }
  int32_t VolumeDiskNumber(char letter) override {
    probed += letter;
    return drives.at(letter).diskNumber;
  }
  bool DriveGeometryOf(const std::wstring& path, DriveGeometry& geometry,
                       unsigned long& error) override {
    const std::string narrow = WideToUtf8(path);
    const std::string prefix = "\\\\.\\PhysicalDrive";
    EXPECT_EQ(narrow.rfind(prefix, 0), 0u) << narrow;
    const int32_t number = std::stoi(narrow.substr(prefix.size()));
    const auto disk = disks.find(number);
    if (disk == disks.end()) {
      error = 2;  // ERROR_FILE_NOT_FOUND
      return false;
    }
    geometry.cylinders = disk->second.cylinders;
    geometry.mediaType = disk->second.mediaType;
    geometry.tracksPerCylinder = 255;
    geometry.sectorsPerTrack = 63;
    geometry.bytesPerSector = 512;
    return true;
  }
};

// Runs the walk and returns the root found and everything it printed.
std::pair<std::string, std::string> Walk(int8_t number, FakeQueries& queries) {
  std::FILE* out = std::tmpfile();
  const std::string root = FindCardDrive(number, queries, out);
  std::string printed;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) printed += static_cast<char>(c);
  std::fclose(out);
  return {root, printed};
}

// The storage query's answer names a disk only for a disk: a CD or DVD drive, a
// virtual drive or any other device numbers from 0 in a series of its own, so its
// number must not be taken for the card's disk.
TEST(WindowsStorageNumber, CountsOnlyDisks) {
  const struct {
    const char* device;
    uint32_t type;
    uint32_t number;
    int32_t disk;
  } cases[] = {
      {"disk", 0x07, 2, 2},  // FILE_DEVICE_DISK
      {"disk 0", 0x07, 0, 0},
      {"CD-ROM", 0x02, 2, -1},            // FILE_DEVICE_CD_ROM
      {"DVD", 0x33, 1, -1},               // FILE_DEVICE_DVD
      {"virtual disk", 0x24, 1, -1},      // FILE_DEVICE_VIRTUAL_DISK
      {"mass storage", 0x2D, 1, -1},      // FILE_DEVICE_MASS_STORAGE
      {"disk file system", 0x08, 1, -1},  // FILE_DEVICE_DISK_FILE_SYSTEM
      {"number out of range", 0x07, 0x80000000u, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DiskNumberOfStorageDevice(c.type, c.number), c.disk) << c.device;
}

TEST(WindowsDriveWalk, FindsTheRemovableDriveOfTheCardsDisk) {
  const struct {
    const char* label;
    std::map<char, FakeDrive> drives;
    std::map<int32_t, FakeDisk> disks;
    int8_t card;
    const char* expected;
  } cases[] = {
      {"card on E:", {{'C', {0}}, {'E', {1}}}, {{0, {kFixed}}, {1, {kRemovable}}}, 1, "E:\\"},
      {"two partitions: the lower letter",
       {{'C', {0}}, {'F', {2}}, {'G', {2}}},
       {{0, {kFixed}}, {2, {kRemovable}}},
       2,
       "F:\\"},
      {"a fixed disk never matches",
       {{'C', {0}}, {'D', {1}}},
       {{0, {kFixed}}, {1, {kFixed}}},
       1,
       ""},
      {"a drive whose volume cannot be queried is passed over",
       {{'A', {-1}}, {'E', {1}}},
       {{1, {kRemovable}}},
       1,
       "E:\\"},
      {"a disk of size 0 is passed over", {{'E', {1}}}, {{1, {kRemovable, 0}}}, 1, ""},
      {"numbers 128 to 255 arrive negative and never match",
       {{'E', {1}}},
       {{1, {kRemovable}}},
       static_cast<int8_t>(200),
       ""},
      {"no drives at all", {}, {}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeQueries queries;
    queries.drives = c.drives;
    queries.disks = c.disks;
    EXPECT_EQ(Walk(c.card, queries).first, c.expected);
  }
}

TEST(WindowsDriveWalk, ProbesInLetterOrderAndStopsAtTheMatch) {
  FakeQueries queries;
  queries.drives = {{'C', {0}}, {'E', {1}}, {'F', {1}}, {'Z', {5}}};
  queries.disks = {{0, {kFixed}}, {1, {kRemovable}}};
  EXPECT_EQ(Walk(1, queries).first, "E:\\");
  EXPECT_EQ(queries.probed, "CE");
}

TEST(WindowsDriveWalk, PrintsTheGeometryOfEachProbe) {
  FakeQueries queries;
  queries.drives = {{'A', {-1}}, {'E', {1}}};
  queries.disks = {{1, {kRemovable, 1000}}};
  const std::string printed = Walk(1, queries).second;
  EXPECT_EQ(printed,
            "GetDriveGeometry failed. Error 2.\n"
            "Drive path      = \\\\.\\PhysicalDrive1\n"
            "Cylinders       = 1000\n"
            "Tracks/cylinder = 255\n"
            "Sectors/track   = 63\n"
            "Bytes/sector    = 512\n"
            "Disk size       = 8225280000 (Bytes)\n"
            "                = 7.66 (Gb)\n");
}

}  // namespace
