#pragma once
// The small card of the stand-in library's tests (kolvex_testdata's small-card.img):
// a fixture with it as the card and its media as mkcard read them, and the listing
// and file info of one category through the built library.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/FileInfoRecord.h"
#include "tests/ruvlib/StandInTestSupport.h"

namespace ruvtest {

inline const fs::path kTestData = KOLVEX_TESTDATA_DIR;

struct Listed {
  std::string name;
  uint32_t first;
  uint32_t size;
  int32_t seconds;
};

inline std::vector<Listed> ListCategory(ruv::Handle h, uint8_t category) {
  const int32_t n = Api().GetFileCnt(h, category);
  std::vector<Listed> out;
  if (n <= 0) return out;
  std::vector<char> names(static_cast<size_t>(n) * 40);
  std::vector<uint32_t> first(n), sizes(n);
  std::vector<int32_t> seconds(n);
  const int32_t filled =
      Api().GetFileListTt(h, category, n, names.data(), first.data(), sizes.data(), seconds.data());
  for (int32_t i = 0; i < filled; ++i) {
    const char* name = names.data() + 40 * i;
    out.push_back({std::string(name, strnlen(name, 40)), first[i], sizes[i], seconds[i]});
  }
  return out;
}

inline FileInfoRecord InfoOf(ruv::Handle h, uint8_t category, const std::string& name) {
  FileInfoRecord r;
  EXPECT_EQ(Api().GetFileInfo(h, category, name.c_str(), r.data()), 1) << name;
  return r;
}

class SmallCardTest : public ::testing::Test {
 protected:
  SmallCardTest() : m_card("RUVLIB_CARD", (kTestData / "small-card.img").string()) {}

  static std::vector<uint8_t> Concatenate(const Playback& p, uint8_t channel, uint8_t kind) {
    std::vector<uint8_t> all;
    for (const Frame& f : p.frames) {
      if (f.channel == channel && f.kind == kind)
        all.insert(all.end(), f.payload.begin(), f.payload.end());
    }
    return all;
  }
  static size_t CountOf(const Playback& p, uint8_t channel, uint8_t kind) {
    return std::count_if(p.frames.begin(), p.frames.end(),
                         [&](const Frame& f) { return f.channel == channel && f.kind == kind; });
  }
  static std::vector<uint8_t> Prefix(const std::vector<uint8_t>& v, size_t n) {
    return std::vector<uint8_t>(v.begin(), v.begin() + std::min(n, v.size()));
  }

  ScopedEnv m_card;
  Handle m_h;
  const std::vector<uint8_t> m_front = ReadBytes(kTestData / "media/front.h264");
  const std::vector<uint8_t> m_rear = ReadBytes(kTestData / "media/rear.h264");
  const std::vector<uint8_t> m_audio = ReadBytes(kTestData / "media/audio.pcm");
};

}  // namespace ruvtest
