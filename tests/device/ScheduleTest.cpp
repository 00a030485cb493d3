// The device watch over a scripted library: the once-a-second device check, its
// second-0 rule and the notify call of each cycle.

#include "device/Schedule.h"

#include <atomic>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "device/RuvBinding.h"
#include "tests/device/ScriptedLibrary.h"
#include "tests/support/Wait.h"

using testsupport::ScriptedLibrary;
using testsupport::WaitUntil;

namespace {

// What the notify callback saw, cycle by cycle.
struct NotifyLog {
  std::mutex mutex;  // guards both vectors: written by the watch thread, read by the test
  std::vector<int> seconds;
  std::vector<uint32_t> drives;
  std::atomic<int> calls{0};  // written by the watch thread

  static void Notify(const LocalTime* time, uint32_t drive, void* data) {
    auto* log = static_cast<NotifyLog*>(data);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->seconds.push_back(time->second);
    log->drives.push_back(drive);
    ++log->calls;
  }
  std::vector<uint32_t> Drives() {
    std::lock_guard<std::mutex> lock(mutex);
    return drives;
  }
};

// A clock that returns the given seconds in turn, then counts on from the last one.
CSchedule::Clock SecondsClock(std::vector<int> seconds) {
  auto state = std::make_shared<std::pair<std::vector<int>, size_t>>(std::move(seconds), 0);
  return [state] {
    LocalTime t;
    auto& [list, next] = *state;
    const int s =
        next < list.size() ? list[next] : (list.back() + int(next - list.size() + 1)) % 60;
    ++next;
    t.second = static_cast<uint16_t>(s);
    return t;
  };
}

}  // namespace

class DeviceWatch : public testing::Test {
 protected:
  void SetUp() override {
    CSchedule::ResetLastSecond();
    ASSERT_EQ(m_lib.Load(m_scripted.Folder()), 1) << m_lib.LastError();
  }
  ScriptedLibrary m_scripted;
  CRuvLib m_lib;
  NotifyLog m_log;
};

TEST_F(DeviceWatch, ReportsTheCardAndItsRemoval) {
  CSchedule watch;
  ASSERT_TRUE(watch.StartWatch(&m_lib, &NotifyLog::Notify, &m_log));
  ASSERT_TRUE(WaitUntil([&] { return m_log.calls >= 1; }));
  EXPECT_EQ(watch.DriveNumber(), 0);
  m_scripted.SetDrive(3);
  EXPECT_TRUE(WaitUntil([&] { return watch.DriveNumber() == 3; }));
  m_scripted.SetDrive(0);
  EXPECT_TRUE(WaitUntil([&] { return watch.DriveNumber() == 0; }));
  EXPECT_FALSE(watch.StartWatch(&m_lib, &NotifyLog::Notify, &m_log));  // runs already
}

TEST_F(DeviceWatch, FirstCycleInSecondZeroSkipsTheCheck) {
  m_scripted.SetDrive(5);
  CSchedule watch;
  watch.SetClock(SecondsClock({0, 1}));
  ASSERT_TRUE(watch.StartWatch(&m_lib, &NotifyLog::Notify, &m_log));
  ASSERT_TRUE(WaitUntil([&] { return m_log.calls >= 2; }));
  watch.RequestStop();
  ASSERT_TRUE(watch.WaitForStop(5));
  const auto drives = m_log.Drives();
  EXPECT_EQ(drives[0], 0u);  // no check in second 0
  EXPECT_EQ(drives[1], 5u);
  EXPECT_EQ(m_scripted.Calls("RUV_Check_Ruv_Device"), static_cast<int>(drives.size()) - 1);
}

TEST_F(DeviceWatch, SameSecondAgainSkipsTheCheck) {
  m_scripted.SetDrive(5);
  CSchedule watch;
  watch.SetClock(SecondsClock({7, 7, 7, 8}));
  ASSERT_TRUE(watch.StartWatch(&m_lib, &NotifyLog::Notify, &m_log));
  ASSERT_TRUE(WaitUntil([&] { return m_log.calls >= 4; }));
  watch.RequestStop();
  ASSERT_TRUE(watch.WaitForStop(5));
  EXPECT_EQ(m_scripted.Calls("RUV_Check_Ruv_Device"), m_log.calls.load() - 2);
}

TEST_F(DeviceWatch, StopDuringTheSleepEndsWithoutAnotherCheck) {
  CSchedule watch;
  ASSERT_TRUE(watch.StartWatch(&m_lib, &NotifyLog::Notify, &m_log));
  // The notify call ends a cycle's work: the thread is going to sleep.
  ASSERT_TRUE(WaitUntil([&] { return m_log.calls >= 1; }));
  const int checks = m_scripted.Calls("RUV_Check_Ruv_Device");
  const int notifies = m_log.calls.load();
  watch.RequestStop();
  EXPECT_TRUE(watch.WaitForStop(2));
  EXPECT_EQ(m_scripted.Calls("RUV_Check_Ruv_Device"), checks);
  EXPECT_EQ(m_log.calls.load(), notifies);
}

TEST_F(DeviceWatch, DestructionStopsAndJoins) {
  auto watch = std::make_unique<CSchedule>();
  m_scripted.SetDrive(2);
  ASSERT_TRUE(watch->StartWatch(&m_lib, &NotifyLog::Notify, &m_log));
  ASSERT_TRUE(WaitUntil([&] { return watch->DriveNumber() == 2; }));
  watch.reset();
  // Joined: the thread can no longer reach the library the binding is about to drop.
  const int calls = m_scripted.Calls();
  m_lib.Unload();
  EXPECT_EQ(m_scripted.Calls(), calls + 1);  // RUV_Delete only
}

TEST(DeviceWatchUnbound, NeverReachesALibraryThatNeverBound) {
  CSchedule::ResetLastSecond();
  ScriptedLibrary scripted;
  scripted.SetDrive(9);
  NotifyLog log;
  CRuvLib unbound;
  CSchedule watch;
  ASSERT_TRUE(watch.StartWatch(&unbound, &NotifyLog::Notify, &log));
  ASSERT_TRUE(WaitUntil([&] { return log.calls >= 2; }));
  EXPECT_EQ(watch.DriveNumber(), 0);
  EXPECT_EQ(scripted.Calls(), 0);

  CSchedule noBinding;
  EXPECT_FALSE(noBinding.StartWatch(nullptr, nullptr, nullptr));
}
