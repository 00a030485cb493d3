// The card-presence check from two threads at once: the device watch asks the library
// once a second while an export asks after each recording. The scripted library stays
// inside each check a while and counts a check that begins while another is inside.

#include <atomic>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ExportTestSupport.h"
#include "device/RuvApi.h"
#include "device/RuvBinding.h"
#include "device/Schedule.h"
#include "export/AviWriter.h"
#include "export/RunConverter.h"
#include "tests/device/ScriptedLibrary.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

ScriptedFrame VideoFrame(uint8_t flag, uint8_t nalType) {
  ScriptedFrame f{};
  f.channel = 0;
  f.kind = 1;
  f.flag = flag;
  f.size = 6;
  const uint8_t payload[] = {0, 0, 0, 1, nalType, 0xF0};
  for (uint8_t b : payload) f.payload[f.payloadBytes++] = b;
  return f;
}

class CardCheck : public testing::Test {
 protected:
  void SetUp() override {
    CSchedule::ResetLastSecond();
    ASSERT_EQ(m_lib.Load(m_scripted.Folder()), 1) << m_lib.LastError();
    m_scripted.SetDrive(1);
  }

  void CheckOnce() {
    uint8_t drive = 0;
    uint8_t deviceInfo[ruv::kDeviceInfoBytes] = {};
    m_lib.CheckDevice(&drive, deviceInfo);
  }

  testsupport::ScriptedLibrary m_scripted;
  CRuvLib m_lib;
  testsupport::TempDir m_dir;
};

// The real watch thread and back-to-back conversions, each ending in its card check:
// no check ever begins while the other thread's is inside the library.
TEST_F(CardCheck, WatchAndExportNeverCheckAtOnce) {
  m_scripted.SetFrontCamera("E0001", 30, 64, 48);
  m_scripted.SetFrames({VideoFrame(1, 0x67), VideoFrame(0, 0x41)}, 5, 1);
  m_scripted.SetCheckDeviceDwell(150000);

  const fs::path out = m_dir / "out";
  fs::create_directory(out);
  CAVIWriter front, rear;
  int conversions = 0;
  const int watchChecksBefore = m_scripted.Calls("RUV_Check_Ruv_Device");
  {
    CSchedule watch;
    std::atomic<int> watchCycles{0};
    auto notify = [](const LocalTime*, uint32_t, void* data) {
      ++*static_cast<std::atomic<int>*>(data);
    };
    ASSERT_TRUE(watch.StartWatch(&m_lib, notify, &watchCycles));
    // Conversions until the watch has checked the card a few times during them.
    while (watchCycles < 4) {
      const RecordingResult result = exporttest::ConvertOne(m_lib, front, rear, out, "E0001");
      ASSERT_EQ(result.outcome, RecordingOutcome::Saved) << result.detail;
      ++conversions;
    }
  }  // the watch stops and joins here

  const int checks = m_scripted.Calls("RUV_Check_Ruv_Device") - watchChecksBefore;
  EXPECT_GT(checks, conversions) << "the watch checked during the conversions";
  EXPECT_EQ(m_scripted.CheckDeviceOverlaps(), 0);
}

// Only the check is serialized: playback calls still run while a check is inside.
TEST_F(CardCheck, OtherCallsStillRunDuringACheck) {
  m_scripted.SetCheckDeviceDwell(100000);
  std::atomic<bool> checking{true};
  std::thread checker([&] {
    for (int i = 0; i < 3; ++i) CheckOnce();
    checking = false;
  });
  std::thread second([&] {
    for (int i = 0; i < 3; ++i) CheckOnce();
  });
  while (checking) {
    uint8_t channel = 0, kind = 0, flag = 0;
    int32_t size = 0;
    uint32_t value = 0;
    static uint8_t buffer[ruv::kFrameBufferBytes];
    m_lib.ReadFrame(&channel, &kind, &flag, &size, buffer, &value);
  }
  checker.join();
  second.join();
  EXPECT_EQ(m_scripted.CheckDeviceOverlaps(), 0);
  EXPECT_GT(m_scripted.ReadsDuringCheckDevice(), 0);
}

}  // namespace
