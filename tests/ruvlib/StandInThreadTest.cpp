// The library called from several threads at once on one handle, as the program's
// watch, list-loading, export and UI threads do.

#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "device/FileInfoRecord.h"
#include "tests/ruvlib/StandInTestSupport.h"

namespace {

using namespace ruvtest;

const fs::path kTestData = KOLVEX_TESTDATA_DIR;

class ThreadsTest : public ::testing::Test {
 protected:
  ThreadsTest() { fs::copy_file(kTestData / "small-card.img", m_image); }

  // The listing as the loading thread does it; false if anything is off.
  bool ListingIsConsistent(ruv::Handle h, bool cardMayBeGone) {
    uint8_t f[5];
    int32_t p[5];
    Api().GetFileFlag(h, &f[0], &f[1], &f[2], &f[3], &f[4]);
    Api().GetPartitionSize(h, &p[0], &p[1], &p[2], &p[3], &p[4]);
    char names[5 * 40];
    uint32_t first[5], sizes[5];
    int32_t seconds[5];
    for (uint8_t c = 0; c < 5; ++c) {
      const int32_t n = Api().GetFileCnt(h, c);
      if (n != 1 && !(cardMayBeGone && n == 0)) return false;
      const int32_t filled =
          Api().GetFileListTt(h, c, 1, names + 40 * c, first + c, sizes + c, seconds + c);
      if (filled == 1 && std::memcmp(names + 40 * c, kNames[c], 16) != 0) return false;
      if (filled != 1 && !(cardMayBeGone && filled == 0)) return false;
    }
    return true;
  }

  static constexpr const char* kNames[5] = {"E20261215_101500", "R20261215_102000",
                                            "P20261215_103000", "M20261215_104000",
                                            "E20261215_105000"};
  TempDir m_dir;
  fs::path m_image = m_dir / "card.img";
  std::vector<uint8_t> m_front = ReadBytes(kTestData / "media/front.h264");
};

TEST_F(ThreadsTest, WatchListingDetailsAndPlaybackShareOneHandle) {
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  Handle h;
  std::atomic<bool> done{false};  // set by the player when its playbacks are over
  std::atomic<int> watchFaults{0}, listFaults{0}, infoFaults{0};
  std::atomic<int> watchCalls{0};

  std::thread watch([&] {
    while (!done) {
      uint8_t drive = 0;
      uint8_t area[ruv::kDeviceInfoBytes];
      if (Api().CheckDevice(h, &drive, area) != 1 || drive != 1) ++watchFaults;
      ++watchCalls;
    }
  });
  std::thread lister([&] {
    while (!done) {
      if (!ListingIsConsistent(h, false)) ++listFaults;
    }
  });
  std::thread details([&] {
    while (!done) {
      for (uint8_t c = 0; c < 5; ++c) {
        FileInfoRecord r;
        if (Api().GetFileInfo(h, c, kNames[c], r.data()) != 1 || r.startParam() != 1000u + c)
          ++infoFaults;
      }
    }
  });

  // The export: three full playbacks, each giving back the front stream exactly.
  for (int round = 0; round < 3; ++round) {
    const Playback p = PlayAll(h, 0, 1000);
    EXPECT_EQ(p.result, ruv::kPlaybackEnd);
    std::vector<uint8_t> front;
    for (const Frame& f : p.frames) {
      if (f.channel == 0 && f.kind == ruv::kKindVideo)
        front.insert(front.end(), f.payload.begin(), f.payload.end());
    }
    EXPECT_EQ(front, m_front) << "round " << round;
  }
  // Let the others run at least a little even on a slow machine.
  for (int i = 0; i < 2000 && watchCalls < 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  done = true;
  watch.join();
  lister.join();
  details.join();
  EXPECT_EQ(watchFaults, 0);
  EXPECT_EQ(listFaults, 0);
  EXPECT_EQ(infoFaults, 0);
}

TEST_F(ThreadsTest, PullingAndInsertingTheCardWhileThreadsRun) {
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  Handle h;
  std::atomic<bool> done{false};  // set by the main thread after the last toggle
  std::atomic<int> faults{0};
  std::mutex resultsLock;  // guards playResults; written by the player thread, read after join
  std::set<int32_t> playResults;

  std::thread watch([&] {
    while (!done) {
      uint8_t drive = 0xEE;
      const int32_t r = Api().CheckDevice(h, &drive, nullptr);
      if (!((r == 1 && drive == 1) || (r == 0 && drive == 0))) ++faults;
    }
  });
  std::thread lister([&] {
    while (!done) {
      if (!ListingIsConsistent(h, true)) ++faults;
    }
  });
  std::thread player([&] {
    Handle own;
    while (!done) {
      const Playback p = PlayAll(own, 0, 1000);
      std::lock_guard<std::mutex> guard(resultsLock);
      playResults.insert(p.result);
    }
  });

  for (int i = 0; i < 200; ++i) {
    fs::rename(m_image, m_dir / "away.img");
    std::this_thread::yield();
    fs::rename(m_dir / "away.img", m_image);
    std::this_thread::yield();
  }
  done = true;
  watch.join();
  lister.join();
  player.join();
  EXPECT_EQ(faults, 0);
  for (int32_t r : playResults) {
    // The end, a pulled card, or a start that found no card.
    EXPECT_TRUE(r == ruv::kPlaybackEnd || r == ruv::kPlaybackCardLost || r == ruv::kPlaybackError)
        << r;
  }
}

TEST_F(ThreadsTest, HandlesComeAndGoWhileOthersPlay) {
  ScopedEnv card("RUVLIB_CARD", m_image.string());
  std::mutex handlesLock;  // guards seen; written by every worker
  std::set<ruv::Handle> seen;
  std::atomic<int> faults{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const ruv::Handle h = Api().Create();
        {
          std::lock_guard<std::mutex> guard(handlesLock);
          if (h == 0 || !seen.insert(h).second) ++faults;
        }
        Api().PBStart(h, 3, 0, 1003);
        FrameReader reader;
        for (uint32_t k = 0; k < 5; ++k) {
          if (ReadFrame(h, reader) != 0 || reader.value != k) ++faults;
        }
        if (Api().Delete(h) != 1) ++faults;
        if (ReadFrame(h, reader) != ruv::kPlaybackError) ++faults;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
