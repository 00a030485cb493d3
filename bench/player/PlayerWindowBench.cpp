// Drives the player through the real main window under a display (xvfb-run), as an owner
// does: the row's details popup, its "再生...", the player window opened and run modally
// by the main window, its own timer ticking the player and its picture area painting.
// Prints one figure a line for run-player-bench:
//   first NAME             from choosing "再生..." to both cameras' pictures painted
//   seeks NAME COUNT       random seeks within the read part (paused), each to both
//                          cameras' pictures of that moment painted
//   memory NAME SECONDS    the main window alone, then the player open, its recording
//                          read, and SECONDS of playing: resident memory before and peak
// The card is RUVLIB_CARD's. HOME and TMPDIR should be the run's own: the windows keep
// their sizes and choices under HOME, the spool its file in TMPDIR.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/menu.h>

#include "app/KolvexDlg.h"
#include "app/PlayerPictures.h"
#include "app/PlayerWindow.h"
#include "app/WindowLanguage.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A field of /proc/self/status, in KiB.
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// Sets the process's peak resident memory back to what it holds now, so that the peak
// read later is the player's and not the main window's loading. False where the system
// cannot (the peak then counts from the process's start).
bool ResetPeakMemory() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  clearRefs.close();
  return static_cast<bool>(clearRefs);
}

// Serves events for whichever loop runs: the player's modal loop once it shows.
void PumpOnce() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (loop->Pending()) loop->Dispatch();
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
  std::this_thread::sleep_for(1ms);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    PumpOnce();
  }
  return true;
}

void PumpFor(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) PumpOnce();
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

// Stands in front of the picture area's own handlers: after each paint served while both
// cameras' pictures are in their bitmaps, notes the moment and the frames shown.
class PaintWatch : public wxEvtHandler {
 public:
  PaintWatch(PlayerPictures& pictures, Playback& transport)
      : m_pictures(pictures), m_transport(transport) {
    m_pictures.PushEventHandler(this);
  }
  ~PaintWatch() override { m_pictures.PopEventHandler(); }

  bool ProcessEvent(wxEvent& event) override {
    const bool handled = wxEvtHandler::ProcessEvent(event);
    if (event.GetEventType() == wxEVT_PAINT && m_pictures.Showing(0) && m_pictures.Showing(1)) {
      ++paints;
      lastPaint = Clock::now();
      framesPainted = {m_transport.FrameShown(0), m_transport.FrameShown(1)};
    }
    return handled;
  }

  long paints = 0;
  Clock::time_point lastPaint;
  std::array<std::optional<size_t>, 2> framesPainted;

 private:
  PlayerPictures& m_pictures;
  Playback& m_transport;
};

struct Run {
  std::string mode;
  std::string name;
  long count = 50;           // seeks
  double seconds = 20;       // memory: playing time
  Clock::time_point chosen;  // "再生..." chosen in the popup
  int status = 1;
};

bool WaitForWholeRead(PlayerWindow& player) {
  return PumpUntil([&] { return player.Engine().CurrentSpool().Progress().Finished(); }, 600s);
}

void PrintPictureSizes(const PlayerWindow& player) {
  const wxImage& front = player.Pictures()->Picture(0);
  const wxImage& rear = player.Pictures()->Picture(1);
  std::printf("picture-sizes %dx%d %dx%d\n", front.GetWidth(), front.GetHeight(), rear.GetWidth(),
              rear.GetHeight());
}

int First(PlayerWindow& player, PaintWatch& watch, const Run& run) {
  if (!PumpUntil([&] { return watch.paints > 0; })) return 1;
  std::printf("first-pictures-ms %.1f\n", MsBetween(run.chosen, watch.lastPaint));
  PrintPictureSizes(player);
  return 0;
}

// Both cameras' pictures of the moment `at` painted, after paint `after`.
bool PaintedMoment(PlayerWindow& player, const PaintWatch& watch, long after, Micros at) {
  if (watch.paints <= after) return false;
  const Spool& spool = player.Engine().CurrentSpool();
  return watch.framesPainted[0] == spool.FrameAt(0, at) &&
         watch.framesPainted[1] == spool.FrameAt(1, at);
}

// A moment where both cameras have a picture and not both of them the ones shown now:
// the window repaints only when a picture changes.
int64_t SeekTarget(PlayerWindow& player, std::mt19937& random,
                   std::uniform_int_distribution<int64_t>& targetMs) {
  const Spool& spool = player.Engine().CurrentSpool();
  Playback& transport = player.Engine().Transport();
  for (;;) {
    const int64_t ms = targetMs(random);
    const std::optional<size_t> front = spool.FrameAt(0, ms * kMicrosPerMs);
    const std::optional<size_t> rear = spool.FrameAt(1, ms * kMicrosPerMs);
    if (front && rear && (front != transport.FrameShown(0) || rear != transport.FrameShown(1))) {
      return ms;
    }
  }
}

int Seeks(PlayerWindow& player, PaintWatch& watch, const Run& run) {
  // Paused at once: the seeks stay within this recording, never played into the next.
  if (!PumpUntil([&] { return watch.paints > 0; })) return 1;
  if (player.Engine().Transport().Playing()) player.TogglePlay();
  if (!WaitForWholeRead(player)) return 1;
  PumpFor(200ms);
  const Micros length = player.Engine().Transport().Length();
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int64_t> targetMs(0, length / kMicrosPerMs - 1);
  std::vector<double> times;
  for (long i = 0; i < run.count; ++i) {
    const int64_t ms = SeekTarget(player, random, targetMs);
    const long paintsBefore = watch.paints;
    const auto start = Clock::now();
    player.SeekTo(ms);
    if (!PumpUntil([&] { return PaintedMoment(player, watch, paintsBefore, ms * kMicrosPerMs); },
                   10s)) {
      std::fprintf(stderr, "the pictures of %lld ms were never painted (at %lld ms, %ld paints)\n",
                   static_cast<long long>(ms),
                   static_cast<long long>(player.Engine().Transport().Position() / kMicrosPerMs),
                   watch.paints - paintsBefore);
      return 1;
    }
    times.push_back(MsBetween(start, watch.lastPaint));
  }
  std::printf("seek-median-ms %.1f\nseek-p95-ms %.1f\n", Percentile(times, 0.5),
              Percentile(times, 0.95));
  PrintPictureSizes(player);
  return 0;
}

int Memory(PlayerWindow& player, PaintWatch& watch, const Run& run) {
  if (!PumpUntil([&] { return watch.paints > 0; }) || !WaitForWholeRead(player)) return 1;
  player.SeekTo(0);
  if (!player.Engine().Transport().Playing()) player.TogglePlay();
  PumpFor(std::chrono::milliseconds(static_cast<long>(run.seconds * 1000)));
  std::printf("played-to-ms %lld\n",
              static_cast<long long>(player.Engine().Transport().Position() / kMicrosPerMs));
  std::printf("rss-peak-kib %ld\n", StatusKib("VmHWM:"));
  if (player.Engine().Sound().Silent()) {
    std::printf("no-sound-device %s\n", player.Engine().Sound().SilentReason().c_str());
  }
  return 0;
}

int Steps(PlayerWindow& player, PaintWatch& watch, const Run& run) {
  if (run.mode == "first") return First(player, watch, run);
  if (run.mode == "seeks") return Seeks(player, watch, run);
  if (run.mode == "memory") return Memory(player, watch, run);
  return 2;
}

// The seams of the main window: boxes answered and echoed, the popup choosing its last
// item ("再生..."), the player window run modally with the run's steps in its loop.
WindowSeams BenchSeams(Run& run, bool& playerDone) {
  WindowSeams seams;
  seams.messageBox = [](const wxString& text, const wxString&, long, wxWindow*) {
    std::fprintf(stderr, "message: %s\n", static_cast<const char*>(text.utf8_str()));
    return wxOK;
  };
  seams.popupMenu = [&run](wxWindow* owner, wxMenu& menu, const wxPoint&) {
    const wxMenuItemList& items = menu.GetMenuItems();
    if (items.empty()) return;
    wxCommandEvent choice(wxEVT_MENU, items.back()->GetId());
    choice.SetEventObject(&menu);
    run.chosen = Clock::now();
    owner->GetEventHandler()->ProcessEvent(choice);
  };
  seams.showDialog = [&run, &playerDone](wxDialog& shown) {
    auto* player = dynamic_cast<PlayerWindow*>(&shown);
    if (!player) return static_cast<int>(wxID_CANCEL);
    PaintWatch watch(*player->Pictures(), player->Engine().Transport());
    shown.CallAfter([&run, &playerDone, &watch, player] {
      run.status = Steps(*player, watch, run);
      playerDone = true;
      player->Close();
    });
    return shown.ShowModal();
  };
  return seams;
}

bool ChooseRow(CKolvexDlg& window, const std::string& name) {
  for (auto c : {RecordingCategory::Event, RecordingCategory::Continuous,
                 RecordingCategory::ParkingP, RecordingCategory::ParkingM}) {
    RecordingListCtrl* list = window.ListOf(c);
    const RecordingRows& rows = list->Rows();
    for (size_t row = 0; row < rows.size(); ++row) {
      if (rows.RawNameOf(row) != name) continue;
      wxListEvent rightClick(wxEVT_LIST_ITEM_RIGHT_CLICK, list->GetId());
      rightClick.SetEventObject(list);
      rightClick.m_itemIndex = static_cast<long>(row);
      list->GetEventHandler()->ProcessEvent(rightClick);
      return true;
    }
  }
  return false;
}

int RunWindows(Run& run) {
  bool playerDone = false;
  auto* window = new CKolvexDlg(nullptr, KOLVEX_BIN_DIR, BenchSeams(run, playerDone));
  window->Show();
  if (!PumpUntil([&] { return window->LoadsShown() > 0; })) {
    std::fprintf(stderr, "the card's recordings were never listed\n");
  } else if (run.mode == "memory") {
    PumpFor(1s);  // the main window settled: its lists painted, its timers run
    std::printf("rss-window-kib %ld\n", StatusKib("VmRSS:"));
    if (!ResetPeakMemory()) std::printf("peak-not-reset 1\n");
  }
  if (window->LoadsShown() > 0) {
    if (!ChooseRow(*window, run.name)) {
      std::fprintf(stderr, "no recording %s on the card\n", run.name.c_str());
    } else if (!PumpUntil([&] { return playerDone; }, 900s)) {
      std::fprintf(stderr, "the player window never finished its steps\n");
    }
  }
  window->ShutdownWorkers();
  window->Destroy();
  PumpFor(50ms);
  return playerDone ? run.status : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s first|seeks|memory NAME [COUNT|SECONDS]\n", argv[0]);
    return 2;
  }
  Run run;
  run.mode = argv[1];
  run.name = argv[2];
  if (run.mode == "seeks" && argc > 3) run.count = std::max(1, std::atoi(argv[3]));
  if (run.mode == "memory" && argc > 3) run.seconds = std::atof(argv[3]);
  // The toolkit sees the program's name alone: the arguments are the driver's.
  int toolkitArgc = 1;
  char* toolkitArgv[] = {argv[0], nullptr};
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(toolkitArgc, toolkitArgv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 2;
  }
  // What the toolkit logs goes to stderr: a box of it at the end would wait for a click.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  UseWindowLanguage();
  int status = 1;
  {
    wxGUIEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    status = RunWindows(run);
    wxEventLoopBase::SetActive(nullptr);
  }
  wxEntryCleanup();
  return status;
}
