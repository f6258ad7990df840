#include "game/world/Ship.h"

#include <cmath>
#include <vector>

#include "engine/core/Random.h"
#include "engine/core/Window.h"
#include "game/world/Curves.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"
#include "game/world/Upgrade.h"
#include "game/world/Stats.h"
#include "game/world/WorldFixture.h"

namespace {

using WorldTest::WorldFixture;

TEST_F(WorldFixture, StatisticsFollowTheLoadoutAndTheOwnersSkills) {
  Ship* ship = new Ship(0);
  // Mass sum 100 + 50 + 25 + 25 + 0 = 200, so the sums stand as they are: the thruster's
  // speed is on side 1 and does not count, the engine's turn is negative and does.
  EXPECT_FLOAT_EQ(ship->GetTopSpeed(), 100.0f);
  EXPECT_FLOAT_EQ(ship->GetAcceleration(), 50.0f);
  EXPECT_EQ(ship->GetTurnRate(), 30);
  EXPECT_EQ(ship->GetLauncherCount(), 2);
  EXPECT_EQ(ship->GetTargeting(), 1);  // Sniper 0 still adds one
  EXPECT_FLOAT_EQ(ship->GetMass(), 200.0f);

  // Pilot 4 of the owning player: +35, +17, +8.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).team = 0;
    Match::Player(0).teamSlot = 0;
    Match::Player(0).skills[Match::kPilot] = 4;
  }
  ship->RecomputeStats();
  EXPECT_FLOAT_EQ(ship->GetTopSpeed(), 135.0f);
  EXPECT_FLOAT_EQ(ship->GetAcceleration(), 67.0f);
  EXPECT_EQ(ship->GetTurnRate(), 38);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).skills[Match::kPilot] = 0;
  }

  // A switched-on booster adds its boost to acceleration and twice to top speed.
  ship->ToggleUpgrade(0);
  EXPECT_FLOAT_EQ(ship->GetTopSpeed(), 120.0f);
  EXPECT_FLOAT_EQ(ship->GetAcceleration(), 60.0f);
  ship->ToggleUpgrade(0);
  EXPECT_FLOAT_EQ(ship->GetTopSpeed(), 100.0f);

  // Losing the core leaves no critical component.
  EXPECT_EQ(ship->CountComponentsWithValue(), 1);
  ship->SetComponent(0, 1, Items::ItemCode(Items::kDestroyedComponent));
  EXPECT_EQ(ship->CountComponentsWithValue(), 0);
}

TEST_F(WorldFixture, LaunchersLoadWithinCapacityAndStayPacked) {
  Ship* ship = new Ship(0);
  std::vector<int> launchers;
  auto list = [&] {
    launchers.clear();
    for (int i = 0; i < 4; ++i) launchers.push_back(ship->GetLauncher(i));
    return launchers;
  };
  ship->AssignLauncher(1, 3);  // the torpedo needs both launchers
  EXPECT_EQ(list(), (std::vector<int>{3, -1, -1, -1}));
  ship->AssignLauncher(1, 0);  // no room left for a dart
  EXPECT_EQ(list(), (std::vector<int>{3, -1, -1, -1}));
  ship->AssignLauncher(1, 41);  // upgrade launchers always fit
  ship->AssignLauncher(-1, 0);
  EXPECT_EQ(list(), (std::vector<int>{3, 41, -2, -1}));
  ship->AssignLauncher(0, 3);
  EXPECT_EQ(list(), (std::vector<int>{41, -2, -1, -1}));
  ship->AssignLauncher(1, 7);  // an empty armory slot loads nothing
  EXPECT_EQ(list(), (std::vector<int>{41, -2, -1, -1}));

  // Launcher removal keeps disabled entries at the front.
  ship->DisableLaunchers(1);
  EXPECT_EQ(list(), (std::vector<int>{-3, -2, -1, -1}));
  ship->RemoveLauncher(1);
  EXPECT_EQ(list(), (std::vector<int>{-3, -1, -1, -1}));
  ship->RemoveLauncher(0);
  EXPECT_EQ(list(), (std::vector<int>{-1, -1, -1, -1}));

  // Self-destruct takes the first empty launcher, and no launcher when none is empty.
  ship->ToggleSelfDestruct();
  EXPECT_EQ(ship->GetLauncher(0), Ship::kSelfDestruct);
  ship->ToggleSelfDestruct();
  EXPECT_EQ(ship->GetLauncher(0), Ship::kEmpty);
}

TEST_F(WorldFixture, ToggleUpgradeEndsWhenOnlyArmorySlotZeroOverloads) {
  Ship* ship = new Ship(0);
  Items::Current().upgradeBase[0].launchers = 2;  // the burner adds two launchers
  ship->ToggleUpgrade(0);
  ship->AssignLauncher(1, 3);
  ship->AssignLauncher(1, 0);
  ship->SetMissileSlot(0, Items::ItemCode(1), false);  // slot 0 now needs two
  ship->AssignLauncher(0, 3);
  ship->ToggleUpgrade(0);  // capacity drops below need; only slot 0 is loaded
  EXPECT_FALSE(ship->IsUpgradeActive(0));
  EXPECT_EQ(ship->GetLauncher(0), 0);
}

TEST_F(WorldFixture, MoveRecordsRoundTripAndReplayInFixedSteps) {
  Ship::MoveRecord record;
  record.shipId = 77;
  record.time = 12.5;
  record.thrust = 30.0f;
  record.turn = -45.0f;
  uint8_t bytes[Ship::MoveRecord::kBytes];
  record.Write(bytes);
  Ship::MoveRecord back;
  back.Read(bytes);
  EXPECT_EQ(back.shipId, 77u);
  EXPECT_EQ(back.time, 12.5);
  EXPECT_EQ(back.thrust, 30.0f);
  EXPECT_EQ(back.turn, -45.0f);
  for (int i = 24; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << i;

  // With thrust and no speed the ship gains 4 x thrust x time along its nose (-Y).
  Ship* ship = new Ship(0);
  ship->Orient(0.0f, -1.0f, 0.0f);
  ship->ApplyVelocity(Math::Vector3());
  Ship::MoveRecord push;
  push.thrust = 10.0f;
  Ship::ApplyMove(ship, push, 0.02f);
  EXPECT_NEAR(ship->GetVelocity().y, -4.0f * 0.02f * 10.0f, 1e-5f);
  // Three more steps of 0.02, 0.02 and 0.01: each first loses 3 x dt x thrust of speed,
  // then gains 4 x dt x thrust: 0.8 -> 1.0 -> 1.2 -> 1.3.
  Ship::ApplyMove(ship, push, 0.05f);
  EXPECT_NEAR(ship->GetVelocity().y, -1.3f, 1e-5f);
  EXPECT_NEAR(ship->GetVelocity().x, 0.0f, 1e-5f);

  // Pushing keeps at most two records.
  for (int i = 0; i < 5; ++i) ship->PushMove(new Ship::MoveRecord(push));
  int length = 0;
  for (const Ship::MoveRecord* r = ship->GetMoveHead(); r != nullptr; r = r->older) ++length;
  EXPECT_EQ(length, 2);
}

TEST_F(WorldFixture, FormationsAndWingsStandWhereTheSquadFaces) {
  World::SetDefaultLayout();
  EXPECT_NEAR(World::Formation(3, 1).x, 59.088463f, 1e-4f);
  EXPECT_NEAR(World::Formation(3, 1).y, 10.418891f, 1e-4f);
  Items::Current().designs[0].wingCount = 2;
  Mission::SquadCount = 0;
  Mission::SquadRecord* q = Mission::AppendSquad();
  q->position = Math::Vector3(100.0f, 50.0f, 0.0f);
  q->direction = Math::Vector3(0.0f, -1.0f, 0.0f);
  q->shipCount = 1;
  std::strcpy(q->designNames[0], "Hull");
  World::CreateShips(0);
  int32_t n = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&n);
  ASSERT_EQ(n, 3);
  const float xs[3] = {60.0f, 100.0f, 140.0f};  // (32 + 8) x 2 wide, across the facing
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::fabs(list[i]->GetPosition().x - 100.0f), std::fabs(xs[i] - 100.0f), 1e-3f);
    EXPECT_NEAR(list[i]->GetPosition().y, 50.0f, 1e-3f);
  }
  EXPECT_NE(list[0]->GetPosition().x, list[2]->GetPosition().x);

  // The squad table refuses a 257th squad.
  Mission::SquadCount = Mission::kMaxSquads;
  EXPECT_EQ(Mission::AppendSquad(), nullptr);
  Mission::SquadCount = 0;
}

class TurnTest : public WorldFixture {
 protected:
  // One ship at the origin facing -Y at the start of a match, seeded with 1000, and an
  // enemy far away so that the match is not decided.
  Ship* StartWithOneShip() {
    Mission::SquadCount = 0;
    Mission::GameType = 0;
    Match::TurnCounter = 1;
    game->SetSeed(1000);
    Ship* enemy = new Ship(0);
    enemy->SetTeam(1);
    enemy->PlaceAt(Math::Vector3(500.0f, 500.0f, 0.0f));
    enemy->SetCurvePoint(500.0f, 480.0f, 0.0f, 2, true);
    Ship* ship = new Ship(0);
    ship->Orient(0.0f, -1.0f, 0.0f);
    ship->SetSpeedValue(40.0f);
    ship->ApplyVelocity(Math::Vector3(0.0f, -40.0f, 0.0f));
    return ship;
  }
};

TEST_F(TurnTest, AShipFliesAStraightPathToItsDestination) {
  Ship* ship = StartWithOneShip();
  ship->SetCurvePoint(0.0f, -80.0f, 0.0f, 2, true);
  game->Wake();
  EXPECT_FLOAT_EQ(ship->GetSpeed(), 80.0f);
  PlayTurn();
  ASSERT_TRUE(game->IsSleeping());
  // The last step puts the ship at B(0.99) (up to the float sum of the step lengths); its
  // heading never changed.
  EXPECT_NEAR(ship->GetPosition().x, 0.0f, 1e-3f);
  EXPECT_NEAR(ship->GetPosition().y, -80.0f * 0.99f, 0.1f);
  const Math::Matrix4 r = ship->GetRotation();
  EXPECT_NEAR(-r.At(1, 1), -1.0f, 1e-5f);  // the nose (-Y axis) still points down
  EXPECT_EQ(Match::TurnCounter, 2);
}

TEST_F(TurnTest, AShipFollowsACurvedPathAndEndsAlongItsTangent) {
  Ship* ship = StartWithOneShip();
  ship->SetCurvePoint(60.0f, -60.0f, 0.0f, 2, true);
  const Math::Vector3 c0 = ship->GetCurvePoint(0), c1 = ship->GetCurvePoint(1), c2 = ship->GetCurvePoint(2);
  game->Wake();
  EXPECT_NEAR(ship->GetSpeed(), Geometry::CurveLength(c0, c1, c2), 1e-4f);
  PlayTurn();
  const Math::Vector3 end = Geometry::QuadraticBezier(c0, c1, c2, 0.99f);
  EXPECT_NEAR(ship->GetPosition().x, end.x, 0.1f);
  EXPECT_NEAR(ship->GetPosition().y, end.y, 0.1f);
  const Math::Vector3 tangent = Math::Vector3::Normalized(
      Math::Vector3::Subtract(end, Geometry::QuadraticBezier(c0, c1, c2, 0.98f)));
  const Math::Matrix4 r = ship->GetRotation();
  EXPECT_NEAR(-r.At(0, 1), tangent.x, 1e-3f);
  EXPECT_NEAR(-r.At(1, 1), tangent.y, 1e-3f);
  EXPECT_GT(-r.At(0, 1), 0.5f);  // turned towards +x
}

// A destination on the ship itself gives a path of no length. The ship keeps its heading
// through the turn (it once turned to a direction of no length: its axes became zero, it was
// drawn as nothing and never moved again), and it flies on along that heading the next turn.
TEST_F(TurnTest, APlanOfNoLengthKeepsTheShipsHeading) {
  Ship* ship = StartWithOneShip();
  ship->SetCurvePoint(0.0f, 0.0f, 0.0f, 2, true);
  ASSERT_EQ(Geometry::CurveLength(ship->GetCurvePoint(0), ship->GetCurvePoint(1), ship->GetCurvePoint(2)), 0.0f);
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    game->Wake();
    PlayTurn();
    ASSERT_TRUE(game->IsSleeping());
    const Math::Matrix4 r = ship->GetRotation();
    EXPECT_NEAR(r.At(0, 0), 1.0f, 1e-5f);  // the X axis as Orient made it
    EXPECT_NEAR(r.At(1, 1), 1.0f, 1e-5f);   // the nose (-Y axis) still points down
    EXPECT_NEAR(r.At(2, 2), 1.0f, 1e-5f);
  }
  EXPECT_FALSE(ship->IsDead());
  EXPECT_LT(ship->GetPosition().y, -0.5f);  // the second turn went on down the board
}

TEST_F(TurnTest, SeedsAdvance256PerStepAndTheCounterRestartsEachStep) {
  StartWithOneShip();
  static std::vector<uint32_t> seeds;
  static std::vector<int32_t> draws;
  seeds.clear();
  draws.clear();
  game->stepObserver = [] {
    seeds.push_back(Game::TheGameThread->GetSeed());
    draws.push_back(Math::numRandSinceLast);
  };
  game->Wake();
  EXPECT_EQ(game->GetSeed(), 1000u + 256u);
  PlayTurn();
  ASSERT_EQ(seeds.size(), 100u);  // frame-rate byte 50: 100 steps of 0.01
  for (size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(seeds[i], 1000u + 256u * uint32_t(i + 2)) << i;
  for (int32_t d : draws) EXPECT_EQ(d, 0);  // nothing in this scene draws
  EXPECT_EQ(game->GetSeed(), 1000u + 256u * 102u);  // and one more at the end of the turn

  // A frame-rate byte of 0 plays one step a turn instead of dividing by zero.
  Match::Settings.frameRate = 0;
  seeds.clear();
  game->Wake();
  PlayTurn();
  EXPECT_EQ(seeds.size(), 2u);
  Match::Settings.frameRate = 50;
}

TEST_F(TurnTest, LaunchersFireOnePerTickAndReservedEntriesDelay) {
  auto tables = WorldTest::HandTables();
  tables->missileBase[0].power = 4;
  Items::Install(std::move(tables));
  Ship* ship = StartWithOneShip();
  Stats::Clear();
  Stats::AddShip(ship);
  ship->AssignLauncher(-1, 0);
  ship->AssignLauncher(1, 0);
  ship->SetCurvePoint(0.0f, -50.0f, 0.0f, 2, true);
  game->Wake();  // the turn start handles the reserved entry
  EXPECT_EQ(ship->GetLauncher(0), 0);
  PlayTurn();
  EXPECT_EQ(Stats::Table[Stats::FindShip(ship->GetId())].shots, 1u);
  EXPECT_TRUE(ship->GetMissileSlot(0).IsEmpty());
  EXPECT_EQ(ship->GetLauncher(0), Ship::kEmpty);
}

// A shot counts against the shooter's accuracy only when it can score: it has power and
// does more than stop missiles. Fired through the turn start's first launcher entry.
TEST_F(TurnTest, OnlyShotsThatCanScoreAreCounted) {
  struct Case {
    const char* what;
    int32_t power;
    int16_t destroysMissiles;
    uint32_t shots;
  };
  const Case cases[] = {{"a warhead", 4, 0, 1},
                        {"a refit charge (no power)", 0, 0, 0},
                        {"a charge that drains", -2, 0, 0},
                        {"an interceptor", 4, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manager::TheObjectManager.RemoveAll();
    auto tables = WorldTest::HandTables();
    tables->missileBase[0].power = c.power;
    tables->missileBase[0].destroysMissiles = c.destroysMissiles;
    Items::Install(std::move(tables));
    Ship* ship = StartWithOneShip();
    Stats::Clear();
    Stats::AddShip(ship);
    ship->AssignLauncher(1, 0);
    ship->SetCurvePoint(0.0f, -50.0f, 0.0f, 2, true);
    game->Wake();
    EXPECT_TRUE(ship->GetMissileSlot(0).IsEmpty()) << "fired";
    EXPECT_EQ(Stats::Table[Stats::FindShip(ship->GetId())].shots, c.shots);
    PlayTurn();
  }
}

TEST_F(TurnTest, AThrownUpgradeBecomesAPickUp) {
  Ship* ship = StartWithOneShip();
  ship->ToggleUpgrade(1);  // the beacon is throwable: it takes launcher 41
  EXPECT_EQ(ship->GetLauncher(0), 41);
  ship->SetCurvePoint(0.0f, -50.0f, 0.0f, 2, true);
  game->Wake();
  EXPECT_TRUE(ship->GetUpgradeItem(1).IsEmpty());
  EXPECT_EQ(Manager::TheObjectManager.Count(), 3);
  PlayTurn();
}

TEST_F(WorldFixture, PickUpsBounceOffTheMapEdgesOnEachAxis) {
  Upgrade* pickup = new Upgrade(nullptr, 995.0f, -995.0f, 0.0f, Items::ItemCode(0));
  pickup->ApplyVelocity(Math::Vector3(1000.0f, -1000.0f, 0.0f));
  Window::frameSeconds = 0.01f;
  pickup->PlaceAt(Math::Vector3(1005.0f, -1005.0f, 0.0f));  // where the step's advance left it
  pickup->BounceInBounds();
  EXPECT_EQ(pickup->GetPosition().x, 1000.0f);
  EXPECT_EQ(pickup->GetPosition().y, -1000.0f);
  EXPECT_EQ(pickup->GetVelocity().x, -1000.0f);  // no slowing while the delay runs
  EXPECT_EQ(pickup->GetVelocity().y, 1000.0f);
  for (int i = 0; i < 150; ++i) pickup->CountDownTimer();
  EXPECT_EQ(pickup->GetPickupDelay(), 0.0f);
  pickup->BounceInBounds();
  EXPECT_FLOAT_EQ(pickup->GetVelocity().x, -950.0f);
}

}  // namespace
