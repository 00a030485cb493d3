#pragma once
// CThread: a worker thread running a loop of virtual steps until a stop request.
// CSchedule: the device watch, asking the device library about once a second which
// drive holds the recorder's card.
//
// Threading: Start, RequestStop, WaitForStop and destruction run on the owner's thread;
// the steps run on the worker thread. The thread is always joined, never detached, so
// it never outlives its object or the device binding it calls.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "device/RuvApi.h"

class CRuvLib;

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
  virtual bool OnThreadStart() { return true; }
  // One cycle; false ends the loop.
  virtual bool OnRun() = 0;
  virtual void OnThreadEnd() {}
  virtual void OnStopped() {}
  virtual void OnFinished() {}

  bool StopRequested() const { return m_bStopRequest.load(); }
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

// The local time handed to the notify callback (the fields of a Windows SYSTEMTIME).
struct LocalTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// Called on the watch thread after every cycle with the local time, the drive number
// (0: no card) and the user data given to StartWatch.
typedef void (*ScheduleNotifyFunc)(const LocalTime* time, uint32_t driveNumber, void* data);

class CSchedule : public CThread {
 public:
  using Clock = std::function<LocalTime()>;
  static constexpr int kCyclePeriodMs = 1000;

  CSchedule() = default;
  ~CSchedule() override;

  // Stores the binding (not owned), callback and data, sets the drive number to 0 and
  // starts the watch. False when it runs already or `lib` is null.
  bool StartWatch(CRuvLib* lib, ScheduleNotifyFunc notify, void* data);

  // The card's drive number as the library last reported it; 0 when no card. Any thread.
  uint8_t DriveNumber() const { return m_nDriveNumber.load(); }

  // Replaces the local-time source (tests). Only before StartWatch.
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  static LocalTime SystemLocalTime();

  // One check when the second changed since the previous cycle, then the notify call.
  void Poll();
  // Asks the library for the drive number; a refused call leaves it unchanged.
  void RefreshDevice();

  // Back to the program start's 0 for the second seen by the previous cycle (tests).
  static void ResetLastSecond() { s_nLastSecond.store(0); }

 protected:
  bool CanStart() override { return m_pLib != nullptr; }
  bool OnRun() override;

 private:
  CRuvLib* m_pLib = nullptr;          // set by StartWatch before the thread runs
  ScheduleNotifyFunc m_pfnNotify = nullptr;
  void* m_pNotifyData = nullptr;
  Clock m_clock = &CSchedule::SystemLocalTime;
  // Written only by the watch thread (through the library's answer), reset by StartWatch
  // before the thread starts; read by the window's timer at any time.
  std::atomic<uint8_t> m_nDriveNumber{0};

  // Written and read by watch threads only, one cycle at a time.
  static std::atomic<int32_t> s_nLastSecond;
  // Second output of the device check; nothing reads it.
  static uint8_t s_auxDeviceInfo[ruv::kDeviceInfoBytes];
};
