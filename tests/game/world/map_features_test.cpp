// The map's features in small hand-worked scenes: asteroids, wormholes, barriers, trigger
// zones, bases and spawns, and the refusals when their tables are full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <typeinfo>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Collision.h"
#include "game/world/MapFeatures.h"
#include "game/world/Missile.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Squads.h"
#include "game/world/Triggers.h"
#include "game/world/Upgrade.h"
#include "game/world/Wave.h"
#include "game/world/Wormholes.h"
#include "game/world/WorldFixture.h"
#include "platform/MessageBox.h"
#include "script/Groups.h"
#include "support/MissionScript.h"

namespace {

using Math::Vector3;
using WorldTest::WorldFixture;

template <typename T>
std::vector<T*> AllOf() {
  std::vector<T*> out;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (T* o = dynamic_cast<T*>(list[i])) out.push_back(o);
  return out;
}

// An empty map of the game type: no squads, no fields, the features the test adds.
class FeatureFixture : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    Mission::ClearFeatures();
    Mission::GameType = 0;
    Mission::SquadCount = 0;
    Mission::AsteroidFieldCount = 0;
    Match::Settings = Match::GameSettings();
    Manager::TheObjectManager.RemoveAll();
    Manager::TheObjectManager.SetNextId(0);
    game->SetSeed(3);
    World::ResetMatchState();
  }
  void TearDown() override {
    Mission::ClearFeatures();
    WorldFixture::TearDown();
  }
  // Deletes what was queued for removal (one step of the world with nothing else to do).
  void Flush() {
    for (int i = 0; i < 3; ++i) Manager::TheObjectManager.Step(Manager::TheObjectManager.StepLength(), nullptr, nullptr);
  }
  Ship* ShipAt(const Vector3& p, int8_t team) {
    Ship* s = new Ship(0);
    s->PlaceAt(p);
    s->Orient(0.0f, -1.0f, 0.0f);
    s->SetTeam(team);
    s->RecomputeStats();
    return s;
  }
};

TEST_F(FeatureFixture, AsteroidFieldsHoldTheirCountInsideTheMapAndBurstAgainAsTheyGo) {
  Mission::AsteroidFieldCount = 2;
  Mission::AsteroidFields[0].centre = Vector3(0.0f, 0.0f, 0.0f);
  Mission::AsteroidFields[0].radius = 100.0f;  // 3.14 truncated + 1
  Mission::AsteroidFields[1].centre = Vector3(990.0f, -990.0f, 0.0f);
  Mission::AsteroidFields[1].radius = 300.0f;  // 28.27 truncated + 1
  Asteroids::CreateFields();
  EXPECT_EQ(Asteroids::Total, 4 + 29);
  EXPECT_EQ(Asteroids::FieldCount, 33);
  // The spreading may push a corner field's asteroids off the map (the first step removes
  // them); the middle field's stay on it.
  for (int32_t i = 0; i < Asteroids::Total; ++i) {
    const Asteroids::Asteroid* a = Asteroids::At(i);
    ASSERT_NE(a, nullptr);
    const Vector3 p = a->GetPosition();
    if (i < 4) {
      EXPECT_TRUE(std::fabs(p.x) <= 1000.0f && std::fabs(p.y) <= 1000.0f) << p.x << "," << p.y;
    }
    EXPECT_EQ(a->GetHitPoints(), Asteroids::Looks[a->GetLook()].hitPoints);
  }

  Asteroids::Asteroid* a = Asteroids::At(0);
  const int16_t hp = a->GetHitPoints();
  Asteroids::Damage(a, 0);
  Asteroids::Damage(a, -4);
  EXPECT_EQ(a->GetHitPoints(), hp);
  const size_t missiles = AllOf<Missile>().size();
  // Exactly to 0: the asteroid bursts, with one blast, and leaves the list.
  Asteroids::Damage(a, hp);
  EXPECT_TRUE(a->HasBurst());
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(a));
  EXPECT_EQ(Asteroids::List[0], 0u);
  EXPECT_EQ(AllOf<Missile>().size(), missiles + 1);
  // Every further blow in the same step bursts it again (one that takes nothing does not),
  // and the deletion afterwards once more, with blasts that held the asteroid by its id alone
  // (and forgot it with it).
  Asteroids::Damage(a, 5);
  EXPECT_EQ(AllOf<Missile>().size(), missiles + 2);
  Asteroids::Damage(a, 0);
  EXPECT_EQ(AllOf<Missile>().size(), missiles + 2);
  Asteroids::Damage(a, 1);
  EXPECT_EQ(AllOf<Missile>().size(), missiles + 3);
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(a));
  const uint32_t id = a->GetId();
  Flush();
  EXPECT_EQ(Asteroids::At(0), nullptr);
  EXPECT_EQ(AllOf<Asteroids::Asteroid>().size(), 32u);
  const std::vector<Missile*> blasts = AllOf<Missile>();
  ASSERT_EQ(blasts.size(), missiles + 4);
  for (const Missile* blast : blasts) EXPECT_NE(blast->GetShooterRef(), id);
  EXPECT_EQ(Manager::TheObjectManager.FindById(id), nullptr);
  // With the asteroid gone the blasts fly on.
  Match::TurnCounter = 1;
  game->Wake();
  PlayTurn();
  EXPECT_TRUE(game->IsSleeping());
}

// The count is worked out in double and held to the asteroid table before it becomes an
// integer: the largest field the board allows fills the table, and nothing overflows.
TEST(AsteroidCount, OnePerTenThousandSquareUnitsAndOneMoreUpToTheTable) {
  const struct {
    float radius;
    int32_t count;
  } table[] = {
      {0.0f, 1}, {100.0f, 4}, {300.0f, 29}, {1000.0f, 315}, {1804.0f, 1023},
      {1806.0f, 1024}, {2829.0f, 1024}, {3e9f, 1024}, {3.4e38f, 1024},
  };
  for (const auto& c : table) EXPECT_EQ(Asteroids::FieldAsteroidCount(c.radius), c.count) << c.radius;
}

TEST_F(FeatureFixture, FieldsBeyondTheBodiesAndTheListAreRefusedAndTheMatchGoesOn) {
  // Four fields of radius 1000 ask for 4 x 315 asteroids: more than the list and the bodies.
  Mission::AsteroidFieldCount = 4;
  for (int32_t f = 0; f < 4; ++f) {
    Mission::AsteroidFields[f] = Mission::AsteroidFieldRecord();
    Mission::AsteroidFields[f].radius = 1000.0f;
  }
  Asteroids::CreateFields();
  // The world has 1,000 bodies: the rest of the fields is refused.
  EXPECT_EQ(Asteroids::Total, 1000);
  // Every entry made is a real asteroid with a body.
  for (int32_t i = 0; i < Asteroids::Total; ++i) ASSERT_NE(Asteroids::At(i)->GetBody(), nullptr);
  // The incoming asteroids find no body either: refused, and no more are asked for.
  Match::TurnCounter = 100;
  Match::Settings.endType = 1;
  Asteroids::AddIncoming();
  EXPECT_EQ(Asteroids::StopFlag, 1);
}

// A field as large as the board fills the world's bodies before the squads come: their ships
// are refused with a console line, never left outside the world (where nothing would free
// them at the match's end).
TEST_F(FeatureFixture, ShipsFindingNoBodyAreRefusedAndNotLost) {
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0] = Mission::AsteroidFieldRecord();
  Mission::AsteroidFields[0].radius = 2829.0f;
  Asteroids::CreateFields();
  EXPECT_EQ(Asteroids::Total, 1000);
  Mission::SquadCount = 0;
  Mission::SquadRecord* q = Mission::AppendSquad();
  q->direction = Vector3(0.0f, -1.0f, 0.0f);
  q->shipCount = 3;
  EXPECT_EQ(World::CreateShips(0), nullptr);
  EXPECT_TRUE(AllOf<Ship>().empty());
  Mission::SquadCount = 0;
  // So are the bases and spawn points of Capture the Pod.
  Mission::GameType = MissionFile::kCaptureThePod;
  Mission::Pods.baseCount = 2;
  Mission::Pods.spawnsPerBase = 1;
  Mission::CTP::CreateAll();
  EXPECT_EQ(Mission::CTP::SpawnAt(0, 0), nullptr);
  EXPECT_EQ(Mission::CTP::SpawnAt(1, 0), nullptr);
}

TEST_F(FeatureFixture, IncomingAsteroidsFollowTheEndType) {
  Asteroids::CreateFields();
  Mission::SquadCount = 2;
  const struct {
    uint8_t endType;
    int32_t turn;
    int32_t added;
  } cases[] = {{0, 39, 0}, {0, 40, 1}, {1, 1, 1}, {2, 500, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.endType) * 1000 + c.turn);
    Match::Settings.endType = c.endType;
    Match::TurnCounter = c.turn;
    const int32_t before = Asteroids::Total;
    Asteroids::AddIncoming();
    EXPECT_EQ(Asteroids::Total - before, c.added);
  }
  Match::Settings.commander = 1;
  Match::Settings.endType = 1;
  const int32_t before = Asteroids::Total;
  Asteroids::AddIncoming();
  EXPECT_EQ(Asteroids::Total, before);
}

TEST_F(FeatureFixture, FieldAsteroidsAreDampedAndOnesOffTheMapRemoved) {
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0].radius = 100.0f;
  Asteroids::CreateFields();
  Match::Settings.endType = 1;
  Asteroids::AddIncoming();
  Asteroids::Asteroid* field = Asteroids::At(0);
  Asteroids::Asteroid* incoming = Asteroids::At(Asteroids::Total - 1);
  field->SetVelocity(10.0f, 0.0f, 0.0f);
  incoming->PlaceAt(Vector3(0.0f, 0.0f, 0.0f));
  incoming->SetVelocity(0.0f, 10.0f, 0.0f);
  Asteroids::Damping = 0.5f;
  Asteroids::Update();
  EXPECT_FLOAT_EQ(field->GetVelocity().x, 5.0f);
  EXPECT_FLOAT_EQ(incoming->GetVelocity().y, 10.0f);
  incoming->PlaceAt(Vector3(1001.0f, 0.0f, 0.0f));
  Asteroids::Update();
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(incoming));
  EXPECT_EQ(Asteroids::List[Asteroids::Total - 1], 0u);
}

TEST_F(FeatureFixture, AShipStrikingAnAsteroidDriftsAndTheAsteroidTakesThree) {
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0].radius = 100.0f;
  Asteroids::CreateFields();
  Asteroids::Asteroid* a = Asteroids::At(0);
  const int16_t hp = a->GetHitPoints();
  Ship* s = ShipAt(Vector3(500.0f, 500.0f, 0.0f), 1);
  Game::OnCollision(s, a, s->GetPosition(), Vector3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(s->GetDriftTurns(), 1);
  EXPECT_EQ(a->GetHitPoints(), hp - 3);
  // A barrier and an asteroid do nothing to each other.
  Barriers::CreateAll();
  Barriers::Barrier* wall = Barriers::All()[0];
  Game::OnCollision(wall, a, a->GetPosition(), Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(a->GetHitPoints(), hp - 3);
}

TEST_F(FeatureFixture, ARingWaveDamagesAnAsteroidOnceAndAMissileStrikeBurstsIt) {
  Items::MissileSpec& ring = Items::Current().missileBase[3];
  WorldTest::Name(ring.name, "Ring");
  ring.kind = 1;
  ring.speed = 100.0f;
  ring.range = 200;
  ring.word13 = 360;
  ring.power = 2;
  ring.aim = -1;
  Items::Current().missileCount = 4;
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0].centre = Vector3(600.0f, 600.0f, 0.0f);
  Mission::AsteroidFields[0].radius = 10.0f;  // one asteroid
  Asteroids::CreateFields();
  ASSERT_EQ(Asteroids::Total, 1);
  Asteroids::Asteroid* rock = Asteroids::At(0);
  rock->PlaceAt(Vector3(50.0f, 0.0f, 0.0f));
  const int16_t hp = rock->GetHitPoints();
  Ship* s = ShipAt(Vector3(0.0f, 0.0f, 0.0f), 0);
  ASSERT_NE(Wave::Fire(Items::ItemCode(3), s, s->GetId(), kNoOrigin), nullptr);
  Window::frameSeconds = 0.01f;
  for (int i = 0; i < 150; ++i) Waves::StepAll();
  // The ring passes the asteroid over several steps but hits it once.
  EXPECT_EQ(rock->GetHitPoints(), hp - 2);
  // A missile strike of more than is left bursts it.
  Missile* m = new Missile(Items::ItemCode(3), s, 1, 1, s->GetId(), nullptr, 0);
  Game::OnCollision(m, rock, rock->GetPosition(), Vector3(1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(m->IsSpent());
  EXPECT_EQ(rock->GetHitPoints(), hp - 4);
  Asteroids::Damage(rock, 10);
  EXPECT_TRUE(rock->HasBurst());
  EXPECT_EQ(Asteroids::List[0], 0u);
}

// A ring looks only at the objects its edge can reach along each axis: over rocks strewn
// across and around its band (some above or below the map's plane), at several radii, it
// hits those whose distance from its centre lies within its band, and only those.
TEST_F(FeatureFixture, ARingHitsTheRocksInItsBandAndNoOthers) {
  Items::MissileSpec& ring = Items::Current().missileBase[3];
  WorldTest::Name(ring.name, "Ring");
  ring.kind = 1;
  ring.speed = 1000.0f;
  ring.range = 500;
  ring.word13 = 360;
  ring.power = 1;
  ring.aim = -1;
  Items::Current().missileCount = 4;
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0].centre = Vector3(2000.0f, 2000.0f, 0.0f);
  Mission::AsteroidFields[0].radius = 800.0f;
  Asteroids::CreateFields();
  ASSERT_GT(Asteroids::Total, 150);
  Ship* s = ShipAt(Vector3(0.0f, 0.0f, 0.0f), 0);
  std::mt19937 random(46);
  std::uniform_real_distribution<float> distance(0.0f, 130.0f), turn(0.0f, 6.2831853f), height(-30.0f, 30.0f);
  int32_t hits = 0, misses = 0;
  for (const float dt : {0.01f, 0.045f, 0.09f}) {
    for (int32_t i = 0; i < Asteroids::Total; ++i) {
      const float d = distance(random), a = turn(random);
      Asteroids::At(i)->PlaceAt(Vector3(d * std::cos(a), d * std::sin(a), i % 4 == 0 ? height(random) : 0.0f));
    }
    Waves::ClearAll();
    Wave* w = Wave::Fire(Items::ItemCode(3), s, s->GetId(), kNoOrigin);
    ASSERT_NE(w, nullptr);
    Window::frameSeconds = dt;
    Waves::StepAll();
    std::set<uint32_t> struck;
    for (int32_t k = 0; k < w->GetHitCount(); ++k) struck.insert(w->GetHit(k).objectId);
    for (int32_t i = 0; i < Asteroids::Total; ++i) {
      const Asteroids::Asteroid* rock = Asteroids::At(i);
      const Vector3 off = Math::Matrix4::InverseRotate(Vector3::Subtract(rock->GetPosition(), w->GetPosition()), w->GetOrientation());
      const double sq = Math::LengthSquared(off.x, off.y, off.z), r = w->GetRadius();
      const bool inBand = (r - 22.0) * (r - 22.0) < sq && sq < (r + 22.0) * (r + 22.0);
      EXPECT_EQ(struck.count(rock->GetId()) == 1, inBand) << "radius " << r << " rock " << i << " at " << std::sqrt(sq);
      (inBand ? hits : misses) += 1;
    }
  }
  EXPECT_GT(hits, 50);
  EXPECT_GT(misses, 50);
}

TEST_F(FeatureFixture, AWormholeMirrorsAnObjectThroughAnotherOfItsTeam) {
  MissionFile::WormholeRecord w;
  w.group = 2;
  w.position = Vector3(-500.0f, 0.0f, 0.0f);
  MissionFile::WormholeRecord exit = w;
  exit.position = Vector3(500.0f, 200.0f, 0.0f);
  MissionFile::WormholeRecord lone = w;
  lone.group = 5;
  lone.position = Vector3(0.0f, -600.0f, 0.0f);
  Mission::Wormholes = {w, exit, lone};
  Wormholes::CreateAll();
  ASSERT_EQ(Wormholes::Count, 3);

  // From the left of the entry, moving toward its centre: out on the right of the exit.
  Ship* s = ShipAt(Vector3(-510.0f, 0.0f, 0.0f), 0);
  s->SetVelocity(20.0f, 0.0f, 0.0f);
  s->SetCurvePoint(-400.0f, 0.0f, 0.0f, 2, false);
  Game::OnCollision(Wormholes::List[0], s, s->GetPosition(), Vector3(-1.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(s->GetPosition().x, 510.0f);
  EXPECT_FLOAT_EQ(s->GetPosition().y, 200.0f);
  // The planned path moves with the ship.
  EXPECT_FLOAT_EQ(s->GetCurvePoint(2).x, 620.0f);
  EXPECT_FLOAT_EQ(s->GetCurvePoint(2).y, 200.0f);

  // Moving away from the centre, standing still, or in a team of one: no warp.
  s->PlaceAt(Vector3(-510.0f, 0.0f, 0.0f));
  s->SetVelocity(-20.0f, 0.0f, 0.0f);
  Wormholes::Warp(Wormholes::List[0], s);
  EXPECT_FLOAT_EQ(s->GetPosition().x, -510.0f);
  s->SetVelocity(0.0f, 0.0f, 0.0f);
  Wormholes::Warp(Wormholes::List[0], s);
  EXPECT_FLOAT_EQ(s->GetPosition().x, -510.0f);
  s->PlaceAt(Vector3(0.0f, -610.0f, 0.0f));
  s->SetVelocity(0.0f, 20.0f, 0.0f);
  Wormholes::Warp(Wormholes::List[2], s);
  EXPECT_FLOAT_EQ(s->GetPosition().y, -610.0f);
  // The planners see the same rule.
  const Vector3 d = Wormholes::PredictWarp(Vector3(-510.0f, 0.0f, 0.0f), Vector3(20.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(d.x, 1020.0f);
  EXPECT_FLOAT_EQ(d.y, 200.0f);

  // An exit a script opened by the edge of the world's reach: a ship that would come out past
  // it, or whose planned path would, passes the entry by; the planners see no warp there.
  ASSERT_NE(Wormholes::Open("EDGE", 9990.0f, 0.0f, 5), nullptr);
  struct Case {
    float x, planAhead;
    bool warped;
  };
  const Case cases[] = {{-15.0f, 0.0f, false}, {-5.0f, 10.0f, false}, {-5.0f, 5.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    s->PlaceAt(Vector3(c.x, -600.0f, 0.0f));
    s->SetVelocity(20.0f, 0.0f, 0.0f);
    for (int32_t k = 0; k < 3; ++k) s->SetCurvePoint(c.x + c.planAhead * float(k) / 2.0f, -600.0f, 0.0f, k, false);
    Wormholes::Warp(Wormholes::List[2], s);
    EXPECT_FLOAT_EQ(s->GetPosition().x, c.warped ? 9990.0f - c.x : c.x);
    EXPECT_FLOAT_EQ(s->GetCurvePoint(2).x, c.warped ? 9990.0f - c.x + c.planAhead : c.x + c.planAhead);
  }
  EXPECT_FLOAT_EQ(Wormholes::PredictWarp(Vector3(-15.0f, -600.0f, 0.0f), Vector3(20.0f, 0.0f, 0.0f)).x, 0.0f);
  EXPECT_FLOAT_EQ(Wormholes::PredictWarp(Vector3(-5.0f, -600.0f, 0.0f), Vector3(20.0f, 0.0f, 0.0f)).x, 10000.0f);
}

TEST_F(FeatureFixture, SixtyFourWormholesAreAllAndAClosedOneMakesRoom) {
  Mission::Wormholes.assign(64, MissionFile::WormholeRecord());
  Wormholes::CreateAll();
  EXPECT_EQ(Wormholes::Count, 64);
  EXPECT_EQ(Wormholes::Open("", 10.0f, 10.0f, 0), nullptr);
  EXPECT_EQ(Wormholes::Count, 64);
  // Closing one (the removal callback) lets the next open.
  Wormholes::Wormhole* closed = Wormholes::List[5];
  Manager::TheObjectManager.RemoveObject(closed, 0);
  Flush();
  EXPECT_EQ(Wormholes::Count, 63);
  Wormholes::Wormhole* opened = Wormholes::Open("", 10.0f, 20.0f, 3);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Wormholes::Count, 64);
  EXPECT_EQ(opened->GetTeam(), 3);
  EXPECT_FLOAT_EQ(opened->GetPosition().y, 20.0f);
}

TEST_F(FeatureFixture, BordersEncloseTheMapAndCloseInWhenBoxedIn) {
  Match::Settings.endType = 2;
  MissionFile::BarrierRecord r;
  r.from = Vector3(-100.0f, 0.0f, 0.0f);
  r.to = Vector3(100.0f, 0.0f, 0.0f);
  r.hitsShips = 1;
  Mission::Barriers = {r};
  Barriers::CreateAll();
  const std::vector<Barriers::Barrier*> all = Barriers::All();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_FLOAT_EQ(Barriers::BorderRecords[0].from.y, -1032.0f);
  EXPECT_FLOAT_EQ(Barriers::BorderRecords[0].velocity.y, 40.0f);
  EXPECT_EQ(Barriers::BorderRecords[3].damage, 1);
  // One unit of game time: the bottom border moves up by 40.
  const float dt = Manager::TheObjectManager.StepLength();
  const int steps = int(std::lround(1.0f / dt));
  for (int i = 0; i < steps; ++i) all[0]->Step();
  EXPECT_NEAR(Barriers::BorderRecords[0].from.y, -992.0f, 0.01f);
  // The map's own records are not moved.
  EXPECT_FLOAT_EQ(Mission::Barriers[0].from.x, -100.0f);
}

TEST_F(FeatureFixture, ASpinningBarrierTurnsAboutItsPivot) {
  MissionFile::BarrierRecord r;
  r.from = Vector3(-100.0f, 0.0f, 0.0f);
  r.to = Vector3(100.0f, 0.0f, 0.0f);
  r.spinning = 90.0f;
  MissionFile::BarrierRecord offset = r;
  offset.spinOffset = 50.0f;
  Mission::Barriers = {r, offset};
  Barriers::CreateAll();
  const std::vector<Barriers::Barrier*> all = Barriers::All();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_FLOAT_EQ(all[4]->GetPivot().y, 0.0f);
  // (end 2 - end 1) x z points along -y.
  EXPECT_FLOAT_EQ(all[5]->GetPivot().y, -50.0f);
  const int steps = int(std::lround(1.0f / Manager::TheObjectManager.StepLength()));
  for (int i = 0; i < steps; ++i) {
    all[4]->Step();
    all[5]->Step();
  }
  // A quarter turn: about its midpoint, then about a point beside it.
  EXPECT_NEAR(all[4]->GetEnd1().x, 0.0f, 0.05f);
  EXPECT_NEAR(all[4]->GetEnd1().y, -100.0f, 0.05f);
  EXPECT_NEAR(all[5]->GetEnd1().x, -50.0f, 0.05f);
  EXPECT_NEAR(all[5]->GetEnd1().y, -150.0f, 0.05f);
}

TEST_F(FeatureFixture, IntersectsPathAnswersWithinSeventeenAndNotPastTheEnds) {
  MissionFile::BarrierRecord r;
  r.from = Vector3(-100.0f, 0.0f, 0.0f);
  r.to = Vector3(100.0f, 0.0f, 0.0f);
  Mission::Barriers = {r};
  Barriers::CreateAll();
  EXPECT_TRUE(Barriers::IntersectsPath(Vector3(0.0f, 17.0f, 0.0f), 0, 0.0f));
  EXPECT_FALSE(Barriers::IntersectsPath(Vector3(0.0f, 18.0f, 0.0f), 0, 0.0f));
  EXPECT_TRUE(Barriers::IntersectsPath(Vector3(100.5f, 0.0f, 0.0f), 0, 0.0f));
  EXPECT_FALSE(Barriers::IntersectsPath(Vector3(101.5f, 0.0f, 0.0f), 0, 0.0f));
  EXPECT_FALSE(Barriers::IntersectsPath(Vector3(-101.5f, 0.0f, 0.0f), 0, 0.0f));
}

TEST_F(FeatureFixture, ABarrierBlocksPushesAndSparesAsItsRecordSays) {
  MissionFile::BarrierRecord r;
  r.from = Vector3(-100.0f, 0.0f, 0.0f);
  r.to = Vector3(100.0f, 0.0f, 0.0f);
  r.hitsShips = 1;
  r.hitsMissiles = 1;
  r.team = 3;
  r.damage = 100;
  Mission::Barriers = {r};
  Barriers::CreateAll();
  Barriers::Barrier* wall = Barriers::All()[4];
  // A missile is removed by a wall without bounce.
  Ship* shooter = ShipAt(Vector3(0.0f, 300.0f, 0.0f), 1);
  Missile* m = new Missile(Items::ItemCode(0), shooter, 1, 1, shooter->GetId(), nullptr, 0);
  Game::OnCollision(wall, m, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(m));
  // A ship of the spared team: nothing.
  Ship* friendly = ShipAt(Vector3(0.0f, 20.0f, 0.0f), 3);
  Game::OnCollision(wall, friendly, Vector3(0.0f, 10.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(friendly->GetDriftTurns(), 0);
  // Another: blocked (drifts) and damaged.
  Ship* other = ShipAt(Vector3(0.0f, 20.0f, 0.0f), 1);
  const int64_t before = Game::DamageDealt;
  Game::OnCollision(other, wall, Vector3(0.0f, 10.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f));
  EXPECT_EQ(other->GetDriftTurns(), 1);
  EXPECT_GT(Game::DamageDealt, before);
}

// A ship that a barrier held where it was for a turn (its plan pressing it against the
// barrier's middle or near its end) ends the turn stopped dead: the speed a stop leaves along
// its facing, its destination under it, at rest, so that a person or a computer may send it any
// way. Such a ship once kept the speed it pressed with, showed the moving ship's narrow reach
// ahead into the barrier, and could be planned only on into it. A ship that flew its plan, the
// shortest one, is under way.
TEST_F(FeatureFixture, AShipHeldWhereItWasForATurnEndsItAtRest) {
  Manager::TheObjectManager.SetCollisionCallback(&Game::OnCollision);
  const struct {
    const char* what;
    bool barrier;
    Vector3 start, velocity;
    bool held;
  } cases[] = {
      {"flown square into the barrier's middle", true, Vector3(0, -100, 0), Vector3(0, 60, 0), true},
      {"flown square into it near its end", true, Vector3(90, -100, 0), Vector3(0, 60, 0), true},
      {"the shortest plan, in the open", false, Vector3(0, -300, 0), Vector3(5, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mission::ClearFeatures();
    if (c.barrier) {
      MissionFile::BarrierRecord r;
      r.from = Vector3(-100.0f, 0.0f, 0.0f);
      r.to = Vector3(100.0f, 0.0f, 0.0f);
      r.hitsShips = 1;
      r.team = -1;
      Mission::Barriers = {r};
    }
    Barriers::CreateAll();
    Ship* s = ShipAt(c.start, 1);
    const float speed = Math::Length(c.velocity.x, c.velocity.y, 0.0f);
    s->Orient(c.velocity.x / speed, c.velocity.y / speed, 0.0f);
    s->SetSpeedValue(speed);
    s->ApplyVelocity(c.velocity);
    s->SetCurvePoint(c.start.x + c.velocity.x, c.start.y + c.velocity.y, 0.0f, 2, true);
    // A ship of another team, far off, keeps the match open.
    ShipAt(Vector3(0.0f, 800.0f, 0.0f), 0);
    Match::TurnCounter = 1;
    // Unplanned, it flies on the way it faces: the first turn takes it to the barrier.
    bool held = false;
    for (int turn = 0; turn < 3 && !held; ++turn) {
      const Vector3 before = s->GetPosition();
      game->Wake();
      PlayTurn();
      ASSERT_TRUE(game->IsSleeping());
      const Vector3 after = s->GetPosition();
      held = Math::Length(after.x - before.x, after.y - before.y, 0.0f) < Ship::kHeldDistance;
    }
    ASSERT_EQ(held, c.held);
    EXPECT_EQ(s->AtRest(), c.held) << "speed " << s->GetSpeed();
    if (c.held) {
      const Vector3 p = s->GetPosition(), v = s->GetVelocity(), d = s->GetCurvePoint(2);
      EXPECT_FLOAT_EQ(s->GetSpeed(), Ship::kStopSpeed);
      EXPECT_NEAR(Math::Length(d.x - p.x, d.y - p.y, 0.0f), Ship::kStopSpeed, 1e-3f) << "its destination under it";
      const Math::Matrix4 r = s->GetRotation();
      EXPECT_GT(-(v.x * r.At(0, 1) + v.y * r.At(1, 1)), 0.0f) << "along its facing";
    }
    Manager::TheObjectManager.RemoveAll();
    Flush();
  }
  Manager::TheObjectManager.SetCollisionCallback(nullptr);
}

// A shattered asteroid throws a blast whose body has mass 0, whose place once stopped being a
// number. Such a body spoiled the physics' search for touching pairs for the rest of the
// match: a ship struck towards the border flew through it and was lost beyond it, where nothing
// could reach it and the match never ended. With blasts about, the border holds a ship thrown
// at it.
TEST_F(FeatureFixture, TheBorderHoldsAShipThrownAtItWhileBlastsFly) {
  Manager::TheObjectManager.SetCollisionCallback(&Game::OnCollision);
  const struct {
    const char* what;
    Vector3 start, velocity;
  } cases[] = {
      {"struck towards the top border (as measured in a match)", Vector3(68, 942, 0), Vector3(-361, 1185, 0)},
      {"thrown at the left border", Vector3(-940, 200, 0), Vector3(-1300, 500, 0)},
      {"thrown into a corner", Vector3(-940, -940, 0), Vector3(-1100, -1100, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mission::ClearFeatures();
    Barriers::CreateAll();
    Mission::AsteroidFieldCount = 1;
    Mission::AsteroidFields[0].centre = Vector3(500.0f, -500.0f, 0.0f);
    Mission::AsteroidFields[0].radius = 200.0f;
    Asteroids::CreateFields();
    // A ship of each team, stopped far off, keeps the match open.
    for (const Vector3& p : {Vector3(700.0f, 800.0f, 0.0f), Vector3(-700.0f, 800.0f, 0.0f)}) {
      Ship* keeper = ShipAt(p, int8_t(p.x > 0.0f ? 0 : 1));
      for (int32_t k = 0; k < 3; ++k) keeper->SetCurvePoint(p.x, p.y, 0.0f, k, false);
    }
    Game::WinnerTeam = -1;
    Match::TurnCounter = 1;
    for (int32_t i = 0; i < 3; ++i) Asteroids::Damage(Asteroids::At(i), 99);
    game->Wake();
    PlayTurn();
    ASSERT_GT(AllOf<Missile>().size(), 0u) << "the blasts fly on";
    Ship* s = ShipAt(c.start, 1);
    s->SetDriftTurns(1);
    s->ApplyVelocity(c.velocity);
    float farthest = 0.0f;
    for (int turn = 0; turn < 2; ++turn) {
      game->Wake();
      for (int frame = 0; frame < 1000 && !game->IsSleeping(); ++frame) {
        Window::frameSeconds = 0.1f;
        game->Run();
        const Vector3 p = s->GetPosition();
        farthest = std::max(farthest, std::max(std::fabs(p.x), std::fabs(p.y)));
      }
      ASSERT_TRUE(game->IsSleeping());
      ASSERT_NE(Match::TurnCounter, -1) << "the match went on";
    }
    // The border's inner face stands 1016 from the middle.
    EXPECT_LT(farthest, 1016.0f);
    Manager::TheObjectManager.RemoveAll();
    Flush();
  }
  Manager::TheObjectManager.SetCollisionCallback(nullptr);
}

// An asteroid's blast has no mass. In a crowded field, with five rocks bursting on one point in
// one step (a second blow bursting each again) and their blasts meeting rocks, ships and each
// other, every body stays a number through the turn: none is parked out of the pair search,
// and the blasts that fly on have gone their way.
TEST_F(FeatureFixture, BlastsInACrowdedFieldLeaveEveryBodyANumber) {
  auto tables = WorldTest::HandTables();
  Items::MissileSpec& blast = tables->missileBase[0];
  blast.speed = 80.0f;
  blast.range = 90;
  blast.power = 30;
  blast.mass = 0.0f;
  Items::Install(std::move(tables));
  Manager::TheObjectManager.SetCollisionCallback(&Game::OnCollision);
  Barriers::CreateAll();
  Asteroids::CreateFields();  // none: the list starts empty
  Asteroids::CreateField(Vector3(0.0f, 0.0f, 0.0f), 150.0f, 60, "");
  for (int32_t k = 0; k < 6; ++k) {
    const Vector3 p(-100.0f + 40.0f * float(k), 30.0f, 0.0f);
    Ship* s = ShipAt(p, int8_t(k % 2));
    for (int32_t c = 0; c < 3; ++c) s->SetCurvePoint(p.x, p.y, 0.0f, c, false);
  }
  const Vector3 point(20.0f, 20.0f, 0.0f);
  std::vector<Asteroids::Asteroid*> rocks = AllOf<Asteroids::Asteroid>();
  ASSERT_EQ(rocks.size(), 60u);
  rocks.resize(5);
  for (Asteroids::Asteroid* a : rocks) a->PlaceAt(point);
  for (Asteroids::Asteroid* a : rocks) {
    Asteroids::Damage(a, 99);
    Asteroids::Damage(a, 5);
  }
  ASSERT_EQ(AllOf<Missile>().size(), 10u);

  auto everyBodyANumber = [] {
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      const Vector3 p = list[i]->GetPosition(), v = list[i]->GetVelocity();
      const Math::Matrix4 r = list[i]->GetRotation();
      bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(v.x) &&
                    std::isfinite(v.y) && std::isfinite(v.z);
      for (int32_t e = 0; e < 16; ++e) finite = finite && std::isfinite(r.m[e]);
      if (!finite) return false;
    }
    return true;
  };
  Game::WinnerTeam = -1;
  Match::TurnCounter = 1;
  game->Wake();
  bool flown = false;
  int firstSpoiled = -1;  // the frame after which a body was first no number
  for (int frame = 0; frame < 1000 && !game->IsSleeping(); ++frame) {
    Window::frameSeconds = 0.1f;
    game->Run();
    if (firstSpoiled < 0 && !everyBodyANumber()) firstSpoiled = frame;
    for (const Missile* m : AllOf<Missile>())
      flown = flown || Math::Length(m->GetPosition().x - point.x, m->GetPosition().y - point.y, 0.0f) > 20.0f;
  }
  EXPECT_TRUE(game->IsSleeping());
  EXPECT_EQ(firstSpoiled, -1) << "a body was no number after that frame";
  EXPECT_EQ(Manager::TheObjectManager.Simulator()->ParkedBoxes(), 0);
  EXPECT_TRUE(flown) << "a blast flew from the point";
  Manager::TheObjectManager.SetCollisionCallback(nullptr);
}

class TriggerFixture : public FeatureFixture {
 protected:
  void SetUp() override {
    FeatureFixture::SetUp();
    // Each event adds its digit to the log (enter 1, inside 2, exit 3) and counts whether the
    // object in "TRIG" is the visitor.
    ASSERT_TRUE(MissionScript::Compile(R"(
OnTrigEnterGATE()
{
  log = log * 10 + 1;
  count = count + 1;
  visitor = visitor + IsAlso("TRIG", "VISITOR");
}
OnTriggerGATE()
{
  log = log * 10 + 2;
  count = count + 1;
  visitor = visitor + IsAlso("TRIG", "VISITOR");
}
OnTrigExitGATE()
{
  log = log * 10 + 3;
  count = count + 1;
  visitor = visitor + IsAlso("TRIG", "VISITOR");
}
)"));
    MissionFile::TriggerRecord t;
    t.centre = Vector3(0.0f, 0.0f, 0.0f);
    t.size = Vector3(100.0f, 100.0f, 0.0f);
    t.circular = 1;
    MissionFile::SetId(t.id, "GATE");
    Mission::Triggers = {t};
    Triggers::CreateAll();
    zone = AllOf<Triggers::MissTrigger>().at(0);
  }
  void TearDown() override {
    Mission::ScriptSource.clear();
    World::CompileMissionScript();
    FeatureFixture::TearDown();
  }
  static size_t Events() { return size_t(MissionScript::Global("count")); }
  Triggers::MissTrigger* zone = nullptr;
};

TEST_F(TriggerFixture, AnObjectEntersStaysAndLeavesAfterAStepWithoutContact) {
  Ship* s = ShipAt(Vector3(10.0f, 0.0f, 0.0f), 0);
  Script::AddObjectToGroup("VISITOR", s);
  // Trigger contacts go to the zone in either order, and raise no hit event.
  Game::OnCollision(zone, s, Vector3(), Vector3(1.0f, 0.0f, 0.0f));
  zone->Step();
  Game::OnCollision(s, zone, Vector3(), Vector3(-1.0f, 0.0f, 0.0f));
  zone->Step();
  EXPECT_EQ(MissionScript::Global("log"), 12.0f);
  // The first step without a contact ends with the exit.
  zone->Step();
  EXPECT_EQ(MissionScript::Global("log"), 123.0f);
  EXPECT_EQ(MissionScript::Global("visitor"), 3.0f);
  EXPECT_EQ(zone->InsideAt(0), 0u);
}

TEST_F(TriggerFixture, AttachedObjectsInactiveZonesAndRemovedObjectsRaiseNothing) {
  Ship* carrier = ShipAt(Vector3(300.0f, 0.0f, 0.0f), 0);
  Ship* visitor = ShipAt(Vector3(0.0f, 0.0f, 0.0f), 1);
  zone->SetAttachedId(carrier->GetId());
  Game::OnCollision(zone, carrier, Vector3(), Vector3());
  EXPECT_EQ(Events(), 0u);
  zone->Step();
  EXPECT_FLOAT_EQ(zone->GetPosition().x, 300.0f);
  // Inside, then the zone is switched off: no new contacts, but the exit still comes.
  Game::OnCollision(zone, visitor, Vector3(), Vector3());
  zone->SetActive(false);
  Game::OnCollision(zone, visitor, Vector3(), Vector3());
  zone->Step();
  zone->Step();
  EXPECT_EQ(Events(), 2u);
  // An object removed while inside leaves without an exit event.
  zone->SetActive(true);
  Game::OnCollision(zone, visitor, Vector3(), Vector3());
  Manager::TheObjectManager.RemoveObject(visitor, 0);
  Flush();
  EXPECT_EQ(zone->InsideAt(0), 0u);
  zone->Step();
  zone->Step();
  EXPECT_EQ(Events(), 3u);
  // The carrier removed: the zone stays where it was, detached.
  Manager::TheObjectManager.RemoveObject(carrier, 0);
  Flush();
  EXPECT_EQ(zone->GetAttachedId(), 0u);
}

std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.emplace_back(line); }

// The object that finds no slot ends the game: the program's own message box (logged here)
// and its quit flag, which the main loop ends on. Contacts before it does ask nothing more.
TEST_F(TriggerFixture, AFullInsideListEndsTheGameWithAMessage) {
  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMessageBoxLog(&KeepBox);
  boxes.clear();
  Window::quitFlag.store(0);
  std::vector<Ship*> ships;
  for (int i = 0; i < Triggers::kInsideSlots + 2; ++i) ships.push_back(ShipAt(Vector3(float(i), 0.0f, 0.0f), 0));
  for (int i = 0; i < Triggers::kInsideSlots; ++i) Game::OnCollision(zone, ships[size_t(i)], Vector3(), Vector3());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Window::quitFlag.load(), 0);
  Game::OnCollision(zone, ships[size_t(Triggers::kInsideSlots)], Vector3(), Vector3());
  Game::OnCollision(zone, ships.back(), Vector3(), Vector3());
  const uint8_t quit = Window::quitFlag.exchange(0);
  Platform::SetMessageBoxLog(nullptr);
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(boxes, std::vector<std::string>{"[ERROR] Not enough collision slots for trigger!\n"});
  EXPECT_EQ(Events(), size_t(Triggers::kInsideSlots));
  for (int i = 0; i < Triggers::kInsideSlots; ++i) EXPECT_NE(zone->InsideAt(i), ships[size_t(Triggers::kInsideSlots)]->GetId());
}

// Two bases of one spawn each; upgrade records 2 and 3 are the green and red pods.
class PodFixture : public FeatureFixture {
 protected:
  void SetUp() override {
    FeatureFixture::SetUp();
    Items::Tables& t = Items::Current();
    WorldTest::Name(t.upgradeBase[2].name, "GREEN POD");
    t.upgradeBase[2].missionCritical = 1;
    t.upgradeBase[2].ownerTeam = 1;
    t.upgradeBase[2].pickupRule = 2;
    WorldTest::Name(t.upgradeBase[3].name, "Red Pod");
    t.upgradeBase[3].missionCritical = 1;
    t.upgradeBase[3].ownerTeam = 2;
    t.upgradeBase[3].pickupRule = 2;
    t.upgradeCount = 4;
    Mission::Pods.baseCount = 2;
    Mission::Pods.spawnsPerBase = 1;
    Mission::Pods.points[0][0] = Vector3(0.0f, 800.0f, 0.0f);
    Mission::Pods.points[0][1] = Vector3(0.0f, 500.0f, 0.0f);
    Mission::Pods.facings[0][1] = Vector3(0.0f, -1.0f, 0.0f);
    Mission::Pods.points[1][0] = Vector3(0.0f, -800.0f, 0.0f);
    Mission::Pods.points[1][1] = Vector3(0.0f, -500.0f, 0.0f);
    Mission::Pods.facings[1][1] = Vector3(0.0f, 1.0f, 0.0f);
  }
};

TEST_F(PodFixture, TheGameTypeDecidesWhichObjectsAreBuilt) {
  const struct {
    int32_t gameType;
    size_t bases, pods, spawns;
  } cases[] = {{0, 0, 0, 0}, {1, 2, 2, 2}, {2, 0, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gameType);
    Manager::TheObjectManager.RemoveAll();
    Mission::GameType = c.gameType;
    World::CreateCaptureThePod();
    EXPECT_EQ(AllOf<Mission::CTP::Base>().size(), c.bases);
    EXPECT_EQ(AllOf<Upgrade>().size(), c.pods);
    EXPECT_EQ(AllOf<Mission::CTP::Spawn>().size(), c.spawns);
  }
  // The pods are found by name in any case: base 1's pod is record 2 + 1.
  EXPECT_EQ(Mission::CTP::GreenPodBase(), 2);
  // A spawn facing (0, -1, 0) at (0, 500, 0) stands at (0, 508, 0) with its Y axis up the map.
  const Mission::CTP::Spawn* spawn = Mission::CTP::SpawnAt(0, 0);
  ASSERT_NE(spawn, nullptr);
  EXPECT_FLOAT_EQ(spawn->GetPosition().y, 508.0f);
  EXPECT_FLOAT_EQ(spawn->GetRotation().At(1, 1), 1.0f);
  EXPECT_EQ(spawn->GetRespawnsLeft(), 3);
}

TEST_F(PodFixture, ADestroyedShipWaitsAtItsSpawnAndComesBackUnderItsId) {
  Mission::GameType = 2;
  World::CreateCaptureThePod();
  Mission::CTP::Spawn* spawn = Mission::CTP::SpawnAt(1, 0);
  Ship* s = ShipAt(Vector3(100.0f, 0.0f, 0.0f), 1);
  const uint32_t id = s->GetId();
  EXPECT_EQ(Mission::CTP::ShipsLeftToSpawnExcept(0), 0);
  Manager::TheObjectManager.RemoveObject(s, 0);
  Flush();
  // Deathmatch queues from entry 1: one turn's wait, then the ship is back.
  EXPECT_EQ(spawn->QueuedShipId(1), id);
  EXPECT_EQ(Mission::CTP::ShipsLeftToSpawnExcept(0), 1);
  Mission::CTP::Spawn::RespawnNext(spawn);
  EXPECT_EQ(Manager::TheObjectManager.FindById(id), nullptr);
  Mission::CTP::Spawn::RespawnNext(spawn);
  Ship* back = dynamic_cast<Ship*>(Manager::TheObjectManager.FindById(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetTeam(), 1);
  EXPECT_EQ(spawn->GetRespawnsLeft(), 2);
  EXPECT_EQ(Mission::CTP::ShipsLeftToSpawnExcept(0), 0);
  // A spawn with no respawns left brings nobody back, and its queue does not count.
  spawn->SetRespawnsLeft(0);
  Manager::TheObjectManager.RemoveObject(back, 0);
  Flush();
  EXPECT_EQ(Mission::CTP::ShipsLeftToSpawnExcept(0), 0);
}

TEST_F(PodFixture, TwoPodsCarriedHomeDecideTheMatch) {
  Mission::GameType = 1;
  World::CreateCaptureThePod();
  Ship* s = ShipAt(Vector3(0.0f, 700.0f, 0.0f), 0);
  // The green ship brings the red pod home: one point, the pod goes back to red's base.
  s->SetUpgradeItem(0, Items::ItemCode(3));
  Mission::CTP::Base* home = AllOf<Mission::CTP::Base>().at(0);
  Game::OnCollision(s, home, s->GetPosition(), Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(Game::PodScore[0], 1);
  EXPECT_TRUE(s->GetUpgradeItem(0).IsEmpty());
  size_t redPods = 0;
  for (Upgrade* u : AllOf<Upgrade>())
    if (u->GetItem().Base() == 3 && u->GetPosition().y == -800.0f) ++redPods;
  EXPECT_EQ(redPods, 2u);
  // At the other team's base nothing scores.
  s->SetUpgradeItem(0, Items::ItemCode(3));
  Game::OnCollision(AllOf<Mission::CTP::Base>().at(1), s, s->GetPosition(), Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(Game::PodScore[0], 1);
  // The second pod home: the turn that ends decides for green.
  Game::OnCollision(s, home, s->GetPosition(), Vector3(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(Game::PodScore[0], 2);
  Match::TurnCounter = 1;
  game->Wake();
  PlayTurn();
  EXPECT_EQ(Game::WinnerTeam, 0);
}

template <class T>
int32_t SameAsDynamicCast(Manager::BasicObj* o) {
  EXPECT_EQ(Manager::As<T>(o), dynamic_cast<T*>(o)) << typeid(T).name() << " of object " << o->GetId();
  EXPECT_EQ(Manager::As<T>(static_cast<const Manager::BasicObj*>(o)), dynamic_cast<const T*>(o));
  return Manager::As<T>(o) != nullptr ? 1 : 0;
}

// The per-step and planning loops sort objects by their class tag: every class of the
// battlefield answers as a dynamic_cast does, and an object of another class (here one of a
// ship's wire kind) belongs to none.
TEST_F(PodFixture, EveryObjectsClassTagAnswersAsADynamicCast) {
  Mission::GameType = 1;
  World::CreateCaptureThePod();
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0].centre = Vector3(600.0f, 600.0f, 0.0f);
  Mission::AsteroidFields[0].radius = 10.0f;
  Asteroids::CreateFields();
  Mission::Wormholes = {MissionFile::WormholeRecord()};
  Wormholes::CreateAll();
  MissionFile::BarrierRecord wall;
  wall.from = Vector3(-100.0f, 0.0f, 0.0f);
  wall.to = Vector3(100.0f, 0.0f, 0.0f);
  Mission::Barriers = {wall};
  Barriers::CreateAll();
  MissionFile::TriggerRecord zone;
  zone.size = Vector3(50.0f, 50.0f, 0.0f);
  Mission::Triggers = {zone};
  Triggers::CreateAll();
  Ship* s = ShipAt(Vector3(0.0f, -300.0f, 0.0f), 0);
  new Missile(Items::ItemCode(0), s, 1, 0, 0, nullptr, 0);
  struct Other : Manager::BasicObj {
    Other() : Manager::BasicObj(kShip, &Manager::TheObjectManager, 0, 0, 2, 0.0f) {}
  };
  new Other();

  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  std::set<int> classes;
  for (int32_t i = 0; i < count; ++i) {
    Manager::BasicObj* o = list[i];
    const int32_t matches = SameAsDynamicCast<Ship>(o) + SameAsDynamicCast<Missile>(o) +
                            SameAsDynamicCast<Asteroids::Asteroid>(o) + SameAsDynamicCast<Upgrade>(o) +
                            SameAsDynamicCast<Mission::CTP::Spawn>(o) + SameAsDynamicCast<Mission::CTP::Base>(o) +
                            SameAsDynamicCast<Wormholes::Wormhole>(o) +
                            SameAsDynamicCast<Barriers::Barrier>(o) + SameAsDynamicCast<Triggers::MissTrigger>(o);
    EXPECT_EQ(matches, o->GetClass() == Manager::BasicObj::Class::kOther ? 0 : 1);
    classes.insert(int(o->GetClass()));
  }
  // Every class was there, and the plain object of the ship's kind had none.
  EXPECT_EQ(classes.size(), 10u);
}

}  // namespace
