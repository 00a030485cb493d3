#pragma once
// The build's folders the tests read from.

#include <filesystem>

namespace testsupport {

// The build's programs and libraries: mkcard, kolvex-cli, the stand-in device library.
std::filesystem::path BinDir();
// What the test data target makes: the small and demo cards, the media of x264.
std::filesystem::path TestDataDir();

}  // namespace testsupport
