// How fast the main window shows a card's recordings, and whether it stays responsive
// meanwhile. For cards of 1,000 and 10,000 recordings it measures, under a display:
//   - the listing load alone, without a window (the peer);
//   - from the tick that starts the load to the last row shown in the window;
//   - the longest gap between ticks of a 10 ms probe timer during that time.
// Prints the figures and the ratio window / peer. Run under xvfb-run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include "app/KolvexDlg.h"
#include "app/listing/RecordingListing.h"
#include "device/RuvLib.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Serves events for the window and measures the longest gap between probe ticks.
class Probe : public wxEvtHandler {
 public:
  Probe() : m_timer(this) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      const auto now = Clock::now();
      m_longest = std::max(m_longest, now - m_last);
      m_last = now;
    });
  }
  void Start() {
    m_last = Clock::now();
    m_longest = {};
    m_timer.Start(10);
  }
  double StopMs() {
    m_timer.Stop();
    m_longest = std::max(m_longest, Clock::now() - m_last);
    return Ms(m_longest);
  }

 private:
  wxTimer m_timer;
  Clock::time_point m_last;
  Clock::duration m_longest{};
};

void PumpOnce(wxEventLoopBase& loop) {
  while (loop.Pending()) loop.Dispatch();
  wxTheApp->ProcessPendingEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool MakeCard(const fs::path& dir, int count, fs::path& card) {
  const fs::path manifest = dir / ("card-" + std::to_string(count) + ".manifest");
  card = dir / ("card-" + std::to_string(count) + ".img");
  std::ofstream(manifest) << "partition 29812 30005 512 1000 0\n"
                          << "generate count=" << count << " category=1 letter=R\n";
  const std::string command = std::string(KOLVEX_BIN_DIR) + "/mkcard '" + manifest.string() + "' '" +
                              card.string() + "' >/dev/null";
  return std::system(command.c_str()) == 0 && fs::exists(card);
}

double ListingAloneMs(const fs::path& card) {
  setenv("RUVLIB_CARD", card.c_str(), 1);
  CRuvLib lib;
  if (!lib.Load(KOLVEX_BIN_DIR)) return -1;
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    PartitionSizes partitions;
    RecordingListing listing;
    const auto t0 = Clock::now();
    LoadRecordingListing(lib, partitions, listing);
    best = std::min(best, Ms(Clock::now() - t0));
  }
  return best;
}

struct WindowFigures {
  double loadToRowsMs = -1;
  double longestGapMs = -1;
  long rows = 0;
};

WindowFigures WindowLoad(const fs::path& card, wxEventLoopBase& loop) {
  WindowFigures figures;
  setenv("RUVLIB_CARD", card.c_str(), 1);
  WindowSeams seams;
  seams.messageBox = [](const wxString& text, const wxString&, long, wxWindow*) {
    std::fprintf(stderr, "message: %s\n", text.utf8_str().data());
    return wxOK;
  };
  auto* window = new CKolvexDlg(nullptr, KOLVEX_BIN_DIR, seams);
  window->Show();
  // Let the watch see the card while no tick is served, then run the tick by hand.
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while (window->DriveNumber() == 0 && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Probe probe;
  probe.Start();
  wxTimer timer(window, 0);
  wxTimerEvent tick(timer);
  const auto t0 = Clock::now();
  window->ProcessWindowEvent(tick);
  while (window->LoadsShown() == 0 && Clock::now() < limit) PumpOnce(loop);
  // The rows are shown once the frozen lists have been repainted.
  window->Update();
  figures.loadToRowsMs = Ms(Clock::now() - t0);
  for (int i = 0; i < 20; ++i) PumpOnce(loop);
  figures.longestGapMs = probe.StopMs();
  for (auto c : {RecordingCategory::Event, RecordingCategory::Continuous, RecordingCategory::ParkingP,
                 RecordingCategory::ParkingM}) {
    figures.rows += window->ListOf(c)->GetItemCount();
  }
  window->ShutdownWorkers();
  window->Destroy();
  for (int i = 0; i < 10; ++i) PumpOnce(loop);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("no DISPLAY: run under xvfb-run\n");
    return 0;
  }
  char tmpl[] = "/tmp/kolvex-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
  int status = 0;
  {
    wxGUIEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    std::printf("%8s %14s %16s %8s %14s\n", "rows", "listing (ms)", "window (ms)", "ratio", "max gap (ms)");
    for (int count : {1000, 10000}) {
      fs::path card;
      if (!MakeCard(dir, count, card)) {
        std::printf("mkcard failed for %d recordings\n", count);
        status = 1;
        continue;
      }
      const double alone = ListingAloneMs(card);
      const WindowFigures w = WindowLoad(card, loop);
      std::printf("%8ld %14.1f %16.1f %8.2f %14.1f\n", w.rows, alone, w.loadToRowsMs,
                  alone > 0 ? w.loadToRowsMs / alone : 0.0, w.longestGapMs);
      if (w.rows != count) status = 1;
    }
    std::printf("goal: 10,000 rows shown in under 1000 ms, no gap over 200 ms\n");
    wxEventLoopBase::SetActive(nullptr);
  }
  wxEntryCleanup();
  fs::remove_all(dir);
  return status;
}
