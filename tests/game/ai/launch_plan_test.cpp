// Launch plans against a fixed armory and target, the missile search, and the score mode.
#include "AiFixture.h"

#include <cmath>
#include <random>

#include "game/ai/Internal.h"

namespace {

using AiTest::AiFixture;
using Math::Vector3;

const int32_t kNone[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The ship flies -Y at 40 with three darts (slots 0-2) and a torpedo (slot 3) and four
// launchers; a stationary enemy lies 200 ahead, in reach of both within the turn.
TEST_F(AiFixture, APlanFiresTheTorpedoFirstAndDropsTheDartThatFitsWorst) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  ASSERT_EQ(s->GetActiveLaunchers(), 4);
  Ship* enemy = Place(1, Vector3(0.0f, -200.0f, 0.0f), Vector3());
  enemy->SetCurvePoint(0.0f, -200.0f, 0.0f, 2, true);
  Math::numRandSinceLast = 0;
  EXPECT_FLOAT_EQ(AI::ChooseLaunchPlan(0, 0, false, &AI::Tuning[4], &AI::Tuning[5], false), 0.0f);
  EXPECT_EQ(Math::numRandSinceLast, 0);  // difficulty 0 plans every step without a draw
  // Steps 0-3 take the torpedo and the three darts (Power x clusters decides); five
  // launchers are wanted for four, so the dart of greatest cost (step 1, the lower of equal
  // costs) is dropped and its launcher only reserved.
  const int8_t expected[10] = {3, Ship::kReserved, 1, 2, Ship::kReserved, Ship::kReserved,
                               Ship::kReserved, Ship::kReserved, Ship::kReserved, Ship::kReserved};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(s->GetLauncher(k), expected[k]) << "step " << k;
  EXPECT_EQ(s->GetTargetId(), 0u);  // a type-1 first launch sets no target object
  // The enemy's own plan is not made by this call.
  EXPECT_EQ(enemy->GetLauncher(0), Ship::kEmpty);
}

TEST_F(AiFixture, ADisabledLauncherLeavesItsStepUnplanned) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  Ship* enemy = Place(1, Vector3(0.0f, -200.0f, 0.0f), Vector3());
  enemy->SetCurvePoint(0.0f, -200.0f, 0.0f, 2, true);
  s->DisableLaunchers(1);
  AI::ChooseLaunchPlan(0, 0, false, &AI::Tuning[4], &AI::Tuning[5], false);
  EXPECT_EQ(s->GetLauncher(0), Ship::kDisabled);
  EXPECT_EQ(s->GetLauncher(1), 3);  // the first open step takes the torpedo
}

// A squad-mate with missiles and no launcher plans a torpedo that alone deals the enemy's
// whole health, then loses it to the fitting: that damage is not booked, so the armed ship
// after it still fires at the enemy.
TEST_F(AiFixture, ALaunchTheFittingEmptiesLeavesItsTargetToTheNextShip) {
  auto t = AiTest::BattleTables();
  t->missileBase[1].power = 1000;
  Items::Install(std::move(t));
  Ship* unarmed = Place(0, Vector3(-20.0f, 0.0f, 0.0f), Vector3(0.0f, -40.0f, 0.0f));
  unarmed->SetComponent(2, 0, Items::ItemCode());
  unarmed->SetComponent(2, 1, Items::ItemCode());
  ASSERT_EQ(unarmed->GetActiveLaunchers(), 0);
  Ship* armed = Place(0, Vector3(20.0f, 0.0f, 0.0f), Vector3(0.0f, -40.0f, 0.0f));
  Ship* enemy = Place(1, Vector3(0.0f, -200.0f, 0.0f), Vector3());
  enemy->SetCurvePoint(0.0f, -200.0f, 0.0f, 2, true);
  ASSERT_LT(AI::GetTotalHealth(enemy), 1000);
  AI::ChooseLaunchPlan(0, 0, false, &AI::Tuning[4], &AI::Tuning[5], false);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(unarmed->GetLauncher(k), Ship::kReserved) << "step " << k;
  EXPECT_EQ(armed->GetLauncher(0), 3);  // the torpedo
}

TEST_F(AiFixture, TheDifficultyGateDrawsOncePerStepAboveFiftyFive) {
  struct Case {
    float difficulty;
    int32_t draws;
  } cases[] = {{55.0f, 0}, {60.0f, 10}, {90.0f, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.difficulty);
    Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
    AI::Difficulty = c.difficulty;
    Math::numRandSinceLast = 0;
    AI::ChooseLaunchPlan(0, 0, false, &AI::Tuning[4], &AI::Tuning[5], false);
    EXPECT_EQ(Math::numRandSinceLast, c.draws);
    Manager::TheObjectManager.RemoveAll();
  }
}

TEST_F(AiFixture, TheMissileSearchKeepsADefensiveChoiceAndTakesTheLastDefensiveSlot) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  int32_t slot = 7;
  float cost = -1e35f, hit = 5.0f;
  EXPECT_FALSE(AI::BestMissileSlot(s, nullptr, &slot, &cost, &hit, 0, kNone, 0.0f, 100.0f, 1.0f, 100.0f));
  EXPECT_EQ(slot, 7);
  EXPECT_FLOAT_EQ(hit, 5.0f);

  auto t = AiTest::BattleTables();
  t->missileBase[2] = t->missileBase[0];
  t->missileBase[2].byte23 = 5;
  t->missileCount = 3;
  t->designs[0].armory[3] = Items::ItemCode(2);
  t->designs[0].armory[12] = Items::ItemCode(2);
  Items::Install(std::move(t));
  Ship* d = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  cost = 1e35f;
  EXPECT_TRUE(AI::BestMissileSlot(d, nullptr, &slot, &cost, &hit, 5, kNone, 0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(slot, 12);
  EXPECT_FLOAT_EQ(cost, -1e35f);
  EXPECT_FLOAT_EQ(hit, 0.0f);
}

TEST_F(AiFixture, TheGunnerSkillChangesWhichTargetsAreInReach) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  Ship* target = Place(1, Vector3(0.0f, -500.0f, 0.0f), Vector3());
  // One dart only; the target's window lies 380 ahead, the dart reaches 40 + 300 in a turn,
  // so it needs more than one turn; the window ends at 1.0.
  const int32_t excluded[10] = {1, 2, 3, -1, -1, -1, -1, -1, -1, -1};
  int32_t slot = -1;
  float cost = 1e35f, hit = 0.0f;
  EXPECT_FALSE(AI::BestMissileSlot(s, target, &slot, &cost, &hit, 1, excluded, 0.0f, 380.0f, 1.0f, 380.0f));
  // Gunner 4 adds (4 x 0.025 + 1) x 20 = 22: at 362 per turn the dart comes within 36 of
  // 380 at t = 0.96 on the grid of 0.03 (0.96 x 362 = 347.5).
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).team = 0;
    Match::Player(0).teamSlot = 0;
    Match::Player(0).skills[Match::kGunner] = 4;
  }
  EXPECT_TRUE(AI::BestMissileSlot(s, target, &slot, &cost, &hit, 1, excluded, 0.0f, 380.0f, 1.0f, 380.0f));
  EXPECT_EQ(slot, 0);
  EXPECT_NEAR(hit, 0.96f, 1e-4f);
  EXPECT_NEAR(cost, -10.0f + 0.096f, 1e-4f);
}

TEST_F(AiFixture, ScoreModeWeighsOwnAimAgainstTheEnemyAim) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  Place(1, Vector3(0.0f, -200.0f, 0.0f), Vector3(0.0f, 40.0f, 0.0f));
  float a = 10.0f, b = -2.0f;
  const float value = AI::ChooseLaunchPlan(int32_t(s->GetId()), 0, true, &a, &b, true);
  // Both fly head-on along one line: each is in the other's sights, scoreA capped at 4.
  EXPECT_GT(a, 0.0f);
  EXPECT_LE(a, 4.0f);
  EXPECT_GT(b, 0.0f);
  EXPECT_FLOAT_EQ(value, a * 10.0f + b * -2.0f);
  float c = 1.0f, d = 1.0f;
  EXPECT_FLOAT_EQ(AI::ChooseLaunchPlan(999999, 0, true, &c, &d, true), 0.0f);
  EXPECT_FLOAT_EQ(c, 1.0f);
}


// The attack windows look for their first and last samples from either end, passing over
// stretches of the curve that keep clear of both lines: over curves that cross, graze and
// miss the lines at every launch time, they are the windows that every sample gives.
TEST(AiLaunchPlan, AttackWindowsAreTheWindowsOfEverySample) {
  using AI::Detail::Window;
  std::mt19937 random(46);
  std::uniform_real_distribution<float> far(-800.0f, 800.0f), near(-60.0f, 60.0f), unit(0.0f, 1.0f);
  auto same = [](const Window& x, const Window& y) {
    return x.t0 == y.t0 && x.off0 == y.off0 && x.t1 == y.t1 && x.off1 == y.off1;
  };
  int32_t opened = 0;
  for (int i = 0; i < 6000; ++i) {
    const float z = i % 5 == 0 ? near(random) : 0.0f;
    const Vector3 p(far(random), far(random), 0.0f);
    // Half the curves start near the firing point, so that many cross or graze its lines.
    const Vector3 c0 = i % 2 == 0 ? Vector3(p.x + near(random), p.y + near(random), z) : Vector3(far(random), far(random), z);
    const Vector3 curve[3] = {c0, Vector3(c0.x + near(random) * 2.0f, c0.y + near(random) * 2.0f, z),
                              Vector3(c0.x + far(random) * 0.3f, c0.y + far(random) * 0.3f, z)};
    const Vector3 h = Vector3::Normalized(Vector3(far(random), far(random), 0.0f));
    const Vector3 side = Vector3::Normalized(Vector3::Cross(h, Vector3(0.0f, 0.0f, 1.0f)));
    const float tau = float(i % 10) * 0.1f;
    const float bound = 10.0f + 50.0f * unit(random);
    const float length = i == 0 ? 6.0f : 2.05f * unit(random);
    Window a, b, wantA, wantB;
    AI::Detail::AttackWindows(curve, tau, p, h, side, bound, length, &a, &b);
    for (float t = 0.0f; t < length; t += 0.01f) {
      const Vector3 q = Vector3::Subtract(Geometry::QuadraticBezier(curve[0], curve[1], curve[2], tau + t), p);
      const float fwd = float(Vector3::Dot(q, h)), sd = float(Vector3::Dot(q, side));
      if (std::fabs(sd) <= bound) wantA.Extend(t, fwd);
      if (std::fabs(fwd) <= bound) wantB.Extend(t, sd);
    }
    ASSERT_TRUE(same(a, wantA)) << "case " << i;
    ASSERT_TRUE(same(b, wantB)) << "case " << i;
    opened += (wantA.t1 >= 0.0f ? 1 : 0) + (wantB.t1 >= 0.0f ? 1 : 0);
  }
  // Both open and empty windows were met.
  EXPECT_GT(opened, 1000);
  EXPECT_LT(opened, 11000);
}

}  // namespace
