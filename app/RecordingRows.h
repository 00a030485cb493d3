#pragma once
// RecordingRows: the rows of one recording list as the window shows them, without the
// window. For each row it keeps the name's bytes as the device library delivered them,
// the size and length texts, the size and length as listed (for the exports) and the
// tick; a virtual list control draws from it, and the exports take the ticked rows'
// recordings from it.
//
// The texts of all rows share one buffer and each row costs 20 bytes beside them, so a
// card of 100,000 recordings costs a few megabytes, not an object per cell. The UTF-8
// form of a name is kept only when it differs from the library's bytes (names outside
// ASCII); an ASCII name is both.
//
// Not thread-safe: the UI thread owns it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/RecordingListing.h"
#include "export/ExportRequest.h"

class RecordingRows {
 public:
  // The list's columns: the check box's (no text), name, size, length.
  enum Column { kCheckColumn = 0, kNameColumn = 1, kSizeColumn = 2, kSecondsColumn = 3 };

  // Takes the room of rows about to be appended at once, so that the rows cost their
  // texts and records and no room to grow into.
  void Reserve(const RecordingRow* rows, size_t count);
  // Appends rows after the last one, unticked, in the order given.
  void Append(const RecordingRow* rows, size_t count);
  void Clear();

  size_t size() const { return m_rows.size(); }
  bool empty() const { return m_rows.empty(); }

  // The text a column of a row shows (UTF-8); empty for the check box column, a column
  // past the last or a row past the end.
  std::string_view Text(size_t row, int column) const;
  std::string_view RawNameOf(size_t row) const;  // the library's bytes (CP932)
  std::string_view NameOf(size_t row) const;     // UTF-8
  // The row's recording as the card lists it: raw and UTF-8 name, the category its name
  // gives, length and size (empty past the end).
  ListedRecording ListedOf(size_t row) const;
  // The ticked rows' recordings, in row order.
  std::vector<ListedRecording> TickedRecordings() const;

  bool Ticked(size_t row) const { return row < m_rows.size() && m_rows[row].ticked; }
  // Ticks or unticks one row; a row past the end changes nothing.
  void SetTicked(size_t row, bool ticked);
  void UntickAll();

  // Bytes held: the rows' records and the shared text buffer, as allocated.
  size_t BytesHeld() const;

 private:
  // One row: where its texts begin in m_text and their lengths, in the order raw name,
  // UTF-8 name (absent when the same as the raw name), size, length; and the size and
  // length as listed.
  struct Row {
    uint32_t offset = 0;
    uint32_t sizeBytes = 0;
    int32_t seconds = 0;
    uint16_t rawLength = 0;
    uint16_t nameLength = 0;  // 0: the UTF-8 name is the raw name
    uint8_t sizeLength = 0;
    uint8_t secondsLength = 0;
    bool ticked = false;
  };
  static_assert(sizeof(Row) == 20, "a row's record stays small");

  static size_t TextBytes(const RecordingRow& row);
  std::string_view Slice(size_t offset, size_t length) const;
  size_t AppendText(std::string_view text);

  std::vector<Row> m_rows;
  std::string m_text;  // every row's texts, one after another
};
