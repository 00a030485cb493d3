/*
 * Links a numbered removable disk to the place where it is mounted, by reading the proc and sys
 * trees. A disk's number is its position among the counted names in sysfs, sorted as text.
 * FindCardDrive walks the block device mounts, reduces each to its whole disk, prints that disk's
 * geometry and returns the first mount point whose disk is removable, has a size and bears the
 * number asked for. PhysicalDriveNumberOfFile goes the other way, from a file to its disk's
 * number. Nothing is cached, so each call sees the disks as they are then.
 */
#include "platform/DriveDiscovery.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <system_error>
#include <utility>
#include <vector>

#include "platform/posix/LinuxDisks.h"

namespace fs = std::filesystem;

namespace {

// Geometry a Linux disk does not have: the classic translation stands in for it.
constexpr long kTracksPerCylinder = 255;
constexpr long kSectorsPerTrack = 63;
constexpr long kSysfsSectorBytes = 512;  // /sys/block/<disk>/size counts 512-byte units

// Decides which disks take part in the numbering, so a change to the skipped prefixes shifts the
// numbers of the disks sorted after them.
bool IsCountedDisk(const std::string& name) {
  static const char* const kSkipped[] = {"loop", "ram", "zram", "dm-", "md", "sr"};
  for (const char* prefix : kSkipped) {
    if (name.rfind(prefix, 0) == 0) return false;
  }
  return !name.empty() && name[0] != '.';
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash without three octal digits after it is copied as it stands. "My\040Card" becomes
    // "My Card": 040 octal is 32, the blank.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string oct = field.substr(i + 1, 3);
      if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

struct Mount {
  std::string mountPoint;
  std::string blockName;  // the mounted block device, e.g. "sdb1"
};

// The mounted device's name: through sysfs by its device number, else from "/dev/X".
std::string BlockNameOf(const std::string& majorMinor, const std::string& source,
                        const fs::path& sysRoot) {
  std::error_code ec;
  const fs::path link = sysRoot / "dev" / "block" / majorMinor;
  const fs::path target = fs::canonical(link, ec);
  if (!ec) return target.filename().string();
  const std::string dev = "/dev/";
  // A name with a further slash, such as "/dev/mapper/x", is refused because the result must be a
  // single sysfs entry name.
  if (source.rfind(dev, 0) == 0 && source.find('/', dev.size()) == std::string::npos) {
    return source.substr(dev.size());
  }
  return "";
}

std::vector<Mount> BlockDeviceMounts(const fs::path& procRoot, const fs::path& sysRoot) {
  std::vector<Mount> mounts;
  std::ifstream in(procRoot / "self" / "mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint, token;
    if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint)) continue;
    // The optional fields before the lone "-" vary in number, so they are skipped by token. On a
    // line without "-" the stream runs out here and the next read drops the line.
    while (fields >> token && token != "-") {
    }
    std::string fsType, source;
    if (!(fields >> fsType >> source)) continue;
    if (majorMinor.rfind("0:", 0) == 0) continue;  // no block device behind it
    const std::string block = BlockNameOf(majorMinor, source, sysRoot);
    if (block.empty()) continue;
    mounts.push_back({UnescapeMountField(mountPoint), block});
  }
  // The order decides which mount point FindCardDrive returns when several partitions of one disk
  // are mounted.
  std::sort(mounts.begin(), mounts.end(),
            [](const Mount& a, const Mount& b) { return a.mountPoint < b.mountPoint; });
  return mounts;
}

// Reads one number from a sysfs file; false (errno set) when it cannot.
bool ReadNumber(const fs::path& file, long long& value) {
  std::ifstream in(file);
  if (!in) {
    // A failed open need not leave errno set by the stream, so callers clear it first and get
    // ENOENT as the fallback.
    if (errno == 0) errno = ENOENT;
    return false;
  }
  if (!(in >> value)) {
    errno = EIO;
    return false;
  }
  return true;
}

struct DiskGeometry {
  long long cylinders = 0;
  long bytesPerSector = kSysfsSectorBytes;
  long long sizeBytes = 0;
  bool removable = false;
};

// Prints the probe's lines and returns the disk size in bytes (0 when unreadable).
double GetDriveGeometry(const std::string& disk, const fs::path& sysRoot, DiskGeometry& geometry,
                        std::FILE* out) {
  const fs::path dir = sysRoot / "block" / disk;
  long long sectors = 0;
  errno = 0;
  if (disk.empty() || !ReadNumber(dir / "size", sectors) || sectors < 0) {
    std::fprintf(out, "GetDriveGeometry failed. Error %ld.\n",
                 static_cast<long>(errno ? errno : EIO));
    return 0;
  }
  long long logical = 0;
  // The default of 512 stays when the file is missing or holds no positive number, which keeps the
  // cylinder division below from dividing by zero.
  if (ReadNumber(dir / "queue" / "logical_block_size", logical) && logical > 0) {
    geometry.bytesPerSector = static_cast<long>(logical);
  }
  long long removable = 0;
  geometry.removable = ReadNumber(dir / "removable", removable) && removable == 1;
  geometry.sizeBytes = sectors * kSysfsSectorBytes;
  // With 512-byte sectors a cylinder is 255 * 63 * 512 = 8225280 bytes, so a disk of 62333952
  // units (31914983424 bytes) gives 3880, the remainder dropped.
  geometry.cylinders =
      geometry.sizeBytes / (kTracksPerCylinder * kSectorsPerTrack * geometry.bytesPerSector);

  const std::string path = "/dev/" + disk;
  std::fprintf(out, "Drive path      = %s\n", path.c_str());
  std::fprintf(out, "Cylinders       = %lld\n", geometry.cylinders);
  std::fprintf(out, "Tracks/cylinder = %ld\n", kTracksPerCylinder);
  std::fprintf(out, "Sectors/track   = %ld\n", kSectorsPerTrack);
  std::fprintf(out, "Bytes/sector    = %ld\n", geometry.bytesPerSector);
  std::fprintf(out, "Disk size       = %lld (Bytes)\n                = %.2f (Gb)\n",
               geometry.sizeBytes, static_cast<double>(geometry.sizeBytes) / 1073741824.0);
  return static_cast<double>(geometry.sizeBytes);
}

}  // namespace

int PhysicalDriveNumber(const std::string& diskName, const fs::path& sysRoot) {
  if (!IsCountedDisk(diskName)) return -1;
  std::vector<std::string> disks;
  std::error_code ec;
  for (fs::directory_iterator it(sysRoot / "block", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsCountedDisk(name)) disks.push_back(name);
  }
  // Directory order is arbitrary; sorting makes the number repeatable. With nvme0n1, sda and sdb
  // present, sdb is 2, and it becomes 1 when nvme0n1 is gone.
  std::sort(disks.begin(), disks.end());
  const auto found = std::find(disks.begin(), disks.end(), diskName);
  return found == disks.end() ? -1 : static_cast<int>(found - disks.begin());
}

std::string WholeDiskOf(const std::string& blockName, const fs::path& sysRoot) {
  // The name becomes one path component under class/block, so anything that could lead out of that
  // folder is refused.
  if (blockName.empty() || blockName.find('/') != std::string::npos || blockName == "." ||
      blockName == "..") {
    return "";
  }
  std::error_code ec;
  const fs::path entry = fs::canonical(sysRoot / "class" / "block" / blockName, ec);
  if (ec) return "";
  // A partition's sysfs folder lies inside its disk's and holds a "partition" entry: .../sdb/sdb1
  // gives "sdb", while .../sdb gives itself.
  if (fs::exists(entry / "partition", ec)) return entry.parent_path().filename().string();
  return entry.filename().string();
}

int PhysicalDriveNumberOfFile(const fs::path& file, const fs::path& sysRoot) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return -1;
  const std::string majorMinor =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  // No source is passed, so only the device number counts; a file system without a block device
  // ends as -1.
  const std::string disk = WholeDiskOf(BlockNameOf(majorMinor, "", sysRoot), sysRoot);
  return disk.empty() ? -1 : PhysicalDriveNumber(disk, sysRoot);
}

std::string FindCardDrive(int8_t driveNumber, const fs::path& procRoot, const fs::path& sysRoot,
                          std::FILE* out) {
  for (const Mount& mount : BlockDeviceMounts(procRoot, sysRoot)) {
    const std::string disk = WholeDiskOf(mount.blockName, sysRoot);
    const int number = disk.empty() ? -1 : PhysicalDriveNumber(disk, sysRoot);
    DiskGeometry geometry;
    // Runs before the match is tested, so the probe prints for each mount up to the match, and
    // prints a failure line when no disk was found.
    const double size = GetDriveGeometry(disk, sysRoot, geometry, out);
    // A negative card number (128 to 255 as a byte) is no disk and never matches.
    if (size != 0 && geometry.removable && driveNumber >= 0 && number == driveNumber) {
      return mount.mountPoint;
    }
  }
  return "";
}

std::string FindCardDrive(int8_t driveNumber) {
  return FindCardDrive(driveNumber, "/proc", "/sys", stderr);
}

int PhysicalDriveNumberOfFile(const fs::path& file) {
  return PhysicalDriveNumberOfFile(file, "/sys");
}
