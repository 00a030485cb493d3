#pragma once
// Runs wxWidgets in the test process: one application for the whole test binary,
// an active event loop, and a pump that serves events until a condition holds.
// Window tests skip with a message when there is no display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "app/WindowLanguage.h"

class WxTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) return;
    static int argc = 1;
    static char arg0[] = "kolvex-window-test";
    static char* argv[] = {arg0, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return;
    UseWindowLanguage();  // as the program's start does
    s_loop = std::make_unique<wxGUIEventLoop>();
    wxEventLoopBase::SetActive(s_loop.get());
    s_ready = true;
  }
  void TearDown() override {
    if (!s_ready) return;
    Pump(std::chrono::milliseconds(50));
    wxEventLoopBase::SetActive(nullptr);
    s_loop.reset();
    wxEntryCleanup();
    s_ready = false;
  }

  static bool Ready() { return s_ready; }

  // Serves events for `duration`.
  static void Pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
      PumpOnce();
    } while (std::chrono::steady_clock::now() < end);
  }

  // Serves events until `done` holds or `limit` has passed; returns `done()`.
  static bool PumpUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      PumpOnce();
    }
    return true;
  }

 private:
  static void PumpOnce() {
    while (s_loop->Pending()) s_loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  static inline bool s_ready = false;
  static inline std::unique_ptr<wxGUIEventLoop> s_loop;
};

#define SKIP_WITHOUT_DISPLAY()                                                   \
  do {                                                                           \
    if (!WxTestEnvironment::Ready()) GTEST_SKIP() << "no DISPLAY: run under xvfb-run"; \
  } while (0)
