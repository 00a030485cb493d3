#include "platform/UiCall.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "tests/support/FakeUiThread.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

using testsupport::WaitUntil;

TEST(UiCallGate, CallRunsOnTheUiThreadAndWaitsForIt) {
  FakeUiThread ui;
  UiCallGate gate(ui.Poster());
  std::thread::id ranOn;
  int value = 0;
  bool result = false;
  std::thread worker([&] {
    result = gate.Call([&] {
      std::this_thread::sleep_for(20ms);  // the worker must still be waiting afterwards
      ranOn = std::this_thread::get_id();
      value = 42;
    });
    EXPECT_EQ(value, 42);
  });
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, ui.Id());
}

TEST(UiCallGate, ClosingWakesAWaitingWorkerAndTheCallNeverRuns) {
  FakeUiThread ui;
  ui.Hold(true);  // the UI thread is busy elsewhere, e.g. joining workers
  UiCallGate gate(ui.Poster());
  std::atomic<bool> ran{false};
  auto outcome = std::async(std::launch::async, [&] { return gate.Call([&] { ran = true; }); });
  ASSERT_TRUE(WaitUntil([&] { return ui.Queued() == 1; }));
  gate.BeginShutdown();
  ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready) << "the worker was not woken";
  EXPECT_FALSE(outcome.get());
  ui.Hold(false);  // the queued call is served late: it must do nothing
  ASSERT_TRUE(WaitUntil([&] { return ui.Queued() == 0; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
}

TEST(UiCallGate, RefusesEverythingOnceClosing) {
  FakeUiThread ui;
  UiCallGate gate(ui.Poster());
  gate.BeginShutdown();
  EXPECT_TRUE(gate.IsClosing());
  bool ran = false;
  std::thread worker([&] {
    EXPECT_FALSE(gate.Call([&] { ran = true; }));
    EXPECT_FALSE(gate.Post([&] { ran = true; }));
  });
  worker.join();
  EXPECT_FALSE(gate.Call([&] { ran = true; }));  // on the gate's own thread too
  EXPECT_FALSE(ran);
  EXPECT_EQ(ui.Queued(), 0u);
}

TEST(UiCallGate, OnTheUiThreadItselfRunsAtOnce) {
  // A poster that never delivers: a call from the UI thread must not wait for it.
  UiCallGate gate([](std::function<void()>) { return true; });
  bool ran = false;
  EXPECT_TRUE(gate.Call([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(UiCallGate, APosterThatCannotQueueFailsTheCall) {
  UiCallGate gate([](std::function<void()>) { return false; });
  std::thread worker([&] { EXPECT_FALSE(gate.Call([] {})); });
  worker.join();
}

TEST(UiCallGate, ManyWorkersAllServedThenAllReleased) {
  FakeUiThread ui;
  UiCallGate gate(ui.Poster());
  int counter = 0;  // touched on the fake UI thread only
  std::vector<std::thread> workers;
  std::atomic<int> served{0};
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        if (gate.Call([&] { ++counter; })) ++served;
      }
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return served >= 100; }));
  gate.BeginShutdown();
  for (auto& w : workers) w.join();
  ui.Hold(false);
  ASSERT_TRUE(WaitUntil([&] { return ui.Queued() == 0; }));
  EXPECT_EQ(counter, served.load());
}

}  // namespace
