#pragma once
// Drive discovery on Windows: drive letters, the disk under each volume, the disk's
// geometry. The queries sit behind an interface so the walk over the letters can be
// tested with made-up drives (Wine has no removable drive to find).

#include <cstdint>
#include <cstdio>
#include <string>

// The 24 bytes of DISK_GEOMETRY.
struct DriveGeometry {
  int64_t cylinders = 0;
  uint32_t mediaType = 0;  // 11: removable media
  uint32_t tracksPerCylinder = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t bytesPerSector = 0;
};

class DriveQueries {
 public:
  virtual ~DriveQueries() = default;
  // GetLogicalDrives: bit 0 stands for A, bit 1 for B, ...
  virtual uint32_t LogicalDrives() = 0;
  // The disk number under the volume of drive `letter`, or -1.
  virtual int32_t VolumeDiskNumber(char letter) = 0;
  // The geometry of a physical drive ("\\.\PhysicalDriveN"); false with the system's
  // error code when it cannot be had.
  virtual bool DriveGeometryOf(const std::wstring& drivePath, DriveGeometry& geometry,
                               unsigned long& error) = 0;
};

// The disk number in an answer of IOCTL_STORAGE_GET_DEVICE_NUMBER: its device number
// when the device is a disk (FILE_DEVICE_DISK), else -1. CD/DVD and virtual drives
// count in series of their own, whose numbers are no "\\.\PhysicalDriveN".
int32_t DiskNumberOfStorageDevice(uint32_t deviceType, uint32_t deviceNumber);

// The queries of the running system.
DriveQueries& SystemDriveQueries();

// The walk over the drive letters, printing each probe's lines to `out`.
std::string FindCardDrive(int8_t driveNumber, DriveQueries& queries, std::FILE* out);
