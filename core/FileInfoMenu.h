#pragma once
// The lines of a recording's details popup, and the fetch of its file-info record.

#include <cstdint>
#include <string>
#include <vector>

#include "device/FileInfoRecord.h"

class CRuvLib;

// The header line of a category (19 spaces, the label, 18 spaces); null outside 0..4.
const char* FileInfoHeaderLine(int category);

// The popup's lines in order: 51 underscores, the category's header (left out for a
// category outside 0..4), the name, front and rear counts, front and rear sizes in
// MiB, the front fps, the G-sensor value, front and rear picture sizes.
std::vector<std::string> FileInfoMenuLines(int category, const std::string& displayName,
                                           const FileInfoRecord& record);

// Clears `record`, then asks the library to fill it for `rawName` (the name's bytes as
// listed). Returns the library's result: 0 when nothing is bound or the name is unknown,
// in which case the record stays all zero.
int FetchFileInfo(CRuvLib& lib, uint8_t category, const std::string& rawName,
                  FileInfoRecord& record);
