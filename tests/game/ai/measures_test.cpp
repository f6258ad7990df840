// Measures of ships and armories, worked out by hand from the battle tables.
#include "AiFixture.h"

namespace {

using AiTest::AiFixture;

TEST_F(AiFixture, HealthTotalsFollowLostComponents) {
  Ship* s = Place(0, Math::Vector3(), Math::Vector3(0.0f, -40.0f, 0.0f));
  EXPECT_EQ(AI::GetTotalHealth(s), 110);  // Engine 10 + Core 100
  EXPECT_EQ(AI::GetHealthChange(s), 0);
  EXPECT_DOUBLE_EQ(AI::GetHealthFraction(s), 1.0);
  s->SetComponent(0, 0, Items::ItemCode(int8_t(Items::kDestroyedComponent)));  // the Engine is lost
  EXPECT_EQ(AI::GetHealthChange(s), -10);
  EXPECT_DOUBLE_EQ(AI::GetHealthFraction(s), 100.0 / 110.0);
}

TEST_F(AiFixture, ArmoryFirepowerCountsAttackMissilesOfTheTypeAndTypeZero) {
  Ship* s = Place(0, Math::Vector3(), Math::Vector3(0.0f, -40.0f, 0.0f));
  // Three darts and a torpedo, all type 1.
  EXPECT_EQ(AI::ArmoryFirepower(s, 1), 3 * 10 + 40);
  EXPECT_EQ(AI::ArmoryFirepower(s, 3), 0);
  auto t = AiTest::BattleTables();
  t->missileBase[0].byte23 = 0;  // darts now count for every type
  t->missileBase[0].clusters = 2;
  t->missileBase[1].power = -5;  // a repair torpedo counts for none
  Items::Install(std::move(t));
  EXPECT_EQ(AI::ArmoryFirepower(s, 3), 3 * 10 * 3);
  EXPECT_EQ(AI::ArmoryFirepower(s, 1), 3 * 10 * 3);
}

TEST(AiMeasures, SpanOverlapsAndLists) {
  struct Case {
    float e1, e2, v, r;
    bool overlaps;
  } cases[] = {
      {0.0f, 10.0f, 5.0f, 1.0f, true},     // inside
      {10.0f, 0.0f, 5.0f, 1.0f, true},     // inside, ends reversed
      {0.0f, 10.0f, 10.0f, 0.0f, true},    // at an end
      {0.0f, 10.0f, 12.0f, 2.0f, false},   // exactly r beyond the end: not closer than r
      {0.0f, 10.0f, 11.5f, 2.0f, true},    // closer than r
      {3.0f, 3.0f, 3.0f, 0.0f, true},      // a point span holding v
      {0.0f, 10.0f, -20.0f, 5.0f, false},  // far outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.e1 << " " << c.e2 << " " << c.v << " " << c.r);
    EXPECT_EQ(AI::SpanOverlaps(c.e1, c.e2, c.v, c.r), c.overlaps);
  }
  const int32_t list[10] = {-1, 4, -1, -1, 7, -1, -1, -1, -1, 39};
  EXPECT_TRUE(AI::InList(list, 39));
  EXPECT_TRUE(AI::InList(list, -1));
  EXPECT_FALSE(AI::InList(list, 5));
}

}  // namespace
