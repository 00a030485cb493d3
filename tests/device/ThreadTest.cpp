// The worker-thread base: ending, stopping, starting again and joining.

#include "device/Thread.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/Wait.h"

using testsupport::WaitUntil;

namespace {

// Counts its cycles; ends by itself after `cyclesBeforeFalse` of them (-1: never).
class CycleCounter : public CThread {
 public:
  explicit CycleCounter(int cyclesBeforeFalse, bool canStart = true)
      : m_cyclesBeforeFalse(cyclesBeforeFalse), m_canStart(canStart) {}
  ~CycleCounter() override { StopAndJoin(); }

  int Cycles() const { return m_cycles.load(); }

 protected:
  bool CanStart() override { return m_canStart; }
  bool OnRun() override {
    const int cycle = ++m_cycles;
    if (m_cyclesBeforeFalse >= 0 && cycle > m_cyclesBeforeFalse) return false;
    SleepUnlessStopped(20);
    return true;
  }

 private:
  const int m_cyclesBeforeFalse;
  const bool m_canStart;
  std::atomic<int> m_cycles{0};  // written by the worker, read by the test
};

}  // namespace

TEST(WorkerThread, EndsWhenACycleSaysSoOrOnAStopRequest) {
  {
    CycleCounter t(3);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitForStop(10));
    EXPECT_EQ(t.Cycles(), 4);
    EXPECT_TRUE(t.IsFinished());
    EXPECT_FALSE(t.IsRunning());
  }
  {
    CycleCounter t(-1);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(WaitUntil([&] { return t.Cycles() >= 2; }));
    t.RequestStop();
    ASSERT_TRUE(t.WaitForStop(10));
    const int cycles = t.Cycles();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(t.Cycles(), cycles) << "a cycle ran after the stop request";
    EXPECT_TRUE(t.IsFinished());
  }
}

TEST(WorkerThread, StartRules) {
  CycleCounter refused(-1, /*canStart=*/false);
  EXPECT_FALSE(refused.Start());
  EXPECT_TRUE(refused.WaitForStop(1));  // nothing runs: done at once
  EXPECT_EQ(refused.Cycles(), 0);

  CycleCounter t(-1);
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(t.Start());  // one thread at a time
  t.RequestStop();
  ASSERT_TRUE(t.WaitForStop(10));
  const int firstRun = t.Cycles();
  ASSERT_TRUE(t.Start());  // an ended object starts again
  ASSERT_TRUE(WaitUntil([&] { return t.Cycles() >= firstRun + 2; }));
  t.RequestStop();
  ASSERT_TRUE(t.WaitForStop(10));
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
    m_ended = true;
    return true;
  }

 private:
  std::atomic<bool>& m_ended;  // written by the worker after its long cycle, read by the test
};

TEST(WorkerThread, DestructionJoinsEvenAfterTheBoundedWait) {
  std::atomic<bool> ended{false};
  testing::internal::CaptureStderr();
  {
    Overrunner t(ended);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(WaitUntil([&] { return t.m_inCycle.load(); }));
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended.load()) << "the thread outlived its object";
  EXPECT_NE(out.find("has not ended"), std::string::npos) << out;
}
