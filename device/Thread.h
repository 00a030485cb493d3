#pragma once
// CThread: a worker thread running a loop of cycles until a stop request or until a
// cycle says it is done.
//
// Threading: Start, RequestStop, WaitForStop and destruction run on the owner's thread;
// the cycles run on the worker thread. The thread is always joined, never detached, so
// it never outlives its object or the device binding it calls.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CThread {
 public:
  CThread() = default;
  // Stops and joins the thread. A derived class whose steps use its own members must
  // call StopAndJoin() in its own destructor: by the time this one runs they are gone.
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the worker thread; false when one runs, CanStart refuses or creation fails.
  bool Start();
  // Asks a running thread to stop; it ends before its next cycle.
  void RequestStop();
  // Waits up to `seconds` (polls of 100 ms) for the thread's end; true once it ended.
  bool WaitForStop(int seconds);

  bool IsRunning() const { return m_threadAlive.load(); }
  bool IsFinished() const { return m_bFinished.load(); }

 protected:
  virtual bool CanStart() { return true; }
  // One cycle; false ends the loop.
  virtual bool OnRun() = 0;

  // Sleeps up to `milliseconds`, waking early on a stop request. The caller's loop
  // then sees the request before its next step.
  void SleepUnlessStopped(int milliseconds);
  // Stop request, a wait of at most 2 s, then a join even if the thread overran it.
  void StopAndJoin();

 private:
  void ThreadProc();
  void JoinEndedThread();

  std::thread m_thread;  // owner thread only: created by Start, joined before reuse/destruction
  // Stands in for "the thread object is set": written by Start (true, owner thread) and at
  // the very end of the worker (false); read by the owner while waiting.
  std::atomic<bool> m_threadAlive{false};
  // Set when the thread has ended or could not be created; cleared by Start. Written by
  // the owner (Start) and by the worker at its end.
  std::atomic<bool> m_bFinished{true};
  // Asks the worker to stop; written by the owner, read by the worker each cycle.
  std::atomic<bool> m_bStopRequest{true};
  // Wakes the worker's sleep on a stop request; the mutex guards nothing but the wait.
  std::mutex m_sleepMutex;
  std::condition_variable m_sleepWake;
};
