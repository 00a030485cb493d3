#include "device/Schedule.h"

#include "device/RuvBinding.h"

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
