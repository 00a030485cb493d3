// The worker-thread base and the device watch: the order of the steps, stopping and
// joining, the once-a-second device check and its second-0 rule.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "device/RuvLib.h"
#include "device/Schedule.h"
#include "tests/device/ScriptedLibrary.h"
#include "tests/support/Wait.h"

using testsupport::ScriptedLibrary;
using testsupport::WaitUntil;

namespace {

// Records the steps it runs; each answer is set by the test.
class StepRecorder : public CThread {
 public:
  StepRecorder(bool startAnswer, int cyclesBeforeFalse, bool canStart = true)
      : m_startAnswer(startAnswer), m_cyclesBeforeFalse(cyclesBeforeFalse), m_canStart(canStart) {}
  ~StepRecorder() override { StopAndJoin(); }

  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_steps;
  }
  int Cycles() const { return m_cycles.load(); }

 protected:
  bool CanStart() override { return m_canStart; }
  bool OnThreadStart() override { Record("start"); return m_startAnswer; }
  bool OnRun() override {
    const int cycle = ++m_cycles;
    if (m_cyclesBeforeFalse >= 0 && cycle > m_cyclesBeforeFalse) return false;
    SleepUnlessStopped(20);
    return true;
  }
  void OnThreadEnd() override { Record("end"); }
  void OnStopped() override { Record("stopped"); }
  void OnFinished() override { Record("finished"); }

 private:
  void Record(const char* step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.push_back(step);
  }
  const bool m_startAnswer;
  const int m_cyclesBeforeFalse;  // -1: run until stopped
  const bool m_canStart;
  std::atomic<int> m_cycles{0};  // written by the worker, read by the test
  std::mutex m_mutex;            // guards m_steps: written by the worker, read by the test
  std::vector<std::string> m_steps;
};

using Steps = std::vector<std::string>;

}  // namespace

TEST(WorkerThread, StepOrderOnEveryWayOut) {
  {
    StepRecorder t(false, -1);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitForStop(10));
    EXPECT_EQ(t.Steps(), (Steps{"start", "finished", "end"}));
    EXPECT_EQ(t.Cycles(), 0);
  }
  {
    StepRecorder t(true, 3);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitForStop(10));
    EXPECT_EQ(t.Steps(), (Steps{"start", "finished", "end"}));
    EXPECT_EQ(t.Cycles(), 4);
    EXPECT_TRUE(t.IsFinished());
  }
  {
    StepRecorder t(true, -1);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(WaitUntil([&] { return t.Cycles() >= 2; }));
    t.RequestStop();
    ASSERT_TRUE(t.WaitForStop(10));
    EXPECT_EQ(t.Steps(), (Steps{"start", "stopped", "end"}));
  }
}

TEST(WorkerThread, StartRules) {
  StepRecorder refused(true, -1, /*canStart=*/false);
  EXPECT_FALSE(refused.Start());
  EXPECT_TRUE(refused.Steps().empty());
  EXPECT_TRUE(refused.WaitForStop(1));  // nothing runs: done at once

  StepRecorder t(true, -1);
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(t.Start());  // one thread at a time
  t.RequestStop();
  ASSERT_TRUE(t.WaitForStop(10));
  ASSERT_TRUE(t.Start());  // an ended object starts again
  ASSERT_TRUE(WaitUntil([&] { return t.Steps().size() >= 4; }));
  t.RequestStop();
  ASSERT_TRUE(t.WaitForStop(10));
  EXPECT_EQ(t.Steps(), (Steps{"start", "stopped", "end", "start", "stopped", "end"}));
}

// A thread whose cycle ignores stop requests for longer than the destruction wait.
class Overrunner : public CThread {
 public:
  explicit Overrunner(std::atomic<bool>& ended) : m_ended(ended) {}
  ~Overrunner() override { StopAndJoin(); }
  std::atomic<bool> m_inCycle{false};  // set by the worker when its long cycle begins

 protected:
  bool OnRun() override {
    m_inCycle = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    return true;
  }
  void OnThreadEnd() override { m_ended = true; }

 private:
  std::atomic<bool>& m_ended;  // written by the worker at its end, read by the test
};

TEST(WorkerThread, DestructionJoinsEvenAfterTheBoundedWait) {
  std::atomic<bool> ended{false};
  testing::internal::CaptureStdout();
  {
    Overrunner t(ended);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(WaitUntil([&] { return t.m_inCycle.load(); }));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended.load()) << "the thread outlived its object";
  EXPECT_NE(out.find("has not ended"), std::string::npos) << out;
}

// ---- The device watch over the scripted library ----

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
    const int s = next < list.size() ? list[next] : (list.back() + int(next - list.size() + 1)) % 60;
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
