/*
 * Answers from names alone: the file names an export would write are looked up in a folder
 * listing, and no file is opened here. A listed name first has to pass the export's name checks,
 * then the card's file information says which cameras need a file. Joined files are found the
 * other way round, by reading the listing's names back into spans of start times and asking
 * whether a recording's start falls inside one. SavedAmong puts both ways together for a whole
 * selection, sharing one listing and one CardFileInfo.
 */
#include "export/SavedRecording.h"

#include <map>

#include "device/FileInfoRecord.h"
#include "device/RecordingCategory.h"
#include "export/JoinPlan.h"
#include "export/OutputNames.h"

namespace fs = std::filesystem;

bool IsRecordingSaved(CRuvLib& lib, const FolderListing& listing, const std::string& name,
                      ExportFormat format) {
  CardFileInfo info(lib);
  return IsRecordingSaved(info, listing, name, format);
}

bool IsRecordingSaved(CardFileInfo& cardInfo, const FolderListing& listing, const std::string& name,
                      ExportFormat format) {
  const OutputName output = OutputNameOf(name);
  if (!output.category || !output.refusal.empty()) return false;
  const std::optional<FileInfoRecord>& info = cardInfo.Of(name);
  if (!info || CaseTwinInFolder(listing, output.utf8, format)) return false;
  // Stays false when the loop passes over both cameras. Without it a recording with no video would
  // miss no file and so count as saved.
  bool anyVideo = false;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    if (!info->filmed(camera)) continue;
    anyVideo = true;
    // The empty folder leaves a bare file name, the form in which the listing is asked.
    const std::string file = SavedFilePath({}, output.utf8, camera, format).u8string();
    if (!listing.HoldsRegularFile(file)) return false;
  }
  return anyVideo;
}

bool IsRecordingSaved(CRuvLib& lib, const fs::path& folder, const std::string& name,
                      ExportFormat format) {
  return IsRecordingSaved(lib, FolderListing::Read(folder), name, format);
}

bool IsClipSaved(const FolderListing& listing, const std::string& clipStem,
                 const std::array<bool, 2>& filmed, ExportFormat format) {
  if (CaseTwinInFolder(listing, clipStem, format)) return false;
  bool anyVideo = false;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    if (!filmed[static_cast<size_t>(camera)]) continue;
    anyVideo = true;
    if (!listing.HoldsRegularFile(SavedFilePath({}, clipStem, camera, format).u8string())) {
      return false;
    }
  }
  return anyVideo;
}

std::optional<std::string> CaseTwinInFolder(const FolderListing& listing,
                                            const std::string& utf8Stem, ExportFormat format) {
  for (const std::string& file : FinalFileNames(utf8Stem, format)) {
    if (std::optional<std::string> twin = listing.CaseTwinOf(file)) return twin;
  }
  return std::nullopt;
}

std::vector<bool> ListedMoreThanOnce(const std::vector<std::string>& names) {
  std::map<std::string, int> count;
  for (const std::string& name : names) ++count[name];
  std::vector<bool> repeated;
  repeated.reserve(names.size());
  // A second pass, because the first occurrence is flagged too and its count is known only at the
  // end: A, B, A gives true, false, true.
  for (const std::string& name : names) repeated.push_back(count[name] > 1);
  return repeated;
}

std::optional<JoinedFiles::Span> JoinedFiles::SpanOfStem(const std::string& stem) {
  const std::optional<std::pair<std::string, std::string>> ends = ReadJoinedStem(stem);
  if (!ends) return std::nullopt;
  const auto& [firstName, lastName] = *ends;
  const std::optional<int64_t> first = StartTimeFromName(firstName);
  const std::optional<int64_t> last = StartTimeFromName(lastName);
  // The category is checked before the letters are compared, and equal letters then cover the last
  // name as well. Equal start times are refused, so a span has two distinct ends.
  if (!first || !last || !CategoryOfName(firstName) || firstName[0] != lastName[0] ||
      *last <= *first) {
    return std::nullopt;
  }
  return Span{firstName[0], *first, *last};
}

JoinedFiles::JoinedFiles(const FolderListing& listing, ExportFormat format) : m_format(format) {
  for (const auto& [name, regularFile] : listing.RegularByName()) {
    if (!regularFile) continue;
    const std::optional<FinalFileName> file = ReadFinalFileName(name, format);
    if (!file) continue;
    const std::optional<Span> span = SpanOfStem(file->stem);
    if (!span) continue;
    Run* run = nullptr;
    // Front and rear files of one stem meet in the same Run here, each setting its own flag. The
    // pointer is looked up afresh for each file, since emplace_back may move the runs.
    for (Run& known : m_runs) {
      if (known.span == *span) run = &known;
    }
    if (run == nullptr) run = &m_runs.emplace_back(Run{*span});
    run->cameras[file->camera] = true;
  }
}

bool JoinedFiles::Hold(CardFileInfo& cardInfo, const std::string& name) const {
  const OutputName output = OutputNameOf(name);
  if (!output.category || !output.refusal.empty()) return false;
  const std::optional<int64_t> start = StartTimeFromName(output.utf8);
  if (!start) return false;
  const std::optional<FileInfoRecord>& info = cardInfo.Of(name);
  if (!info) return false;
  const bool filmed[2] = {info->filmed(FileInfoRecord::kFront),
                          info->filmed(FileInfoRecord::kRear)};
  // With neither camera filmed, allCameras below would be true for whichever run encloses the
  // start.
  if (!filmed[0] && !filmed[1]) return false;
  for (const Run& run : m_runs) {
    const Span& span = run.span;
    if (span.category != output.utf8[0] || *start < span.first || *start > span.last) continue;
    // Both ends of the span count as inside: a run from 100 to 300 takes a start of 300 but not
    // 301. A camera that did not film asks for nothing, and one run must supply all the files
    // needed: a front file from one run and a rear file from an overlapping one do not add up.
    const bool allCameras = (!filmed[0] || run.cameras[0]) && (!filmed[1] || run.cameras[1]);
    if (CombinesCameras(m_format) ? run.cameras[0] : allCameras) return true;
  }
  return false;
}

std::vector<bool> SavedAmong(CardFileInfo& info, const FolderListing& listing,
                             const std::vector<ListedRecording>& recordings,
                             const ExportSettings& settings) {
  // Stays empty without join, so joined files in the folder then count for nothing.
  std::optional<JoinedFiles> joined;
  if (settings.join) joined.emplace(listing, settings.format);
  std::vector<std::string> names;
  for (const ListedRecording& recording : recordings) names.push_back(recording.name);
  const std::vector<bool> repeated = ListedMoreThanOnce(names);
  std::vector<bool> saved;
  for (size_t i = 0; i < names.size(); ++i) {
    // The order saves work: a repeated name is settled without asking the card, and joined files
    // are tried only when the recording's own files are not all there.
    saved.push_back(!repeated[i] && (IsRecordingSaved(info, listing, names[i], settings.format) ||
                                     (joined && joined->Hold(info, names[i]))));
  }
  return saved;
}

std::vector<bool> SavedAmong(CRuvLib& lib, const FolderListing& listing,
                             const std::vector<ListedRecording>& recordings,
                             const ExportSettings& settings) {
  CardFileInfo info(lib);
  return SavedAmong(info, listing, recordings, settings);
}
