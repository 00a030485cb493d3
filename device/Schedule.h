#pragma once
// CSchedule: the device watch, asking the device library about once a second which
// drive holds the recorder's card, on a CThread of its own.

#include <atomic>
#include <cstdint>
#include <functional>

#include "device/RuvApi.h"
#include "device/Thread.h"
#include "platform/LocalTime.h"

class CRuvLib;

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
  CRuvLib* m_pLib = nullptr;  // set by StartWatch before the thread runs
  ScheduleNotifyFunc m_pfnNotify = nullptr;
  void* m_pNotifyData = nullptr;
  Clock m_clock = &CurrentLocalTime;
  // Written only by the watch thread (through the library's answer), reset by StartWatch
  // before the thread starts; read by the window's timer at any time.
  std::atomic<uint8_t> m_nDriveNumber{0};

  // Written and read by watch threads only, one cycle at a time.
  static std::atomic<int32_t> s_nLastSecond;
  // Second output of the device check; nothing reads it.
  static uint8_t s_auxDeviceInfo[ruv::kDeviceInfoBytes];
};
