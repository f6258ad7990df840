// The path steps and the planner of computer ships, in small hand-made scenes.
#include <algorithm>
#include <cmath>

#include "AiFixture.h"
#include "game/ai/Genome.h"
#include "game/match/Session.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Collision.h"
#include "game/world/LinkDoubles.h"
#include "game/world/Links.h"
#include "game/world/MissionLoad.h"

namespace {

using AiTest::AiFixture;
using Math::Vector3;

float Distance(Vector3 a, Vector3 b) { return Math::Length(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST_F(AiFixture, TuningStartsOnceAndTheSecondCallDrawsNothing) {
  Math::numRandSinceLast = 0;
  AI::InitTuning();
  EXPECT_EQ(Math::numRandSinceLast, 2);
  EXPECT_FLOAT_EQ(AI::Tuning[0], -2000.0f);
  EXPECT_GE(AI::Tuning[1], 0.15f);
  EXPECT_LT(AI::Tuning[1], 0.30f);
  EXPECT_GE(AI::Tuning[2], 2.0f);
  EXPECT_LT(AI::Tuning[2], 10.0f);
  EXPECT_FLOAT_EQ(AI::Tuning[14], 100.0f);
  EXPECT_FLOAT_EQ(AI::Tuning[15], 0.0f);
  AI::Tuning[7] = 3.0f;  // as if learned
  AI::InitTuning();
  EXPECT_EQ(Math::numRandSinceLast, 2);
  EXPECT_FLOAT_EQ(AI::Tuning[7], 3.0f);
}

TEST_F(AiFixture, ATurnBeyondOneTurnsByExactlyTheTurnRate) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  const float rate = float(s->GetTurnRate());
  ASSERT_GT(rate, 0.0f);
  for (float asked : {3.0f, -3.0f, 0.5f}) {
    SCOPED_TRACE(asked);
    s->SetCurvePoint(0.0f, -40.0f, 0.0f, 2, true);
    AI::CurrentShip = s;
    AI::TurnDelta = asked;
    AI::ApplyTurn();
    const float expected = std::fmin(std::fmax(asked, -1.0f), 1.0f) * rate;
    EXPECT_FLOAT_EQ(AI::TurnDelta, expected);
    const Vector3 d = s->GetCurvePoint(2);
    EXPECT_NEAR(Distance(d, Vector3()), 40.0f, 1e-3f);
    // -Y turned about +Z by the angle.
    const double a = double(expected) * 3.141592653589793 / 180.0;
    EXPECT_NEAR(d.x, 40.0 * std::sin(a), 1e-3);
    EXPECT_NEAR(d.y, -40.0 * std::cos(a), 1e-3);
  }
}

TEST_F(AiFixture, FittingKeepsTheDestinationWhenNoPointIsReachable) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  AI::CurrentShip = s;
  const Vector3 before = s->GetCurvePoint(2);
  AI::FitDestination(Vector3(0.0f, 5000.0f, 0.0f));  // far behind the ship
  EXPECT_TRUE(Vector3::Equals(s->GetCurvePoint(2), before));
  // A point a little farther ahead is reachable: speed 40 + less than the acceleration.
  AI::FitDestination(Vector3(0.0f, -60.0f, 0.0f));
  const float l = Geometry::CurveLength(s->GetCurvePoint(0), s->GetCurvePoint(1), s->GetCurvePoint(2));
  EXPECT_GT(l, 40.0f);
  EXPECT_LT(l, 40.0f + s->GetAcceleration());
  EXPECT_GT(s->GetCurvePoint(2).y - s->GetPosition().y, -s->GetTopSpeed());
}

TEST(AiPlanner, CandidateCountFollowsTheDifficultyLevel) {
  const int32_t byLevel[10] = {2, 5, 9, 14, 22, 30, 41, 53, 66, 82};
  for (int level = 1; level <= 10; ++level) {
    AI::Difficulty = float((10 - level) * 10);
    EXPECT_EQ(AI::CandidateCount(), byLevel[level - 1]) << "level " << level;
  }
  AI::Difficulty = 0.0f;
}

// The ship flies -Y at 40; the enemy lies straight ahead. The planner heads for it.
TEST_F(AiFixture, APlannedShipHeadsForTheEnemyAhead) {
  Ship* s = Place(0, Vector3(), Vector3(-25.0f, -30.0f, 0.0f));
  Ship* enemy = Place(1, Vector3(0.0f, -600.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
  enemy->SetCurvePoint(0.0f, -600.0f, 0.0f, 2, true);
  const float before = Distance(s->GetCurvePoint(2), enemy->GetPosition());
  AI::UpdateShip(0, 0);
  const float after = Distance(s->GetCurvePoint(2), enemy->GetPosition());
  EXPECT_LT(after, before - 10.0f);
  EXPECT_EQ(AI::CurrentShip, s);
  EXPECT_EQ(AI::Enabled, 1);  // a turn start with the flag clear sets it
}

// A ship drifting from a collision tries no candidate: it keeps its destination exactly, and
// only the two upgrade chances are drawn.
TEST_F(AiFixture, ADriftingShipKeepsItsDestination) {
  Ship* s = Place(0, Vector3(), Vector3(-25.0f, -30.0f, 0.0f));
  Ship* enemy = Place(1, Vector3(0.0f, -600.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
  enemy->SetCurvePoint(0.0f, -600.0f, 0.0f, 2, true);
  s->SetDriftTurns(1);
  const Vector3 before = s->GetCurvePoint(2);
  Math::numRandSinceLast = 0;
  AI::UpdateShip(0, 0);
  const Vector3 after = s->GetCurvePoint(2);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(Math::numRandSinceLast, 2);
}

// An asteroid sits on the straight path: the chosen path keeps clear of it.
TEST_F(AiFixture, APlannedShipAvoidsAnAsteroidInTheWay) {
  struct Rock : Manager::BasicObj {
    Rock() : Manager::BasicObj(kAsteroidOrUpgrade, &Manager::TheObjectManager, 0, 0, 2, 0.0f) {}
  };
  struct SeesRocks final : AI::WorldViews {
    bool MissileOf(Manager::BasicObj*, AI::MissileView*) override { return false; }
    bool IsRock(Manager::BasicObj* o) override { return dynamic_cast<Rock*>(o) != nullptr; }
  } seesRocks;
  AI::InstallViews(&seesRocks);
  auto t = AiTest::BattleTables();
  t->designs[0].asteroidDamage = 20;
  Items::Install(std::move(t));
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  Ship* enemy = Place(1, Vector3(0.0f, -600.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
  enemy->SetCurvePoint(0.0f, -600.0f, 0.0f, 2, true);
  Rock* rock = new Rock();
  rock->PlaceAt(Vector3(0.0f, -75.0f, 0.0f));
  // Flying on as before would bring the ship within the hazard radius (16 + 27) of the rock.
  EXPECT_LT(Distance(Vector3(0.0f, -52.0f, 0.0f), rock->GetPosition()), 43.0f);
  AI::UpdateShip(0, 0);
  // No sample of the chosen path (to 1.3 turns) comes that close.
  for (int k = 0; k <= 13; ++k) {
    const Vector3 p = Geometry::QuadraticBezier(s->GetPosition(), s->GetCurvePoint(1), s->GetCurvePoint(2), k / 10.0f);
    EXPECT_GE(Distance(p, rock->GetPosition()), 43.0f) << "sample " << k << " " << p.x << "," << p.y;
  }
}

TEST_F(AiFixture, RepairUpgradesAreSwitchedOnWhileTheyFitTheLoss) {
  // Upgrades 2, 3, 4 repair 5, 5 and 12; the ship has lost 10 (its Engine).
  struct Case {
    int16_t repairs[3];
    bool on[3];
  } cases[] = {
      {{-5, -5, -12}, {true, true, false}},  // -10 -> -5 -> 0: the third is judged by chances only
      {{-11, -5, -5}, {true, false, false}}, // within 1 of the loss
      {{-12, -5, -5}, {false, true, true}},  // too much for the loss
  };
  for (const Case& c : cases) {
    auto t = AiTest::BattleTables();
    for (int i = 0; i < 3; ++i) {
      WorldTest::Name(t->upgradeBase[2 + i].name, "Patch");
      t->upgradeBase[2 + i].repairs = c.repairs[i];
    }
    t->upgradeCount = 5;
    t->designs[0].upgrades[0] = Items::ItemCode();
    t->designs[0].upgrades[1] = Items::ItemCode();
    for (int i = 0; i < 3; ++i) t->designs[0].upgrades[2 + i] = Items::ItemCode(int8_t(2 + i));
    Items::Install(std::move(t));
    Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
    s->SetComponent(0, 0, Items::ItemCode(int8_t(Items::kDestroyedComponent)));  // the Engine is destroyed
    AI::UpdateShip(0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s->IsUpgradeActive(2 + i), c.on[i]) << c.repairs[0] << " slot " << 2 + i;
    Manager::TheObjectManager.RemoveAll();
  }
}

// A computer ship stopped nose to a gate (the other team's spawn) or held against a barrier is
// at rest: placed at the gate with the speed of 1 a stop leaves along its facing; flown into the
// gate, which bounced it back and left it a few units of speed, still facing the gate; or flown
// square into a barrier, which held it where it was for a turn, at the speed it pressed with,
// until the turn's end stopped it dead. Planned by its turn rate from that facing, it could
// only be sent on into what stopped it, turn after turn; at rest it may set off any way, as a
// player's ship may (the one rule, Ship::AtRest), and within a few turns of the turn engine it
// is well clear.
TEST_F(AiFixture, AComputerShipStoppedAtAGateOrHeldByABarrierLeavesIt) {
  // A ship that turns no more than 5 degrees a turn (the least any ship turns): no sideways
  // slide takes it round what stopped it.
  auto t = AiTest::BattleTables();
  t->componentBase[1].turnChange = 0;
  Items::Install(std::move(t));
  AI::Install();
  WorldTest::MatchRecorder match;
  World::InstallMatch(&match);
  // The game's collision rules: a touch of the gate stops the ship and sets it adrift.
  Manager::TheObjectManager.SetCollisionCallback(&Game::OnCollision);
  const struct {
    const char* what;
    bool barrier;
    float before, speed;  // how far short of the gate or barrier it starts, flying at `speed` towards it
  } starts[] = {{"placed at rest against the gate", false, 26.0f, Ship::kStopSpeed},
                {"flown into the gate", false, 106.0f, 40.0f},
                {"flown into a barrier, held there", true, 100.0f, 60.0f}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.what);
    {
      // A barrier is made as the match's start makes it: its objects' lock before the table's.
      Kernel::MutexLock objects(Manager::ObjActionLock());
      Kernel::MutexLock players(Match::PlayerDataLock());
      Mission::Pods.baseCount = 2;
      Mission::Pods.spawnsPerBase = 1;
      Mission::Pods.points[0][1] = Vector3(300.0f, 0.0f, 0.0f);
      Mission::Pods.facings[0][1] = Vector3(-1.0f, 0.0f, 0.0f);
      Mission::SquadCount = 0;
      Mission::ClearFeatures();
      if (start.barrier) {
        MissionFile::BarrierRecord r;
        r.from = Vector3(300.0f, -100.0f, 0.0f);
        r.to = Vector3(300.0f, 100.0f, 0.0f);
        r.hitsShips = 1;
        r.team = -1;
        Mission::Barriers = {r};
        Barriers::CreateAll();
      }
    }
    // The middle of what stops it.
    const Vector3 at = start.barrier ? Vector3(300.0f, 0.0f, 0.0f) : (new Mission::CTP::Spawn(0, 0, -1))->GetPosition();
    Ship* s = Place(1, Vector3(at.x - start.before, 0.0f, 0.0f), Vector3(start.speed, 0.0f, 0.0f));
    ASSERT_EQ(s->GetTurnRate(), 5);
    // The enemy it goes for lies behind it, far off and at rest.
    Place(0, Vector3(-500.0f, 300.0f, 0.0f), Vector3(0.0f, Ship::kStopSpeed, 0.0f));
    Match::TurnCounter = 1;
    // Unplanned, it flies on until the gate or the barrier stops it.
    for (int turn = 0; turn < 4 && !s->AtRest(); ++turn) {
      game->Wake();
      PlayTurn();
    }
    ASSERT_TRUE(s->AtRest()) << "speed " << s->GetSpeed();
    ASSERT_LT(Distance(s->GetPosition(), at), 45.0f) << "against it";
    // Now the computer plans it: team 1, slot 0; nobody at the table has chosen a squad.
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Mission::SquadRecord* squad = Mission::AppendSquad();
      squad->team = 1;
      squad->teamSlot = 0;
      squad->shipCount = 1;
    }
    float farthest = 0.0f;
    for (int turn = 0; turn < 4 && farthest < 120.0f; ++turn) {
      game->Wake();
      PlayTurn();
      ASSERT_TRUE(game->IsSleeping());
      ASSERT_FALSE(s->IsDead());
      farthest = std::max(farthest, Distance(s->GetPosition(), at));
    }
    EXPECT_GE(farthest, 120.0f) << "the ship stays there, " << s->GetPosition().x << "," << s->GetPosition().y;
    Manager::TheObjectManager.RemoveAll();
  }
  Manager::TheObjectManager.SetCollisionCallback(nullptr);
  World::InstallMatch(nullptr);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::Pods = MissionFile::PodLayout();
    Mission::SquadCount = 0;
    Mission::ClearFeatures();
  }
}

// An armed ship flying north with an enemy at rest off its bow or beside it, `radii` of its
// tightest turn away. Inside one and a half radii, with no shot on its course, it cannot turn
// onto the enemy: aimed at it, it circled an enemy that turned inside it for hundreds of turns.
// It opens out there (its turn ends farther from the enemy), and keeps aiming where it has a
// shot, where the enemy lies farther off, or where it has nothing to fire.
TEST_F(AiFixture, AnArmedShipTooCloseToTurnOntoItsEnemyOpensOut) {
  const struct {
    const char* what;
    float radii;   // the enemy's distance in radii of the ship's tightest turn
    bool abeam;    // beside the ship (else dead ahead, on its bow line)
    bool armed;
    bool opensOut;
  } cases[] = {{"beside it, inside the turn, no shot", 1.0f, true, true, true},
               {"dead ahead, inside the turn: a shot", 1.0f, false, true, false},
               {"beside it, beyond the turn", 4.0f, true, true, false},
               {"beside it, inside the turn, nothing to fire", 1.0f, true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AI::ResetForRun();
    Math::SeedRandom(1234);
    const Vector3 velocity(0.0f, -40.0f, 0.0f);
    Ship* s = Place(0, Vector3(), velocity);
    ASSERT_GT(s->GetTurnRate(), 0);
    const float radius = 40.0f * 57.29578f / float(s->GetTurnRate());
    const float d = c.radii * radius;
    if (!c.armed)
      for (int32_t k = 0; k < 40; ++k) s->SetMissileSlot(k, Items::ItemCode(), false);
    Ship* enemy = Place(1, c.abeam ? Vector3(d, 0.0f, 0.0f) : Vector3(0.0f, -d, 0.0f), Vector3(0.0f, Ship::kStopSpeed, 0.0f));
    AI::UpdateShip(0, 0);
    const float now = Distance(s->GetPosition(), enemy->GetPosition());
    const float after = Distance(s->GetCurvePoint(2), enemy->GetPosition());
    if (c.opensOut)
      EXPECT_GT(after, now) << "radius " << radius;
    else
      EXPECT_LT(after, now) << "radius " << radius;
    Manager::TheObjectManager.RemoveAll();
  }
}

// The battle's tables with a bow (component 4) that deals `ram` to what it strikes.
std::unique_ptr<Items::Tables> BowTables(int8_t ram) {
  auto t = AiTest::BattleTables();
  Items::ComponentSpec& bow = t->componentBase[4];
  WorldTest::Name(bow.name, "Bow");
  bow.health = 10;
  bow.ramDamage = ram;
  t->componentCount = 5;
  return t;
}

// Team 1's ship, with nothing to fire and a bow, and an enemy 100 heavier at rest ahead of it
// (one the planner otherwise keeps off: meeting it is a loss by mass), with nothing to fire
// either.
class RamFixture : public AiFixture {
 protected:
  struct Scene {
    Ship* ship;
    Ship* enemy;
  };
  static Scene PlaceScene(Vector3 enemyAt) {
    Ship* s = Place(1, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
    for (int32_t k = 0; k < 40; ++k) s->SetMissileSlot(k, Items::ItemCode(), false);
    s->SetComponent(0, 2, Items::ItemCode(4));
    Ship* enemy = Place(0, enemyAt, Vector3(0.0f, Ship::kStopSpeed, 0.0f));
    for (int32_t k = 0; k < 40; ++k) enemy->SetMissileSlot(k, Items::ItemCode(), false);
    enemy->SetBaseMass(enemy->GetBaseMass() + 100.0f);
    return {s, enemy};
  }
};

// How near the ship's planned path (its whole turn) comes to a point.
float PathPassesAt(const Ship* s, Vector3 p) {
  float nearest = 1e30f;
  for (int k = 0; k <= 20; ++k) {
    const float t = float(k) / 20.0f;
    const Vector3 q = Geometry::QuadraticBezier(s->GetPosition(), s->GetCurvePoint(1), s->GetCurvePoint(2), t);
    nearest = std::min(nearest, Distance(q, p));
  }
  return nearest;
}

// Once no ship can fire, a ship plans a path that strikes the enemy its bow can end at less
// cost than it takes; it keeps off while a ship of any side can still fire, while the enemy's
// ram would deal it as much, or while its bow cannot end the enemy (the Core's 100 health).
TEST_F(RamFixture, WhenNoShipCanFireAShipRamsAnEnemyItCanEnd) {
  const struct {
    const char* what;
    int8_t bow;      // the ram damage of the ship's bow
    bool armedShip;  // a ship of a third side holds its darts and launchers
    bool enemyBow;   // the enemy carries the same bow behind
    bool rams;
  } cases[] = {{"nothing to fire, its bow ends the enemy", 100, false, false, true},
               {"a ship of another side can still fire", 100, true, false, false},
               {"the enemy's ram deals as much back", 100, false, true, false},
               {"its bow cannot end the enemy", 50, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Items::Install(BowTables(c.bow));
    AI::ResetForRun();
    Math::SeedRandom(1234);
    const Scene scene = PlaceScene(Vector3(20.0f, -70.0f, 0.0f));
    if (c.armedShip) Place(2, Vector3(-600.0f, 400.0f, 0.0f), Vector3(0.0f, -40.0f, 0.0f));
    if (c.enemyBow) scene.enemy->SetComponent(2, 2, Items::ItemCode(4));
    AI::UpdateShip(1, 0);
    const float touching = (scene.ship->GetSize() + scene.enemy->GetSize()) * 0.5f;
    const float passes = PathPassesAt(scene.ship, scene.enemy->GetPosition());
    if (c.rams)
      EXPECT_LT(passes, touching);
    else
      EXPECT_GE(passes, touching);
    Manager::TheObjectManager.RemoveAll();
  }
}

// Played through the turn engine and the collision rules: the ship closes on the enemy from
// afar and rams it until it is destroyed.
TEST_F(RamFixture, WhenNoShipCanFireAShipRamsTheEnemyToDestruction) {
  Items::Install(BowTables(100));
  AI::Install();
  WorldTest::MatchRecorder match;
  World::InstallMatch(&match);
  Manager::TheObjectManager.SetCollisionCallback(&Game::OnCollision);
  const Scene scene = PlaceScene(Vector3(120.0f, -400.0f, 0.0f));
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::SquadRecord* squad = Mission::AppendSquad();
    squad->team = 1;
    squad->teamSlot = 0;
    squad->shipCount = 1;
  }
  const auto enemyLeft = [] {
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      const Ship* o = Manager::As<Ship>(list[i]);
      if (o != nullptr && !o->IsDead() && o->GetTeam() == 0) return true;
    }
    return false;
  };
  int turns = 0;
  for (; turns < 20 && enemyLeft(); ++turns) {
    game->Wake();
    PlayTurn();
    ASSERT_TRUE(game->IsSleeping());
  }
  EXPECT_FALSE(enemyLeft()) << "after " << turns << " turns";
  EXPECT_FALSE(scene.ship->IsDead());
  Manager::TheObjectManager.SetCollisionCallback(nullptr);
  World::InstallMatch(nullptr);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::SquadCount = 0;
    Mission::ClearFeatures();
  }
}

}  // namespace

namespace {

TEST(AiLifecycle, TheLaunchThresholdIsTwentyAndMatchesSwitchTheFlag) {
  Math::SeedRandom(3);
  Math::numRandSinceLast = 0;
  AI::Difficulty = 0.0f;
  AI::InitLaunchThreshold();
  EXPECT_FLOAT_EQ(AI::LaunchThreshold, 20.0f);
  EXPECT_EQ(Math::numRandSinceLast, 1);
  AI::InitMatch();
  AI::EndMatch();
  EXPECT_EQ(AI::Enabled, 0);
  AI::InitMatch();
  EXPECT_EQ(AI::Enabled, 1);
  EXPECT_EQ(AI::GenomeInputs, 20);
  // Nothing fills the population: shutdown frees nothing and fails nothing.
  AI::FreePlayers();
  EXPECT_EQ(AI::Population, nullptr);
}

}  // namespace

namespace {

using AiTest::AiFixture;

// Installed, the computer players follow the match: its start sets the flag, its end clears
// it, and the turn engine's destruction releases a population.
TEST_F(AiFixture, TheMatchAndTheTurnEngineDriveTheLifecycle) {
  AI::Install();
  Match::TurnCounter = -1;
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::StartMatch(5, 2);
  }
  EXPECT_EQ(AI::Enabled, 1);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  EXPECT_EQ(AI::Enabled, 0);
  AI::Population = new AI::Genome*[2]();
  Game::TheGameThread = nullptr;
  delete game;
  game = nullptr;
  EXPECT_EQ(AI::Population, nullptr);
  World::InstallComputerPlayers(nullptr);
}

TEST_F(AiFixture, SteeringStepsMoveTheTurnTowardTheAngleByAtMostTheAmount) {
  Ship* s = Place(0, Math::Vector3(), Math::Vector3(0.0f, -40.0f, 0.0f));
  AI::CurrentShip = s;
  const float rate = float(s->GetTurnRate());
  // The wanted turn for an angle a is a / rate-in-radians / 2.
  const float wanted = 0.5f / (rate * 3.141592653589793f / 180.0f) / 2.0f;
  AI::TurnDelta = 0.0f;
  AI::SteerStep(0.5f, 100.0f);  // a large amount reaches it
  EXPECT_FLOAT_EQ(AI::TurnDelta, wanted);
  AI::TurnDelta = 0.0f;
  AI::SteerStep(0.5f, 0.01f);  // a small one moves by the amount, toward it
  EXPECT_FLOAT_EQ(AI::TurnDelta, 0.01f);
  AI::AimSlope = 0.0f;
  AI::TurnDelta = 0.3f;
  AI::SteerToSlope(0, -0.1f);  // toward 0 by 0.1, then negated by the amount's sign
  EXPECT_FLOAT_EQ(AI::TurnDelta, 0.4f);
  AI::AimSide = 1.0f;
  AI::SteerBySide(0, 0.25f);
  EXPECT_FLOAT_EQ(AI::TurnDelta, 0.15f);
  AI::IncreaseSpeed(0, 1.0f);
  AI::DecreaseTurn(0, 0.05f);
  EXPECT_FLOAT_EQ(AI::TurnDelta, 0.05f);
  EXPECT_FLOAT_EQ(AI::SpeedDelta, 2.0f);
}

}  // namespace
