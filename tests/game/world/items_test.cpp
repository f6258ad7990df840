#include "game/world/Items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "engine/core/Random.h"
#include "game/world/Curves.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "support/ItemRecords.h"

namespace {

using ItemRecords::Name;

// A small hand-made table set: a few bases and affixes whose composed values are worked out
// by hand in the tests below.
class ItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = Items::NewTables();
    Items::ComponentSpec& hull = t->componentBase[0];
    Name(hull.name, "Hull");
    hull.health = 50;
    hull.mass = 10.0f;
    hull.saveCostDivisor = 0;
    Name(hull.description, "Base\n");
    Items::ComponentSpec& thermal = t->componentBase[1];
    Name(thermal.name, "Thermal Hull");
    Items::ComponentSpec& drain = t->componentBase[2];
    Name(drain.name, "Drain");
    drain.healing = 3;

    Items::ComponentSpec& strong = t->componentAffix[0][0];
    Name(strong.name, "Strong");
    strong.health = 20;
    strong.healing = -2;
    strong.saveCostDivisor = 4;
    Name(strong.description, "Tough");
    Name(t->componentAffix[1][0].name, "Keen");
    Name(t->componentAffix[2][0].name, "Bold");
    Items::ComponentSpec& might = t->componentAffix[3][0];
    Name(might.name, "Might");
    might.mass = -3.0f;
    might.saveCostDivisor = 8;  // larger than 4: keeps 4
    Items::ComponentSpec& speed = t->componentAffix[4][0];
    Name(speed.name, "Speed");
    speed.speedChange = 12.5f;
    speed.saveCostDivisor = 2;  // smaller: replaces
    t->componentCount = 3;
    t->componentAffixCount[0] = 1;
    t->componentAffixCount[3] = 1;
    t->componentAffixCount[4] = 1;

    Items::MissileSpec& dart = t->missileBase[0];
    Name(dart.name, "Dart");
    dart.speed = -100.0f;
    dart.angle = 350.0f;
    dart.power = 10;
    dart.float12 = 1.0f;
    dart.range = 300;
    Items::MissileSpec& swift = t->missileAffix[0][0];
    Name(swift.name, "Swift");
    swift.speed = 50.0f;
    swift.angle = 20.0f;
    swift.power = 9;
    swift.clusters = 2;  // power 9 / 1.2 = 7
    swift.seeking = 2.8f;  // / (1 + 0.2 x 2) = 2
    swift.float12 = 0.5f;
    swift.push = -300;
    swift.range = 0;
    swift.launchCount = 0;
    t->missileCount = 1;
    t->missileAffixCount[0] = 1;
    Items::Install(std::move(t));
  }
};

TEST_F(ItemsTest, ComponentsComposeFromBaseAndAffixes) {
  Items::ItemCode item(0);
  for (int i = 1; i <= 5; ++i) item.b[i] = 0;
  Items::ComponentSpec spec;
  Items::ComposeComponent(spec, item);
  EXPECT_STREQ(spec.name, "Bold\nKeen\nStrong\nHull\nof The\nMight\nSpeed");
  EXPECT_EQ(spec.health, 70);
  EXPECT_FLOAT_EQ(spec.mass, 7.0f);
  EXPECT_FLOAT_EQ(spec.speedChange, 12.5f);
  EXPECT_EQ(spec.healing, -2);
  EXPECT_EQ(spec.saveCostDivisor, 2);
  EXPECT_STREQ(spec.description, "Base\nTough\n");

  // Composition stops at the first negative affix whatever follows.
  Items::ItemCode stopped(0);
  stopped.b[4] = 0;
  stopped.b[2] = 0;
  Items::ComposeComponent(spec, stopped);
  EXPECT_STREQ(spec.name, "Hull");
  EXPECT_EQ(spec.health, 50);
  stopped.b[1] = 0;
  Items::ComposeComponent(spec, stopped);
  EXPECT_STREQ(spec.name, "Keen\nStrong\nHull");

  // A name with "The" in it gets no "of The" line.
  Items::ItemCode thermal(1);
  thermal.b[1] = -1;
  Items::ComposeComponent(spec, thermal);
  EXPECT_STREQ(spec.name, "Thermal Hull");
  Items::ItemCode thermalMight(1);
  for (int i = 1; i <= 5; ++i) thermalMight.b[i] = 0;
  Items::ComposeComponent(spec, thermalMight);
  EXPECT_STREQ(spec.name, "Bold\nKeen\nStrong\nThermal Hull\nMight\nSpeed");
  EXPECT_EQ(spec.health, 20);

  // A draining item keeps its drain.
  Items::ItemCode drain(2);
  drain.b[1] = 0;
  Items::ComposeComponent(spec, drain);
  EXPECT_EQ(spec.healing, 3);
}

// The critical field alone, as the turn step asks it, is the composed record's: over every
// pattern of present and stopped affixes, and sums that wrap round 16 bits.
TEST_F(ItemsTest, TheCriticalAloneIsTheComposedRecords) {
  Items::Tables& t = Items::Current();
  t.componentBase[0].critical = 1;
  t.componentBase[1].critical = 30000;
  const int16_t affixCritical[5] = {-1, 20000, 0, 7, -30000};
  for (int n = 0; n < 5; ++n) {
    t.componentAffix[n][0].critical = affixCritical[n];
    t.componentAffix[n][1].critical = int16_t(affixCritical[n] + 1);
  }
  Items::ComponentSpec spec;
  for (int base = 0; base < 3; ++base)
    for (int pattern = 0; pattern < 1 << 5; ++pattern)
      for (int8_t record : {int8_t(0), int8_t(1)}) {
        Items::ItemCode item{int8_t(base)};
        for (int n = 1; n <= 5; ++n) item.b[n] = (pattern >> (n - 1)) & 1 ? record : int8_t(-1);
        EXPECT_EQ(Items::ComposedCritical(item), Items::ComposeComponent(spec, item).critical)
            << "base " << base << " pattern " << pattern << " record " << int(record);
      }
}

TEST_F(ItemsTest, MissileAffixesFollowTheirOwnRules) {
  Items::ItemCode item(0);
  item.b[1] = 0;
  Items::MissileSpec spec;
  Items::ComposeMissile(spec, item);
  EXPECT_STREQ(spec.name, "Swift\nDart");
  EXPECT_FLOAT_EQ(spec.speed, -150.0f);  // negative speed grows more negative
  EXPECT_FLOAT_EQ(spec.angle, 360.0f);   // 350 + 20 capped
  EXPECT_EQ(spec.power, 17);
  EXPECT_EQ(spec.clusters, 2);
  EXPECT_FLOAT_EQ(spec.seeking, 2.0f);
  EXPECT_FLOAT_EQ(spec.float12, 2.0f);  // twice the affix's value
  EXPECT_EQ(spec.push, -300);           // a zero push takes the affix's as it is
  EXPECT_EQ(spec.range, 300);           // launch group untouched without count or range
  EXPECT_TRUE(Items::SameItem(item, item));
  Items::ItemCode other = item;
  other.b[5] = 3;  // bytes after the first negative affix still count
  EXPECT_FALSE(Items::SameItem(item, other));
}

TEST_F(ItemsTest, RollsDrawOnceByWeightAndPicksEndAfterBoundedDraws) {
  Items::Tables& t = Items::Current();
  const int16_t weights[3] = {0, 3, 1};
  for (int i = 0; i < 3; ++i) t.upgradeAffix[1][i].weight = uint16_t(weights[i]);
  t.upgradeAffixCount[1] = 3;
  // Draw r in [0, 4): 0, 1, 2 land on record 1, 3 on record 2; record 0 never.
  int seen[3] = {};
  for (uint32_t seed = 0; seed < 200; ++seed) {
    Math::Reseed(int32_t(seed));
    const int8_t pick = Items::RollUpgradeAffix(1);
    EXPECT_EQ(Math::numRandSinceLast, 1);
    ASSERT_GE(pick, 1);
    ++seen[pick];
  }
  EXPECT_GT(seen[1], seen[2]);

  // All weights 0: -1 after RandInt(0, 0), which draws nothing and counts nothing.
  Math::Reseed(1);
  EXPECT_EQ(Items::RollUpgradeAffix(2), -1);
  EXPECT_EQ(Math::numRandSinceLast, 0);

  // Every record unacceptable: a missile that cannot be aimed refuses aiming affixes; the
  // pick ends after the bound with no affix, the same on every run.
  t.missileBase[0].aim = -360;
  t.missileAffix[2][0].aim = 10;
  t.missileAffix[2][0].weight = 5;
  t.missileAffixCount[2] = 1;
  Math::Reseed(77);
  EXPECT_EQ(Items::PickWeightedMissile(2, 0), -1);
  EXPECT_EQ(Math::numRandSinceLast, Items::kMaxPickDraws);

  // A healing affix is refused for a draining item, taken for a plain one.
  t.componentAffix[0][0].weight = 1;
  Math::Reseed(3);
  EXPECT_EQ(Items::PickWeightedComponent(0, Items::ItemCode(2)), -1);
  Math::Reseed(3);
  EXPECT_EQ(Items::PickWeightedComponent(0, Items::ItemCode(0)), 0);
  EXPECT_EQ(Math::numRandSinceLast, 1);
}

TEST(Curves, BezierEndsMidpointAndStraightLength) {
  const Math::Vector3 s(0, 0, 0), c(10, 10, 0), e(20, 0, 0);
  const Math::Vector3 start = Geometry::QuadraticBezier(s, c, e, 0.0f);
  const Math::Vector3 end = Geometry::QuadraticBezier(s, c, e, 1.0f);
  const Math::Vector3 mid = Geometry::QuadraticBezier(s, c, e, 0.5f);
  EXPECT_FLOAT_EQ(start.x, 0.0f);
  EXPECT_FLOAT_EQ(end.x, 20.0f);
  EXPECT_FLOAT_EQ(mid.x, 10.0f);
  EXPECT_FLOAT_EQ(mid.y, 5.0f);  // the mean of the chord's middle and the control point
  EXPECT_NEAR(Geometry::CurveLength(s, Math::Vector3(7, 0, 0), e), 20.0f, 1e-4f);
  EXPECT_GT(Geometry::CurveLength(s, c, e), 20.0f);
}

// The planner skips summing the chords wherever these bounds already decide: they must hold the
// sum for curves far from the origin, tiny ones and folded ones alike.
TEST(Curves, LengthBoundsHoldTheChordSum) {
  std::mt19937 rng(46);
  for (const float scale : {1e-3f, 1.0f, 300.0f, 2e4f, 1e6f}) {
    std::uniform_real_distribution<float> far(-scale, scale), near(-40.0f, 40.0f);
    for (int i = 0; i < 2000; ++i) {
      const Math::Vector3 s(far(rng), far(rng), far(rng));
      const float spread = i % 2 == 0 ? 1.0f : scale * 1e-3f;
      const Math::Vector3 c(s.x + near(rng) * spread, s.y + near(rng) * spread, s.z);
      // Every fourth end folds back onto the start, every fourth lies on the line through
      // the start and the control.
      Math::Vector3 e(c.x + near(rng) * spread, c.y + near(rng) * spread, s.z);
      if (i % 4 == 1) e = s;
      if (i % 4 == 2) e = Math::Vector3(2.0f * c.x - s.x, 2.0f * c.y - s.y, s.z);
      const Geometry::CurveLengths lengths(s, c);
      const float l = lengths.To(e);
      double low = 0.0, high = 0.0;
      lengths.Bounds(e, &low, &high);
      ASSERT_LE(low, l) << scale << " " << i;
      ASSERT_GE(high, l) << scale << " " << i;
    }
  }
  // A straight curve's bounds are tight; an end off the number line bounds nothing.
  const Geometry::CurveLengths straight(Math::Vector3(0, 0, 0), Math::Vector3(5, 0, 0));
  double low = 0.0, high = 0.0;
  straight.Bounds(Math::Vector3(10, 0, 0), &low, &high);
  EXPECT_NEAR(low, 10.0, 0.01);
  EXPECT_NEAR(high, 10.0, 0.01);
  straight.Bounds(Math::Vector3(std::nanf(""), 0, 0), &low, &high);
  EXPECT_FALSE(low <= 0.0 || low > 0.0);
  EXPECT_FALSE(high <= 0.0 || high > 0.0);
}

}  // namespace
