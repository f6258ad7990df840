// The computer players among the map's features: wormhole detours, barriers in the way of a
// path and of a launch, and the capture-the-pod steering.
#include <algorithm>
#include <cmath>

#include "AiFixture.h"
#include "game/ai/Internal.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Collision.h"
#include "game/world/LinkDoubles.h"
#include "game/world/Links.h"
#include "game/world/MissionLoad.h"
#include "game/world/Upgrade.h"
#include "game/world/Wormholes.h"

namespace {

using AiTest::AiFixture;
using Math::Vector3;

float Distance(Vector3 a, Vector3 b) { return Math::Length(a.x - b.x, a.y - b.y, a.z - b.z); }

class MapAiFixture : public AiFixture {
 protected:
  void TearDown() override {
    Mission::Wormholes.clear();
    Mission::Barriers.clear();
    Mission::Pods = MissionFile::PodLayout();
    Mission::GameType = 0;
    AiFixture::TearDown();
  }
  static void Wormholes(std::initializer_list<Vector3> at) {
    Mission::Wormholes.clear();
    for (const Vector3& p : at) {
      MissionFile::WormholeRecord w;
      w.position = p;
      Mission::Wormholes.push_back(w);
    }
    Wormholes::CreateAll();
  }
  static void Barrier(Vector3 from, Vector3 to, bool ships, bool missiles, int8_t spared = -1) {
    MissionFile::BarrierRecord r;
    r.from = from;
    r.to = to;
    r.hitsShips = ships ? 1 : 0;
    r.hitsMissiles = missiles ? 1 : 0;
    r.team = spared;
    Mission::Barriers = {r};
    Barriers::CreateAll();
  }
};

// The enemy lies far behind the ship; a wormhole ahead leads next to it. With the wormhole the
// ship keeps flying into it; without, it turns towards the enemy.
TEST_F(MapAiFixture, AWormholeThatLeadsNearTheEnemyBecomesTheTarget) {
  Vector3 destination[2];
  for (int withHoles = 0; withHoles < 2; ++withHoles) {
    Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
    Ship* enemy = Place(1, Vector3(300.0f, 700.0f, 0.0f), Vector3());
    enemy->SetCurvePoint(300.0f, 700.0f, 0.0f, 2, true);
    if (withHoles != 0) Wormholes({Vector3(0.0f, -120.0f, 0.0f), Vector3(280.0f, 600.0f, 0.0f)});
    Math::SeedRandom(77);
    AI::UpdateShip(0, 0);
    destination[withHoles] = s->GetCurvePoint(2);
    Manager::TheObjectManager.RemoveAll();
    Wormholes::Count = 0;
    for (auto*& w : Wormholes::List) w = nullptr;
  }
  const Vector3 entry(0.0f, -120.0f, 0.0f);
  EXPECT_LT(Distance(destination[1], entry), Distance(destination[0], entry) - 5.0f)
      << destination[0].x << "," << destination[0].y << " / " << destination[1].x << "," << destination[1].y;
}

// The wormhole's predicted warp: nothing for a point moving away, and the mirror through the
// other wormhole of its group for one moving in.
TEST_F(MapAiFixture, ThePredictedWarpMirrorsThroughTheExit) {
  Wormholes({Vector3(0.0f, -120.0f, 0.0f), Vector3(280.0f, 600.0f, 0.0f)});
  const Wormholes::Wormhole* entry = Wormholes::List[0];
  const Vector3 p(0.0f, -110.0f, 0.0f);
  const Vector3 away = AI::Detail::PredictWarp(entry, p, Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(away.x, 0.0f);
  EXPECT_EQ(away.y, 0.0f);
  const Vector3 in = AI::Detail::PredictWarp(entry, p, Vector3(0.0f, -1.0f, 0.0f));
  EXPECT_FLOAT_EQ(in.x, 280.0f);
  EXPECT_FLOAT_EQ(in.y, 600.0f - 10.0f + 110.0f);
}

// A ship-blocking wall stands straight ahead: the chosen path keeps clear of it.
TEST_F(MapAiFixture, APlannedPathKeepsClearOfABarrierInTheWay) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  Ship* enemy = Place(1, Vector3(0.0f, -600.0f, 0.0f), Vector3());
  enemy->SetCurvePoint(0.0f, -600.0f, 0.0f, 2, true);
  Barrier(Vector3(-20.0f, -55.0f, 0.0f), Vector3(20.0f, -55.0f, 0.0f), true, false);
  Barriers::Barrier* wall = nullptr;
  for (Barriers::Barrier* b : Barriers::All())
    if (!b->IsBorder()) wall = b;
  ASSERT_NE(wall, nullptr);
  const float radius = s->GetSize() * 0.5f + 6.0f;
  // Flying on as before touches it.
  EXPECT_TRUE(AI::Detail::BarrierTouches(wall, Vector3(0.0f, -52.0f, 0.0f), radius, 1.3f));
  AI::UpdateShip(0, 0);
  for (int k = 0; k <= 13; ++k) {
    const Vector3 p = AI::Detail::PathPoint(s, k / 10.0f);
    EXPECT_FALSE(AI::Detail::BarrierTouches(wall, p, radius, k / 10.0f)) << "sample " << k << " " << p.x << "," << p.y;
  }
}

// An enemy that flew into a wall and stays held against it (a player who plans nothing) lies
// within reach of the wall from everywhere. A computer ship on the same side closes on it over
// the turns the turn engine plays, and does not wait beyond the wall's end for a way round.
TEST_F(MapAiFixture, AShipClosesOnAnEnemyHeldAgainstAWallOnItsSide) {
  AI::Install();
  WorldTest::MatchRecorder match;
  World::InstallMatch(&match);
  Manager::TheObjectManager.SetCollisionCallback(&Game::OnCollision);
  Barrier(Vector3(-150.0f, -100.0f, 0.0f), Vector3(150.0f, -100.0f, 0.0f), true, false);
  // Pressed against the wall at the stop speed; nobody plans it.
  Ship* held = Place(0, Vector3(0.0f, -75.0f, 0.0f), Vector3(0.0f, -Ship::kStopSpeed, 0.0f));
  Ship* s = Place(1, Vector3(0.0f, 300.0f, 0.0f), Vector3(0.0f, -40.0f, 0.0f));
  // Without missiles it can only close in: its course alone is tested.
  for (int32_t k = 0; k < 40; ++k) s->SetMissileSlot(k, Items::ItemCode(), false);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::SquadRecord* squad = Mission::AppendSquad();
    squad->team = 1;
    squad->teamSlot = 0;
    squad->shipCount = 1;
  }
  Match::TurnCounter = 1;
  float nearest = Distance(s->GetPosition(), held->GetPosition());
  for (int turn = 0; turn < 10 && nearest > 80.0f && !held->IsDead(); ++turn) {
    game->Wake();
    PlayTurn();
    ASSERT_TRUE(game->IsSleeping());
    nearest = std::min(nearest, Distance(s->GetPosition(), held->GetPosition()));
  }
  EXPECT_LE(nearest, 80.0f) << "the ship stays at " << s->GetPosition().x << "," << s->GetPosition().y;
  Manager::TheObjectManager.RemoveAll();
  Manager::TheObjectManager.SetCollisionCallback(nullptr);
  World::InstallMatch(nullptr);
  Kernel::MutexLock players(Match::PlayerDataLock());
  Mission::SquadCount = 0;
}

// A wall that stops missiles between the ship and its target leaves the launches unplanned;
// one that stops only ships does not.
TEST_F(MapAiFixture, AMissileBarrierOnTheLineOfFireStopsTheLaunch) {
  for (const bool missiles : {false, true}) {
    SCOPED_TRACE(missiles ? "missile wall" : "ship wall");
    Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
    Ship* enemy = Place(1, Vector3(0.0f, -200.0f, 0.0f), Vector3());
    enemy->SetCurvePoint(0.0f, -200.0f, 0.0f, 2, true);
    Barrier(Vector3(-60.0f, -120.0f, 0.0f), Vector3(60.0f, -120.0f, 0.0f), false, missiles);
    AI::ChooseLaunchPlan(0, 0, false, &AI::Tuning[4], &AI::Tuning[5], false);
    int32_t loaded = 0;
    for (int k = 0; k < 10; ++k) loaded += s->GetLauncher(k) >= 0 ? 1 : 0;
    if (missiles) EXPECT_EQ(loaded, 0);
    else EXPECT_GT(loaded, 0);
    Manager::TheObjectManager.RemoveAll();
  }
}

// A gate that lets one team's ships through is a wall to the others only: its own team
// plans through it, and its aim point is not sent round it.
TEST_F(MapAiFixture, ATeamsOwnGateIsNoWallToItsShips) {
  Barrier(Vector3(-60.0f, -100.0f, 0.0f), Vector3(60.0f, -100.0f, 0.0f), true, false, 0);
  Barriers::Barrier* gate = nullptr;
  for (Barriers::Barrier* b : Barriers::All())
    if (!b->IsBorder()) gate = b;
  ASSERT_NE(gate, nullptr);
  const Vector3 aim(0.0f, -300.0f, 0.0f);
  for (const int8_t team : {0, 1}) {
    SCOPED_TRACE(team);
    Ship* s = Place(team, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
    EXPECT_EQ(AI::Detail::BarrierInWay(gate, s), team != 0);
    const Vector3 moved = AI::Detail::AroundBarriers(s, s->GetPosition(), aim, {gate});
    EXPECT_EQ(Distance(moved, aim) == 0.0f, team == 0) << moved.x << "," << moved.y;
  }
}

// Capture the Pod: with no pod to go for, a ship plans towards its enemy as in any match; it
// goes for the other team's pod, or for its own lying away from home (its touch sends it back),
// but not for its own at home; carrying a pod, it heads for its own base.
TEST_F(MapAiFixture, InCaptureThePodShipsGoForTheEnemysPodAndCarryItHome) {
  Items::Tables& t = Items::Current();
  AiTest::InstallPods(t);
  t.upgradeCount = 4;
  const Vector3 ownBase(-400.0f, -300.0f, 0.0f), field(400.0f, -300.0f, 0.0f);
  Mission::Pods.baseCount = 2;
  Mission::Pods.points[0][0] = ownBase;
  Mission::Pods.points[1][0] = Vector3(0.0f, 900.0f, 0.0f);
  Mission::PodHomes[0] = ownBase;
  Mission::PodHomes[1] = Mission::Pods.points[1][0];
  const struct {
    const char* what;
    int32_t gameType;
    int8_t pod;  // the pod lying in the field (-1 none): 2 green's, 3 red's
    Vector3 podAt;
    bool carrying;  // a red pod in the ship's first slot
  } cases[] = {
      {"no pod: the enemy", 1, -1, field, false},
      {"red's pod in the field", 1, 3, field, false},
      {"green's own pod away from home", 1, 2, field, false},
      {"green's own pod at home", 1, 2, ownBase, false},
      {"red's pod in another game type", 0, 3, field, false},
      {"carrying red's pod", 1, 3, field, true},
  };
  Vector3 destination[6];
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    Mission::GameType = c.gameType;
    Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
    for (int k = 0; k < 5; ++k) s->SetUpgradeItem(k, Items::ItemCode());
    if (c.carrying) s->SetUpgradeItem(0, Items::ItemCode(3));
    Ship* enemy = Place(1, Vector3(0.0f, 700.0f, 0.0f), Vector3());
    enemy->SetCurvePoint(0.0f, 700.0f, 0.0f, 2, true);
    if (c.pod >= 0) new Upgrade(nullptr, c.podAt.x, c.podAt.y, c.podAt.z, Items::ItemCode(c.pod));
    new Mission::CTP::Base(0);
    Math::SeedRandom(77);
    AI::UpdateShip(0, 0);
    destination[i] = s->GetCurvePoint(2);
    Manager::TheObjectManager.RemoveAll();
  }
  const Vector3& chase = destination[0];
  // Towards the pod in the field, and so farther from the enemy behind.
  for (const size_t i : {size_t(1), size_t(2)}) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_LT(Distance(destination[i], field), Distance(chase, field) - 5.0f);
  }
  // No pod to go for: the planner's choice is the one it makes without pods.
  for (const size_t i : {size_t(3), size_t(4)}) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Distance(destination[i], chase), 0.0f);
  }
  // The carrier turns for home, away from the pod it would otherwise take.
  EXPECT_LT(Distance(destination[5], ownBase), Distance(destination[1], ownBase) - 5.0f);
}

// Capture the Pod: the ship turns towards its own base; in another game type nothing turns.
TEST_F(MapAiFixture, TheOwnBaseStepTurnsTowardsTheBaseInCaptureThePodOnly) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  Mission::Pods.baseCount = 2;
  Mission::Pods.points[0][0] = Vector3(300.0f, -300.0f, 0.0f);
  Mission::Pods.points[1][0] = Vector3(-300.0f, -300.0f, 0.0f);
  AI::CurrentShip = s;
  for (const int32_t type : {0, 1}) {
    Mission::GameType = type;
    AI::TurnDelta = 0.0f;
    AI::SteerToOwnBase(0, 0.5f);
    const float first = AI::TurnDelta;
    AI::TurnDelta = 0.0f;
    AI::SteerToNearestEnemyBase(0, 0.5f);
    if (type == 1) {
      EXPECT_NE(first, 0.0f);
      // The two bases lie on either side: the turns go opposite ways.
      EXPECT_LT(first * AI::TurnDelta, 0.0f);
    } else {
      EXPECT_EQ(first, 0.0f);
      EXPECT_EQ(AI::TurnDelta, 0.0f);
    }
  }
}

}  // namespace
