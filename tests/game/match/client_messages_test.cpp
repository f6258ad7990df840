// What a client of a match does with the host's account data (message 21, the host's own form
// and the lobby's forwarded one), squad edits (12) and resyncs (16, 17), as its receive
// callback gets them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ClientFixture.h"
#include "engine/core/ByteStream.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/world/Asteroids.h"
#include "game/world/GameThread.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

namespace {

using Match::Bytes;

void Receive(const Bytes& b) { Match::OnClientGameMessage(b.data(), int32_t(b.size())); }

// One profile as the lobby writes it: money, experience, skills, the three counts, 120 places.
struct Profile {
  uint32_t money, experience;
  uint8_t skill;  // every skill at this level
  std::vector<int8_t> components, missiles, upgrades;  // base indices, no magics
};

void PutProfile(Core::ByteWriter& w, const Profile& p) {
  w.u32(p.money);
  w.u32(p.experience);
  for (int s = 0; s < 8; ++s) w.u8(p.skill);
  w.u8(uint8_t(p.components.size()));
  w.u8(uint8_t(p.missiles.size()));
  w.u8(uint8_t(p.upgrades.size()));
  int places = 0;
  for (const std::vector<int8_t>* section : {&p.components, &p.missiles, &p.upgrades})
    for (int8_t base : *section) {
      w.i8(base);
      for (int m = 0; m < 5; ++m) w.i8(-1);
      ++places;
    }
  for (; places < 120; ++places)
    for (int b = 0; b < 6; ++b) w.i8(-1);
}

// The lobby's account data (message 1) as the host forwards it: type 21, the player's index.
Bytes Forwarded(uint32_t player, const Profile& normal, const Profile& commander, uint8_t pilots) {
  Core::ByteWriter w;
  w.u8(Match::kPlayerAccount);
  w.zeros(3);
  w.u32(player);
  PutProfile(w, normal);
  w.u8(pilots);
  PutProfile(w, commander);
  w.zeros(1);
  return w.take();
}

// The host's own form: the second copy carries only its items.
Bytes HostForm(uint32_t player, const Profile& first, const Profile& second, uint8_t pilots) {
  Bytes b = Forwarded(player, first, second, pilots);
  const size_t items = second.components.size() + second.missiles.size() + second.upgrades.size();
  b.resize(size_t(Match::kAccountHead) + 6 * items);
  return b;
}

class ClientMessages : public MatchTest::ClientFixture {};

TEST_F(ClientMessages, AccountDataComesWholeFromTheProfileOfTheMatchsMode) {
  const Profile normal{500, 120, 1, {2, 3}, {1}, {}};
  const Profile commander{9000, 4500, 4, {0}, {}, {1, 1}};
  struct Case {
    const char* what;
    Bytes message;
    uint8_t commanderMode;
    const Profile& expected;
  };
  const Case cases[] = {
      {"forwarded, normal match", Forwarded(0, normal, commander, 3), 0, normal},
      {"forwarded, commander match", Forwarded(0, normal, commander, 3), 1, commander},
      {"host's form, normal match", HostForm(0, normal, commander, 3), 0, normal},
      {"host's form, commander match", HostForm(0, normal, commander, 3), 1, commander},
  };
  ASSERT_EQ(cases[0].message.size(), 1488u);
  ASSERT_EQ(cases[2].message.size(), 767u + 6u * 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0) = Match::PlayerRecord();
      Match::Player(0).AddUpgrade(Items::ItemCode(0));  // replaced, not kept
    }
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.commander = c.commanderMode;
    }
    Receive(c.message);
    const Match::PlayerRecord r = Match::PlayerCopy(0);
    EXPECT_EQ(r.pilotsLeft, 3);
    EXPECT_EQ(r.money, c.expected.money);
    EXPECT_EQ(r.experience, c.expected.experience);
    EXPECT_EQ(r.skills[Match::kSmuggler], c.expected.skill);
    ASSERT_EQ(r.componentCount, int(c.expected.components.size()));
    ASSERT_EQ(r.missileCount, int(c.expected.missiles.size()));
    ASSERT_EQ(r.upgradeCount, int(c.expected.upgrades.size()));
    int at = 0;
    for (const std::vector<int8_t>* section : {&c.expected.components, &c.expected.missiles, &c.expected.upgrades})
      for (int8_t base : *section) EXPECT_EQ(r.items[at++].Base(), base) << "place " << at - 1;
  }
  // An account of no player of the table, or of a length of neither form, changes nothing.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0) = Match::PlayerRecord();
  }
  Receive(Forwarded(5, normal, commander, 3));
  Bytes cut = Forwarded(0, normal, commander, 3);
  cut.pop_back();
  Receive(cut);
  EXPECT_EQ(Match::PlayerCopy(0).money, 0u);
  EXPECT_EQ(Match::PlayerCopy(0).componentCount, 0);
}

// The list's last player is this machine: a list that would leave the table empty is refused
// and changes nothing (it once made the local player -1 and indexed the table with it).
TEST_F(ClientMessages, APlayerListThatLeavesNoPlayerIsRefused) {
  Receive(Match::BuildPlayerList({1, {}}));
  EXPECT_EQ(Match::PlayersInTable(), 2);
  EXPECT_EQ(Match::LocalPlayer, 1);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 0;
  }
  Match::LocalPlayer = -1;
  Receive(Match::BuildPlayerList({0, {}}));
  EXPECT_EQ(Match::PlayersInTable(), 0);
  EXPECT_EQ(Match::LocalPlayer, -1);
  Receive(Match::BuildPlayerList({1, {{0, 0, Match::PlayerRecord()}}}));
  EXPECT_EQ(Match::PlayersInTable(), 1);
  EXPECT_EQ(Match::LocalPlayer, 0);
}

TEST_F(ClientMessages, ASquadEditStoresTheSquadsTeamAndAnEditOfNoTeamIsRefused) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::SquadCount = 2;
    Mission::Squads[1] = Mission::SquadRecord();
    Mission::Squads[1].team = 2;
    Match::Player(0).squad = 1;
  }
  Match::SquadEdit edit;
  edit.squad = 1;
  edit.team = 5;
  edit.shipCount = 1;
  std::strcpy(edit.names[0], "Hull");
  Receive(Match::BuildSquadEdit(edit));
  EXPECT_EQ(Mission::SquadCopy(1).team, 5);
  EXPECT_EQ(Mission::SquadCopy(1).shipCount, 1);
  EXPECT_STREQ(Mission::SquadCopy(1).designNames[0], "Hull");
  // Team 8 is no team: the whole edit is refused.
  edit.team = 8;
  edit.shipCount = 3;
  Receive(Match::BuildSquadEdit(edit));
  EXPECT_EQ(Mission::SquadCopy(1).team, 5);
  EXPECT_EQ(Mission::SquadCopy(1).shipCount, 1);
}

TEST_F(ClientMessages, ResyncsPlaceAndTurnOnlyObjectsOfTheirKind) {
  Ship* ship = new Ship(0);
  ship->PlaceAt(Math::Vector3(0, 0, 0));
  auto* rock = new Asteroids::Asteroid();
  rock->PlaceAt(Math::Vector3(50, 0, 0));
  Missile* missile = new Missile(Items::ItemCode(0), ship, 1, 0, 0, nullptr, 0);
  missile->PlaceAt(Math::Vector3(0, 50, 0));
  const uint32_t ids[3] = {ship->GetId(), rock->GetId(), missile->GetId()};

  // Every id in both messages; each moves only the objects of its own kind.
  for (uint8_t type : {Match::kAsteroidResync, Match::kMissileResync}) {
    Match::Resync m;
    m.count = 3;
    for (int i = 0; i < 3; ++i) {
      m.ids[i] = ids[i];
      m.x[i] = type == Match::kAsteroidResync ? 100.0f : -100.0f;
      m.y[i] = 30.0f;
      m.faceX[i] = 1.0f;  // facing +x: the Y axis turns to -x
      m.velX[i] = 2.0f;
      m.velY[i] = -3.0f;
    }
    Receive(Match::BuildResync(type, m));
  }
  // The network thread only queues them: the world changes on the main thread's next pass.
  EXPECT_EQ(rock->GetPosition().x, 50.0f);
  GameThread::DrainWakeQueue();
  EXPECT_EQ(ship->GetPosition().x, 0.0f) << "a ship is placed by no resync";
  for (const auto& [object, x] : {std::pair<Manager::BasicObj*, float>{rock, 100.0f}, {missile, -100.0f}}) {
    EXPECT_EQ(object->GetPosition().x, x);
    EXPECT_EQ(object->GetPosition().y, 30.0f);
    EXPECT_EQ(object->GetVelocity().x, 2.0f);
    EXPECT_EQ(object->GetVelocity().y, -3.0f);
    const Math::Matrix4 r = object->GetRotation();
    EXPECT_NEAR(r.At(0, 1), -1.0f, 1e-5f) << "the Y axis along minus the facing";
    EXPECT_NEAR(r.At(1, 1), 0.0f, 1e-5f);
    EXPECT_NEAR(r.At(2, 2), 1.0f, 1e-5f);
  }
}

}  // namespace
