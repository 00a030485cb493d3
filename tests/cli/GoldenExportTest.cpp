// The exported files' bytes, fixed: a tiny card whose frames are written out here (real
// H.264, 16x16, but no encoder of this machine involved) is exported by kolvex-cli as
// AVI and as MP4, alone and joined, and every file must have exactly the size and the
// checksum it had when this test was written. A change to the bytes any export writes
// shows here at once, whatever the test of its own feature checks.
//
// When a change of the bytes is meant (a new box, another header value), the failure
// prints the new row for the table below; check the file with ffprobe first.

#include <cstdint>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CardImages.h"
#include "tests/support/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// One second of each camera, 16x16 (x264, baseline, one slice a picture): an IDR picture
// with its parameter sets, then P pictures; the front at 10 frames a second, the rear
// at 5 with other pictures.
const char* const kFrontFrames[] = {
    "000000016742c00ada7b011000000300100000030140f1226a0000000168ce0137200000016588843a0c6014b3c0"
    "1ade535099e6660df2097f3ee2eb085730a7c20663b0f64b113bc7658fc2041803186a0a026da4fdcbd95230d303"
    "fa42b248048b5ebcde815c9bf2aac370a0",
    "00000001419a205250",
    "00000001419a408940",
    "00000001419a61a5",
    "00000001419a80e940",
    "00000001419aa2bc3388e603a81d672f41113c13697ca7fe",
    "00000001419ac0ebc11e597860",
    "00000001419ae05af0cd20f313b4ca8d18d86e1d84d7e7041f",
    "00000001419b005af3c1d74040ba37ce0cbe35614dce1e",
    "00000001419b207af0a4d1fbb28e8ed97bad1754bd2cd5cbd23160",
};
const char* const kRearFrames[] = {
    "000000016742c00ada7b0110000003001000000300a0f1226a0000000168ce0137200000016588843a0c6001551de4"
    "43489af7cd09a02499124ce20161315cdaf86b361164624b03893c8c3a640b6f9ffb88605e1aefbe70",
    "00000001419a208940",
    "00000001419a41a5",
    "00000001419a60e940",
    "00000001419a806af367185780",
};

// A recording of one second, delivered in time order: the cameras' frames and the sound
// in four blocks of a quarter second (a few samples, then silence).
std::string Recording(const std::string& name) {
  std::string text = "recording 0 " + name + "\n  fps 10 5\n  picture 16 16 16 16\n";
  for (int i = 0; i < 10; ++i) {
    const std::string flag = i == 0 ? "1" : "0";
    text += "  frame ch=0 kind=1 flag=" + flag + " data=" + kFrontFrames[i] + "\n";
    if (i % 2 == 0) {
      text += "  frame ch=1 kind=1 flag=" + flag + " data=" + kRearFrames[i / 2] + "\n";
    }
    if (i == 0 || i == 3 || i == 5 || i == 8) {
      text += "  frame ch=0 kind=2 flag=0 data=00100020003000400050 pad=3990\n";
    }
  }
  return text;
}

// Two recordings that follow each other.
const std::string kCard =
    "partition 100 100 100 100 0\n" + Recording("E20270101_120000") + Recording("E20270101_120001");

// FNV-1a, 64 bits: enough to tell one file's bytes from another's.
uint64_t Checksum(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

struct GoldenFile {
  const char* name;
  size_t bytes;
  uint64_t checksum;
};

struct GoldenExport {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<GoldenFile> files;
};

std::string Row(const std::string& name, const std::vector<uint8_t>& bytes) {
  char row[160];
  std::snprintf(row, sizeof row, "{\"%s\", %zu, 0x%016llxULL},", name.c_str(), bytes.size(),
                static_cast<unsigned long long>(Checksum(bytes)));
  return row;
}

void ExpectGolden(const GoldenExport& golden) {
  SCOPED_TRACE(golden.what);
  TempDir dir;
  const fs::path card = MakeCard(dir.Path(), kCard);
  const fs::path out = dir / "out";
  std::vector<std::string> arguments = golden.arguments;
  arguments.insert(arguments.end(), {"--out", out.string()});
  const ProcessResult r = RunCliExport(card, arguments);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> expectedNames;
  for (const GoldenFile& file : golden.files) expectedNames.push_back(file.name);
  ASSERT_EQ(ListFolder(out), expectedNames);
  for (const GoldenFile& file : golden.files) {
    const std::vector<uint8_t> bytes = ReadBytes(out / file.name);
    EXPECT_TRUE(bytes.size() == file.bytes && Checksum(bytes) == file.checksum)
        << file.name << " has other bytes than before; its row is now\n    "
        << Row(file.name, bytes);
  }
}

TEST(GoldenExport, EveryFileHasTheBytesItHadBefore) {
  const GoldenExport exports[] = {
      {"AVI, a file per recording and camera",
       {"--all"},
       {
           {"E20270101_120000_F.avi", 17016, 0x212c392030f2b67aULL},
           {"E20270101_120000_R.avi", 16762, 0xf7e00e89af6a1c3bULL},
           {"E20270101_120001_F.avi", 17016, 0x0f6b73d4e69385aaULL},
           {"E20270101_120001_R.avi", 16762, 0xfe9ea85ad835e30bULL},
       }},
      {"AVI, the drive joined",
       {"--all", "--join"},
       {
           {"E20270101_120000-E20270101_120001_F.avi", 33616, 0x6c00735c699f81beULL},
           {"E20270101_120000-E20270101_120001_R.avi", 33108, 0xe6321ac94f64189bULL},
       }},
      {"MP4, a file per recording and camera",
       {"--all", "--format", "mp4"},
       {
           {"E20270101_120000_F.mp4", 21969, 0x07b7290f6fa7da9cULL},
           {"E20270101_120000_R.mp4", 21032, 0x76174cd9c3cc98b3ULL},
           {"E20270101_120001_F.mp4", 21969, 0xdcfc149d586df6e0ULL},
           {"E20270101_120001_R.mp4", 21032, 0x2d59e222277579a7ULL},
       }},
      {"MP4, the drive joined",
       {"--all", "--format", "mp4", "--join"},
       {
           {"E20270101_120000-E20270101_120001_F.mp4", 25171, 0xafe9685c99f5c3b6ULL},
           {"E20270101_120000-E20270101_120001_R.mp4", 23905, 0x14a4f35aa9e17775ULL},
       }},
  };
  for (const GoldenExport& golden : exports) ExpectGolden(golden);
}

}  // namespace
