// The stand-in device library as the program sees it: loaded with dlopen from the
// build's bin folder, serving card images built by mkcard from real x264 output.

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/LittleEndian.h"
#include "device/FileInfoRecord.h"
#include "platform/DynamicLibrary.h"
#include "tests/ruvlib/StandInTestSupport.h"

namespace {

using namespace ruvtest;

const fs::path kTestData = KOLVEX_TESTDATA_DIR;

// ---- Exports ----

#ifndef _WIN32
// The Linux loader: the library is unmapped after use, and only the entry points leave it.
bool LibraryMapped() {
  // The kernel lists each mapping of this process with the path of its file, so a library that is
  // still loaded shows up by name.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libRUVLib.so") != std::string::npos) return true;
  }
  return false;
}

// First in this file, so that a run of the whole file still loads the library afresh.
TEST(RuvLibExports, UnloadsCompletelyAfterUse) {
  // Once Api() has loaded the library it stays loaded for the whole process, and a dlclose here
  // would drop one reference without unmapping anything.
  if (LibraryMapped()) GTEST_SKIP() << "already loaded by an earlier test of this process";
  ScopedEnv card("RUVLIB_CARD", (kTestData / "small-card.img").string());
  // Opened directly and not through Api(), whose copy is never closed.
  void* module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto create = reinterpret_cast<PFN_RUV_Create>(dlsym(module, "RUV_Create"));
  auto check = reinterpret_cast<PFN_RUV_Check_Ruv_Device>(dlsym(module, "RUV_Check_Ruv_Device"));
  auto start = reinterpret_cast<PFN_RUV_PB_Start>(dlsym(module, "RUV_PB_Start"));
  // The handle is not deleted before the unload, so the library has to clean up an open handle
  // along with its playback.
  const ruv::Handle h = create();
  uint8_t drive = 0;
  EXPECT_EQ(check(h, &drive, nullptr), 1);
  start(h, 0, 0, 1000);  // a playback left open: its descriptor goes with the library
  // A result of 0 says just that the reference was dropped. The check of the mappings that follows
  // shows whether the library really left memory.
  EXPECT_EQ(dlclose(module), 0);
  EXPECT_FALSE(LibraryMapped()) << "nothing may pin the library in memory";
  // Each entry here is a symbolic link to an open file, so a card image still held open would
  // appear as a link target.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // With the error code a link that can't be read gives an empty path, which passes, where the
    // other overload would throw.
    std::error_code ec;
    EXPECT_NE(fs::read_symlink(entry.path(), ec).filename(), "small-card.img") << "descriptor left open";
  }
}

TEST(RuvLibExports, ExportsNothingButTheEntryPoints) {
  const ProcessResult nm = RunProcess({"nm", "-D", "--defined-only", LibraryPath()});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> exported;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    // The symbol name is the last column of the nm output. If a line has no space, npos + 1 wraps
    // to 0 and the whole line is taken.
    const size_t space = line.find_last_of(' ');
    std::string symbol = line.substr(space + 1);
    symbol.erase(symbol.find_last_not_of("\n\r") + 1);
    exported.insert(symbol);
  }
  // Comparing the sets catches both a lost entry point and an extra symbol that leaks out.
  const std::set<std::string> expected(std::begin(ruv::kEntryPointNames), std::end(ruv::kEntryPointNames));
  EXPECT_EQ(exported, expected);
}

#endif

TEST(RuvLibExports, AllThirtyOneEntryPointsResolve) {
  std::string error;
  LibraryHandle module = OpenLibraryFile(LibraryPath(), error);
  ASSERT_NE(module, nullptr) << error;
  for (const char* name : ruv::kEntryPointNames) {
    EXPECT_NE(FindLibrarySymbol(module, name), nullptr) << name;
  }
  CloseLibrary(module);
}

TEST(RuvLibExports, UnusedEntryPointsReturnZero) {
  std::string error;
  LibraryHandle module = OpenLibraryFile(LibraryPath(), error);
  ASSERT_NE(module, nullptr) << error;
  Handle h;
  // The entry points that do real work are set apart here; the rest are called with a valid handle
  // and have to return 0.
  const std::set<std::string> called = {"RUV_Create", "RUV_Delete", "RUV_Check_Ruv_Device",
                                        "RUV_Get_File_Cnt", "RUV_Get_File_List_tt", "RUV_Get_File_Flag",
                                        "RUV_Get_PartitionSize", "RUV_Get_File_Info", "RUV_PB_Init",
                                        "RUV_PB_Start", "RUV_Read_Frame"};
  int unused = 0;
  for (const char* name : ruv::kEntryPointNames) {
    if (called.count(name)) continue;
    auto fn = reinterpret_cast<PFN_RUV_Unused>(FindLibrarySymbol(module, name));
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_EQ(fn(h), 0) << name;
    ++unused;
  }
  // 31 names less the 11 above. Adding an entry point, or giving an unused one real work, changes
  // this number.
  EXPECT_EQ(unused, 20);
  CloseLibrary(module);
}

// ---- Handles ----

TEST(RuvLibHandles, CreateGivesDistinctNonZeroHandlesAndDeleteReleasesThem) {
  const ruv::Handle a = Api().Create();
  const ruv::Handle b = Api().Create();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(Api().Delete(a), 1);
  // The second delete of the same handle is refused with 0, and b must still be valid after it.
  EXPECT_EQ(Api().Delete(a), 0);  // already gone
  EXPECT_EQ(Api().Delete(b), 1);
}

TEST(RuvLibHandles, UnknownHandlesAreRefusedWithoutTouchingOutputs) {
  // A valid card is in place, so the refusals below come from the handle and not from an absent
  // card.
  ScopedEnv card("RUVLIB_CARD", (kTestData / "small-card.img").string());
  const ruv::Handle bogus = 0x7fffff00;
  uint8_t drive = 0xAA;
  std::array<uint8_t, ruv::kDeviceInfoBytes> info;
  // The marker differs from zero, because a check with a valid handle fills this block with zeros
  // even when no card is there.
  info.fill(0xCC);
  EXPECT_EQ(Api().CheckDevice(bogus, &drive, info.data()), 0);
  EXPECT_EQ(drive, 0xAA);
  EXPECT_EQ(info[0], 0xCC);
  EXPECT_EQ(Api().GetFileCnt(bogus, 0), 0);
  EXPECT_EQ(Api().CheckDevice(0, &drive, info.data()), 0);
  EXPECT_EQ(PlayAll(bogus, 0, 1000).result, ruv::kPlaybackError);
}

// ---- The small card: listing, file info, playback ----

struct Listed {
  std::string name;
  uint32_t first;
  uint32_t size;
  int32_t seconds;
};

// Asks for the count first, sizes the arrays to it, and then trusts the number of entries the
// listing says it filled. An empty category gives an empty vector without calling the listing at
// all.
std::vector<Listed> ListCategory(ruv::Handle h, uint8_t category) {
  const int32_t n = Api().GetFileCnt(h, category);
  std::vector<Listed> out;
  if (n <= 0) return out;
  std::vector<char> names(static_cast<size_t>(n) * 40);
  std::vector<uint32_t> first(n), sizes(n);
  std::vector<int32_t> seconds(n);
  const int32_t filled = Api().GetFileListTt(h, category, n, names.data(), first.data(), sizes.data(),
                                             seconds.data());
  for (int32_t i = 0; i < filled; ++i) {
    const char* name = names.data() + 40 * i;
    // A 40-byte name fills its slot without a terminator, so the length must not be searched
    // beyond the slot.
    out.push_back({std::string(name, strnlen(name, 40)), first[i], sizes[i], seconds[i]});
  }
  return out;
}

// A failed lookup is recorded as a test failure, but the record is returned all the same.
FileInfoRecord InfoOf(ruv::Handle h, uint8_t category, const std::string& name) {
  FileInfoRecord r;
  EXPECT_EQ(Api().GetFileInfo(h, category, name.c_str(), r.data()), 1) << name;
  return r;
}

class SmallCardTest : public ::testing::Test {
 protected:
  // The variable is set before m_h is created, since m_card is declared ahead of it, and it is
  // restored after the handle has been deleted.
  SmallCardTest() : m_card("RUVLIB_CARD", (kTestData / "small-card.img").string()) {}

  // Joins the payloads of one stream in delivery order, so the result can be compared with the
  // media file the card was built from.
  static std::vector<uint8_t> Concatenate(const Playback& p, uint8_t channel, uint8_t kind) {
    std::vector<uint8_t> all;
    for (const Frame& f : p.frames) {
      if (f.channel == channel && f.kind == kind) all.insert(all.end(), f.payload.begin(), f.payload.end());
    }
    return all;
  }
  // Channel and kind are both needed to pick a stream, because front video and audio share channel
  // 0.
  static size_t CountOf(const Playback& p, uint8_t channel, uint8_t kind) {
    return std::count_if(p.frames.begin(), p.frames.end(),
                         [&](const Frame& f) { return f.channel == channel && f.kind == kind; });
  }
  // The length is clamped, so asking for more than the vector holds returns all of it.
  static std::vector<uint8_t> Prefix(const std::vector<uint8_t>& v, size_t n) {
    return std::vector<uint8_t>(v.begin(), v.begin() + std::min(n, v.size()));
  }

  ScopedEnv m_card;
  Handle m_h;
  const std::vector<uint8_t> m_front = ReadBytes(kTestData / "media/front.h264");
  const std::vector<uint8_t> m_rear = ReadBytes(kTestData / "media/rear.h264");
  const std::vector<uint8_t> m_audio = ReadBytes(kTestData / "media/audio.pcm");
};

// The card holds one recording per category, listed in the order 0 to 4, so the category here is
// also the recording's index.
TEST_F(SmallCardTest, ListsEveryCategoryInManifestOrder) {
  const std::vector<std::string> expected = {"E20261215_101500", "R20261215_102000", "P20261215_103000",
                                             "M20261215_104000", "E20261215_105000"};
  const std::vector<int32_t> seconds = {4, 2, 4, 3, 1};
  for (uint8_t c = 0; c < 5; ++c) {
    EXPECT_EQ(Api().GetFileCnt(m_h, c), 1) << int(c);
    const auto listed = ListCategory(m_h, c);
    ASSERT_EQ(listed.size(), 1u) << int(c);
    EXPECT_EQ(listed[0].name, expected[c]);
    EXPECT_EQ(listed[0].seconds, seconds[c]);
    EXPECT_EQ(listed[0].first, 0u);
  }
  // Categories above 4 count as empty.
  EXPECT_EQ(Api().GetFileCnt(m_h, 5), 0);
  EXPECT_EQ(Api().GetFileCnt(m_h, 255), 0);
  // Size: every payload byte of the recording.
  EXPECT_EQ(ListCategory(m_h, 0)[0].size, m_front.size() + m_rear.size() + m_audio.size());

  // The array starts at -1 because one expected value is 0; with zeros a field that was never
  // written would pass.
  int32_t p[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(Api().GetPartitionSize(m_h, &p[0], &p[1], &p[2], &p[3], &p[4]), 1);
  EXPECT_THAT(p, ::testing::ElementsAre(29812, 30005, 512, 1000, 0));
  uint8_t f[5] = {};
  EXPECT_EQ(Api().GetFileFlag(m_h, &f[0], &f[1], &f[2], &f[3], &f[4]), 1);
  EXPECT_THAT(f, ::testing::ElementsAre(1, 2, 3, 4, 5));
}

TEST_F(SmallCardTest, FileInfoFieldsStandAtTheirOffsets) {
  const FileInfoRecord r = InfoOf(m_h, 0, "E20261215_101500");
  const auto& b = r.bytes;
  // The fields are read from the raw bytes and not through the record's accessors, so an accessor
  // with a wrong offset can't hide an error in the layout.
  auto u16 = [&](size_t o) { return ReadLittleEndian<uint16_t>(b.data() + o); };
  auto u32 = [&](size_t o) { return ReadLittleEndian<uint32_t>(b.data() + o); };
  EXPECT_EQ(u32(40), 1000u);                         // startParam: 1000 + index
  EXPECT_EQ(b[52], 15);                              // front fps
  EXPECT_EQ(b[53], 10);                              // rear fps
  EXPECT_EQ(u16(68), 60);                            // front frames: 4 s at 15 fps
  EXPECT_EQ(u16(70), 40);                            // rear frames: 4 s at 10 fps
  EXPECT_EQ(u32(100), m_front.size());               // front video bytes
  EXPECT_EQ(u32(104), m_rear.size());                // rear video bytes
  EXPECT_EQ(u16(164), 240);                          // front height
  EXPECT_EQ(u16(166), 120);                          // rear height
  EXPECT_EQ(u16(196), 320);                          // front width
  EXPECT_EQ(u16(198), 160);                          // rear width
  EXPECT_EQ(static_cast<int32_t>(u32(240)), -3);     // G-sensor
  // This recording is the fourth on the card, index 3, which gives 1003.
  EXPECT_EQ(InfoOf(m_h, 3, "M20261215_104000").startParam(), 1003u);
}

TEST_F(SmallCardTest, FileInfoPrefersTheAskedCategoryButFindsAnyByName) {
  // Listed under category 4, asked for with category 0 as the program does for 'E'.
  EXPECT_EQ(InfoOf(m_h, 0, "E20261215_105000").startParam(), 1004u);
  EXPECT_EQ(InfoOf(m_h, 4, "E20261215_105000").startParam(), 1004u);
}

TEST_F(SmallCardTest, UnknownNameLeavesTheRecordUntouched) {
  const std::string longName(60, 'E');
  // The names cover no match, an empty name, one longer than the 40-byte field, and a real name
  // with one extra letter, which would match if just the beginning were compared.
  for (const std::string& name : {std::string("E20991231_000000"), std::string(""), longName,
                                  std::string("E20261215_101500x")}) {
    FileInfoRecord r;
    r.bytes.fill(0xAB);
    EXPECT_EQ(Api().GetFileInfo(m_h, 0, name.c_str(), r.data()), 0) << name;
    EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.end(), [](uint8_t v) { return v == 0xAB; })) << name;
  }
  // A null name is refused too. The temporary record lives until the end of the full expression,
  // so its pointer stays valid during the call.
  EXPECT_EQ(Api().GetFileInfo(m_h, 0, nullptr, FileInfoRecord().data()), 0);
}

TEST_F(SmallCardTest, PlaybackGivesBackEveryStreamByteForByte) {
  // The start parameter comes from the file info record, so lookup and playback are tested as one
  // chain.
  const Playback p = PlayAll(m_h, 0, InfoOf(m_h, 0, "E20261215_101500").startParam());
  EXPECT_EQ(p.result, ruv::kPlaybackEnd);
  // Equality with the whole file means that no byte is dropped, repeated or moved between frames.
  EXPECT_EQ(Concatenate(p, 0, ruv::kKindVideo), m_front);
  EXPECT_EQ(Concatenate(p, 1, ruv::kKindVideo), m_rear);
  EXPECT_EQ(Concatenate(p, 0, ruv::kKindAudio), m_audio);
  EXPECT_EQ(CountOf(p, 0, ruv::kKindVideo), 60u);
  EXPECT_EQ(CountOf(p, 1, ruv::kKindVideo), 40u);
  EXPECT_EQ(CountOf(p, 0, ruv::kKindAudio), 16u);  // 4 s of 0.25 s blocks
  // 60 front, 40 rear and 16 audio frames add up to 116, so no frame belongs to another stream.
  EXPECT_EQ(p.frames.size(), 116u);
}

TEST_F(SmallCardTest, FramesCarryFlagsSizesValuesInTimeOrder) {
  const Playback p = PlayAll(m_h, 0, 1000);
  ASSERT_EQ(p.result, ruv::kPlaybackEnd);
  std::map<std::pair<int, int>, int> keyFrames;
  // Counts the frames seen so far in each stream, from which a frame's time is worked out.
  std::map<int, uint32_t> nextIndex;  // per stream
  double lastTime = -1;
  for (size_t i = 0; i < p.frames.size(); ++i) {
    const Frame& f = p.frames[i];
    EXPECT_EQ(f.value, i);
    EXPECT_EQ(static_cast<size_t>(f.size), f.payload.size());
    // The size is tested first so that the fifth byte exists. A key frame opens with a 4-byte
    // start code followed by the 0x67 parameter set header.
    const bool beginsWithSps = f.payload.size() > 4 && f.payload[0] == 0 && f.payload[1] == 0 &&
                               f.payload[2] == 0 && f.payload[3] == 1 && f.payload[4] == 0x67;
    if (f.kind == ruv::kKindVideo) {
      EXPECT_EQ(f.flag, beginsWithSps ? 1 : 0) << "frame " << i;
      ASSERT_GE(f.payload.size(), 4u);
      EXPECT_TRUE(f.payload[0] == 0 && f.payload[1] == 0) << "a video frame starts with its start code";
    } else {
      EXPECT_EQ(f.flag, 0);
      EXPECT_LE(f.payload.size(), 4000u);
    }
    if (f.flag) ++keyFrames[{f.channel, f.kind}];
    // Audio gets a stream number of its own, since it shares channel 0 with the front video.
    const int stream = f.kind == ruv::kKindAudio ? 2 : f.channel;
    const double rate = stream == 0 ? 15 : stream == 1 ? 10 : 4;
    // Front frame 3 and rear frame 2 both fall at 0.2 s, and audio block 1 follows at 0.25 s.
    // Streams may tie, so the check accepts equal times and fails only on a step back.
    const double time = nextIndex[stream]++ / rate;
    EXPECT_GE(time, lastTime) << "frame " << i << " is out of time order";
    lastTime = time;
  }
  EXPECT_EQ((keyFrames[{0, ruv::kKindVideo}]), 4);  // one per second
  EXPECT_EQ((keyFrames[{1, ruv::kKindVideo}]), 4);
}

TEST_F(SmallCardTest, MaxSecondsKeepsTheStartOfEveryStream) {
  const Playback p = PlayAll(m_h, 1, InfoOf(m_h, 1, "R20261215_102000").startParam());
  EXPECT_EQ(p.result, ruv::kPlaybackEnd);
  // Two seconds give 2 x 15 front frames, 2 x 10 rear frames and 2 x 4 audio blocks.
  EXPECT_EQ(CountOf(p, 0, ruv::kKindVideo), 30u);
  EXPECT_EQ(CountOf(p, 1, ruv::kKindVideo), 20u);
  EXPECT_EQ(CountOf(p, 0, ruv::kKindAudio), 8u);
  const auto front = Concatenate(p, 0, ruv::kKindVideo);
  // The delivered length decides how much of the file is compared. This shows that the beginning
  // was kept, while the counts above show how much of it.
  EXPECT_EQ(front, Prefix(m_front, front.size()));
  EXPECT_EQ(Concatenate(p, 0, ruv::kKindAudio), Prefix(m_audio, 8 * 4000));
  EXPECT_EQ(ListCategory(m_h, 1)[0].seconds, 2);
}

TEST_F(SmallCardTest, AfterTheEndEveryCallReturnsTheEndAndTouchesNothing) {
  Api().PBInit(m_h);
  Api().PBStart(m_h, 2, 0, 1002);
  FrameReader reader;
  int32_t r;
  size_t frames = 0;
  while ((r = ReadFrame(m_h, reader)) == 0) ++frames;
  EXPECT_EQ(r, ruv::kPlaybackEnd);
  EXPECT_EQ(frames, 76u);  // front only: 60 video + 16 audio
  // The outputs get new marker values after the end was reached, so that a late write can't be
  // mistaken for what the last frame left there.
  reader.channel = reader.kind = reader.flag = 0x5A;
  reader.size = -77;
  reader.value = 0xDEADBEEF;
  std::fill(reader.buffer.begin(), reader.buffer.begin() + 16, 0x5A);
  // Asked several times, because the end result has to last and must not turn into an error or a
  // restart.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFrame(m_h, reader), 1);
  EXPECT_EQ(reader.channel, 0x5A);
  EXPECT_EQ(reader.kind, 0x5A);
  EXPECT_EQ(reader.flag, 0x5A);
  EXPECT_EQ(reader.size, -77);
  EXPECT_EQ(reader.value, 0xDEADBEEFu);
  EXPECT_EQ(reader.buffer[0], 0x5A);
}

TEST_F(SmallCardTest, ReadingWithoutAStartedRecordingGivesThree) {
  EXPECT_EQ(PlayAll(m_h, 0, 424242).result, ruv::kPlaybackError);  // no such startParam
  // This handle never had a playback started, unlike m_h, whose start failed on an unknown
  // parameter.
  Handle fresh;
  FrameReader reader;
  EXPECT_EQ(ReadFrame(fresh, reader), ruv::kPlaybackError);
}

TEST_F(SmallCardTest, PlaybackRestartsFromTheFirstFrame) {
  Api().PBInit(m_h);
  Api().PBStart(m_h, 0, 0, 1000);
  FrameReader reader;
  // A value that none of the five frames carries, so the 4 below must have come from the fifth
  // read.
  reader.value = 99;
  for (int i = 0; i < 5; ++i) ReadFrame(m_h, reader);
  EXPECT_EQ(reader.value, 4u);
  // The same recording is started again while it is partly played, and the count of 116 shows that
  // the position went back to the start.
  EXPECT_EQ(PlayAll(m_h, 0, 1000).frames.size(), 116u);
}

TEST_F(SmallCardTest, TwoHandlesPlayIndependently) {
  Handle other;
  Api().PBStart(m_h, 0, 0, 1000);
  Api().PBStart(other, 3, 0, 1003);
  FrameReader a, b;
  // The reads alternate between the handles, so a position shared by both would make the values
  // skip numbers.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ReadFrame(m_h, a), 0);
    ASSERT_EQ(ReadFrame(other, b), 0);
    EXPECT_EQ(a.value, static_cast<uint32_t>(i));
    EXPECT_EQ(b.value, static_cast<uint32_t>(i));
  }
}

// ---- Listing arguments ----

TEST_F(SmallCardTest, ListingRefusesNullBuffersAndEmptyCapacity) {
  char names[80];
  uint32_t first[2], sizes[2];
  int32_t seconds[2];
  // The fill pattern lets one byte show whether any refused call wrote a name.
  std::memset(names, 0x11, sizeof names);
  struct Case {
    const char* what;
    int32_t capacity;
    char* names;
    uint32_t* first;
    uint32_t* sizes;
    int32_t* seconds;
  };
  // Each case spoils one argument and keeps the others valid, so a refusal can be traced to that
  // argument.
  const Case cases[] = {
      {"zero capacity", 0, names, first, sizes, seconds},
      {"negative capacity", -1, names, first, sizes, seconds},
      {"no names", 1, nullptr, first, sizes, seconds},
      {"no first array", 1, names, nullptr, sizes, seconds},
      {"no sizes", 1, names, first, nullptr, seconds},
      {"no seconds", 1, names, first, sizes, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Api().GetFileListTt(m_h, 0, c.capacity, c.names, c.first, c.sizes, c.seconds), 0) << c.what;
    EXPECT_EQ(names[0], 0x11) << c.what;
  }
  uint8_t f = 0;
  // One null among the five outputs is enough for the whole call to be refused.
  EXPECT_EQ(Api().GetFileFlag(m_h, &f, &f, nullptr, &f, &f), 0);
  int32_t p = 0;
  EXPECT_EQ(Api().GetPartitionSize(m_h, &p, &p, &p, &p, nullptr), 0);
}

TEST(RuvLibListing, FillsAtMostTheCapacityAndNamesUseAllFortyBytes) {
  TempDir dir;
  const std::string forty(40, 'R');
  // An escape in the manifest takes exactly two hex digits: \x83e is the byte 83 followed by the
  // letter e, not one longer number.
  const fs::path image = MakeCard(dir.Path(),
                                  "recording 1 " + forty + "\n"
                                  "recording 1 R2\n"
                                  "recording 1 R\\x83e\\x83X\\x83g\n"  // CP932 bytes
                                  "  size 4294967295\n  seconds -5\n  first 77\n");
  ScopedEnv card("RUVLIB_CARD", image.string());
  Handle h;
  ASSERT_EQ(Api().GetFileCnt(h, 1), 3);

  // Capacity 2: the third entry's slots stay as they were.
  std::vector<char> names(3 * 40, '\x7f');
  std::vector<uint32_t> first(3, 9), sizes(3, 9);
  std::vector<int32_t> seconds(3, 9);
  EXPECT_EQ(Api().GetFileListTt(h, 1, 2, names.data(), first.data(), sizes.data(), seconds.data()), 2);
  EXPECT_EQ(std::string(names.data(), 40), forty);  // no NUL after 40 bytes
  // The comparison includes a third byte to show that a name shorter than its slot is terminated.
  EXPECT_EQ(std::string(names.data() + 40, 3), std::string("R2\0", 3));
  EXPECT_TRUE(std::all_of(names.begin() + 80, names.end(), [](char c) { return c == '\x7f'; }));
  EXPECT_EQ(sizes[2], 9u);
  EXPECT_EQ(seconds[2], 9);

  // The capacity of 100 is larger than the arrays, which hold 3 entries. That works because the
  // library fills no more than the category holds.
  EXPECT_EQ(Api().GetFileListTt(h, 1, 100, names.data(), first.data(), sizes.data(), seconds.data()), 3);
  // The literal is split after \x83 because the compiler would otherwise read the following e as
  // one more hex digit.
  EXPECT_EQ(std::string(names.data() + 80), "R\x83" "e\x83X\x83g");
  EXPECT_EQ(sizes[2], 4294967295u);
  EXPECT_EQ(seconds[2], -5);
  EXPECT_EQ(first[2], 77u);

  // The 40-byte name is found again by the name the program passes back.
  FileInfoRecord r;
  EXPECT_EQ(Api().GetFileInfo(h, 1, forty.c_str(), r.data()), 1);
  EXPECT_EQ(r.startParam(), 1000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data()), 40), forty);
}

TEST(RuvLibListing, SharedNamesAndStartParamsPreferTheAskedCategory) {
  TempDir dir;
  const fs::path image = MakeCard(dir.Path(),
                                  "recording 0 X1\n  start-param 5\n  frame ch=0 kind=1 data=00\n"
                                  "recording 1 X1\n  start-param 5\n  gsensor 1\n"
                                  "  frame ch=0 kind=1 data=00\n  frame ch=0 kind=1 data=00\n");
  ScopedEnv card("RUVLIB_CARD", image.string());
  Handle h;
  struct Case {
    uint8_t category;
    size_t frames;  // 1: the category 0 recording, 2: the category 1 one
  };
  // Category 3 holds neither recording, so the lookup falls back to the first match on the card,
  // the one in category 0. The differing frame counts and G-sensor values tell which one was
  // found.
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{3, 1}}) {
    EXPECT_EQ(PlayAll(h, c.category, 5).frames.size(), c.frames) << int(c.category);
    FileInfoRecord r;
    ASSERT_EQ(Api().GetFileInfo(h, c.category, "X1", r.data()), 1);
    EXPECT_EQ(r.gSensor(), c.frames == 2 ? 1 : 0) << int(c.category);
  }
}

TEST(RuvLibListing, AnEmptyCardIsACardWithNothingListed) {
  TempDir dir;
  const fs::path image = MakeCard(dir.Path(), "partition 1 2 3 4 5\n");
  ScopedEnv card("RUVLIB_CARD", image.string());
  Handle h;
  uint8_t drive = 0;
  // The card counts as present although it holds no recordings, and the device info pointer may be
  // null.
  EXPECT_EQ(Api().CheckDevice(h, &drive, nullptr), 1);
  EXPECT_EQ(drive, 1);
  for (uint8_t c = 0; c < 5; ++c) EXPECT_EQ(Api().GetFileCnt(h, c), 0);
  int32_t p[5] = {};
  EXPECT_EQ(Api().GetPartitionSize(h, &p[0], &p[1], &p[2], &p[3], &p[4]), 1);
  EXPECT_EQ(p[4], 5);
}

// ---- Card presence ----

class CardPresenceTest : public ::testing::Test {
 protected:
  // Checks three rules at every call: the drive is written even without a card, the info block
  // comes back zeroed either way, and the result is 1 exactly when the drive is not 0.
  uint8_t Drive() {
    uint8_t drive = 0xEE;
    std::array<uint8_t, ruv::kDeviceInfoBytes> info;
    info.fill(0xCC);
    const int32_t r = Api().CheckDevice(m_h, &drive, info.data());
    EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(r, drive != 0 ? 1 : 0);
    return drive;
  }

  TempDir m_dir;
  // Just the path is set here. There is no card until a test puts a file at this place, and the
  // folder must be declared first because the path is built from it.
  fs::path m_image = m_dir / "card.img";
  Handle m_h;
};

TEST_F(CardPresenceTest, DriveNumberFollowsTheEnvironment) {
  fs::copy_file(kTestData / "small-card.img", m_image);
  {
    // An empty path counts as having no card.
    ScopedEnv card("RUVLIB_CARD", "");
    EXPECT_EQ(Drive(), 0);
  }
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  EXPECT_EQ(Drive(), 1);  // the default drive
  // Whole numbers from 0 to 255 are taken as given. Text that is out of range, not a number or
  // followed by other characters falls back to drive 1, so 256 and 2x both give 1. A given 0 is
  // accepted and reads the same as no card.
  const std::pair<const char*, uint8_t> cases[] = {{"3", 3}, {"255", 255}, {"0", 0}, {"256", 1},
                                                   {"-2", 1}, {"x", 1}, {"2x", 1}, {"", 1}};
  for (const auto& [text, expected] : cases) {
    ScopedEnv drive("RUVLIB_CARD_DRIVE", text);
    uint8_t d = 0xEE;
    Api().CheckDevice(m_h, &d, nullptr);
    EXPECT_EQ(d, expected) << "RUVLIB_CARD_DRIVE=" << text;
  }
}

TEST_F(CardPresenceTest, RenamingTheImageAwayAndBackPullsAndInsertsTheCard) {
  fs::copy_file(kTestData / "small-card.img", m_image);
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  // Drive 4 differs from the default 1, so the value seen after the card returns must come from
  // the variable again.
  ScopedEnv drive("RUVLIB_CARD_DRIVE", "4");
  EXPECT_EQ(Drive(), 4);
  // Repeated so that state left from one removal would show up in a later round. The environment
  // stays the same, and the library has to notice that the file behind the path is gone.
  for (int round = 0; round < 3; ++round) {
    fs::rename(m_image, m_dir / "away.img");
    EXPECT_EQ(Drive(), 0);
    EXPECT_EQ(Api().GetFileCnt(m_h, 0), 0);
    fs::rename(m_dir / "away.img", m_image);
    EXPECT_EQ(Drive(), 4);
    EXPECT_EQ(Api().GetFileCnt(m_h, 0), 1);
  }
}

TEST_F(CardPresenceTest, AReplacedImageIsReadAfresh) {
  const fs::path first = MakeCard(m_dir.Path(), "recording 0 E1\n", "first.img");
  const fs::path second = MakeCard(m_dir.Path(), "recording 0 E1\nrecording 0 E2\nrecording 2 P1\n", "second.img");
  fs::copy_file(first, m_image);
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  EXPECT_EQ(Api().GetFileCnt(m_h, 0), 1);
  // The rename swaps the file in one step under an unchanged path, so the library can't go by the
  // path alone to decide whether its card is still current.
  fs::rename(second, m_image);
  EXPECT_EQ(Api().GetFileCnt(m_h, 0), 2);
  EXPECT_EQ(Api().GetFileCnt(m_h, 2), 1);
}

TEST_F(CardPresenceTest, PullingTheCardDuringPlaybackGivesTwo) {
  fs::copy_file(kTestData / "small-card.img", m_image);
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  Api().PBInit(m_h);
  Api().PBStart(m_h, 0, 0, 1000);
  FrameReader reader;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ReadFrame(m_h, reader), 0);
  fs::rename(m_image, m_dir / "away.img");
  // A marker, to show that a read which finds the card gone leaves the outputs alone.
  reader.value = 12345;
  EXPECT_EQ(ReadFrame(m_h, reader), ruv::kPlaybackCardLost);
  EXPECT_EQ(reader.value, 12345u);
  // Putting it back does not resume the interrupted playback.
  fs::rename(m_dir / "away.img", m_image);
  EXPECT_EQ(ReadFrame(m_h, reader), ruv::kPlaybackCardLost);
  // The interrupted playback stays lost, but a new start on the same handle plays the recording
  // from its first frame.
  EXPECT_EQ(PlayAll(m_h, 0, 1000).frames.size(), 116u);
}

TEST_F(CardPresenceTest, ReplacingTheImageDuringPlaybackGivesTwo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to rename a file over one that is open";
#endif
  const fs::path other = MakeCard(m_dir.Path(), "recording 0 E1\n", "other.img");
  fs::copy_file(kTestData / "small-card.img", m_image);
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  Api().PBStart(m_h, 0, 0, 1000);
  FrameReader reader;
  ASSERT_EQ(ReadFrame(m_h, reader), 0);
  // A file is present at the path throughout. The playback must still end as lost, because the
  // file there is no longer the one it was started from.
  fs::rename(other, m_image);
  EXPECT_EQ(ReadFrame(m_h, reader), ruv::kPlaybackCardLost);
}

TEST_F(CardPresenceTest, ImagesThatAreNoCardFile) {
  fs::create_directory(m_dir / "folder.img");
  WriteText(m_dir / "empty.img", "");
  WriteText(m_dir / "text.img", "recording 0 E1\n");
  // These stand for a path that is a folder, a file of no length, a file with other content, and
  // no file at all.
  std::vector<std::string> names = {"folder.img", "empty.img", "text.img", "missing.img"};
#ifndef _WIN32
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(mkfifo((m_dir / "fifo.img").c_str(), 0600), 0);  // must not hang the open
  names.insert(names.end(), {"fifo.img", "/dev/zero"});
#endif
  for (const std::string& name : names) {
    // Names with a leading slash are used as they are, and the others are placed in the test's
    // folder.
    ScopedEnv card("RUVLIB_CARD", name[0] == '/' ? std::string(name) : (m_dir / name).string());
    EXPECT_EQ(Drive(), 0) << name;
    EXPECT_EQ(Api().GetFileCnt(m_h, 0), 0) << name;
    // Playback has to fail at the start with the error result, not with the one for a card lost on
    // the way.
    EXPECT_EQ(PlayAll(m_h, 0, 1000).result, ruv::kPlaybackError) << name;
  }
}

}  // namespace
