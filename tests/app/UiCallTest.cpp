/*
 * Checks a gate that lets worker threads run functions on a UI thread and learn whether they ran.
 * The gate hands its work to a poster, here usually a queue drained by a fake UI thread that the
 * tests can hold to imitate a busy one. Workers block in their calls while the test thread shuts
 * the gate, watches the queue length and compares the returned results with the side effects. The
 * fake UI thread is declared before the gate, so it outlives the gate that posts to it.
 */
#include "platform/UiCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A stand-in UI thread: runs queued calls in order, unless held.
class FakeUiThread {
 public:
  FakeUiThread() : m_thread([this] { Loop(); }) {}
  ~FakeUiThread() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
      m_held = false;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  CUiCallGate::Poster Poster() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(fn));
      }
      m_wake.notify_all();
      return true;
    };
  }
  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held = held;
    }
    m_wake.notify_all();
  }
  size_t Queued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
  }
  std::thread::id Id() const { return m_thread.get_id(); }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_quit || (!m_held && !m_queue.empty()); });
      // Quitting still drains the queue: with two functions left, both run before the loop
      // returns, even if the thread was held.
      if (m_queue.empty() && m_quit) return;
      if (m_held && !m_quit) continue;
      auto fn = std::move(m_queue.front());
      m_queue.pop_front();
      // Running without the lock lets other threads post meanwhile. As the function has already
      // left the queue, a length of 0 can mean that the last one is still running.
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex m_mutex;  // guards the queue and the flags, shared with the posting threads
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_held = false;
  bool m_quit = false;
  // Declared last, so that the mutex, queue and flags exist before the loop starts using them.
  std::thread m_thread;
};

// Polls on the calling thread, so the predicate may read only atomics or data taken under a lock.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(UiCallGate, CallRunsOnTheUiThreadAndWaitsForIt) {
  FakeUiThread ui;
  CUiCallGate gate(ui.Poster());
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
  CUiCallGate gate(ui.Poster());
  std::atomic<bool> ran{false};
  auto outcome = std::async(std::launch::async, [&] { return gate.Call([&] { ran = true; }); });
  // Shutting down before the call is queued would test a refusal, not the waking of a waiting
  // worker.
  ASSERT_TRUE(WaitFor([&] { return ui.Queued() == 1; }));
  gate.BeginShutdown();
  ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready) << "the worker was not woken";
  EXPECT_FALSE(outcome.get());
  ui.Hold(false);  // the queued call is served late: it must do nothing
  ASSERT_TRUE(WaitFor([&] { return ui.Queued() == 0; }));
  // The queue empties just before its last function runs, so a wrongly executed call gets time to
  // show.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
}

TEST(UiCallGate, RefusesEverythingOnceClosing) {
  FakeUiThread ui;
  CUiCallGate gate(ui.Poster());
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
  CUiCallGate gate([](std::function<void()>) { return true; });
  bool ran = false;
  EXPECT_TRUE(gate.Call([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(UiCallGate, APosterThatCannotQueueFailsTheCall) {
  CUiCallGate gate([](std::function<void()>) { return false; });
  // Called from a worker because the thread that built the gate would run the function directly,
  // without needing the poster.
  std::thread worker([&] { EXPECT_FALSE(gate.Call([] {})); });
  worker.join();
}

TEST(UiCallGate, ManyWorkersAllServedThenAllReleased) {
  FakeUiThread ui;
  CUiCallGate gate(ui.Poster());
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
  // Shutdown comes after at least 100 of at most 800 calls, normally with workers still calling.
  ASSERT_TRUE(WaitFor([&] { return served >= 100; }));
  gate.BeginShutdown();
  for (auto& w : workers) w.join();
  ui.Hold(false);
  ASSERT_TRUE(WaitFor([&] { return ui.Queued() == 0; }));
  // Equality rules out both a successful call that never ran and a failed one that did: 130
  // successes must leave the counter at 130.
  EXPECT_EQ(counter, served.load());
}

}  // namespace
