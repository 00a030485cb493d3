#pragma once
// Card drive discovery: turns the card's physical drive number, as the device library
// reports it, into the root of the drive where the card is mounted, for the window
// title. Each probed drive prints its geometry lines on standard error.

#include <cstdint>
#include <filesystem>
#include <string>

// The root of the first removable drive, in order, whose disk has physical drive
// number `driveNumber` ("E:\" on Windows, a mount point elsewhere), or "". Numbers
// from 128 to 255 arrive negative and never match.
std::string FindCardDrive(int8_t driveNumber);

// The physical drive number of the disk that holds `file`, or -1 when unknown.
int PhysicalDriveNumberOfFile(const std::filesystem::path& file);
