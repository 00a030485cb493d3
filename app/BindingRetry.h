#pragma once
// BindingRetry: while the device library cannot be bound, tries again on a thread of its
// own, at the device watch's period, so that a library put in place while the window is
// open is taken up without a restart and without the UI thread waiting on a disk.
//
// A missing file, one the loader refused and one that gave no device handle are tried
// again every period (a refusal may lie in what the file needs, which may come later).
// A file whose own bytes rule it out (the other word size, a required entry point
// missing) is tried again only once a library file in the places looked in changes
// (appears, goes, or changes its size or modification time).
//
// Threads: the retry loads into the binding it is given; nothing else may use that
// binding until the retry has ended, which the window guarantees by starting the device
// watch (and with it every other user of the library) only on `bound`. Its results
// reach the UI thread only through queued calls; Shutdown joins it.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "device/BindingFailure.h"
#include "platform/UiCall.h"

class CRuvLib;

class BindingRetry {
 public:
  using Failed = std::function<void(const BindingFailure&)>;
  using Bound = std::function<void()>;

  // `folder`: looked in first, as the first Load was given it.
  BindingRetry(CRuvLib& lib, std::filesystem::path folder,
               UiCallGate::Poster poster = UiCallGate::WxPoster());
  ~BindingRetry();
  BindingRetry(const BindingRetry&) = delete;
  BindingRetry& operator=(const BindingRetry&) = delete;

  // Starts retrying after the failure `first`. On the UI thread: `failed` receives the
  // failure of every attempt that failed, `bound` is called once the binding holds,
  // after the retry thread has been joined. Ignored while a retry runs.
  void Start(const BindingFailure& first, Failed failed, Bound bound);
  // Drops the calls not yet made and joins the retry thread. Idempotent.
  void Shutdown();

  bool Running() const { return m_thread.joinable(); }

  // Whether a library that failed with `kind` is worth another attempt although no
  // library file changed.
  static bool RetriedWithoutChange(BindingFailure::Kind kind);

 private:
  void Run(BindingFailure last);
  // Sleeps one period; false when the retry is to stop.
  bool WaitOnePeriod();
  void OnBound();

  CRuvLib& m_lib;
  const std::filesystem::path m_folder;
  UiCallGate m_uiGate;
  Failed m_failed;       // UI thread only
  Bound m_bound;         // UI thread only
  std::thread m_thread;  // started and joined on the UI thread

  std::mutex m_stopLock;
  std::condition_variable m_stopChanged;
  bool m_stop = false;      // guarded by m_stopLock
  bool m_shutDown = false;  // UI thread only
};
