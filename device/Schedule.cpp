#include "device/Schedule.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "device/RuvLib.h"
#include "platform/LocalTime.h"

namespace {
constexpr int kPollIntervalMs = 100;
constexpr int kDestructionWaitSeconds = 2;
}  // namespace

// ---- CThread ----

CThread::~CThread() { StopAndJoin(); }

bool CThread::Start() {
  if (m_threadAlive.load()) return false;
  if (!CanStart()) return false;
  JoinEndedThread();
  m_bFinished.store(false);
  m_bStopRequest.store(false);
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
    std::printf("device watch: the thread has not ended after %d s; waiting for it\n",
                kDestructionWaitSeconds);
    std::fflush(stdout);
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
  bool stopped = false;
  if (OnThreadStart()) {
    for (;;) {
      if (m_bStopRequest.load()) {
        stopped = true;
        break;
      }
      if (!OnRun()) break;
    }
  }
  if (stopped)
    OnStopped();
  else
    OnFinished();
  OnThreadEnd();
  m_bFinished.store(true);
  m_threadAlive.store(false);
}

// ---- CSchedule ----

std::atomic<int32_t> CSchedule::s_nLastSecond{0};
uint8_t CSchedule::s_auxDeviceInfo[ruv::kDeviceInfoBytes];

CSchedule::~CSchedule() {
  // Before any member of this object goes: the thread calls Poll on it.
  StopAndJoin();
}

bool CSchedule::StartWatch(CRuvLib* lib, ScheduleNotifyFunc notify, void* data) {
  if (IsRunning()) return false;
  m_pLib = lib;
  m_pfnNotify = notify;
  m_pNotifyData = data;
  m_nDriveNumber.store(0);
  return Start();
}

LocalTime CSchedule::SystemLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch()).count() % 1000;
  const std::tm local = ToLocalTime(seconds);
  LocalTime t;
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint16_t>(local.tm_mon + 1);
  t.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  t.day = static_cast<uint16_t>(local.tm_mday);
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(local.tm_sec);
  t.milliseconds = static_cast<uint16_t>(ms < 0 ? 0 : ms);
  return t;
}

bool CSchedule::OnRun() {
  Poll();
  SleepUnlessStopped(kCyclePeriodMs);
  return true;
}

void CSchedule::Poll() {
  const LocalTime now = m_clock();
  if (static_cast<int32_t>(now.second) != s_nLastSecond.load()) RefreshDevice();
  s_nLastSecond.store(now.second);
  if (m_pfnNotify != nullptr) m_pfnNotify(&now, m_nDriveNumber.load(), m_pNotifyData);
}

void CSchedule::RefreshDevice() {
  if (m_pLib == nullptr) return;
  // The library writes into a local byte, so a call it refuses (or a library that
  // writes nothing) keeps the previous number.
  uint8_t drive = m_nDriveNumber.load();
  m_pLib->CheckDevice(&drive, s_auxDeviceInfo);
  m_nDriveNumber.store(drive);
}
