#include "tests/support/CardImages.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace testsupport {

CallCounts ReadCallLog(const std::filesystem::path& log) {
  CallCounts counts;
  std::istringstream lines(ReadText(log));
  std::string entryPoint, category, name;
  while (lines >> entryPoint >> category >> name) ++counts[entryPoint + " " + name];
  return counts;
}

fs::path MkcardProgram() { return BinDir() / "mkcard"; }

ProcessResult RunMkcard(const fs::path& manifest, const fs::path& image) {
  return RunProcess({MkcardProgram().u8string(), manifest.u8string(), image.u8string()});
}

fs::path MakeCard(const fs::path& folder, const std::string& manifest,
                  const std::string& imageName) {
  const fs::path manifestPath = folder / (imageName + ".manifest");
  const fs::path image = folder / imageName;
  WriteText(manifestPath, manifest);
  const ProcessResult r = RunMkcard(manifestPath, image);
  EXPECT_EQ(r.exitCode, 0) << "mkcard: " << r.AllOutput();
  return image;
}

fs::path TestMediaDir() { return TestDataDir() / "media"; }

std::string MediaRecording(int category, const std::string& name, const MediaStreams& streams) {
  const fs::path media = TestMediaDir();
  if (!fs::exists(media / "front.h264")) ADD_FAILURE() << "the media are built by kolvex_testdata";
  std::string text = "recording " + std::to_string(category) + " " + name +
                     "\n  fps 15 10\n  picture " + streams.picture +
                     "\n  media front=" + (media / "front.h264").string();
  if (streams.rear) text += " rear=" + (media / "rear.h264").string();
  text += " audio=" + (streams.audio.empty() ? media / "audio.pcm" : streams.audio).string();
  if (streams.maxSeconds > 0) text += " max-seconds=" + std::to_string(streams.maxSeconds);
  return text + "\n";
}

}  // namespace testsupport
