#include "tests/support/CardImages.h"

#include <gtest/gtest.h>

#include "tests/support/BuildFolders.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace testsupport {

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

}  // namespace testsupport
