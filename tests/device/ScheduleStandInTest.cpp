// The device watch over the stand-in device library: a card image renamed into place
// and away stands for a card inserted and pulled.

#include <atomic>

#include <gtest/gtest.h>

#include "device/RuvBinding.h"
#include "device/Schedule.h"
#include "tests/support/CardImages.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;
using testsupport::MakeCard;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WaitUntil;

namespace {

void CountNotify(const LocalTime*, uint32_t, void* data) {
  ++*static_cast<std::atomic<int>*>(data);
}

}  // namespace

TEST(ScheduleOverTheStandIn, InsertAndPullTheCard) {
  TempDir dir;
  const fs::path away = MakeCard(dir.Path(),
                                 "recording 0 E20261215_101500\n"
                                 "  frame ch=0 kind=1 flag=1 data=0000000167\n",
                                 "card.img.away");
  const fs::path card = dir / "card.img";

  // Read by the library at each call; set before any thread calls it and restored only
  // after the watch below has stopped.
  ScopedEnv cardEnv("RUVLIB_CARD", card.string());
  ScopedEnv driveEnv("RUVLIB_CARD_DRIVE", "7");
  CRuvLib lib;
  ASSERT_EQ(lib.Load(KOLVEX_RUVLIB_DIR), 1) << lib.LastError();
  std::atomic<int> cycles{0};
  CSchedule watch;
  ASSERT_TRUE(watch.StartWatch(&lib, &CountNotify, &cycles));

  ASSERT_TRUE(WaitUntil([&] { return cycles >= 2; }));
  EXPECT_EQ(watch.DriveNumber(), 0);  // no card yet

  fs::rename(away, card);
  EXPECT_TRUE(WaitUntil([&] { return watch.DriveNumber() == 7; }));

  fs::rename(card, away);
  EXPECT_TRUE(WaitUntil([&] { return watch.DriveNumber() == 0; }));

  watch.RequestStop();
  EXPECT_TRUE(watch.WaitForStop(5));
}
