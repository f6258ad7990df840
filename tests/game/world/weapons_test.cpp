#include <cmath>
#include <vector>

#include "WeaponsFixture.h"
#include "game/world/Upgrade.h"

namespace {

using Math::Vector3;
using WorldTest::WeaponsFixture;

// Steps the world and the game's per-step work the way a turn does.
void StepWorld(int steps) {
  for (int i = 0; i < steps; ++i) {
    Manager::TheObjectManager.Step(0.01f, &GameThread::StepCallback, nullptr);
  }
}

TEST_F(WeaponsFixture, ABoltFlyesStraightAndHitsTheFrontOfAStillShip) {
  Manager::TheObjectManager.SetStepLength(0.01f);
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  shooter->Orient(0.0f, -1.0f, 0.0f);
  shooter->ApplyVelocity(Vector3());
  // The target faces the shooter (+Y): its front, side 0, takes the hit.
  Ship* target = MakeShip(0, -200, 1, {{0, 0, 4}, {1, 0, 2}, {2, 0, 4}});
  target->Orient(0.0f, 1.0f, 0.0f);
  target->ApplyVelocity(Vector3());
  // Both drift at rest instead of following a planned path.
  shooter->SetDriftTurns(1);
  target->SetDriftTurns(1);
  Missile* m = new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0);
  EXPECT_EQ(m->GetLaunchVelocity().y, -1000.0f);
  EXPECT_EQ(m->GetOwnerId(), shooter->GetId());
  // 1000 a unit is 10 a step: the bolt's nose (3.5) meets the 16-unit hull when the gap of
  // 200 has shrunk to 19.5 or less, after the 19th step.
  int steps = 0;
  while (steps < 40) {
    StepWorld(1);
    ++steps;
    const float gap = std::fabs(m->GetPosition().y - target->GetPosition().y);
    if (gap <= 19.5f) break;
  }
  EXPECT_EQ(steps, 19);
  EXPECT_NEAR(m->GetPosition().y, -190.0f, 1e-3f);
  // The contact: the plate in front (health 10) takes the bolt's 10 and is destroyed; the
  // rest of the ship is untouched.
  Game::OnCollision(m, target, Vector3(0, -184, 0), Vector3(0, -1, 0));
  EXPECT_EQ(Bases(target, 0), (std::vector<int>{126}));
  EXPECT_EQ(Bases(target, 1), (std::vector<int>{2}));
  EXPECT_EQ(Bases(target, 2), (std::vector<int>{4}));
  EXPECT_TRUE(m->IsSpent());
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(m));
  EXPECT_EQ(Game::DamageDealt, 10);
  EXPECT_EQ(Stats::Table[Stats::FindShip(shooter->GetId())].hits, 1u);
  // A second contact of the same spent bolt in the same step does nothing.
  Game::OnCollision(target, m, Vector3(0, -184, 0), Vector3(0, 1, 0));
  EXPECT_EQ(Game::DamageDealt, 10);
}

TEST_F(WeaponsFixture, TheWorldsContactReportCarriesTheBoltIntoTheShip) {
  // The same shot with the game's collision rule installed in the physics world.
  Manager::TheObjectManager.SetCollisionCallback(&Game::OnCollision);
  Manager::TheObjectManager.SetStepLength(0.01f);
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  shooter->Orient(0.0f, -1.0f, 0.0f);
  shooter->ApplyVelocity(Vector3());
  Ship* target = MakeShip(0, -200, 1, {{0, 0, 4}, {1, 0, 2}});
  target->Orient(0.0f, 1.0f, 0.0f);
  target->ApplyVelocity(Vector3());
  shooter->SetDriftTurns(1);
  target->SetDriftTurns(1);
  Missile* m = new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0);
  const uint32_t id = m->GetId();
  // A spent missile is deleted at the end of its step: look it up by id, never through m.
  auto flying = [&] {
    const Missile* found = dynamic_cast<const Missile*>(Manager::TheObjectManager.FindById(id));
    return found != nullptr && !found->IsSpent();
  };
  int steps = 0;
  while (flying() && steps < 40) {
    StepWorld(1);
    ++steps;
  }
  // After 19 steps the gap is 10, inside the reach of hull (16) and nose (3.5); the world
  // finds contacts on the positions the last advance left, so the 20th step reports it.
  EXPECT_EQ(steps, 20);
  EXPECT_EQ(Bases(target, 0), (std::vector<int>{126}));
  EXPECT_EQ(Bases(target, 1), (std::vector<int>{2}));
}

TEST_F(WeaponsFixture, AMissileTouchingItsShooterOnlyRearmsItsGuard) {
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}, {0, 1, 4}});
  Missile* m = new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0);
  m->SetTurnCountdown(1);
  Game::OnCollision(shooter, m, Vector3(), Vector3(0, 1, 0));
  EXPECT_EQ(m->GetTurnCountdown(), 2u);
  EXPECT_FALSE(m->IsSpent());
  EXPECT_EQ(Bases(shooter, 0), (std::vector<int>{2, 4}));
}

TEST_F(WeaponsFixture, ShipsOfEqualMassRamForOneEach) {
  Ship* a = MakeShip(0, 0, 0, {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}});
  Ship* b = MakeShip(0, -30, 1, {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}});
  a->Orient(0, -1, 0);
  b->Orient(0, 1, 0);
  ASSERT_EQ(a->GetMass(), b->GetMass());
  const int64_t before = Game::DamageDealt;
  Game::OnCollision(a, b, Vector3(0, -15, 0), Vector3(0, -1, 0));
  // 1 each against cores of 50: nothing breaks, both drift, no push.
  EXPECT_EQ(Game::DamageDealt, before);
  EXPECT_EQ(a->GetDriftTurns(), 1);
  EXPECT_EQ(b->GetDriftTurns(), 1);
  EXPECT_EQ(a->GetLastAttacker(), uint8_t(Match::FindPlayerSlot(1, 0)));
}

TEST_F(WeaponsFixture, ARingHitsEveryShipInReachOnceAndNeverItsShooter) {
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}, {2, 0, 4}});
  // Each target's back (side 2) faces the centre; its core sits in front.
  Ship* near = MakeShip(0, -50, 1, {{0, 0, 2}, {2, 0, 4}});
  Ship* mid = MakeShip(0, -150, 1, {{0, 0, 2}, {2, 0, 4}});
  Ship* far = MakeShip(0, -300, 1, {{0, 0, 2}, {2, 0, 4}});
  Wave* w = Wave::Fire(Items::ItemCode(3), shooter, shooter->GetId(), 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Waves::Count(), 1);
  int steps = 0;
  while (Waves::Count() > 0 && steps < 1000) {
    Waves::StepAll();
    ++steps;
  }
  // The ring grows 1 a step to 200 and ends there (no linger).
  EXPECT_EQ(steps, 200);
  EXPECT_EQ(Bases(near, 2), (std::vector<int>{126}));
  EXPECT_EQ(Bases(mid, 2), (std::vector<int>{126}));
  EXPECT_EQ(Bases(far, 2), (std::vector<int>{4}));
  EXPECT_EQ(Bases(shooter, 2), (std::vector<int>{4}));
  EXPECT_EQ(Game::DamageDealt, 20);
  // One shot counts one hit, however many ships it struck.
  EXPECT_EQ(Stats::Table[Stats::FindShip(shooter->GetId())].hits, 1u);
}

// A ring that destroys missiles takes a lone missile in its band; the missiles of a salvo (a
// positive cluster value) ride through it, launched or not.
TEST_F(WeaponsFixture, AMissileDestroyingRingSparesTheMissilesOfASalvo) {
  auto t = Items::NewTables();
  *t = Items::Current();
  t->missileBase[3].destroysMissiles = 1;
  t->missileBase[5] = t->missileBase[2];
  t->missileBase[5].clusters = 2;
  t->missileCount = 6;
  Items::Install(std::move(t));
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  Ship* other = MakeShip(600, 600, 1, {{0, 0, 2}});
  Missile* lone = new Missile(Items::ItemCode(2), other, 1, 0, 0, nullptr, 0);
  Missile* salvo = new Missile(Items::ItemCode(5), other, 1, 0, 0, nullptr, 0);
  for (Missile* m : {lone, salvo}) {
    m->ApplyVelocity(Vector3());
    m->SetLaunchVelocity(Vector3());
  }
  lone->PlaceAt(Vector3(0, -50, 0));
  salvo->PlaceAt(Vector3(0, 50, 0));
  ASSERT_NE(Wave::Fire(Items::ItemCode(3), shooter, shooter->GetId(), 0), nullptr);
  for (int steps = 0; Waves::Count() > 0 && steps < 1000; ++steps) Waves::StepAll();
  EXPECT_TRUE(lone->IsSpent());
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(lone));
  EXPECT_FALSE(salvo->IsSpent());
  EXPECT_FALSE(Manager::TheObjectManager.IsQueued(salvo));
}

TEST_F(WeaponsFixture, AFullWaveListRefusesAndAFullHitListCountsAsHit) {
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  for (int i = 0; i < Waves::kMaxWaves; ++i) ASSERT_NE(Wave::Fire(Items::ItemCode(3), shooter, shooter->GetId(), 0), nullptr);
  EXPECT_EQ(Wave::Fire(Items::ItemCode(3), shooter, shooter->GetId(), 0), nullptr);
  EXPECT_EQ(Waves::Count(), Waves::kMaxWaves);
  Waves::ClearAll();

  Wave* w = Wave::Fire(Items::ItemCode(3), nullptr, 0, 0);
  std::vector<Upgrade*> objects;
  for (int i = 0; i <= Wave::kMaxHits; ++i) objects.push_back(new Upgrade(nullptr, 0, 0, 0, Items::ItemCode(0)));
  for (int i = 0; i < Wave::kMaxHits; ++i) ASSERT_TRUE(w->RegisterHit(objects[size_t(i)], false));
  EXPECT_FALSE(w->RegisterHit(objects.back(), false));
  EXPECT_EQ(w->GetHitCount(), Wave::kMaxHits);
}

TEST_F(WeaponsFixture, AnAimThatHasNoSolutionKeepsTheShootersHeading) {
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  shooter->Orient(0, -1, 0);
  shooter->ApplyVelocity(Vector3());
  Ship* target = MakeShip(300, -300, 1, {{0, 0, 2}});
  // The target runs exactly as fast as the missile: the intercept has no root.
  target->Orient(0, 1, 0);
  target->ApplyVelocity(Vector3(0, 1000, 0));
  shooter->SetTargetId(target->GetId());
  Items::Current().missileBase[2].aim = 20;
  Missile* m = new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0);
  const Vector3 v = m->GetLaunchVelocity();
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  EXPECT_NEAR(v.x, 0.0f, 1e-3f);
  EXPECT_LT(v.y, 0.0f);
}

TEST_F(WeaponsFixture, ARangedMissileBurstsAndSplitsWhenItsRangeRunsOut) {
  Items::MissileSpec& bolt = Items::Current().missileBase[2];
  bolt.range = 300;
  bolt.launchKind = 4;  // the child is a Bolt2, released although the launch count is 0
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  shooter->Orient(0, -1, 0);
  shooter->ApplyVelocity(Vector3());
  Missile* m = new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0);
  // 10 a step: 300 flown after 30 updates is not beyond the range; the 31st is.
  for (int i = 0; i < 30; ++i) m->Update(0.01f);
  EXPECT_FALSE(m->IsSpent());
  const int32_t objects = Manager::TheObjectManager.Count();
  const int32_t draws = Math::numRandSinceLast;
  m->Update(0.01f);
  EXPECT_TRUE(m->IsSpent());
  // Seven sparks: each draws its direction, and the particle table draws once per spawn.
  EXPECT_EQ(Math::numRandSinceLast - draws, 7 * 2);
  ASSERT_EQ(Manager::TheObjectManager.Count(), objects + 1);
  int32_t n = 0;
  const Missile* child = dynamic_cast<const Missile*>(Manager::TheObjectManager.GetObjects(&n)[n - 1]);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetItem().Base(), 4);
  EXPECT_EQ(child->GetOwnerId(), shooter->GetId());
}

TEST_F(WeaponsFixture, TheSeekerConeTakesShipsWithinHalfItsAngle) {
  Items::MissileSpec& bolt = Items::Current().missileBase[2];
  bolt.noSeek = 0;
  bolt.angle = 90.0f;
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  shooter->Orient(0, -1, 0);
  shooter->ApplyVelocity(Vector3());
  const float r = 200.0f, pi = 3.14159265f;
  // 40 and 50 degrees off the missile's heading (-Y).
  Ship* inside = MakeShip(r * std::sin(40 * pi / 180), -r * std::cos(40 * pi / 180), 1, {{0, 0, 2}});
  MakeShip(-r * std::sin(50 * pi / 180), -r * std::cos(50 * pi / 180), 1, {{0, 0, 2}});
  Missile* m = new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0);
  m->Update(0.01f);
  EXPECT_EQ(m->GetTargetId(), inside->GetId());
}

}  // namespace
