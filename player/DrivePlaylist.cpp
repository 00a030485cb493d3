/*
 * Answers which recording comes before or after another and which neighbours make up one drive, by
 * index into a fixed column. DriveOf and Continuation go through Joins, which hands two recordings
 * to the export's PlanRuns together with the file information InfoOf gets from the device and
 * keeps per index. Previous, Next and RecordingAt use the column alone and ask the device nothing.
 */
#include "player/DrivePlaylist.h"

#include <cstdint>

#include "device/RuvBinding.h"
#include "export/JoinPlan.h"

DrivePlaylist::DrivePlaylist(CRuvLib& lib, std::vector<ListedRecording> column)
    : m_lib(lib), m_column(std::move(column)) {}

PlayerRecording DrivePlaylist::RecordingAt(size_t index) const {
  const ListedRecording& listed = m_column.at(index);
  PlayerRecording recording;
  recording.name = listed.name;
  const std::optional<RecordingCategory> category =
      listed.category ? listed.category : CategoryOfName(listed.name);
  recording.category = category.value_or(RecordingCategory::Event);
  recording.seconds = listed.seconds;
  return recording;
}

std::optional<size_t> DrivePlaylist::Previous(size_t index) const {
  if (index == 0 || index >= m_column.size()) return std::nullopt;
  return index - 1;
}

std::optional<size_t> DrivePlaylist::Next(size_t index) const {
  // Adding to the index instead of subtracting from the size keeps an empty column from wrapping.
  // Of 3 recordings, index 1 gives 2 and index 2 gives nothing.
  if (index + 1 >= m_column.size()) return std::nullopt;
  return index + 1;
}

const std::optional<FileInfoRecord>& DrivePlaylist::InfoOf(size_t index) {
  const auto known = m_info.find(index);
  if (known != m_info.end()) return known->second;
  // The empty entry is made before the fetch, so a failed fetch or a name without a category is
  // remembered too and not asked again.
  std::optional<FileInfoRecord>& info = m_info[index];
  const PlayerRecording recording = RecordingAt(index);
  FileInfoRecord record;
  if (CategoryOfName(recording.name) &&
      FetchFileInfo(m_lib, static_cast<uint8_t>(recording.category), recording.name, record) != 0) {
    info = record;
  }
  return info;
}

bool DrivePlaylist::Joins(size_t first, size_t second) {
  std::vector<JoinCandidate> pair;
  for (size_t index : {first, second}) {
    const ListedRecording& listed = m_column.at(index);
    const bool accepted = CategoryOfName(listed.name).has_value();
    pair.push_back(CandidateOf(listed.name, listed.seconds, listed.bytes, accepted, InfoOf(index)));
  }
  // Played, not written: no file size bounds a drive.
  return PlanRuns(pair, UINT64_MAX).size() == 1;
}

std::optional<size_t> DrivePlaylist::Continuation(size_t index) {
  const std::optional<size_t> next = Next(index);
  if (!next || !Joins(index, *next)) return std::nullopt;
  return next;
}

std::vector<size_t> DrivePlaylist::DriveOf(size_t index) {
  if (index >= m_column.size()) return {};
  // Goes back to the drive's first recording, then forward: if 2, 3 and 4 join, each of them gives
  // 2, 3, 4.
  size_t first = index;
  while (first > 0 && Joins(first - 1, first)) --first;
  std::vector<size_t> drive{first};
  while (const std::optional<size_t> next = Continuation(drive.back())) drive.push_back(*next);
  return drive;
}
