// The match's object-replication callbacks: the factory of create messages, the players'
// focus points and the relevance test the host's sending pass asks.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/ByteStream.h"
#include "engine/core/Window.h"
#include "game/match/NamedCalls.h"
#include "game/match/Session.h"
#include "game/world/Asteroids.h"
#include "game/world/Ship.h"
#include "game/world/Upgrade.h"
#include "game/world/WorldFixture.h"

namespace {

class ReplicationCallbacks : public WorldTest::WorldFixture {};

std::vector<uint8_t> UpgradeData(int32_t owner, float x, float y) {
  Core::ByteWriter w;
  w.i32(owner);
  w.f32(x);
  w.f32(y);
  w.f32(0.0f);
  for (int8_t b : {1, -1, -1, -1, -1, -1}) w.i8(int8_t(b));
  return w.take();
}

TEST_F(ReplicationCallbacks, TheFactoryMakesShipsAndUpgradesAndNothingElse) {
  Ship* owner = new Ship(0);
  const uint8_t design[4] = {0, 0, 0, 0};
  Manager::BasicObj* ship = Match::CreateReplicatedObject(0, design, 4);
  ASSERT_NE(dynamic_cast<Ship*>(ship), nullptr);

  for (uint8_t kind : {1, 2}) {
    const std::vector<uint8_t> data = UpgradeData(int32_t(owner->GetId()), 12.0f, -3.0f);
    Upgrade* u = dynamic_cast<Upgrade*>(Match::CreateReplicatedObject(kind, data.data(), uint32_t(data.size())));
    ASSERT_NE(u, nullptr) << int(kind);
    EXPECT_EQ(u->GetSourceId(), owner->GetId());
    EXPECT_EQ(u->GetPosition().x, 12.0f);
    EXPECT_EQ(u->GetItem().Base(), 1);
  }
  // An owner id that names no ship: an upgrade of no one.
  const std::vector<uint8_t> orphan = UpgradeData(424242, 0, 0);
  Upgrade* u = dynamic_cast<Upgrade*>(Match::CreateReplicatedObject(1, orphan.data(), uint32_t(orphan.size())));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->GetSourceId(), 0u);

  const int32_t count = Manager::TheObjectManager.Count();
  const std::vector<uint8_t> full = UpgradeData(int32_t(owner->GetId()), 0, 0);
  struct Refused {
    uint8_t kind;
    uint32_t length;
  };
  // Data short of its kind's fields, and kinds this world does not replicate.
  for (const Refused& r : {Refused{0, 3}, Refused{1, 21}, Refused{2, 0}, Refused{4, 22}, Refused{9, 22}, Refused{127, 22}})
    EXPECT_EQ(Match::CreateReplicatedObject(r.kind, full.data(), r.length), nullptr) << int(r.kind) << " " << r.length;
  EXPECT_EQ(Manager::TheObjectManager.Count(), count);
  // An upgrade placed at no place in the world: no number, or past the world's reach.
  for (const float x : {std::nanf(""), INFINITY, 3e38f, -10000.5f}) {
    const std::vector<uint8_t> nowhere = UpgradeData(int32_t(owner->GetId()), x, 0);
    EXPECT_EQ(Match::CreateReplicatedObject(1, nowhere.data(), uint32_t(nowhere.size())), nullptr) << x;
  }
  EXPECT_EQ(Manager::TheObjectManager.Count(), count);
  EXPECT_NE(dynamic_cast<Asteroids::Asteroid*>(Match::CreateReplicatedObject(3, nullptr, 0)), nullptr);
}

TEST_F(ReplicationCallbacks, FocusFollowsEachPlayersShipsAndRelevanceEndsBelow600) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 3;
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::ActivePlayerCount = 3;
  }
  for (int p = 0; p < 3; ++p) {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(p).team = int8_t(p);
    Match::Player(p).teamSlot = 0;
    Match::PlayerFocus[p] = Math::Vector3(99, 99, 99);
  }
  Ship* first = new Ship(0);
  first->SetTeam(0);
  first->SetPosition(100, 0, 0);
  Ship* last = new Ship(0);
  last->SetTeam(0);
  last->SetPosition(200, 50, 0);
  Ship* other = new Ship(0);
  other->SetTeam(1);
  other->SetPosition(-300, 0, 0);
  Match::UpdatePlayerFocus();
  {
    // The last ship of a player in the list wins; a player without ships is at the origin.
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Match::PlayerFocus[0].x, 200.0f);
    EXPECT_EQ(Match::PlayerFocus[0].y, 50.0f);
    EXPECT_EQ(Match::PlayerFocus[1].x, -300.0f);
    EXPECT_EQ(Match::PlayerFocus[2].x, 0.0f);
    EXPECT_EQ(Match::PlayerFocus[2].z, 0.0f);
    for (int8_t& p : Match::NetIdToPlayer) p = -1;
    Match::NetIdToPlayer[5] = 2;
  }
  Ship* probe = new Ship(0);
  struct Case {
    float x;
    bool relevant;
  };
  for (const Case& c : {Case{0, true}, Case{599.9f, true}, Case{600, false}, Case{-600, false}, Case{700, false}}) {
    probe->SetPosition(c.x, 0, 0);
    EXPECT_EQ(Match::IsObjectRelevant(probe, 5), c.relevant) << c.x;
  }
  // A connection of no player gets nothing.
  probe->SetPosition(0, 0, 0);
  EXPECT_FALSE(Match::IsObjectRelevant(probe, 6));
  EXPECT_FALSE(Match::IsObjectRelevant(probe, 200));
}

// Sends a direct-control move for the ship through its handler.
void Steer(uint32_t shipId, double time, float turn) {
  Ship::MoveRecord r;
  r.shipId = shipId;
  r.time = time;
  r.turn = turn;
  uint8_t payload[Ship::MoveRecord::kBytes] = {};
  r.Write(payload);
  Match::ClientMove(payload);
}

TEST_F(ReplicationCallbacks, ALateClientMoveIsRunAgainFromWhereTheCurrentMoveBegan) {
  Ship* ship = new Ship(0);
  ship->SetPosition(0, 0, 0);
  ship->Orient(0, 1, 0);
  ship->SetVelocity(0, 10, 0);
  // A first move from (0, 0) going up at 10, and a second that begins at 1.0 (the world has
  // moved the ship meanwhile; the re-run under the first move agrees with it).
  Steer(ship->GetId(), 0.0, 0.0f);
  ship->FlyStep(1.0f);
  ship->SetPosition(0, 10, 0);
  Steer(ship->GetId(), 1.0, 0.0f);
  EXPECT_NEAR(ship->GetPosition().y, 10.0, 1e-4);
  ASSERT_NE(ship->GetMoveHead(), nullptr);
  ASSERT_NE(ship->GetMoveHead()->older, nullptr);
  // Half a second goes by under it; then a turn arrives stamped 0.2 after its start.
  ship->FlyStep(0.5f);
  ship->SetPosition(0, 15, 0);
  Steer(ship->GetId(), 1.2, 2.0f);
  // From (0, 10): straight for 0.2, then 0.3 turning at 2 degrees a second, 0.5 s at 10.
  const Math::Vector3 p = ship->GetPosition();
  EXPECT_NEAR(p.x, 0.0, 1e-4);
  EXPECT_NEAR(p.y, 15.0, 1e-4);
  const Math::Matrix4 r = ship->GetRotation();
  const double fx = -r.At(0, 1), fy = -r.At(1, 1);
  EXPECT_NEAR(std::atan2(fy, fx) - std::atan2(1.0, 0.0), 0.6 * M_PI / 180.0, 1e-5);
  // The new record is current, with the old one as its only successor, and time restarts.
  Ship::MoveRecord* head = ship->GetMoveHead();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->time, 1.2);
  ASSERT_NE(head->older, nullptr);
  EXPECT_EQ(head->older->time, 1.0);
  EXPECT_EQ(head->older->older, nullptr);
  EXPECT_EQ(ship->GetTimeSinceHeadMove(), 0.0);
  // A move for a ship that is gone changes nothing.
  Steer(ship->GetId() + 1000, 2.0, 1.0f);
  EXPECT_EQ(ship->GetMoveHead(), head);
}

// A direct-control move whose time, thrust or turn is no number or past what the world allows
// (a push or a spin of the world's reach a second, or a re-run of more than a few turns) is
// refused whole: the ship's moves, place, velocity and turn stay as they were.
TEST_F(ReplicationCallbacks, AClientMoveOfNoNumberOrPastTheWorldIsRefused) {
  Ship* ship = new Ship(0);
  ship->SetPosition(0, 0, 0);
  ship->Orient(0, 1, 0);
  ship->SetVelocity(0, 10, 0);
  Steer(ship->GetId(), 0.0, 0.0f);
  ship->FlyStep(0.5f);
  Steer(ship->GetId(), 0.4, 1.0f);
  Ship::MoveRecord* const head = ship->GetMoveHead();
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->older, nullptr);
  const struct {
    const char* name;
    double time;
    float thrust, turn;
  } cases[] = {
      {"a time of no number", std::nan(""), 0.0f, 0.0f},
      {"an infinite time", -INFINITY, 0.0f, 0.0f},
      {"a time a million seconds on", 1e6, 0.0f, 0.0f},
      {"a thrust of no number", 0.6, std::nanf(""), 0.0f},
      {"a thrust past the world's reach", 0.6, 3e38f, 0.0f},
      {"an infinite turn", 0.6, 0.0f, INFINITY},
      {"a turn past the world's reach", 0.6, 0.0f, -20000.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Math::Vector3 at = ship->GetPosition(), v = ship->GetVelocity();
    const Math::Matrix4 turned = ship->GetRotation();
    Ship::MoveRecord r;
    r.shipId = ship->GetId();
    r.time = c.time;
    r.thrust = c.thrust;
    r.turn = c.turn;
    uint8_t payload[Ship::MoveRecord::kBytes] = {};
    r.Write(payload);
    Match::ClientMove(payload);
    EXPECT_EQ(ship->GetMoveHead(), head);
    EXPECT_TRUE(Math::Vector3::Equals(ship->GetPosition(), at));
    EXPECT_TRUE(Math::Vector3::Equals(ship->GetVelocity(), v));
    for (int e = 0; e < 16; ++e) EXPECT_EQ(ship->GetRotation().m[e], turned.m[e]) << e;
  }
}

}  // namespace
