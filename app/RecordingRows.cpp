/*
 * Packs the texts of appended rows back to back into one shared buffer and finds them again by
 * arithmetic: a record holds one offset and four lengths, and a text begins at the offset plus the
 * lengths before it. The write order in Append and the sums in NameOf and Text must therefore
 * agree. The text getters return views into that buffer, so a later Append, Reserve or Clear can
 * leave them dangling.
 */
#include "app/RecordingRows.h"

#include <limits>
#include <stdexcept>

namespace {

// The listing bounds every text (a name has at most 40 bytes, 120 in UTF-8; a size
// text 5, a length text 14), so a text beyond its field is a broken caller.
template <typename Length>
Length FieldLength(std::string_view text) {
  // For a one-byte field 255 still passes; 256 would be cast to 0, and the texts stored after it
  // would be read from the wrong place.
  if (text.size() > std::numeric_limits<Length>::max()) {
    throw std::length_error("a recording row's text is longer than its field");
  }
  return static_cast<Length>(text.size());
}

}  // namespace

size_t RecordingRows::TextBytes(const RecordingRow& row) {
  // Has to count a name the way Append stores it, or Reserve asks for the wrong room.
  const size_t name = row.name == row.rawName ? 0 : row.name.size();
  return row.rawName.size() + name + row.sizeText.size() + row.secondsText.size();
}

void RecordingRows::Reserve(const RecordingRow* rows, size_t count) {
  size_t textBytes = 0;
  for (size_t i = 0; i < count; ++i) textBytes += TextBytes(rows[i]);
  m_rows.reserve(m_rows.size() + count);
  // reserve() takes a total, not an increase, hence the bytes already held are added.
  m_text.reserve(m_text.size() + textBytes);
}

void RecordingRows::Append(const RecordingRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const RecordingRow& source = rows[i];
    const bool nameIsRaw = source.name == source.rawName;
    Row row;
    // All four lengths are checked before the row's first byte goes in, so a text too long throws
    // with the buffer as the previous row left it.
    row.rawLength = FieldLength<uint16_t>(source.rawName);
    row.nameLength = nameIsRaw ? 0 : FieldLength<uint16_t>(source.name);
    row.sizeLength = FieldLength<uint8_t>(source.sizeText);
    row.secondsLength = FieldLength<uint8_t>(source.secondsText);
    row.sizeBytes = source.sizeBytes;
    row.seconds = source.seconds;
    const size_t offset = AppendText(source.rawName);
    if (!nameIsRaw) AppendText(source.name);
    AppendText(source.sizeText);
    AppendText(source.secondsText);
    row.offset = static_cast<uint32_t>(offset);
    m_rows.push_back(row);
  }
}

size_t RecordingRows::AppendText(std::string_view text) {
  const size_t offset = m_text.size();
  // Offsets are 32-bit: 4 GiB of texts would take some 40 million recordings.
  if (offset + text.size() > std::numeric_limits<uint32_t>::max()) {
    // Thrown before anything is appended; passing the check also means the offset fits the 32-bit
    // field Append casts it to.
    throw std::length_error("the recording rows' texts pass 4 GiB");
  }
  m_text.append(text.data(), text.size());
  return offset;
}

void RecordingRows::Clear() {
  // Release the memory too: a large card's rows should not outlive the card.
  std::vector<Row>().swap(m_rows);
  std::string().swap(m_text);
}

std::string_view RecordingRows::Slice(size_t offset, size_t length) const {
  return std::string_view(m_text).substr(offset, length);
}

std::string_view RecordingRows::RawNameOf(size_t row) const {
  if (row >= m_rows.size()) return {};
  const Row& r = m_rows[row];
  return Slice(r.offset, r.rawLength);
}

ListedRecording RecordingRows::ListedOf(size_t row) const {
  if (row >= m_rows.size()) return {};
  const Row& r = m_rows[row];
  const std::string rawName(RawNameOf(row));
  return {rawName, r.seconds, r.sizeBytes, std::string(NameOf(row)), CategoryOfName(rawName)};
}

std::vector<ListedRecording> RecordingRows::TickedRecordings() const {
  std::vector<ListedRecording> recordings;
  for (size_t row = 0; row < m_rows.size(); ++row) {
    if (m_rows[row].ticked) recordings.push_back(ListedOf(row));
  }
  return recordings;
}

std::string_view RecordingRows::NameOf(size_t row) const {
  if (row >= m_rows.size()) return {};
  const Row& r = m_rows[row];
  // Zero marks a name stored once, as the raw bytes.
  if (r.nameLength == 0) return RawNameOf(row);
  return Slice(r.offset + r.rawLength, r.nameLength);
}

std::string_view RecordingRows::Text(size_t row, int column) const {
  if (row >= m_rows.size()) return {};
  const Row& r = m_rows[row];
  // With offset 100, a raw name of 12 bytes, no separate name and a size text of 4, the size is
  // read at 112 and the length at 116.
  const size_t sizeOffset = r.offset + r.rawLength + r.nameLength;
  switch (column) {
    case kNameColumn: return NameOf(row);
    case kSizeColumn: return Slice(sizeOffset, r.sizeLength);
    case kSecondsColumn: return Slice(sizeOffset + r.sizeLength, r.secondsLength);
    default: return {};
  }
}

void RecordingRows::SetTicked(size_t row, bool ticked) {
  if (row < m_rows.size()) m_rows[row].ticked = ticked;
}

void RecordingRows::UntickAll() {
  for (Row& row : m_rows) row.ticked = false;
}

size_t RecordingRows::BytesHeld() const {
  return m_rows.capacity() * sizeof(Row) + m_text.capacity();
}
