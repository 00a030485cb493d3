#pragma once
// A stand-in UI thread for tests without a display: runs the calls queued through
// its poster in order, unless held.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/UiCall.h"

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
  UiCallGate::Poster Poster() {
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
      if (m_queue.empty() && m_quit) return;
      if (m_held && !m_quit) continue;
      auto fn = std::move(m_queue.front());
      m_queue.pop_front();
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
  std::thread m_thread;
};
