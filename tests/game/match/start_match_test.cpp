// Match start on one machine: everything drawn in it comes after the seed, so that every
// machine starts the same match.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/match/Links.h"
#include "game/world/Links.h"
#include "game/match/Session.h"
#include "game/world/Asteroids.h"
#include "game/world/Events.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/WorldFixture.h"
#include "game/world/MissionLoad.h"
#include "game/world/Wave.h"
#include "game/world/WorldHash.h"
#include "game/world/WorldTables.h"
#include "game/world/Wormholes.h"
#include "script/Runtime.h"
#include "game/match/Protocol.h"
#include "game/replays/Replay.h"
#include "support/WaitUntil.h"
#include "RawClient.h"

namespace {

class StartMatch : public WorldTest::WorldFixture {
 protected:
  void Squads(int n) {
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Mission::AsteroidFieldCount = 0;
    }
    WorldTest::HullSquadsInALine(n, 100.0f);
  }
  // A replay-flagged start writes no recording.
  void Start(uint32_t seed) {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::StartMatch(seed, 2);
  }
  void End() {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
};

TEST_F(StartMatch, TheComputersStrengthFollowsTheDifficulty) {
  Squads(2);
  for (const bool commander : {false, true}) {
    SCOPED_TRACE(commander ? "commander" : "plain");
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.difficulty = 0.0f;
      Match::Settings.commander = commander;
    }
    Start(9);
    const Match::PlayerRecord c = Match::PlayerCopy(Match::kComputer);
    int32_t sum = 0;
    for (uint8_t level : c.skills) sum += level;
    EXPECT_EQ(sum, 20 + 10 + 15);
    EXPECT_GE(c.skills[Match::kScanner], 20);
    EXPECT_GE(c.skills[Match::kSmuggler], 10);
    EXPECT_EQ(c.experience, commander ? 0u : 4000u);
    End();
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.commander = 0;
  }
}

TEST_F(StartMatch, PlayersWithoutASquadGetDifferentOnesDrawnAfterTheSeed) {
  Squads(4);
  uint8_t first[2] = {};
  for (int run = 0; run < 2; ++run) {
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 2;
    }
    Match::LocalPlayer = 1;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0).squad = 255;
      Match::Player(1).squad = 255;
    }
    Start(31);
    const uint8_t a = Match::PlayerCopy(0).squad, b = Match::PlayerCopy(1).squad;
    EXPECT_LT(a, 4);
    EXPECT_LT(b, 4);
    EXPECT_NE(a, b);
    EXPECT_EQ(Match::LocalTeam, Mission::SquadCopy(b).team);
    EXPECT_EQ(Match::TurnCounter, 1);
    if (run == 0) {
      first[0] = a;
      first[1] = b;
    } else {
      EXPECT_EQ(a, first[0]);
      EXPECT_EQ(b, first[1]);
    }
    End();
    EXPECT_EQ(Match::TurnCounter, -1);
  }
}

// What a match hashes to at its start and after each of its first two turns, with the step
// count its physics world stands at as it starts.
struct MatchPrint {
  std::vector<uint64_t> hashes;
  int32_t worldSteps = 0;
  bool operator==(const MatchPrint&) const = default;
};

// A machine that played other matches before (a pod map among them) starts the next one
// where a fresh machine, a joiner seated for it and the replay of it start: the same hashes
// turn by turn. Neither the physics world's step count, nor the layout of the pod map the
// tables keep for a map without pods, nor the spawn weapon the pod map's spawns found, comes
// with it into the next match.
TEST_F(StartMatch, AMatchPlaysAsOnAFreshMachineWhateverWasPlayedBefore) {
  WorldTest::Name(Items::Current().missileBase[1].name, "SpawnKiller");
  auto play = [&](uint32_t seed) {
    MatchPrint print;
    Start(seed);
    print.worldSteps = Manager::TheObjectManager.Simulator()->Frame();
    for (int turn = 0; turn <= 2; ++turn) {
      if (turn > 0) {
        game->Wake();
        PlayTurn();
      }
      Kernel::MutexLock players(Match::PlayerDataLock());
      print.hashes.push_back(World::StateHash());
    }
    End();
    return print;
  };
  Squads(2);
  const MatchPrint first = play(5);
  {
    // A Deathmatch map of two bases with a spawn each.
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::GameType = 2;
    Mission::Pods.baseCount = 2;
    Mission::Pods.spawnsPerBase = 1;
    Mission::Pods.points[0][1] = Math::Vector3(0.0f, 500.0f, 0.0f);
    Mission::Pods.facings[0][1] = Math::Vector3(0.0f, -1.0f, 0.0f);
    Mission::Pods.points[1][1] = Math::Vector3(0.0f, -500.0f, 0.0f);
    Mission::Pods.facings[1][1] = Math::Vector3(0.0f, 1.0f, 0.0f);
  }
  play(6);
  {
    // The first map again: a map without pods keeps the last layout in the tables.
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::GameType = 0;
  }
  EXPECT_EQ(play(5), first);
}

// One asteroid field of radius 100 holds int(100 * 100 * pi / 10000) + 1 = 4 asteroids: the
// start makes them once, and the registry knows every one. A start also forgets the last
// match's on-screen events and ship statistics: a second match lists its own ships only.
TEST_F(StartMatch, TheMapIsMadeOnceAndTheLastMatchsEventsAndStatisticsAreGone) {
  Squads(2);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Mission::AsteroidFieldCount = 1;
      Mission::AsteroidFields[0] = Mission::AsteroidFieldRecord();
      Mission::AsteroidFields[0].centre = Math::Vector3(0.0f, 500.0f, 0.0f);
      Mission::AsteroidFields[0].radius = 100.0f;
    }
    Events::Add(std::make_unique<Events::Record>(10.0f, std::make_unique<Events::Text>("last match", 1, 1, 1)));
    Start(5);
    int32_t count = 0, rocks = 0, ships = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      rocks += dynamic_cast<Asteroids::Asteroid*>(list[i]) != nullptr ? 1 : 0;
      ships += dynamic_cast<Ship*>(list[i]) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(rocks, 4);
    EXPECT_EQ(Asteroids::Total, 4);
    EXPECT_EQ(ships, 2);
    int32_t records = 0;
    for (const Stats::ShipRecord& r : Stats::Table) records += r.shipId != 0xFFFFFFFFu ? 1 : 0;
    EXPECT_EQ(records, 2);
    EXPECT_EQ(Events::Count(), 0);
    End();
  }
}

}  // namespace

namespace {

TEST_F(StartMatch, AMissionWithAScriptMakesASandboxAndHandsTheTextToTheCompiler) {
  Squads(2);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 0;
    Mission::ScriptSource = "Function EveryTurn(turn)\nEnd Function\n";
  }
  Start(7);
  EXPECT_EQ(Match::SettingsNow().sandbox, 1);
  // No compiler in this test: the text is taken over all the same, so none of it is left for
  // the next match.
  EXPECT_EQ(Mission::scriptText, nullptr);
  EXPECT_EQ(Mission::scriptLength, 0u);
  End();
  // The script's sandbox was that match's: the setting of before is the next one's.
  EXPECT_EQ(Match::SettingsNow().sandbox, 0);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 1;
    Mission::ScriptSource = "Function EveryTurn(turn)\nEnd Function\n";
  }
  Start(7);
  End();
  EXPECT_EQ(Match::SettingsNow().sandbox, 1);
  // Without a script the setting stays as the host left it.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 0;
    Mission::ScriptSource.clear();
  }
  Start(7);
  EXPECT_EQ(Match::SettingsNow().sandbox, 0);
  EXPECT_EQ(Mission::scriptLength, 0u);
  End();
}

// A machine that decides game events goes on numbering its objects after the start's; a
// client of a replicated match numbers its own far above every id its host hands out, so
// that the two never meet. Every player is in the match.
TEST_F(StartMatch, AReplicatedClientsOwnObjectsTakeIdsApartFromTheHostsAndEveryoneIsInTheMatch) {
  Squads(2);
  // The world learns whether this machine decides it through the game's link to the match.
  World::InstallMatch(&Match::TheWorldLink());
  struct Uninstall {
    ~Uninstall() { World::InstallMatch(nullptr); }
  } uninstall;
  struct Case {
    const char* name;
    bool client;
    uint8_t replication;
    bool apart;
  };
  for (const Case& c : {Case{"alone", false, 1, false}, Case{"client, every machine simulating", true, 0, false},
                        Case{"client, replicated", true, 1, true}}) {
    SCOPED_TRACE(c.name);
    // A client: this machine's link reaches a host.
    std::unique_ptr<Network::Network> host, net;
    if (c.client) {
      host = std::make_unique<Network::Network>(0, 0.56f, "Host");
      ASSERT_TRUE(host->Host(4, 0));
      net = std::make_unique<Network::Network>(0, 0.56f, "Client");
      ASSERT_TRUE(net->ConnectToAddress(("127.0.0.1:" + std::to_string(host->ListenPort())).c_str()));
    }
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.replication = c.replication;
      Match::PlayerCount = 3;
      for (int p = 0; p < 3; ++p) Match::WaitFlags[p] = 1;
    }
    Start(11);
    const int32_t made = Manager::TheObjectManager.Count();
    EXPECT_GT(made, 0);
    if (c.apart) EXPECT_EQ(Manager::TheObjectManager.NextId(), 0x40000000u);
    else EXPECT_EQ(Manager::TheObjectManager.NextId(), uint32_t(made) + 1);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(Match::WaitFlagOf(p), 2u);
    End();
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.replication = 0;
    Match::PlayerCount = 1;
  }
}

// A wave still spreading when the match ends goes with the match.
TEST_F(StartMatch, TheEndTakesTheWavesStillRunning) {
  Squads(2);
  Start(3);
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    ASSERT_NE(Wave::Fire(Items::ItemCode(0), nullptr, 0, kNoOrigin), nullptr);
  }
  EXPECT_EQ(Waves::Count(), 1);
  End();
  EXPECT_EQ(Waves::Count(), 0);
}

// The wormhole list holds the map's wormholes while they live and none once they are deleted,
// however that happens: the world's clearing (a match start, the object manager's shutdown, as
// a new start-up configures it) deletes them without the removal callback. Walks of the list
// (the state hash, the warp rule) read freed wormholes here before.
TEST_F(StartMatch, TheWormholeListKeepsNoWormholeTheWorldHasDeleted) {
  Squads(2);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::Wormholes.assign(2, MissionFile::WormholeRecord());
    Mission::Wormholes[0].position = Math::Vector3(0.0f, -400.0f, 0.0f);
    Mission::Wormholes[1].position = Math::Vector3(0.0f, 400.0f, 0.0f);
  }
  Start(5);
  ASSERT_EQ(Wormholes::Count, 2);
  // The next match start empties the world before it makes this map's one wormhole.
  End();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::Wormholes.resize(1);
  }
  Start(6);
  ASSERT_EQ(Wormholes::Count, 1);
  ASSERT_NE(Wormholes::List[0], nullptr);
  EXPECT_EQ(Manager::TheObjectManager.FindById(Wormholes::List[0]->GetId()), Wormholes::List[0]);
  End();
  ASSERT_TRUE(World::ConfigureObjectManager(nullptr, &Game::OnObjectRemoved));
  EXPECT_EQ(Wormholes::Count, 0);
  for (const Wormholes::Wormhole* w : Wormholes::List) EXPECT_EQ(w, nullptr);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    World::StateHash();
  }
  const Math::Vector3 warp = Wormholes::PredictWarp(Math::Vector3(0.0f, -400.0f, 0.0f), Math::Vector3(0.0f, 10.0f, 0.0f));
  EXPECT_EQ(warp.x, 0.0f);
  EXPECT_EQ(warp.y, 0.0f);
}

}  // namespace

namespace {

int32_t SeatOf(const char* name) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t p = 0; p < Match::PlayerCount; ++p)
    if (std::strcmp(Match::PlayerTable[p].name, name) == 0) return p;
  return -1;
}

}  // namespace

// The host starts its match while it is in the middle of a client's wait-room message (it
// holds "GamePhase" while it judges and answers one). The start waits for the answer: sent
// before it, the start would reach the client ahead of the answer, and a client that hears
// a wait-room answer in its running match takes its host for a hostile one and leaves.
TEST_F(StartMatch, TheStartWaitsForTheMessageTheHostIsAnswering) {
  Squads(2);
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  RawClient client(host.ListenPort(), "Client");
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(WaitUntil(5.0, [] { return SeatOf("Client") > 0; }));
  std::thread starter;
  {
    Kernel::MutexLock answering(Match::GamePhaseLock());
    starter = std::thread([] { Match::StartGameFromWaitRoom(5); });
    // Nothing to wait for when the start rightly waits: a short look for one that does not.
    EXPECT_FALSE(WaitUntil(1.0, [&] { return !client.Of(Match::kStartMatch).empty(); }));
    Match::SendChat("the answer");
  }
  starter.join();
  ASSERT_TRUE(WaitUntil(5.0, [&] { return !client.Of(Match::kStartMatch).empty(); }));
  std::vector<uint8_t> order;
  for (const Match::Bytes& b : client.All())
    if (b[0] == Match::kChat || b[0] == Match::kStartMatch) order.push_back(b[0]);
  EXPECT_EQ(order, (std::vector<uint8_t>{Match::kChat, Match::kStartMatch}));
  End();
  Match::EndSession();
  Replay::Close();
}
