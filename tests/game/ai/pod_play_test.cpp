// Capture the Pod as the computer ships play it, and the hazards and walls they plan round:
// room for a pod, cutting off a carrier, the way through a wormhole, a path through the pod,
// the rings of waves and spawns, and the aim sent round a wall only when the wall is between.
#include <cmath>

#include "AiFixture.h"
#include "game/ai/Internal.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/MissionLoad.h"
#include "game/world/Upgrade.h"
#include "game/world/Wave.h"
#include "game/world/Wormholes.h"

namespace {

using AiTest::AiFixture;
using Math::Vector3;

float Distance(Vector3 a, Vector3 b) { return Math::Length(a.x - b.x, a.y - b.y, a.z - b.z); }

// How near the ship's planned path comes to p within this turn.
float PathGap(const Ship* s, Vector3 p) {
  float gap = 1e30f;
  for (int k = 0; k <= 100; ++k) gap = std::fmin(gap, Distance(AI::Detail::PathPoint(s, float(k) / 100.0f), p));
  return gap;
}

class PodPlayFixture : public AiFixture {
 protected:
  void SetUp() override {
    AiFixture::SetUp();
    Items::Tables& t = Items::Current();
    // The two pods; 4 a throwable mine.
    AiTest::InstallPods(t);
    WorldTest::Name(t.upgradeBase[4].name, "Mine");
    t.upgradeBase[4].throwable = 1.0f;
    t.upgradeCount = 5;
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::GameType = 1;
    Mission::Pods.baseCount = 2;
    Mission::Pods.points[0][0] = Vector3(-800.0f, 0.0f, 0.0f);
    Mission::Pods.points[1][0] = Vector3(800.0f, 0.0f, 0.0f);
    Mission::PodHomes[0] = Mission::Pods.points[0][0];
    Mission::PodHomes[1] = Mission::Pods.points[1][0];
  }
  void TearDown() override {
    Waves::ClearAll();
    Mission::Wormholes.clear();
    Mission::Barriers.clear();
    Wormholes::Count = 0;
    for (auto*& w : Wormholes::List) w = nullptr;
    Mission::Pods = MissionFile::PodLayout();
    Mission::GameType = 0;
    AiFixture::TearDown();
  }
  static Ship* WithUpgrades(Ship* s, std::initializer_list<int8_t> bases) {
    for (int k = 0; k < 5; ++k) s->SetUpgradeItem(k, Items::ItemCode());
    int k = 0;
    for (const int8_t b : bases) s->SetUpgradeItem(k++, Items::ItemCode(b));
    return s;
  }
  static AI::Detail::PodGoal Goal(const Ship* s) {
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    return AI::Detail::PodObjective(s, list, count);
  }
};

// A ship takes a pod only into a free upgrade slot. With its five full, it switches on an
// upgrade that is spent when used and goes for the pod; with only pods and throwables it
// cannot make room and leaves the pod alone.
TEST_F(PodPlayFixture, AShipWithoutRoomForAPodMakesRoomOrLeavesThePod) {
  const struct {
    const char* what;
    std::initializer_list<int8_t> upgrades;
    bool goes;
    int spent;  // the slot switched on, -1 none
  } cases[] = {
      {"a free slot", {0, 4}, true, -1},
      {"full, a burner to spend", {4, 4, 0, 4, 4}, true, 2},
      {"full of throwables and a pod", {4, 4, 2, 4, 4}, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ship* s = WithUpgrades(Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f)), c.upgrades);
    Upgrade* pod = new Upgrade(nullptr, 0.0f, -600.0f, 0.0f, Items::ItemCode(3));
    const AI::Detail::PodGoal goal = Goal(s);
    EXPECT_EQ(goal.target == pod, c.goes);
    AI::UpdateShip(0, 0);
    if (c.spent >= 0) {
      EXPECT_TRUE(s->IsUpgradeActive(c.spent));
    }
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(s->GetUpgradeItem(k).Base() == 2 && s->IsUpgradeActive(k)) << "a pod switched on";
    Manager::TheObjectManager.RemoveAll();
  }
}

// An enemy carrying the team's pod home is gone after by a ship that can cut it off: within
// its launches' range and nearer the carrier's base. One behind it, or far off, goes for the
// enemy's pod instead.
TEST_F(PodPlayFixture, AShipCutsOffTheCarrierOfItsPodFromAheadOnly) {
  const struct {
    const char* what;
    Vector3 at;
    bool cutsOff;
  } cases[] = {
      {"ahead of it, near", Vector3(200.0f, 100.0f, 0.0f), true},
      {"behind it, near", Vector3(-150.0f, 50.0f, 0.0f), false},
      {"ahead of it, beyond the range", Vector3(500.0f, 0.0f, 0.0f), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Red's carrier of the green pod at the middle, heading for red's base in the east.
    Ship* carrier = WithUpgrades(Place(1, Vector3(), Vector3(60.0f, 0.0f, 0.0f)), {2});
    Upgrade* redPod = new Upgrade(nullptr, 800.0f, 0.0f, 0.0f, Items::ItemCode(3));
    Ship* s = WithUpgrades(Place(0, c.at, Vector3(0.0f, -40.0f, 0.0f)), {});
    const AI::Detail::PodGoal goal = Goal(s);
    EXPECT_EQ(goal.target, c.cutsOff ? static_cast<Manager::BasicObj*>(carrier) : redPod);
    EXPECT_EQ(goal.passRadius, c.cutsOff ? 0.0f : s->BodyRadius() + Upgrade::kRadius);
    Manager::TheObjectManager.RemoveAll();
  }
}

// A carrier heads for its base, and takes a wormhole only when the way through (to the mouth,
// then on from the exit) is shorter; the warp alone, counted from where the ship is, once sent
// carriers into a mouth farther off than their base.
TEST_F(PodPlayFixture, ACarrierTakesAWormholeOnlyWhereTheWayThroughIsShorter) {
  for (const bool shorter : {false, true}) {
    SCOPED_TRACE(shorter ? "a mouth on the way" : "a mouth far off");
    Ship* s = WithUpgrades(Place(1, Vector3(-700.0f, 0.0f, 0.0f), Vector3(40.0f, 0.0f, 0.0f)), {2});
    Mission::Wormholes.clear();
    const Vector3 mouth = shorter ? Vector3(-600.0f, 0.0f, 0.0f) : Vector3(0.0f, 750.0f, 0.0f);
    const Vector3 exit = shorter ? Vector3(700.0f, 0.0f, 0.0f) : Vector3(0.0f, -750.0f, 0.0f);
    for (const Vector3& p : {mouth, exit}) {
      MissionFile::WormholeRecord w;
      w.position = p;
      Mission::Wormholes.push_back(w);
    }
    Wormholes::CreateAll();
    new Mission::CTP::Base(1);
    const AI::Detail::PodGoal goal = Goal(s);
    ASSERT_NE(Manager::As<Mission::CTP::Base>(goal.target), nullptr);
    EXPECT_EQ(goal.passRadius, s->BodyRadius() + Mission::CTP::Base::kRadius);
    // The old detour takes both: each warp lands the ship nearer the base than it is.
    EXPECT_NE(AI::Detail::WormholeDetour(s, goal.target), nullptr);
    const Wormholes::Wormhole* taken = AI::Detail::WormholeShortcut(s, goal.target);
    EXPECT_EQ(taken != nullptr, shorter);
    if (taken != nullptr) {
      EXPECT_EQ(Distance(taken->GetPosition(), mouth), 0.0f);
    }
    Manager::TheObjectManager.RemoveAll();
    Wormholes::Count = 0;
    for (auto*& w : Wormholes::List) w = nullptr;
  }
}

// A pod a little off the ship's way: the planned path passes through it, near enough to take
// it, where aiming at it alone flew past.
TEST_F(PodPlayFixture, APodWithinTheTurnIsFlownThrough) {
  for (const float off : {0.0f, 18.0f, 30.0f}) {
    SCOPED_TRACE(off);
    Ship* s = WithUpgrades(Place(0, Vector3(), Vector3(0.0f, -60.0f, 0.0f)), {});
    const Vector3 at(off, -50.0f, 0.0f);
    new Upgrade(nullptr, at.x, at.y, at.z, Items::ItemCode(3));
    AI::UpdateShip(0, 0);
    EXPECT_LT(PathGap(s, at), 0.8f * (s->BodyRadius() + Upgrade::kRadius));
    Manager::TheObjectManager.RemoveAll();
  }
}

// The rings a ship keeps clear of: a full ring on the field that has not hit it yet, from its
// present radius; and the spawn killer of a spawn that brings a ship back this turn, rung out
// 35 ahead of the spawn late in the turn. An arc, or a ring that has hit the ship, is none.
TEST_F(PodPlayFixture, TheRingsOfWavesAndOfSpawnsBringingShipsBackAreKeptClearOf) {
  Items::Tables& t = Items::Current();
  Items::MissileSpec& ring = t.missileBase[2];
  WorldTest::Name(ring.name, "SpawnKiller");
  ring.kind = 1;
  ring.word13 = 360;
  ring.speed = 90.0f;
  ring.range = 100;
  ring.duration = 3;
  ring.power = 100;
  t.missileBase[3] = ring;
  WorldTest::Name(t.missileBase[3].name, "Arc");
  t.missileBase[3].word13 = 90;
  t.missileCount = 4;
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  const auto hazards = [&] { return AI::Detail::RingHazards(s); };
  EXPECT_TRUE(hazards().empty());

  Wave* wave = Wave::Fire(Items::ItemCode(2), nullptr, 0, kNoOrigin);
  ASSERT_NE(wave, nullptr);
  wave->SetPosition(0.0f, -200.0f, 0.0f);
  ASSERT_NE(Wave::Fire(Items::ItemCode(3), nullptr, 0, kNoOrigin), nullptr);
  auto found = hazards();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 0.0f);
  EXPECT_FLOAT_EQ(found[0].end, 100.0f / 90.0f + 0.3f);
  // Its band sweeps over what lies its radius out: 90 a turn.
  EXPECT_TRUE(found[0].Sweeps(Vector3(0.0f, -110.0f, 0.0f), 1.0f, s->GetSize() * 0.5f));
  EXPECT_FALSE(found[0].Sweeps(Vector3(0.0f, -110.0f, 0.0f), 0.2f, s->GetSize() * 0.5f));
  // Flying on would take the ring's band within the turn: the plan keeps clear of it.
  wave->SetPosition(0.0f, -150.0f, 0.0f);
  found = hazards();
  EXPECT_TRUE(found[0].Sweeps(AI::Detail::PathPoint(s, 1.0f), 1.0f, s->GetSize() * 0.5f));
  AI::UpdateShip(0, 0);
  for (int k = 0; k < 14; ++k)
    EXPECT_FALSE(found[0].Sweeps(AI::Detail::PathPoint(s, float(k) / 10.0f), float(k) / 10.0f, s->GetSize() * 0.5f)) << k;
  wave->AddImmune(s);
  EXPECT_TRUE(hazards().empty());

  // A spawn with a ship at the head of its queue.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::Pods.spawnsPerBase = 1;
    Mission::Pods.points[1][1] = Vector3(300.0f, 0.0f, 0.0f);
    Mission::Pods.facings[1][1] = Vector3(-1.0f, 0.0f, 0.0f);
  }
  Mission::CTP::Spawn* spawn = new Mission::CTP::Spawn(1, 0, -1);
  EXPECT_TRUE(hazards().empty());
  // The world's objects are taken before the player table, as the game takes them.
  Ship* queued = Place(1, Vector3(500.0f, 0.0f, 0.0f), Vector3());
  const auto respawnNext = [&] {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::CTP::Spawn::RespawnNext(spawn);
  };
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::CTP::Spawn::QueueRespawn(spawn, queued);
  }
  // Two turns in the queue: the second brings it back.
  respawnNext();
  EXPECT_TRUE(hazards().empty());
  respawnNext();
  found = hazards();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 0.7f);
  // The spawn stands 8 behind its point.
  EXPECT_EQ(Distance(found[0].centre, Vector3(300.0f + 8.0f - 35.0f, 0.0f, 0.0f)), 0.0f);
  EXPECT_EQ(found[0].power, 100);
  // The world rings it out where the ship kept clear of it.
  const int32_t waves = Waves::Count();
  respawnNext();
  ASSERT_EQ(Waves::Count(), waves + 1);
  EXPECT_EQ(Waves::At(waves)->GetItem().Base(), 2);
  EXPECT_EQ(Distance(Waves::At(waves)->GetPosition(), found[0].centre), 0.0f);
}

// The aim goes round a wall only when the wall stands between the ship and the aim: not round
// one behind the ship or beyond the aim on the same line (their lines crossed, and once sent
// the aim round), not round one the aim is held against on the ship's side, nor once the ship
// has come round the wall's end, and never round the field's border.
TEST_F(PodPlayFixture, TheAimGoesRoundOnlyAWallBetweenTheShipAndIt) {
  const struct {
    const char* what;
    Vector3 from, to;  // the wall; none for the border
    Vector3 ship, aim;
    bool round;
  } cases[] = {
      {"a wall between", Vector3(150.0f, -60.0f, 0.0f), Vector3(150.0f, 60.0f, 0.0f), Vector3(), Vector3(300.0f, 0.0f, 0.0f), true},
      {"a wall beyond the aim", Vector3(400.0f, -60.0f, 0.0f), Vector3(400.0f, 60.0f, 0.0f), Vector3(), Vector3(300.0f, 0.0f, 0.0f), false},
      {"a wall behind the ship", Vector3(-100.0f, -60.0f, 0.0f), Vector3(-100.0f, 60.0f, 0.0f), Vector3(), Vector3(300.0f, 0.0f, 0.0f), false},
      {"the aim held against the wall's far side", Vector3(150.0f, -60.0f, 0.0f), Vector3(150.0f, 60.0f, 0.0f), Vector3(), Vector3(170.0f, 0.0f, 0.0f), true},
      {"the aim held against the wall's near side", Vector3(150.0f, -60.0f, 0.0f), Vector3(150.0f, 60.0f, 0.0f), Vector3(), Vector3(130.0f, 0.0f, 0.0f), false},
      {"the ship come round the wall's end", Vector3(150.0f, -60.0f, 0.0f), Vector3(150.0f, 60.0f, 0.0f), Vector3(150.0f, 120.0f, 0.0f), Vector3(170.0f, 0.0f, 0.0f), false},
      {"the border by the aim", Vector3(), Vector3(), Vector3(800.0f, 0.0f, 0.0f), Vector3(985.0f, 0.0f, 0.0f), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool border = Distance(c.from, c.to) == 0.0f;
    Mission::Barriers.clear();
    if (!border) {
      MissionFile::BarrierRecord r;
      r.from = c.from;
      r.to = c.to;
      r.hitsShips = 1;
      r.team = -1;
      Mission::Barriers = {r};
    }
    Barriers::CreateAll();
    std::vector<Barriers::Barrier*> walls;
    for (Barriers::Barrier* b : Barriers::All())
      if (b->IsBorder() == border) walls.push_back(b);
    ASSERT_FALSE(walls.empty());
    Ship* s = Place(0, c.ship, Vector3(40.0f, 0.0f, 0.0f));
    const Vector3 moved = AI::Detail::AroundBarriers(s, c.ship, c.aim, walls);
    EXPECT_EQ(Distance(moved, c.aim) > 0.0f, c.round) << moved.x << "," << moved.y;
    Manager::TheObjectManager.RemoveAll();
  }
}

}  // namespace
