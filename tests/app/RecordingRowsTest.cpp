#include "app/RecordingRows.h"

#include <cstdint>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RecordingRow Row(std::string rawName, std::string name, std::string size, std::string seconds) {
  RecordingRow row;
  row.rawName = std::move(rawName);
  row.name = std::move(name);
  row.sizeText = std::move(size);
  row.secondsText = std::move(seconds);
  return row;
}

// A CP932 name (its second byte is a 0x5C trail byte), its UTF-8 form, and ASCII names
// whose UTF-8 form is their own bytes.
const std::string kCp932Name = "E\x83\x5C\x83\x74\x83\x67";
const std::string kUtf8Name = "Eソフト";

std::vector<RecordingRow> SomeRows() {
  return {Row("E20261215_101500", "E20261215_101500", "004M", "04秒"),
          Row(kCp932Name, kUtf8Name, "4095M", "125秒"), Row("", "", "000M", "-2147483648秒"),
          Row("E20261215_105000", "E20261215_105000", "001M", "01秒")};
}

std::vector<std::vector<std::string>> Cells(const RecordingRows& rows) {
  std::vector<std::vector<std::string>> cells;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> line;
    for (int column = 0; column < 5; ++column) line.emplace_back(rows.Text(r, column));
    cells.push_back(line);
  }
  return cells;
}

const std::vector<std::vector<std::string>> kSomeCells = {
    {"", "E20261215_101500", "004M", "04秒", ""},
    {"", kUtf8Name, "4095M", "125秒", ""},
    {"", "", "000M", "-2147483648秒", ""},
    {"", "E20261215_105000", "001M", "01秒", ""},
};

TEST(RecordingRows, ColumnsShowNameSizeAndLengthInTheOrderGiven) {
  RecordingRows rows;
  const auto source = SomeRows();
  rows.Append(source.data(), source.size());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Cells(rows), kSomeCells);
  // The library's bytes stay apart from the text shown.
  EXPECT_EQ(rows.RawNameOf(1), kCp932Name);
  EXPECT_EQ(rows.NameOf(1), kUtf8Name);
  EXPECT_EQ(rows.RawNameOf(0), "E20261215_101500");
  // Past the last row: nothing, whatever the column.
  EXPECT_EQ(rows.Text(4, 1), "");
  EXPECT_EQ(rows.RawNameOf(4), "");
}

TEST(RecordingRows, BatchesFollowEachOtherAndClearingReleasesEverything) {
  RecordingRows rows;
  const auto source = SomeRows();
  for (const RecordingRow& row : source)
    rows.Append(&row, 1);  // the buffer grows under earlier rows
  EXPECT_EQ(Cells(rows), kSomeCells);
  rows.SetTicked(1, true);

  rows.Clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_LE(rows.BytesHeld(), std::string().capacity()) << "an empty string's own room at most";
  EXPECT_EQ(rows.size(), 0u);
  // Rows appended after a clear start unticked at row 0.
  rows.Append(source.data() + 1, 1);
  EXPECT_EQ(rows.RawNameOf(0), kCp932Name);
  EXPECT_FALSE(rows.Ticked(0));
}

// The export dialog joins and sizes by the listing's numbers, not the rounded texts.
TEST(RecordingRows, KeepTheListedSizeAndLengthOfEachRow) {
  std::vector<RecordingRow> source = SomeRows();
  source[0].sizeBytes = 4 * 1024 * 1024 + 123;  // shown as "004M"
  source[0].seconds = 4;
  source[1].sizeBytes = 0xFFFFFFFFu;
  source[1].seconds = 125;
  source[2].seconds = INT32_MIN;
  RecordingRows rows;
  rows.Append(source.data(), source.size());
  const struct {
    size_t row;
    std::string name;
    int32_t seconds;
    uint64_t bytes;
  } expected[] = {{0, "E20261215_101500", 4, 4 * 1024 * 1024 + 123},
                  {1, kCp932Name, 125, 0xFFFFFFFFu},
                  {2, "", INT32_MIN, 0},
                  {4, "", 0, 0}};  // past the end
  for (const auto& e : expected) {
    const ListedRecording listed = rows.ListedOf(e.row);
    EXPECT_EQ(listed.name, e.name) << e.row;
    EXPECT_EQ(listed.seconds, e.seconds) << e.row;
    EXPECT_EQ(listed.bytes, e.bytes) << e.row;
  }
}

// The ticked rows' names, in row order, as the library named them.
std::vector<std::string> TickedNames(const RecordingRows& rows) {
  std::vector<std::string> names;
  for (const ListedRecording& recording : rows.TickedRecordings()) names.push_back(recording.name);
  return names;
}

TEST(RecordingRows, TicksAreCollectedAsTheLibraryNamedTheRows) {
  RecordingRows rows;
  EXPECT_TRUE(TickedNames(rows).empty()) << "no rows";
  const auto source = SomeRows();
  rows.Append(source.data(), source.size());
  EXPECT_TRUE(TickedNames(rows).empty());

  rows.SetTicked(3, true);
  rows.SetTicked(1, true);
  rows.SetTicked(0, true);
  rows.SetTicked(0, false);
  rows.SetTicked(99, true);  // past the end: nothing
  EXPECT_EQ(TickedNames(rows), (std::vector<std::string>{kCp932Name, "E20261215_105000"}));
  EXPECT_FALSE(rows.Ticked(99));

  rows.UntickAll();
  EXPECT_TRUE(TickedNames(rows).empty());
  EXPECT_EQ(rows.size(), 4u) << "unticking keeps the rows";
}

// A card of 100,000 recordings: the rows cost their texts and a small record each, not
// an object per cell; with their room taken first, nothing more.
TEST(RecordingRows, ALargeListCostsItsTextsAndASmallRecordPerRow) {
  constexpr size_t kRows = 100000;
  std::vector<RecordingRow> source;
  size_t textBytes = 0;
  for (size_t i = 0; i < kRows; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "R2026%02zu%02zu_%06zu", i % 12 + 1, i % 28 + 1, i);
    source.push_back(Row(name, name, FormatSizeText(static_cast<uint32_t>(i) << 20),
                         FormatSecondsText(static_cast<int32_t>(i % 61))));
    textBytes += source.back().rawName.size() + source.back().sizeText.size() +
                 source.back().secondsText.size();
  }
  RecordingRows grown;  // appended batch by batch, with room to grow
  for (size_t at = 0; at < kRows; at += 10000) grown.Append(source.data() + at, 10000);
  constexpr size_t kRecordBytes = 20;  // offset, size and length as listed, text lengths, tick
  EXPECT_LE(grown.BytesHeld(), 2 * (textBytes + kRows * kRecordBytes));

  RecordingRows rows;  // their room taken first, as the window does
  rows.Reserve(source.data(), kRows);
  for (size_t at = 0; at < kRows; at += 10000) rows.Append(source.data() + at, 10000);
  ASSERT_EQ(rows.size(), kRows);
  EXPECT_EQ(rows.BytesHeld(), textBytes + kRows * kRecordBytes);
  EXPECT_EQ(rows.Text(kRows - 1, RecordingRows::kNameColumn), source.back().name);
  EXPECT_EQ(rows.Text(kRows - 1, RecordingRows::kSizeColumn), source.back().sizeText);
  EXPECT_EQ(rows.Text(kRows - 1, RecordingRows::kSecondsColumn), source.back().secondsText);
}

}  // namespace
