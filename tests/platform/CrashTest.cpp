// A program that crashes under Wine ends there and then, with the access violation as
// its exit status, so a test that crashes fails at once. With a crash debugger in the
// Wine prefix (Wine's default, winedbg --auto) the program would wait for someone to
// attach until ctest's timeout, and a suite with a few crashes would outlast CI.

#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/Process.h"

namespace {

constexpr uint32_t kStatusAccessViolation = 0xC0000005u;

TEST(Crash, EndsTheProgramAtOnceWithTheAccessViolation) {
  const testsupport::ProcessResult result = testsupport::RunProcess({KOLVEX_CRASH_PROBE});
  EXPECT_EQ(static_cast<uint32_t>(result.exitCode), kStatusAccessViolation) << result.AllOutput();
  EXPECT_NE(result.out.find("writing through a null pointer"), std::string::npos)
      << result.AllOutput();
}

}  // namespace
