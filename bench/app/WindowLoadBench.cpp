// How fast the main window shows a card's recordings, and whether it stays responsive
// meanwhile. For cards of 1,000, 10,000 and 100,000 recordings it measures, under a
// display:
//   - the listing load alone, without a window (the peer);
//   - from the tick that starts the load to the last row shown in the window, and
//     what that takes beyond the listing;
//   - the longest gap between ticks of a 10 ms probe timer during that time;
//   - the heap the shown rows keep, per row (glibc's count of bytes in use, after the
//     load against before it; the window's first paints count in it too, so the
//     figure of the largest card is the one that tells).
// Prints the figures and the ratio window / listing. Run under xvfb-run, or the
// Windows build under Wine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include "app/KolvexDlg.h"
#include "core/RecordingListing.h"
#include "device/RuvBinding.h"
#include "tests/support/CardImages.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The heap's bytes in use, where the C library counts them (glibc); elsewhere 0, and the
// column stays empty.
size_t HeapInUse() {
#if defined(__GLIBC__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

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

bool MakeCard(const testsupport::TempDir& dir, int count, fs::path& card) {
  const std::string name = "card-" + std::to_string(count);
  const fs::path manifest = dir.Write(name + ".manifest",
                                      "partition 29812 30005 512 1000 0\n"
                                      "generate count=" +
                                          std::to_string(count) + " category=1 letter=R\n");
  card = dir / (name + ".img");
  return testsupport::RunMkcard(manifest, card).exitCode == 0 && fs::exists(card);
}

double ListingAloneMs(const fs::path& card) {
  testsupport::SetEnv("RUVLIB_CARD", card.u8string());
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
  double heapBytesPerRow = 0;
};

WindowFigures WindowLoad(const fs::path& card, wxEventLoopBase& loop) {
  WindowFigures figures;
  testsupport::SetEnv("RUVLIB_CARD", card.u8string());
  WindowSeams seams;
  seams.messageBox = [](const wxString& text, const wxString&, long, wxWindow*) {
    std::fprintf(stderr, "message: %s\n", text.utf8_str().data());
    return wxOK;
  };
  auto* window = new CKolvexDlg(nullptr, KOLVEX_BIN_DIR, seams);
  window->Show();
  // Let the window paint itself once, as it has long done when a card comes: well
  // before its first 500 ms tick, which must not be served here.
  const auto painted = Clock::now() + std::chrono::milliseconds(150);
  while (Clock::now() < painted) PumpOnce(loop);
  // Let the watch see the card while no tick is served, then run the tick by hand.
  const auto limit = Clock::now() + std::chrono::seconds(300);
  while (window->DriveNumber() == 0 && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // No event is served from here to the tick below: the window's own timer would start the load.
  const size_t heapBefore = HeapInUse();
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
  for (auto c : {RecordingCategory::Event, RecordingCategory::Continuous,
                 RecordingCategory::ParkingP, RecordingCategory::ParkingM}) {
    figures.rows += window->ListOf(c)->GetItemCount();
  }
  if (figures.rows > 0) {
    figures.heapBytesPerRow =
        (static_cast<double>(HeapInUse()) - static_cast<double>(heapBefore)) / figures.rows;
  }
  window->ShutdownWorkers();
  window->Destroy();
  for (int i = 0; i < 10; ++i) PumpOnce(loop);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::printf("no display: run under xvfb-run\n");
    return 0;
  }
  int status = 0;
  {
    const testsupport::TempDir dir;
    wxGUIEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    std::printf("%8s %13s %12s %15s %15s %13s %14s\n", "rows", "listing (ms)", "window (ms)",
                "window/listing", "after list (ms)", "max gap (ms)", "heap/row (B)");
    for (int count : {1000, 10000, 100000}) {
      fs::path card;
      if (!MakeCard(dir, count, card)) {
        std::printf("mkcard failed for %d recordings\n", count);
        status = 1;
        continue;
      }
      const double alone = ListingAloneMs(card);
      const WindowFigures w = WindowLoad(card, loop);
      std::printf("%8ld %13.1f %12.1f %15.2f %15.1f %13.1f", w.rows, alone, w.loadToRowsMs,
                  alone > 0 ? w.loadToRowsMs / alone : 0.0, w.loadToRowsMs - alone, w.longestGapMs);
      if (w.heapBytesPerRow > 0) std::printf(" %14.0f", w.heapBytesPerRow);
      std::printf("\n");
      std::fflush(stdout);
      if (w.rows != count) status = 1;
    }
    std::printf(
        "goal: rows shown within 100 ms of the listing's end for 10,000 and 1 s for 100,000;"
        " no gap over 50 ms\n");
    wxEventLoopBase::SetActive(nullptr);
  }
  wxEntryCleanup();
  return status;
}
