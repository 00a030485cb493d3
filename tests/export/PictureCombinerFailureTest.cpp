// The combined picture with damaged or impossible input: access units that cannot be
// decoded, pictures wider than the limit, a frame rate out of range, empty units, and
// nothing taken after a failure.

#include "PictureCombinerFixture.h"

namespace {

using namespace combinertest;
using namespace testsupport;

// `damage` edits the test's own copies in place; `reasonContains` need only be a part of the
// failure text.
struct DamageCase {
  const char* name;
  std::function<void(AccessUnits& front, AccessUnits& rear)> damage;
  const char* reasonContains;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of DamageCase;
// without it a failing case is printed as raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The fixed seed gives the same bytes on every run, so a failure can be repeated. `count` includes
// the prefix: 4000 with a five-byte prefix adds 3995 random bytes.
std::vector<uint8_t> RandomBytes(size_t count, const std::vector<uint8_t>& prefix) {
  std::mt19937 random(15);
  std::vector<uint8_t> bytes = prefix;
  while (bytes.size() < count) bytes.push_back(static_cast<uint8_t>(random()));
  return bytes;
}

// Unit numbers in the reasons count what is fed after the damage: with the first front unit
// erased, the former unit 1 is the one reported as unit 0.
const DamageCase kDamageCases[] = {
    {"garbage_key_frame",
     [](AccessUnits& front, AccessUnits&) {
       // A start code and the header of a sequence parameter set (0x67 & 0x1f = 7), then noise.
       front[0] = RandomBytes(4000, {0, 0, 0, 1, 0x67});
     },
     "front camera: access unit 0"},
    {"key_frame_cut_short",
     [](AccessUnits& front, AccessUnits&) { front[15].resize(front[15].size() * 2 / 3); },
     "front camera: access unit 15"},
    {"no_start_code", [](AccessUnits& front, AccessUnits&) { front[3] = RandomBytes(3000, {}); },
     "front camera"},
    {"starts_without_key_frame",
     [](AccessUnits& front, AccessUnits&) { front.erase(front.begin()); },
     "front camera: access unit 0"},
    {"rear_garbage",
     [](AccessUnits&, AccessUnits& rear) {
       // NAL type 5 (0x65 & 0x1f), a key-frame slice. Rear unit 2 is due at 2/10 s, level with
       // front unit 3 and fed ahead of it, so front units 0 to 2 and rear units 0 and 1 have gone
       // in by then.
       rear[2] = RandomBytes(4000, {0, 0, 0, 1, 0x65, 0x88});
     },
     "rear camera: access unit 2"},
    {"no_front_at_all", [](AccessUnits& front, AccessUnits&) { front.clear(); },
     "no front picture"},
};

// A suite of its own to GoogleTest, so the inherited suite setup encodes the media again for it.
class DamageTest : public PictureCombinerTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, FailsWithAReason) {
  const DamageCase& c = GetParam();
  for (PictureLayout layout : {PictureLayout::Pip, PictureLayout::Side}) {
    SCOPED_TRACE(layout == PictureLayout::Pip ? "pip" : "side");
    // Fresh copies for each layout: the streams are static, and damage done to them would reach
    // the next layout and the later tests.
    AccessUnits front = s_front;
    AccessUnits rear = s_rear;
    c.damage(front, rear);
    const CombinedOutput out = RunCombiner(Settings(layout), front, rear);
    // RunCombiner stops at the first unit refused and then skips Finish, so the text checked below
    // is that unit's reason.
    EXPECT_FALSE(out.finished);
    EXPECT_NE(out.failure.find(c.reasonContains), std::string::npos) << out.failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 4112 is 16 pixels over the width limit while the height of 64 is far below it, so the width
// alone causes the refusal. The front case passes no rear units; the rear case has a valid front,
// so the reason must name the rear.
TEST_F(PictureCombinerTest, RefusesPicturesWiderThanTheLimit) {
  for (bool asRear : {false, true}) {
    SCOPED_TRACE(asRear ? "rear" : "front");
    const CombinedOutput out = asRear
                                   ? RunCombiner(Settings(PictureLayout::Side), s_front, s_tooWide)
                                   : RunCombiner(Settings(PictureLayout::Pip), s_tooWide, {});
    EXPECT_FALSE(out.finished);
    EXPECT_NE(out.failure.find("4112x64, larger than the 4096x4096"), std::string::npos)
        << out.failure;
    EXPECT_NE(out.failure.find(asRear ? "rear camera" : "front camera"), std::string::npos)
        << out.failure;
  }
}

// Calls the combiner directly, because RunCombiner would stop at the first refusal and never offer
// the units after it.
TEST_F(PictureCombinerTest, AfterAFailureNothingIsTakenAndNothingComesOut) {
  int written = 0;
  PictureCombiner combiner(Settings(PictureLayout::Pip),
                           [&](const uint8_t*, size_t, int64_t, bool) { ++written; });
  const std::vector<uint8_t> garbage = RandomBytes(2000, {0, 0, 0, 1, 0x65});
  EXPECT_FALSE(combiner.AddFront(garbage.data(), garbage.size()));
  const std::string reason = combiner.FailureText();
  // These units are valid from the first key frame on, so only the earlier failure can make the
  // combiner refuse them.
  for (const auto& unit : s_front) EXPECT_FALSE(combiner.AddFront(unit.data(), unit.size()));
  EXPECT_FALSE(combiner.AddRear(s_rear[0].data(), s_rear[0].size()));
  EXPECT_FALSE(combiner.Finish());
  EXPECT_EQ(combiner.FailureText(), reason) << "the first reason stays";
  EXPECT_EQ(written, 0);
}

TEST_F(PictureCombinerTest, EmptyAccessUnitsHoldNoPictureButKeepTheirPlace) {
  AccessUnits front = s_front;
  AccessUnits rear = s_rear;
  // Front unit 5 becomes 6 and so on: 31 units go in, 30 of them with a picture. The empty rear
  // unit likewise moves the later rear pictures back by 1/10 s.
  front.insert(front.begin() + 5, std::vector<uint8_t>{});
  rear.insert(rear.begin() + 2, std::vector<uint8_t>{});
  const CombinedOutput out = RunCombiner(Settings(PictureLayout::Side), front, rear);
  ASSERT_TRUE(out.finished) << out.failure;
  ASSERT_EQ(out.indices.size(), s_front.size());
  EXPECT_EQ(out.indices[4], 4);
  EXPECT_EQ(out.indices[5], 6) << "picture 5 was the empty one";
  // The last picture has index 30, not 29, since the empty unit used up a number.
  EXPECT_EQ(out.indices.back(), static_cast<int64_t>(s_front.size()));
  EXPECT_EQ(DecodeErrors(Save(out, "combined.h264")), "");
}

// The failure must be there right after construction, before any unit is added. RunCombiner would
// not do here: it divides by the rate to order the units, which at rate 0 gives 0/0 for the first.
TEST_F(PictureCombinerTest, RefusesAnImpossibleFrameRate) {
  for (int fps : {0, -1, 121}) {
    CombineSettings settings = Settings(PictureLayout::Pip);
    settings.framesPerSecond = fps;
    PictureCombiner combiner(settings, [](const uint8_t*, size_t, int64_t, bool) {});
    EXPECT_TRUE(combiner.Failed()) << fps;
    EXPECT_FALSE(combiner.AddFront(s_front[0].data(), s_front[0].size()));
  }
}

}  // namespace
