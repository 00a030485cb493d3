/*
 * Feeds drive numbers, one per tick, to a CardPresence and compares the action that each tick
 * returns. The object carries a pending load between ticks: it is set at construction, spent by
 * the first nonzero number, and set again by a 0, which also asks for cleared lists. Each sequence
 * therefore starts with a fresh object.
 */
#include "core/CardPresence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using A = CardTickAction;

struct TickCase {
  const char* what;
  std::vector<uint8_t> drives;  // the drive number seen at each tick
  std::vector<A> expected;      // what each tick does
};

class CardPresenceTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(CardPresenceTicks, FollowsTheCard) {
  const TickCase& c = GetParam();
  CardPresence state;
  std::vector<A> actions;
  for (uint8_t drive : c.drives) actions.push_back(state.Tick(drive));
  EXPECT_EQ(actions, c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CardPresenceTicks,
    ::testing::Values(
        TickCase{"card at start loads once", {1, 1, 1}, {A::LoadCard, A::None, A::None}},
        TickCase{
            "no card keeps clearing", {0, 0, 0}, {A::ClearLists, A::ClearLists, A::ClearLists}},
        TickCase{"arrival, removal, next card loads again",
                 {0, 2, 2, 0, 0, 2},
                 {A::ClearLists, A::LoadCard, A::None, A::ClearLists, A::ClearLists, A::LoadCard}},
        TickCase{"swap within one cycle never reads 0: no new load",
                 {1, 3, 3},
                 {A::LoadCard, A::None, A::None}},
        TickCase{"128 and more count as a card for the tick",
                 {128, 255, 0, 200},
                 {A::LoadCard, A::None, A::ClearLists, A::LoadCard}}));

TEST(CardPresence, ReloadTakesTheNumberAsSigned) {
  struct Row {
    uint8_t drive;
    bool card;
  };
  // As a signed byte 128 is -128 and 255 is -1, neither above 0, so no card is seen here, although
  // Tick loads for the same numbers.
  for (const Row& r :
       {Row{0, false}, Row{1, true}, Row{127, true}, Row{128, false}, Row{255, false}}) {
    // The cast prints the number; a uint8_t would be streamed as a character.
    EXPECT_EQ(CardPresence::ReloadSeesCard(r.drive), r.card) << int(r.drive);
  }
}

TEST(CardPresence, LoadPendingIsSetAgainByTheCaller) {
  CardPresence state;
  EXPECT_TRUE(state.LoadPending());
  EXPECT_EQ(state.Tick(1), A::LoadCard);
  EXPECT_FALSE(state.LoadPending());
  // Without this call the second Tick(1) would return None, since the number has not been 0 in
  // between.
  state.SetLoadPending();
  EXPECT_EQ(state.Tick(1), A::LoadCard);
}

}  // namespace
