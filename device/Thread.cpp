/*
 * Repeats a derived class's OnRun on one worker thread until it returns false or a stop is
 * requested. Start raises the alive flag and creates the thread; ThreadProc lowers it as its last
 * act, and the owner polls for that before joining.
 */
#include "device/Thread.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "common/Diagnostic.h"

namespace {
constexpr int kPollIntervalMs = 100;
constexpr int kDestructionWaitSeconds = 2;
}  // namespace

CThread::~CThread() { StopAndJoin(); }

bool CThread::Start() {
  if (m_threadAlive.load()) return false;
  if (!CanStart()) return false;
  // A worker that ended by itself leaves its thread object joinable, and assigning a new thread
  // over that would terminate the program.
  JoinEndedThread();
  m_bFinished.store(false);
  m_bStopRequest.store(false);
  // Raised before the thread exists; otherwise a worker that ends at once could have its false
  // overwritten by this true.
  m_threadAlive.store(true);
  try {
    m_thread = std::thread(&CThread::ThreadProc, this);
  } catch (const std::system_error&) {
    m_threadAlive.store(false);
    m_bFinished.store(true);
    return false;
  }
  return true;
}

void CThread::RequestStop() {
  if (!m_threadAlive.load()) return;
  {
    // Taken so a worker between its stop check and its wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(m_sleepMutex);
    m_bStopRequest.store(true);
  }
  m_sleepWake.notify_all();
}

bool CThread::WaitForStop(int seconds) {
  if (!m_threadAlive.load()) {
    JoinEndedThread();
    return true;
  }
  // Each poll sleeps before it looks, so 2 seconds make 20 polls, and 0 seconds gives false at
  // once for a live worker.
  for (int poll = 0; poll < seconds * 10; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    if (m_bFinished.load() && !m_threadAlive.load()) {
      JoinEndedThread();
      return true;
    }
  }
  return false;
}

void CThread::StopAndJoin() {
  RequestStop();
  if (!WaitForStop(kDestructionWaitSeconds) && m_thread.joinable()) {
    Diagnostic("device watch: the thread has not ended after %d s; waiting for it\n",
               kDestructionWaitSeconds);
  }
  // Never detached: the thread may be inside the device library, which goes next.
  JoinEndedThread();
}

void CThread::SleepUnlessStopped(int milliseconds) {
  std::unique_lock<std::mutex> lock(m_sleepMutex);
  m_sleepWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [this] { return m_bStopRequest.load(); });
}

void CThread::JoinEndedThread() {
  if (m_thread.joinable()) m_thread.join();
}

void CThread::ThreadProc() {
  while (!m_bStopRequest.load() && OnRun()) {
  }
  // Set first, so an owner that sees the alive flag down also finds this one up.
  m_bFinished.store(true);
  m_threadAlive.store(false);
}
