// What kolvex-cli says when no card is attached, and how it tells our stand-in device
// library from another: the real stand-in and the tests' scripted library, bound for real.

#include "cli/CardSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/RuvBinding.h"

using Strings = std::vector<std::string>;

namespace {

// These three texts are compared whole with what NoCardLines returns, so a change of wording or
// punctuation there must be repeated here.
const std::string kNoCard = "The SD card cannot be recognized.";
const std::string kAdministrator =
    "The device library reads the card's disk directly, which Windows allows only to "
    "administrators: run kolvex-cli from a command prompt opened with \"Run as administrator\".";
const std::string kStandIn =
    "The stand-in device library is loaded: it reads the card image named by RUVLIB_CARD, "
    "which is not set, missing or no card image.";

TEST(NoCardLines, SayWhyOnlyWhereItApplies) {
  const struct {
    bool lacksAdministratorRights;
    bool standIn;
    Strings lines;
  } cases[] = {
      {false, false, {kNoCard}},
      {true, false, {kNoCard, kAdministrator}},
      {false, true, {kNoCard, kStandIn}},
      {true, true, {kNoCard, kAdministrator, kStandIn}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lacksAdministratorRights) + std::to_string(c.standIn));
    EXPECT_EQ(NoCardLines(c.lacksAdministratorRights, c.standIn), c.lines);
  }
}

TEST(StandInLibrary, IsToldByItsProductName) {
  const struct {
    const char* folder;
    bool standIn;
  } cases[] = {
      {KOLVEX_RUVLIB_DIR, true},
      {KOLVEX_FIXTURE_LIB_DIR "/scripted", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    CRuvLib lib;
    EXPECT_FALSE(lib.IsStandIn()) << "nothing bound yet";
    // A failed load ends the whole test, because the answer checked next means something only for
    // a bound library.
    ASSERT_EQ(lib.Load(c.folder), 1) << lib.LastError();
    EXPECT_EQ(lib.IsStandIn(), c.standIn);
    lib.Unload();
    // Only the first case shows the answer falling back from true; the scripted library gives
    // false throughout.
    EXPECT_FALSE(lib.IsStandIn());
  }
}

}  // namespace
