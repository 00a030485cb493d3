#pragma once
// The recordings of one column in the player: the previous and the next one (PageUp,
// PageDown), and the drive a recording belongs to by the export's join rules
// (export/JoinPlan.h), so that at its end playback goes on into the next recording of
// its drive. The card's file information is asked only of the recordings looked at.

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "device/FileInfoRecord.h"
#include "export/ExportRequest.h"
#include "player/RecordingReader.h"

class CRuvLib;

class DrivePlaylist {
 public:
  // `column`: the column's recordings in its order.
  DrivePlaylist(CRuvLib& lib, std::vector<ListedRecording> column);

  size_t Count() const { return m_column.size(); }
  const ListedRecording& At(size_t index) const { return m_column.at(index); }
  // What a reader needs of recording `index`.
  PlayerRecording RecordingAt(size_t index) const;

  std::optional<size_t> Previous(size_t index) const;
  std::optional<size_t> Next(size_t index) const;
  // The recording that playback goes on into at the end of `index`: the next of the
  // column when the two join into one drive.
  std::optional<size_t> Continuation(size_t index);
  // The drive holding `index`: its recordings' indexes in order.
  std::vector<size_t> DriveOf(size_t index);

 private:
  const std::optional<FileInfoRecord>& InfoOf(size_t index);
  bool Joins(size_t first, size_t second);

  CRuvLib& m_lib;
  std::vector<ListedRecording> m_column;
  std::map<size_t, std::optional<FileInfoRecord>> m_info;
};
