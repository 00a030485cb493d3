#pragma once
// Runs wxWidgets in the test process: one application for the whole test binary,
// an active event loop, and a pump that serves events until a condition holds.
// Window tests skip with a message when there is no display.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/WindowLanguage.h"

// The toolkit's log, kept and echoed to stderr: a window program shows a logged error
// as a modal box, which in a test nobody answers, and which a user would meet.
class KeptLog : public wxLog {
 public:
  static std::vector<std::string>& Problems() {
    static std::vector<std::string> problems;
    return problems;
  }

 protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override {
    std::fprintf(stderr, "toolkit log: %s\n", static_cast<const char*>(text.utf8_str()));
    if (level <= wxLOG_Warning) Problems().push_back(std::string(text.utf8_str()));
  }
};

class WxTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) return;
    static int argc = 1;
    static char arg0[] = "kolvex-window-test";
    static char* argv[] = {arg0, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return;
    delete wxLog::SetActiveTarget(new KeptLog);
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

  // The errors and warnings logged since the last call.
  static std::vector<std::string> TakeLogProblems() {
    std::vector<std::string> problems;
    if (!s_ready) return problems;
    wxLog::FlushActive();
    problems.swap(KeptLog::Problems());
    return problems;
  }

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
    // Inside a modal dialog's loop (steps run from it), that loop serves the events.
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    wxEventLoopBase* loop = active && active != s_loop.get() && active->IsRunning()
                                ? active
                                : static_cast<wxEventLoopBase*>(s_loop.get());
    while (loop->Pending()) loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  static inline bool s_ready = false;
  static inline std::unique_ptr<wxGUIEventLoop> s_loop;
};

#define SKIP_WITHOUT_DISPLAY()                                                         \
  do {                                                                                 \
    if (!WxTestEnvironment::Ready()) GTEST_SKIP() << "no DISPLAY: run under xvfb-run"; \
  } while (0)
