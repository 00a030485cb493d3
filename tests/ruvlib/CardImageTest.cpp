// The card image reader and writer, and what the library makes of damaged images:
// every damaged image is no card (drive 0) or ends playback cleanly, and nothing is
// read out of bounds (this suite runs under AddressSanitizer too).

#include "ruvlib/CardImage.h"

#include <cstring>

#include <fcntl.h>

#include <functional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/LittleEndian.h"
#include "device/FileInfoRecord.h"
#include "tests/ruvlib/StandInTestSupport.h"

namespace {

using namespace ruvtest;

// ---- Writer and reader ----

card::RecordingEntry Entry(uint8_t category, const std::string& name, uint32_t startParam) {
  card::RecordingEntry e;
  e.category = category;
  // Copies no more than the field holds, so a name that is too long is cut instead of running into
  // the next member.
  std::memcpy(e.name.data(), name.data(), std::min(name.size(), e.name.size()));
  FileInfoRecord info;
  // Multiplying by 7 gives neighbouring bytes different values, wrapping at 256 (byte 37 holds 259
  // - 256 = 3), so shifted or swapped bytes show up in the comparison.
  for (size_t i = 0; i < info.bytes.size(); ++i) info.bytes[i] = static_cast<uint8_t>(i * 7);
  // Must follow the fill, which would otherwise overwrite the start parameter.
  info.setStartParam(startParam);
  e.fileInfo = info.bytes;
  return e;
}

TEST(CardImageRoundTrip, WhatTheWriterStoresTheReaderGivesBack) {
  TempDir dir;
  const std::string path = (dir / "card.img").string();
  card::CardImageWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, &error)) << error;
  card::CardHeader header;
  // The extremes of int32_t and a negative size show that the header is stored bit for bit,
  // without range checks or a change of sign.
  header.partitionSizes = {-1, 0, 7, INT32_MAX, INT32_MIN};
  header.flags = {0, 255, 1, 2, 3};
  writer.SetHeader(header);

  const std::vector<uint8_t> payloadA = {0, 0, 0, 1, 0x67, 1, 2, 3, 4, 5};
  ASSERT_TRUE(writer.BeginRecording(&error));
  // The declared size of -20 has nothing to do with the 10 payload bytes given last: the two are
  // separate fields, and both must survive.
  card::FrameHeader a{1, 2, 3, -20, 0xFFFFFFFF, static_cast<uint32_t>(payloadA.size())};
  card::FrameHeader empty{6, 9, 0, 1048577, 7, 0};
  ASSERT_TRUE(writer.AddFrame(a, payloadA.data(), &error));
  // A null payload goes with a length of 0. This frame checks that a header without data still
  // counts as a frame.
  ASSERT_TRUE(writer.AddFrame(empty, nullptr, &error));
  card::RecordingEntry first = Entry(3, std::string(40, 'M'), 11);
  first.endResult = 0;
  first.first = 5;
  first.sizeBytes = 0xFFFFFFFF;
  first.seconds = -9;
  ASSERT_TRUE(writer.EndRecording(first, &error));
  ASSERT_TRUE(writer.BeginRecording(&error));
  // Ending straight after beginning is allowed and stores an entry with no frames, which the
  // lookups below must still find.
  ASSERT_TRUE(writer.EndRecording(Entry(3, "M2", 12), &error));  // a recording without frames
  ASSERT_TRUE(writer.Finish(&error)) << error;
  // Once Finish succeeds, the image stands under its final name and no partial file is left beside
  // it.
  EXPECT_FALSE(fs::exists(path + ".part"));

  auto image = card::CardImage::Load(path, &error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(image->Header().partitionSizes, header.partitionSizes);
  EXPECT_EQ(image->Header().flags, header.flags);
  ASSERT_EQ(image->Recordings().size(), 2u);
  const card::RecordingEntry& r = image->Recordings()[0];
  EXPECT_EQ(r.Name(), std::string(40, 'M'));
  EXPECT_EQ(r.endResult, 0);
  EXPECT_EQ(r.first, 5u);
  EXPECT_EQ(r.sizeBytes, 0xFFFFFFFFu);
  EXPECT_EQ(r.seconds, -9);
  EXPECT_EQ(r.fileInfo, first.fileInfo);
  // The test never set this count; it reflects the two AddFrame calls made between beginning and
  // ending the recording.
  EXPECT_EQ(r.frameCount, 2u);
  EXPECT_EQ(image->ListOf(3).size(), 2u);
  EXPECT_TRUE(image->ListOf(0).empty());
  // A category far beyond those in use gives an empty list, not an error.
  EXPECT_TRUE(image->ListOf(200).empty());
  // The finders return pointers into the image's own recordings, so the addresses can be compared,
  // and they hold only as long as the image lives.
  EXPECT_EQ(image->FindByStartParam(0, 12), &image->Recordings()[1]);
  EXPECT_EQ(image->FindByName(0, "M2"), &image->Recordings()[1]);
  // "M" begins both stored names but equals neither, so a match on the start of a name is not
  // enough.
  EXPECT_EQ(image->FindByName(0, "M"), nullptr);

  // Frames come back as written; a short buffer gets the start of the payload and
  // the next frame is still found.
  ReadOnlyFile file;
  ASSERT_TRUE(file.Open(path));
  card::FrameCursor cursor(file, r);
  card::FrameHeader got;
  uint8_t buffer[4] = {};
  // Starts at a value no call here should give, so that a `copied` left unwritten is noticed.
  size_t copied = 99;
  ASSERT_EQ(cursor.Next(&got, buffer, sizeof buffer, &copied), card::FrameCursor::Step::Frame);
  // The payload has 10 bytes and the buffer 4. The cursor must still step over all 10, or the next
  // header would be read from the middle of this payload.
  EXPECT_EQ(copied, 4u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4),
            std::vector<uint8_t>(payloadA.begin(), payloadA.begin() + 4));
  EXPECT_EQ(got.channel, 1);
  EXPECT_EQ(got.kind, 2);
  EXPECT_EQ(got.flag, 3);
  EXPECT_EQ(got.declaredSize, -20);
  EXPECT_EQ(got.value, 0xFFFFFFFFu);
  ASSERT_EQ(cursor.Next(&got, buffer, sizeof buffer, &copied), card::FrameCursor::Step::Frame);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(got.declaredSize, 1048577);
  EXPECT_EQ(got.channel, 6);
  EXPECT_EQ(cursor.Next(&got, buffer, sizeof buffer, &copied), card::FrameCursor::Step::End);
}

TEST(CardImageWriter, AFailedWriteLeavesNoImage) {
  TempDir dir;
  std::string error;
  {
    card::CardImageWriter writer;
    // The folder is missing, so opening fails at once, and the error has to name the path for the
    // user to find the cause.
    EXPECT_FALSE(writer.Open((dir / "no-such-folder" / "card.img").string(), &error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
  }
  {
    card::CardImageWriter writer;  // abandoned before Finish
    ASSERT_TRUE(writer.Open((dir / "card.img").string(), &error));
  }
  // Checked after both writers are destroyed: neither the final name nor a partial file may
  // remain.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// ---- Damaged images ----

// Two recordings of explicit frames. Region 0 at 80: frames of 16+15, 16+6 and 16+4
// bytes (73 in all); region 1 at 153: 16+5 bytes; the table at 174; 1134 bytes in all.
const char* const kBaseManifest =
    "partition 1 2 3 4 5\n"
    "recording 0 E1\n"
    "  frame ch=0 kind=1 flag=1 data=0000000167 pad=10\n"
    "  frame ch=0 kind=1 data=00000001419a\n"
    "  frame ch=0 kind=2 data=01020304\n"
    "recording 1 R1\n"
    "  frame ch=0 kind=1 flag=1 data=0000000167\n";
// The first region begins right behind the 80-byte header.
constexpr size_t kRegion0 = 80;
// 80 + 73 + 21 = 174: the header, then both frame regions, then the table.
constexpr size_t kTable = 174;
// 174 + 2 * 480 = 1134: the table's two entries reach exactly to the end of the image.
constexpr size_t kImageLength = 1134;
// Within an entry the cases below patch the category at byte 0, the frame count at 60, the
// region's offset at 64 and its length at 72.
constexpr size_t kEntry = 480;

// Patches the little-endian T at `at` (inside the image: at() checks).
template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  // Touches the last byte first: at() throws if the value would not fit, before anything is
  // written.
  b.at(at + sizeof(T) - 1);
  WriteLittleEndian(&b.at(at), v);
}
// These two wrappers fix the width. Calling Put with a plain literal such as 0 would deduce int
// and patch four bytes of an eight-byte field.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { Put(b, at, v); }
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { Put(b, at, v); }

// Each case copies the intact base image, damages the copy and writes it under a name of its own,
// so no case sees the damage or the cached state of another.
class DamagedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_base = ReadBytes(MakeCard(m_dir.Path(), kBaseManifest, "base.img"));
    // The patches use fixed offsets. If the layout moved, they would hit other fields and the
    // cases would test something else without notice.
    ASSERT_EQ(m_base.size(), kImageLength) << "the layout these cases patch has changed";
  }

  // Writes the damaged bytes as a new file (a new identity for the library).
  fs::path Write(const std::vector<uint8_t>& bytes) {
    const fs::path path = m_dir / ("damaged-" + std::to_string(m_written++) + ".img");
    WriteBytes(path, bytes);
    return path;
  }

  // Members are destroyed in reverse order, so the handle goes first and the folder with the
  // images last.
  TempDir m_dir;
  std::vector<uint8_t> m_base;
  int m_written = 0;
  Handle m_h;
};

TEST_F(DamagedImageTest, TheUndamagedBaseIsACard) {
  // The library finds its card through this variable, which stays set until the scope ends; the
  // loops below therefore set it anew for each image.
  ScopedEnv card("RUVLIB_CARD", Write(m_base).string());
  uint8_t drive = 0;
  EXPECT_EQ(Api().CheckDevice(m_h, &drive, nullptr), 1);
  EXPECT_EQ(drive, 1);
  const Playback p = PlayAll(m_h, 0, 1000);
  EXPECT_EQ(p.result, 1);
  ASSERT_EQ(p.frames.size(), 3u);
  // Five bytes of data and ten of padding.
  EXPECT_EQ(p.frames[0].payload.size(), 15u);
  EXPECT_EQ(PlayAll(m_h, 1, 1001).frames.size(), 1u);
}

TEST_F(DamagedImageTest, DamagedImagesAreNoCard) {
  using Damage = std::function<void(std::vector<uint8_t>&)>;
  auto truncateTo = [](size_t n) { return Damage([n](std::vector<uint8_t>& b) { b.resize(n); }); };
  // Each entry breaks one rule that can be checked without reading frames. For instance, five
  // frames need at least 5 * 16 = 80 header bytes, more than the region's 73, so that count is
  // refused on loading.
  const std::vector<std::pair<const char*, Damage>> cases = {
      {"empty", truncateTo(0)},
      {"half a header", truncateTo(40)},
      {"header short by one", truncateTo(79)},
      {"header only", truncateTo(80)},
      {"cut in a frame region", truncateTo(100)},
      {"cut before the table", truncateTo(kTable)},
      {"cut in the table", truncateTo(kTable + kEntry + 10)},
      {"last byte missing", truncateTo(kImageLength - 1)},
      {"a byte appended", [](auto& b) { b.push_back(0); }},
      {"bad magic", [](auto& b) { b[0] = 'X'; }},
      {"version 2", [](auto& b) { Put32(b, 8, 2); }},
      {"other header length", [](auto& b) { Put32(b, 12, 64); }},
      {"other entry length", [](auto& b) { Put32(b, 20, 479); }},
      {"image length zero", [](auto& b) { Put64(b, 32, 0); }},
      {"table past the end", [](auto& b) { Put64(b, 24, kImageLength); }},
      {"table offset wraps", [](auto& b) { Put64(b, 24, UINT64_MAX - 100); }},
      {"table inside the header", [](auto& b) { Put64(b, 24, 40); }},
      {"one entry more than stored", [](auto& b) { Put32(b, 16, 3); }},
      {"huge count", [](auto& b) { Put32(b, 16, 0xFFFFFFFF); }},
      {"count just over the limit", [](auto& b) { Put32(b, 16, card::kMaxRecordings + 1); }},
      {"category 5", [](auto& b) { b[kTable + kEntry] = 5; }},
      {"region past the end", [](auto& b) { Put64(b, kTable + 64, kImageLength + 1); }},
      {"region runs past the end", [](auto& b) { Put64(b, kTable + 72, kImageLength); }},
      {"region offset wraps",
       [](auto& b) {
         // Added in 64 bits, this offset and the length of 64 wrap round to 55, which lies inside
         // the image. A check that only compares the sum with the image length would accept it.
         Put64(b, kTable + 64, UINT64_MAX - 8);
         Put64(b, kTable + 72, 64);
       }},
      {"region length wraps", [](auto& b) { Put64(b, kTable + 72, UINT64_MAX); }},
      {"region inside the header", [](auto& b) { Put64(b, kTable + 64, 8); }},
      {"more frames than the region holds", [](auto& b) { Put32(b, kTable + 60, 5); }},
      {"huge frame count", [](auto& b) { Put32(b, kTable + kEntry + 60, 0xFFFFFFFF); }},
  };
  for (const auto& [what, damage] : cases) {
    std::vector<uint8_t> bytes = m_base;
    damage(bytes);
    const fs::path path = Write(bytes);

    // The same file is tried twice, first with the loader itself and then through the library's
    // calls, which must agree that there is no card.
    std::string error;
    EXPECT_EQ(card::CardImage::Load(path.string(), &error), nullptr) << what;
    EXPECT_FALSE(error.empty()) << what;

    ScopedEnv card("RUVLIB_CARD", path.string());
    // A value that is neither 0 nor 1 shows that the call really writes 0 and does not just leave
    // the variable alone.
    uint8_t drive = 0xEE;
    EXPECT_EQ(Api().CheckDevice(m_h, &drive, nullptr), 0) << what;
    EXPECT_EQ(drive, 0) << what;
    EXPECT_EQ(Api().GetFileCnt(m_h, 0), 0) << what;
    // All five outputs point at this one variable, so its staying at -1 shows that a failed call
    // leaves the caller's values alone.
    int32_t p = -1;
    EXPECT_EQ(Api().GetPartitionSize(m_h, &p, &p, &p, &p, &p), 0) << what;
    EXPECT_EQ(p, -1) << what;
    EXPECT_EQ(PlayAll(m_h, 0, 1000).result, ruv::kPlaybackError) << what;
  }
}

TEST_F(DamagedImageTest, BrokenFramesEndPlaybackWithThree) {
  // The first frame takes 16 header and 15 payload bytes, so the second begins at 80 + 31 = 111
  // and the third at 111 + 22 = 133. The payload length lies 12 bytes into a frame header.
  const size_t frame1 = kRegion0 + 31;
  const size_t frame2 = frame1 + 22;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    // The frames in front of the damage, which must still be delivered before the error.
    size_t framesBefore;
  };
  // These images have to load, so each keeps to what the table check demands. A count of 4 needs
  // 64 header bytes and fits in 73. A third payload of 20 bytes would end at 169, inside the image
  // but past its region's end at 153, so only a check against the region stops it.
  const Case cases[] = {
      {"payload length beyond everything", [&](auto& b) { Put32(b, frame1 + 12, 0xFFFFFFFF); }, 1},
      {"payload one byte past the region", [&](auto& b) { Put32(b, frame2 + 12, 5); }, 2},
      {"payload reaching into the next region", [&](auto& b) { Put32(b, frame2 + 12, 20); }, 2},
      {"count higher than the frames stored", [&](auto& b) { Put32(b, kTable + 60, 4); }, 3},
      {"region ends inside a frame header",
       [&](auto& b) {
         // A region of 40 bytes holds the first frame's 31 and then only 9 of the next 16 header
         // bytes. The count drops to 2 because three headers would need 48 bytes and the image
         // would be refused on loading.
         Put64(b, kTable + 72, 40);
         Put32(b, kTable + 60, 2);
       },
       1},
      {"region ends inside a payload", [&](auto& b) { Put64(b, kTable + 72, 50); }, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = m_base;
    c.damage(bytes);
    ScopedEnv card("RUVLIB_CARD", Write(bytes).string());
    uint8_t drive = 0;
    EXPECT_EQ(Api().CheckDevice(m_h, &drive, nullptr), 1)
        << c.what << ": the table itself is sound";
    const Playback p = PlayAll(m_h, 0, 1000);
    EXPECT_EQ(p.result, ruv::kPlaybackError) << c.what;
    EXPECT_EQ(p.frames.size(), c.framesBefore) << c.what;
    FrameReader reader;
    // A marker that must survive the call: a read after the end reports the error again and leaves
    // the caller's fields as they were.
    reader.channel = 0x42;
    EXPECT_EQ(ReadFrame(m_h, reader), ruv::kPlaybackError) << c.what << ": stays ended";
    EXPECT_EQ(reader.channel, 0x42);
    // The other recording is untouched by the damage.
    EXPECT_EQ(PlayAll(m_h, 1, 1001).result, ruv::kPlaybackEnd) << c.what;
  }
}

TEST_F(DamagedImageTest, AnImageTruncatedDuringPlaybackGivesTwo) {
  const fs::path path = Write(m_base);
  ScopedEnv card("RUVLIB_CARD", path.string());
  // Playback starts on the intact image and delivers one frame first, so the loss happens in the
  // middle of a recording.
  Api().PBStart(m_h, 0, 0, 1000);
  FrameReader reader;
  ASSERT_EQ(ReadFrame(m_h, reader), 0);
  // Byte 100 falls inside the first frame, and the second would begin at 111. The 80-byte header
  // is still there, so only the changed length gives the loss away.
  fs::resize_file(path, 100);  // same file, its frames cut off
  // A card that shrinks during playback is told apart from one that was damaged from the start,
  // which gives kPlaybackError.
  EXPECT_EQ(ReadFrame(m_h, reader), ruv::kPlaybackCardLost);
  uint8_t drive = 0xEE;
  EXPECT_EQ(Api().CheckDevice(m_h, &drive, nullptr), 0);
  EXPECT_EQ(drive, 0);
}

}  // namespace
