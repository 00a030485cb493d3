// The details popup's and kolvex-cli info's lines, and the fetch of the record behind them.

#include "core/FileInfoMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/RuvBinding.h"
#include "i18n/Translate.h"
#include "platform/InstallLayout.h"
#include "tests/device/ScriptedLibrary.h"

using testsupport::ScriptedLibrary;
using Lines = std::vector<std::string>;

namespace {

// Index 0 is the front camera, 1 the rear. The two values of each pair differ, so a line that
// reads the wrong camera's field gives a wrong text.
FileInfoRecord SampleRecord() {
  FileInfoRecord r;
  r.setCount(0, 1800);
  r.setCount(1, 900);
  r.setSizeBytes(0, 1048575);  // just below 1 MiB
  r.setSizeBytes(1, 1048576);  // exactly 1 MiB
  r.setFps(0, 30);
  r.setFps(1, 15);
  r.setGSensor(-3);
  r.setWidth(0, 1280);
  r.setHeight(0, 720);
  r.setWidth(1, 640);
  r.setHeight(1, 480);
  return r;
}

}  // namespace

// The popup as the window shows it: labels from the Japanese catalog the build made.
class FileInfoMenuInJapanese : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseLanguages({"ja"}, {MessageCatalogFolder(KOLVEX_BIN_DIR)}));
  }
  // The language choice outlives the fixture, so it is dropped here: the plain FileInfoMenu tests
  // expect the English labels.
  void TearDown() override { UseLanguages({}, {}); }
};

TEST_F(FileInfoMenuInJapanese, LinesForEveryCategory) {
  const std::string spaces19(19, ' '), spaces18(18, ' ');
  const std::string headings[] = {"イベント映像の詳細", "常時映像の詳細", "駐車イベント映像の詳細",
                                  "駐車イベント映像の詳細", "手動映像の詳細"};
  const FileInfoRecord record = SampleRecord();
  for (int category = 0; category < 5; ++category) {
    SCOPED_TRACE(category);
    // Sizes are cut down to whole MiB, so 1048575 bytes give 0M and 1048576 give 1M. The Fps line
    // takes the front camera's 30, not the rear's 15.
    EXPECT_EQ(FileInfoMenuLines(category, "P20261215_101500", record),
              (Lines{std::string(51, '_'), spaces19 + headings[category] + spaces18,
                     "映像名 : P20261215_101500", "前方カメラのフレーム数 : 1800",
                     "後方カメラのフレーム数 : 900", "前方カメラのデータ量 : 0M",
                     "後方カメラのデータ量 : 1M", "Fps : 30", "G-Sen : -3",
                     "前方カメラの画像サイズ : 1280 x 720", "後方カメラの画像サイズ : 640 x 480"}));
  }
}

// Every line is text a user can read: no character lost to '?' on the way, none
// replaced by U+FFFD, and every label translated.
TEST_F(FileInfoMenuInJapanese, NoLostCharacters) {
  for (int category = -1; category <= 5; ++category) {
    for (const std::string& line :
         FileInfoMenuLines(category, "E20261215_083012", SampleRecord())) {
      EXPECT_EQ(line.find('?'), std::string::npos) << line;
      EXPECT_EQ(line.find("\xEF\xBF\xBD"), std::string::npos) << line;
    }
  }
  for (FileInfoField field :
       {FileInfoField::Name, FileInfoField::FrontFrames, FileInfoField::RearFrames,
        FileInfoField::FrontData, FileInfoField::RearData, FileInfoField::FrameRate,
        FileInfoField::GSensor, FileInfoField::FrontPicture, FileInfoField::RearPicture}) {
    const std::string japanese = FileInfoLabel(field);
    UseLanguages({}, {});
    const std::string english = FileInfoLabel(field);
    ASSERT_TRUE(UseLanguages({"ja"}, {MessageCatalogFolder(KOLVEX_BIN_DIR)}));
    EXPECT_NE(japanese, english) << english << " has no translation";
  }
}

TEST(FileInfoMenu, NoHeaderOutsideTheCategories) {
  for (int category : {-1, 5, 255}) {
    EXPECT_EQ(FileInfoHeaderLine(category), "") << category;
    const Lines lines = FileInfoMenuLines(category, "E1", SampleRecord());
    // The heading line is left out, not left blank: 10 lines instead of 11, and the name moves up
    // from index 2 to 1.
    ASSERT_EQ(lines.size(), 10u) << category;
    EXPECT_EQ(lines[1], "Name : E1");
  }
}

TEST(FileInfoMenu, ExtremeFieldValues) {
  FileInfoRecord r;
  r.setCount(0, 65535);
  // The largest 32-bit size is one byte short of 4096 MiB, hence 4095M below.
  r.setSizeBytes(0, 4294967295u);
  // Written as a subtraction because 2147483648 does not fit in an int before the minus sign is
  // applied.
  r.setGSensor(-2147483647 - 1);
  r.setFps(0, 255);
  const Lines lines = FileInfoMenuLines(0, "", r);
  EXPECT_EQ(lines[2], "Name : ");
  EXPECT_EQ(lines[3], "Front camera frames : 65535");
  EXPECT_EQ(lines[5], "Front camera data : 4095M");
  EXPECT_EQ(lines[7], "Fps : 255");
  EXPECT_EQ(lines[8], "G-Sen : -2147483648");
  // Width and height were not set: a new record starts with zeros.
  EXPECT_EQ(lines[9], "Front picture : 0 x 0");
}

// kolvex-cli info's lines come from the popup's builder: the same values in the same
// order, under our own labels and with their units.
TEST(FileInfoDetails, TerminalFormHasThePopupsValuesWithUnits) {
  EXPECT_EQ(FileInfoTerminalLines('P', "P20261215_101500", SampleRecord()),
            (Lines{"Name: P20261215_101500", "Category: P", "Front camera frames: 1800",
                   "Rear camera frames: 900", "Front camera data: 0 MiB", "Rear camera data: 1 MiB",
                   "Frame rate: 30 fps", "G-sensor: -3", "Front picture: 1280 x 720",
                   "Rear picture: 640 x 480"}));
  EXPECT_EQ(FileInfoMenuLines(4, "P20261215_101500", SampleRecord())[8], "G-Sen : -3");
}

// A card's name reaches neither form with its control characters: both show it as
// kolvex-cli list does, so a line break or a terminal command in a name stays text.
TEST(FileInfoDetails, BothFormsShowTheNamePrintable) {
  const std::string name = "E\x1B[2J\n\x01\xC2\x85";
  const std::string shown = "E\\x1B[2J\\x0A\\x01\\u0085";
  EXPECT_EQ(FileInfoMenuLines(0, name, SampleRecord())[2], "Name : " + shown);
  EXPECT_EQ(FileInfoTerminalLines('E', name, SampleRecord())[0], "Name: " + shown);
}

TEST(FileInfoFetch, AsksWithTheCategoryAndRawName) {
  ScriptedLibrary scripted;
  const std::string rawName = "P\x83\x5C";  // CP932 bytes, as listed
  const FileInfoRecord sample = SampleRecord();
  // The record is stored under the raw bytes, so a fetch that converted the name first would not
  // find it.
  scripted.SetFileInfo(rawName, sample.bytes.data());
  CRuvLib lib;
  ASSERT_EQ(lib.Load(scripted.Folder()), 1);
  FileInfoRecord record;
  // The filler differs from the sample, so equal bytes afterwards can only come from the fetch.
  record.bytes.fill(0xAB);
  EXPECT_EQ(FetchFileInfo(lib, 2, rawName, record), 1);
  EXPECT_EQ(scripted.LastInfoCategory(), 2);
  EXPECT_EQ(record.bytes, sample.bytes);
}

TEST(FileInfoFetch, UnfilledRecordIsClearedNotStale) {
  ScriptedLibrary scripted;
  CRuvLib bound;
  ASSERT_EQ(bound.Load(scripted.Folder()), 1);
  CRuvLib unbound;
  // Two ways to get no record: a bound library that does not know the name, and a binding that was
  // not loaded.
  for (CRuvLib* lib : {&bound, &unbound}) {
    FileInfoRecord record;
    record.bytes.fill(0xAB);
    EXPECT_EQ(FetchFileInfo(*lib, 0, "unknown", record), 0);
    EXPECT_EQ(record.bytes, FileInfoRecord().bytes);
  }
}
