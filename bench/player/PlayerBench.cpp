// Drives the player without its window over the card RUVLIB_CARD names, as the window
// does (Tick on a timer, both cameras scaled into bitmaps of a window's size), and prints
// one figure a line for run-player-bench:
//   first NAME SECONDS         the time from opening to both cameras' first pictures
//   seeks NAME SECONDS COUNT   random seeks within the read part, to both pictures shown
//   play NAME SECONDS PLAY     plays PLAY seconds at 1x: frames late, processor time
//   sync NAME SECONDS FIFO     plays the whole recording with SDL's disk driver writing
//                              into FIFO: each flash shown against its click heard
// Every mode also prints the process's memory before the player opened and at its peak.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include <fstream>
#include <random>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include <thread>

#include <unistd.h>

#include <vector>

#include "device/RuvBinding.h"
#include "player/Player.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The process's resident memory now and at its peak, in KiB.
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The bitmaps of a window of 1600 pixels: the cameras side by side.
struct Bitmaps {
  std::vector<uint8_t> front = std::vector<uint8_t>(960 * 540 * 4);
  std::vector<uint8_t> rear = std::vector<uint8_t>(640 * 360 * 4);
  PictureTarget Target(int camera) {
    if (camera == 0) return {front.data(), 960, 540, 960 * 4, PixelOrder::Bgra};
    return {rear.data(), 640, 360, 640 * 4, PixelOrder::Bgra};
  }
};

bool ShowBoth(Player& player, Bitmaps& bitmaps) {
  bool both = true;
  for (int camera = 0; camera < 2; ++camera) {
    both = player.ShowPicture(camera, bitmaps.Target(camera)) == PictureResult::Shown && both;
  }
  return both;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

void WaitForWholeRead(Player& player) {
  player.CurrentSpool().WaitUntil([](const SpoolProgress& p) { return p.Finished(); },
                                  std::chrono::minutes(10));
}

int First(Player& player, Clock::time_point opened) {
  Bitmaps bitmaps;
  std::array<bool, 2> shown{};
  while (!(shown[0] && shown[1])) {
    player.Tick();
    for (int camera = 0; camera < 2; ++camera) {
      if (!shown[camera]) {
        shown[camera] = player.ShowPicture(camera, bitmaps.Target(camera)) == PictureResult::Shown;
      }
    }
    if (MsSince(opened) > 60000) return 1;
    if (!(shown[0] && shown[1])) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::printf("first-pictures-ms %.1f\n", MsSince(opened));
  return 0;
}

int Seeks(Player& player, int count) {
  Bitmaps bitmaps;
  WaitForWholeRead(player);
  const Micros length = player.Transport().Length();
  std::mt19937 random(20270104);
  std::uniform_int_distribution<Micros> target(0, length - 1);
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const Micros at = target(random);
    const auto start = Clock::now();
    player.Transport().Seek(at);
    player.Tick();
    if (!ShowBoth(player, bitmaps)) return 1;
    times.push_back(MsSince(start));
  }
  std::printf("seek-median-ms %.1f\nseek-p95-ms %.1f\n", Percentile(times, 0.5),
              Percentile(times, 0.95));
  return 0;
}

int Play(Player& player, double seconds) {
  Bitmaps bitmaps;
  WaitForWholeRead(player);
  const double cpuBefore = ProcessorSeconds();
  player.Transport().Play();
  const auto start = Clock::now();
  std::optional<size_t> last;
  long shown = 0, late = 0, skipped = 0;
  double worstMs = 0;
  const int32_t fps = player.CurrentSpool().Progress().fps[0];
  const double frameMs = 1000.0 / fps;
  while (MsSince(start) < seconds * 1000) {
    player.Tick();
    const std::optional<size_t> frame = player.Transport().FrameShown(0);
    if (frame && frame != last) {
      if (last && *frame > *last + 1) skipped += static_cast<long>(*frame - *last - 1);
      ShowBoth(player, bitmaps);
      // How long after its moment the picture is there, by the clock it follows.
      const double lateMs =
          (player.Transport().Position() - MicrosOf(player.CurrentSpool().Frame(0, *frame).time)) /
          1000.0;
      worstMs = std::max(worstMs, lateMs);
      if (lateMs > frameMs) ++late;
      ++shown;
      last = frame;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("frames-shown %ld\nframes-late %ld\nframes-skipped %ld\nworst-late-ms %.1f\n", shown,
              late, skipped, worstMs);
  std::printf("cpu-seconds %.2f\n", ProcessorSeconds() - cpuBefore);
  return 0;
}

// The sound output as SDL's disk driver writes it into a FIFO: when each click begins
// to be heard. The driver writes one buffer of 128 samples, then waits while it plays;
// its file is buffered by the C library, so the FIFO gets 4096 samples at a time, when
// the buffer holding the last of them is written. A sample is heard where it stands from
// the start of that last buffer, at 125 us a sample.
struct ClickListener {
  static constexpr long kDeviceBuffer = 128;
  std::vector<Clock::time_point> clicks;
  std::thread thread;

  void Listen(const std::string& fifo) {
    thread = std::thread([this, fifo] {
      // read(2), not stdio: each block as soon as the driver's library writes it.
      const int in = ::open(fifo.c_str(), O_RDONLY);
      if (in < 0) return;
      int16_t chunk[4096];
      long quiet = 8000;
      long total = 0;  // samples before this chunk
      ssize_t got = 0;
      while ((got = ::read(in, chunk, sizeof chunk)) > 0) {
        const auto arrived = Clock::now();
        const long samples = got / 2;
        const long lastBufferStart = total + samples - kDeviceBuffer;
        for (long i = 0; i < samples; ++i) {
          if (std::abs(chunk[i]) > 8000) {
            if (quiet >= 4000) {
              clicks.push_back(arrived +
                               std::chrono::microseconds((total + i - lastBufferStart) * 125));
            }
            quiet = 0;
          } else {
            ++quiet;
          }
        }
        total += samples;
      }
      ::close(in);
    });
  }
};

bool IsFlash(const std::vector<uint8_t>& bgra) {
  long sum = 0;
  for (size_t i = 0; i < bgra.size(); i += 4 * 97) sum += bgra[i + 1];
  return sum / static_cast<long>(bgra.size() / (4 * 97)) > 128;
}

// The moment each flash of the front camera is shown, while the whole recording plays.
int Sync(Player& player, std::vector<Clock::time_point>& flashes) {
  Bitmaps bitmaps;
  WaitForWholeRead(player);
  bool lit = false;
  player.Transport().Play();
  std::optional<size_t> last;
  while (player.Transport().Playing()) {
    player.Tick();
    const std::optional<size_t> frame = player.Transport().FrameShown(0);
    if (frame && frame != last) {
      player.ShowPicture(0, bitmaps.Target(0));
      const bool flash = IsFlash(bitmaps.front);
      if (flash && !lit) flashes.push_back(Clock::now());
      lit = flash;
      last = frame;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// Each flash against the click of its moment.
int PrintSync(const std::vector<Clock::time_point>& flashes,
              const std::vector<Clock::time_point>& clicks) {
  const size_t pairs = std::min(flashes.size(), clicks.size());
  double worst = 0, sum = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const double offset = std::chrono::duration<double, std::milli>(flashes[i] - clicks[i]).count();
    worst = std::max(worst, std::abs(offset));
    sum += offset;
  }
  std::printf("flashes %zu\nclicks %zu\nsync-worst-ms %.1f\nsync-mean-ms %.1f\n", flashes.size(),
              clicks.size(), worst, pairs > 0 ? sum / pairs : 0.0);
  return pairs > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s first|seeks|play|sync NAME SECONDS [ARG]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  CRuvLib lib;
  if (lib.Load("") != 1) {
    std::fprintf(stderr, "cannot bind the device library: %s\n", lib.LastError().c_str());
    return 2;
  }
  ClickListener listener;
  if (mode == "sync") {
    if (argc < 5) return 2;
    ::mkfifo(argv[4], 0600);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", argv[4], 1);
    listener.Listen(argv[4]);
  }
  ListedRecording listed;
  listed.name = argv[2];
  listed.seconds = std::atoi(argv[3]);
  PlayerOptions options;
  options.sound = mode == "play" || mode == "sync";
  std::vector<Clock::time_point> flashes;
  const long rssBefore = StatusKib("VmRSS:");
  const auto opened = Clock::now();
  int status = 2;
  {
    Player player(lib, DrivePlaylist(lib, {listed}), 0, options);
    if (mode == "first") status = First(player, opened);
    if (mode == "seeks") status = Seeks(player, argc > 4 ? std::atoi(argv[4]) : 50);
    if (mode == "play") status = Play(player, argc > 4 ? std::atof(argv[4]) : 20);
    if (mode == "sync") status = Sync(player, flashes);
    if (options.sound && player.Sound().Silent()) {
      std::printf("no-sound-device %s\n", player.Sound().SilentReason().c_str());
    }
  }
  // The sound output closed with the player: the listener has heard all of it.
  if (listener.thread.joinable()) listener.thread.join();
  if (mode == "sync" && status == 0) status = PrintSync(flashes, listener.clicks);
  std::printf("rss-before-kib %ld\nrss-peak-kib %ld\n", rssBefore, StatusKib("VmHWM:"));
  return status;
}
