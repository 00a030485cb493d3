#pragma once
// Whether a recording is already saved in the output folder. A final file comes into
// being only by the rename after a whole, successful write, so its presence means that
// camera's part of the recording was saved. kolvex-cli export --skip-existing, kolvex-cli
// watch and the window's export dialog decide with it what still needs exporting.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/FileInfoRecord.h"
#include "export/ExportFormat.h"
#include "export/FolderListing.h"

class CRuvLib;

// True when the folder, as `listing` read it, lists as regular files the final files of
// every camera that the card says has video in the recording `name` (the listed name,
// device bytes), under exactly their names: the front file alone for a recording
// without rear video. False when the card does not describe the recording or gives it
// no video at all, or when the export would skip or refuse it (its name, or a file of
// the folder that differs from one of its files only in letter case: CaseTwinInFolder),
// so that the export reports those recordings rather than passing them over in silence.
bool IsRecordingSaved(CRuvLib& lib, const FolderListing& listing, const std::string& name,
                      ExportFormat format = ExportFormat::Avi);

// The same with the card's file information of `name` asked already (`info`; nothing when
// the card does not list it), so that an export that goes on to read the recording asks
// the card once.
bool IsRecordingSaved(const FolderListing& listing, const std::string& name,
                      const std::optional<FileInfoRecord>& info,
                      ExportFormat format = ExportFormat::Avi);

// The same for a folder read for this one check.
bool IsRecordingSaved(CRuvLib& lib, const std::filesystem::path& folder, const std::string& name,
                      ExportFormat format = ExportFormat::Avi);

// The name in `listing` that Windows would take for one of the final files of `utf8Stem`
// in `format` although its bytes differ, or nothing. Writing beside it would give a
// folder that a Windows disk cannot hold, and on a disk that ignores letter case it would
// overwrite that file.
std::optional<std::string> CaseTwinInFolder(const FolderListing& listing,
                                            const std::string& utf8Stem, ExportFormat format);

// The indexes of the names of `names` that occur more than once. The device library finds
// a recording by its name, so it serves the first of them for each: such a name never
// counts as saved, and the export refuses every occurrence after the first.
std::vector<bool> ListedMoreThanOnce(const std::vector<std::string>& names);
