// Removing a variable from the environment: gone for the C run-time's getenv (what a
// library such as SDL reads) and for the system's copy (what EnvironmentText reads).

#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void SetForTest(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

TEST(RemoveEnvironmentVariable, GoneForTheRunTimeAndTheSystem) {
  const char* name = "KOLVEX_TEST_REMOVED_VARIABLE";
  SetForTest(name, "C:\\elsewhere\\SDL2.dll");
  ASSERT_EQ(EnvironmentText(name).value_or(""), "C:\\elsewhere\\SDL2.dll");
  ASSERT_NE(std::getenv(name), nullptr);

  RemoveEnvironmentVariable(name);
  EXPECT_EQ(std::getenv(name), nullptr);
  EXPECT_FALSE(EnvironmentText(name).has_value());
  RemoveEnvironmentVariable(name);  // removing what is not there is no fault
  EXPECT_FALSE(EnvironmentText(name).has_value());
}

}  // namespace
