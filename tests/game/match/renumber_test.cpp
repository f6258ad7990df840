// A player who leaves takes his place in the player table with him: the last player moves
// into it, and the ships' statistics follow their owners there, live on the host and when a
// replay plays a log-out back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "SessionSupport.h"
#include "engine/services/Network/Network.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/WorldFixture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using WorldTest::WorldFixture;

void Say(Network::Network& from, const Match::Bytes& b) { from.SendToAll(b.data(), int32_t(b.size())); }

// The owner of each used statistics record, in table order.
std::vector<int32_t> Owners() {
  std::vector<int32_t> owners;
  for (const Stats::ShipRecord& r : Stats::Table)
    if (r.shipId != 0xFFFFFFFFu) owners.push_back(r.owner);
  return owners;
}

TEST_F(WorldFixture, AHostsLeaverTakesHisStatisticsAndTheLastPlayerKeepsHis) {
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  const std::string address = "127.0.0.1:" + std::to_string(host.ListenPort());
  Network::Network::SetHandshakeWaits(5000, 5000);
  auto alice = std::make_unique<Network::Network>(0, 0.56f, "Alice");
  Network::Network bob(0, 0.56f, "Bob");
  ASSERT_TRUE(alice->ConnectToAddress(address.c_str()));
  Say(*alice, SessionTest::OwnFingerprint());
  ASSERT_TRUE(WaitUntil(5.0, [] { return Match::PlayersInTable() == 2; }));
  ASSERT_TRUE(bob.ConnectToAddress(address.c_str()));
  Say(bob, SessionTest::OwnFingerprint());
  ASSERT_TRUE(WaitUntil(5.0, [] { return Match::PlayersInTable() == 3; }));
  // A ship statistics record for each of the three players.
  Stats::Clear();
  for (int32_t p = 0; p < 3; ++p) {
    Stats::Table[p].shipId = uint32_t(100 + p);
    Stats::Table[p].owner = p;
    Stats::Table[p].team = int8_t(p);
  }
  alice.reset();
  ASSERT_TRUE(WaitUntil(5.0, [] {
    Kernel::MutexLock players(Match::PlayerDataLock());
    return Match::PlayerCount == 2;
  }));
  EXPECT_STREQ(Match::PlayerCopy(1).name, "Bob");
  EXPECT_EQ(Owners(), (std::vector<int32_t>{0, -1, 1}));
  Match::EndSession();
}

TEST_F(WorldFixture, AReplaysLogOutRenumbersTheStatisticsAsTheMatchDid) {
  TempDir dir(TempDir::kEnter);
  // A live match of three local players, one ship each, whose first player logs out.
  Match::TurnCounter = -1;
  Match::SetNetworkMode(0);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 3;
  }
  Match::LocalPlayer = 0;
  WorldTest::HullSquadsInALine(3, 200.0f);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (int32_t i = 0; i < 3; ++i) Match::Player(i).squad = uint8_t(i);
  }
  Match::StartGameFromWaitRoom(5);
  Replay::WriteShipSnapshot();
  Replay::WriteLogOut(0);
  Replay::WriteShipSnapshot();
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  std::string error;
  ASSERT_TRUE(Replay::StartPlayback(Replay::kTempFile, &error)) << error;
  Replay::PlayTurn();
  EXPECT_EQ(Owners(), (std::vector<int32_t>{0, 1, 2}));
  Replay::PlayTurn();
  EXPECT_EQ(Match::PlayersInTable(), 2);
  EXPECT_EQ(Owners(), (std::vector<int32_t>{-1, 1, 0}));
  // Left, as the battlefield view leaves a playback: its end is the machine's.
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Match::EndMatch();
}

}  // namespace
