/*
 * Finds the drive letter of a removable disk by its physical disk number, and the physical disk
 * that holds a file. The search walks the logical drive letters, asks for each volume's disk
 * number, reads that disk's geometry and stops at the first letter that fits. It reaches the
 * system only through DriveQueries, so another implementation can stand in for Windows. Both the
 * search and the file lookup turn a volume into a number through the same helpers, where -1 means
 * no single answer was found.
 */
#include "platform/DriveDiscovery.h"

#include <windows.h>

#include <array>

#include <winioctl.h>

#include "platform/windows/WideText.h"
#include "platform/windows/WindowsDrives.h"

namespace {

constexpr uint32_t kRemovableMedia = 11;
// A 64-bit layout takes 8 bytes for the count with its padding and 24 for each extent, so three
// need 80 bytes and a fourth would need 104. A volume with more extents fails this query and falls
// through to the storage query.
constexpr DWORD kDiskExtentsBytes = 100;  // the count and three extents

// Opens a volume or disk for queries only: no read access is asked for, so no
// administrator rights are needed for the geometry and extents queries.
HANDLE OpenForQueries(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

int32_t DiskNumberOfVolume(HANDLE volume) {
  alignas(VOLUME_DISK_EXTENTS) std::array<uint8_t, kDiskExtentsBytes> buffer{};
  DWORD returned = 0;
  if (DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                      kDiskExtentsBytes, &returned, nullptr)) {
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    // A volume spread over several disks is reported by its first extent only.
    return extents->NumberOfDiskExtents == 0 ? -1
                                             : static_cast<int32_t>(extents->Extents[0].DiskNumber);
  }
  // Some volume drivers answer only the storage query; it names the same disk.
  STORAGE_DEVICE_NUMBER number{};
  if (DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                      &returned, nullptr)) {
    return DiskNumberOfStorageDevice(number.DeviceType, number.DeviceNumber);
  }
  return -1;
}

int32_t DiskNumberOfVolumePath(const std::wstring& volumePath) {
  HANDLE volume = OpenForQueries(volumePath);
  if (volume == INVALID_HANDLE_VALUE) return -1;
  const int32_t number = DiskNumberOfVolume(volume);
  CloseHandle(volume);
  return number;
}

class WindowsDriveQueries : public DriveQueries {
 public:
  uint32_t LogicalDrives() override { return GetLogicalDrives(); }

  int32_t VolumeDiskNumber(char letter) override {
    // Without a trailing backslash the path names the volume itself; with one it would name the
    // root folder, which does not answer these queries.
    return DiskNumberOfVolumePath(std::wstring(L"\\\\?\\") + static_cast<wchar_t>(letter) + L":");
  }

  // Fills geometry only on success; error is 0 then, and the system's code otherwise.
  bool DriveGeometryOf(const std::wstring& drivePath, DriveGeometry& geometry,
                       unsigned long& error) override {
    HANDLE disk = OpenForQueries(drivePath);
    if (disk == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      return false;
    }
    DISK_GEOMETRY raw{};
    DWORD returned = 0;
    const bool ok = DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &raw,
                                    sizeof raw, &returned, nullptr) != 0;
    // Read before CloseHandle, which may overwrite the last error.
    error = ok ? 0 : GetLastError();
    CloseHandle(disk);
    if (!ok) return false;
    geometry.cylinders = raw.Cylinders.QuadPart;
    geometry.mediaType = static_cast<uint32_t>(raw.MediaType);
    geometry.tracksPerCylinder = raw.TracksPerCylinder;
    geometry.sectorsPerTrack = raw.SectorsPerTrack;
    geometry.bytesPerSector = raw.BytesPerSector;
    return true;
  }
};

// Prints the probe's lines and returns the disk size in bytes (0 when the query failed).
double GetDriveGeometry(DriveQueries& queries, const std::wstring& drivePath,
                        DriveGeometry& geometry, std::FILE* out) {
  unsigned long error = 0;
  if (!queries.DriveGeometryOf(drivePath, geometry, error)) {
    std::fprintf(out, "GetDriveGeometry failed. Error %ld.\n", static_cast<long>(error));
    return 0;
  }
  // Widening the first factor keeps the whole product in 64 bits: 1000 cylinders * 255 * 63 * 512
  // is 8225280000 bytes, printed as 7.66, and would not fit in 32 bits.
  const uint64_t size = static_cast<uint64_t>(geometry.cylinders) * geometry.tracksPerCylinder *
                        geometry.sectorsPerTrack * geometry.bytesPerSector;
  std::fprintf(out, "Drive path      = %s\n", WideToUtf8(drivePath).c_str());
  std::fprintf(out, "Cylinders       = %lld\n", static_cast<long long>(geometry.cylinders));
  std::fprintf(out, "Tracks/cylinder = %ld\n", static_cast<long>(geometry.tracksPerCylinder));
  std::fprintf(out, "Sectors/track   = %ld\n", static_cast<long>(geometry.sectorsPerTrack));
  std::fprintf(out, "Bytes/sector    = %ld\n", static_cast<long>(geometry.bytesPerSector));
  std::fprintf(out, "Disk size       = %lld (Bytes)\n                = %.2f (Gb)\n",
               static_cast<long long>(size), static_cast<double>(size) / 1073741824.0);
  return static_cast<double>(size);
}

}  // namespace

// Device numbers are unique only within a device type, so a CD-ROM numbered 0 must not pass for
// disk 0. Numbers above INT32_MAX would turn negative in the cast and are refused too.
int32_t DiskNumberOfStorageDevice(uint32_t deviceType, uint32_t deviceNumber) {
  if (deviceType != FILE_DEVICE_DISK || deviceNumber > INT32_MAX) return -1;
  return static_cast<int32_t>(deviceNumber);
}

DriveQueries& SystemDriveQueries() {
  static WindowsDriveQueries queries;
  return queries;
}

std::string FindCardDrive(int8_t driveNumber, DriveQueries& queries, std::FILE* out) {
  const uint32_t mask = queries.LogicalDrives();
  // Bit 0 is A. The shift ends the loop once no higher letter is left: mask 0x14 visits C and E
  // and stops at bit 5.
  for (int bit = 0; bit < 26 && (mask >> bit) != 0; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    const char letter = static_cast<char>('A' + bit);
    const int32_t number = queries.VolumeDiskNumber(letter);
    const std::wstring drivePath = L"\\\\.\\PhysicalDrive" + std::to_wstring(number);
    DriveGeometry geometry;
    const double size = GetDriveGeometry(queries, drivePath, geometry, out);
    // The number is compared last, so the geometry of every drive up to the match is printed, not
    // just the wanted one's. A failed query has size 0 and never matches, even when both numbers
    // are -1.
    if (size != 0 && geometry.mediaType == kRemovableMedia && number == driveNumber) {
      return std::string(1, letter) + ":\\";
    }
  }
  return "";
}

std::string FindCardDrive(int8_t driveNumber) {
  return FindCardDrive(driveNumber, SystemDriveQueries(), stderr);
}

int PhysicalDriveNumberOfFile(const std::filesystem::path& file) {
  wchar_t volume[MAX_PATH] = {};
  if (!GetVolumePathNameW(file.c_str(), volume, MAX_PATH)) return -1;
  std::wstring path = volume;  // "E:\" or a mounted folder, with a trailing backslash
  // Only a drive-letter root is resolved; a volume mounted in a folder gives -1. Cutting to two
  // characters drops the backslash, so "E:\" opens as "\\.\E:".
  if (path.size() == 3 && path[1] == L':')
    return DiskNumberOfVolumePath(L"\\\\.\\" + path.substr(0, 2));
  return -1;
}
