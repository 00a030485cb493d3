#pragma once
// How Linux stands in for Windows' drive letters and physical drive numbers.
//
// The "physical drive number" N of a whole disk is its position, from 0, in the
// name-sorted list of /sys/block entries that are real disks (loop, ram, zram, dm-, md
// and sr devices are left out). The mount points of block devices stand in for drive
// letters and are probed in sorted order. The roots of /proc and /sys are parameters so
// that tests run on fixture trees.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// The physical drive number of the whole disk `diskName` (e.g. "sdb"), or -1 when
// it is not one of the counted disks.
int PhysicalDriveNumber(const std::string& diskName, const std::filesystem::path& sysRoot = "/sys");

// The whole disk that holds block device `blockName`: its parent for a partition,
// itself for a whole disk, "" when sysRoot/class/block does not know it.
std::string WholeDiskOf(const std::string& blockName,
                        const std::filesystem::path& sysRoot = "/sys");

// PhysicalDriveNumberOfFile on the fixture tree `sysRoot`.
int PhysicalDriveNumberOfFile(const std::filesystem::path& file,
                              const std::filesystem::path& sysRoot);

// FindCardDrive on fixture trees, printing to `out`.
std::string FindCardDrive(int8_t driveNumber, const std::filesystem::path& procRoot,
                          const std::filesystem::path& sysRoot, std::FILE* out);
