// The combined picture benchmark's driver: combines a front and a rear raw H.264 file
// (Annex B) as a recording interleaves them, writes the output as raw H.264 and prints
// how long the combining took. run-combine-bench times it beside ffmpeg.
//
// usage: kolvex_combine_bench FRONT.h264 FRONT_FPS REAR.h264 REAR_FPS pip|side OUT.h264 [NAME
//        [THREADS]]
//   REAR.h264 "-": no rear camera. NAME: a recording name whose time is drawn ("-": none).
//   THREADS: CombineSettings::threads (default: the combiner's own).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/PictureCombiner.h"
#include "ruvlib/H264AccessUnits.h"

namespace {

using AccessUnits = std::vector<std::vector<uint8_t>>;

AccessUnits ReadAccessUnits(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  AccessUnits units;
  for (const card::AccessUnit& unit : card::SplitAccessUnits(bytes.data(), bytes.size())) {
    units.emplace_back(bytes.begin() + unit.offset, bytes.begin() + unit.offset + unit.length);
  }
  return units;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: %s FRONT.h264 FRONT_FPS REAR.h264|- REAR_FPS pip|side OUT.h264 "
                 "[NAME|- [THREADS]]\n",
                 argv[0]);
    return 2;
  }
  const AccessUnits front = ReadAccessUnits(argv[1]);
  const int frontFps = std::atoi(argv[2]);
  const AccessUnits rear = std::string(argv[3]) == "-" ? AccessUnits{} : ReadAccessUnits(argv[3]);
  const int rearFps = std::max(1, std::atoi(argv[4]));
  CombineSettings settings;
  settings.layout = std::string(argv[5]) == "side" ? PictureLayout::Side : PictureLayout::Pip;
  settings.framesPerSecond = frontFps;
  // The cameras' own sizes, as ffmpeg's overlay and hstack make them.
  settings.fullSize = true;
  if (argc > 7 && std::string(argv[7]) != "-") settings.clock = RecorderTimeFromName(argv[7]);
  if (argc > 8) settings.threads = std::atoi(argv[8]);
  std::ofstream out(argv[6], std::ios::binary | std::ios::trunc);

  const auto start = std::chrono::steady_clock::now();
  PictureCombiner combiner(settings, [&](const uint8_t* data, size_t size, int64_t, bool) {
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  });
  size_t f = 0, r = 0;
  bool ok = true;
  // In time order, the rear first at equal times, as the recorder delivers them.
  while (ok && (f < front.size() || r < rear.size())) {
    const bool rearNext = r < rear.size() && (f >= front.size() || r * frontFps <= f * rearFps);
    ok = rearNext ? combiner.AddRear(rear[r].data(), rear[r].size())
                  : combiner.AddFront(front[f].data(), front[f].size());
    ++(rearNext ? r : f);
  }
  ok = ok && combiner.Finish();
  out.close();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok || !out) {
    std::fprintf(stderr, "combining failed: %s\n", combiner.FailureText().c_str());
    return 1;
  }
  std::printf("%.3f s  %lld pictures  %dx%d\n", seconds,
              static_cast<long long>(combiner.AccessUnitsWritten()), combiner.Width(),
              combiner.Height());
  return 0;
}
