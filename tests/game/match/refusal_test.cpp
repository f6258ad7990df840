// A refused message changes nothing: in a running match of three (the host 0, the client 1,
// another client 2; a squad and a ship each), every message the host's or a client's table
// refuses leaves the turn's counts as they were, so that the honest message after it is taken.
// Orders for a client's own ships, a catch-up copy outside a join or past the host's copy, the
// wait room's messages in a running match, a run-turn without a move of every player seated and
// a move while the turn runs prove a hostile host: the client takes nothing more from it. The
// host drops a seated player whose move has not come within its planning time and the grace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "SessionRoads.h"
#include "SessionSupport.h"
#include "engine/core/ByteIo.h"
#include "engine/core/StopLog.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/Links.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWait.h"
#include "game/match/TurnWatchInternal.h"
#include "game/match/WaitNotice.h"
#include "game/replays/Replay.h"
#include "game/replays/ReplayRecords.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"
#include "platform/MessageBox.h"
#include "support/ConsoleLines.h"
#include "support/TempDir.h"

namespace {

using Match::Bytes;

// The messages come on the transport's service thread, not the main thread that runs the turn.
void FromHost(const Bytes& b) {
  std::thread service([&b] { Match::OnClientGameMessage(b.data(), int32_t(b.size())); });
  service.join();
}
void FromClient(int32_t slot, const Bytes& b) {
  std::thread service([&] { Match::OnHostGameMessage(slot, b.data(), int32_t(b.size())); });
  service.join();
}

// The ids of the ships of player p's squad.
std::vector<uint32_t> ShipsOf(int32_t p) {
  const Match::PlayerRecord r = Match::PlayerCopy(p);
  Kernel::MutexLock objects(Manager::ObjActionLock());
  std::vector<uint32_t> ids;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (const Ship* s = dynamic_cast<const Ship*>(list[i]); s != nullptr && s->GetTeam() == r.team &&
                                                            s->GetTeamSlot() == r.teamSlot)
      ids.push_back(s->GetId());
  return ids;
}

// A move in a player's name (or -4 for a squad's owner) ordering the given ships.
Bytes MoveOf(int8_t mover, const std::vector<uint32_t>& ships, uint8_t squads = 1) {
  Match::MoveMessage m;
  m.player = mover;
  m.squadCount = squads;
  for (uint32_t id : ships) {
    Match::MoveEntry e;
    e.shipId = id;
    e.destX = e.destY = e.posX = e.posY = 50.0f;
    e.faceX = 1.0f;
    e.target = 0xFFFFFFFFu;
    m.entries.push_back(e);
  }
  return Match::BuildMove(m);
}

// The turn's counts as one machine keeps them.
struct Counts {
  uint32_t phase, received, ready;
  uint8_t moveStates[3];
  bool operator==(const Counts&) const = default;
};
Counts CountsNow() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  Counts c{Match::TurnPhase, Match::NumRcvd, Match::ReadyCount, {}};
  for (int p = 0; p < 3; ++p) c.moveStates[p] = Match::PlayerTable[p].moveState;
  return c;
}

// The program's own thread is the main loop's from the start of the run, for every test of it:
// the first box of a shuffled run may come from another thread (a session's watchdog, an
// update's), which would otherwise take the main thread's place, and no box queued for it
// would ever be shown.
class MainThread : public ::testing::Environment {
 public:
  void SetUp() override { Platform::SetMainThread(); }
};
[[maybe_unused]] ::testing::Environment* const kMainThread = ::testing::AddGlobalTestEnvironment(new MainThread);

class Refusals : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    World::InstallMatch(&Match::TheWorldLink());
    Match::InstallScreens(&screens);
    NewSession();
    // No chat yet: a case that looks for a line shown or not must not find an earlier case's.
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (Match::ChatLine& l : Match::ChatLines) l = Match::ChatLine();
  }
  void TearDown() override {
    Core::Stops().Forget();
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      if (Match::TurnCounter != -1) Match::EndMatch();
    }
    // The case's session ends with it.
    MatchTest::EndSessionHere();
    Match::Internal::ResetMessageState();
    Match::Internal::connected.store(false);
    Match::SetNetworkMode(0);
    Match::LocalPlayer = 0;
    Match::InstallScreens(nullptr);
    World::InstallMatch(nullptr);
    WorldFixture::TearDown();
  }
  // The next case's session starts afresh, as a client joins anew: nothing of the last one's
  // messages, leave or end carries over.
  static void NewSession() {
    Match::Internal::ResetMessageState();
    MatchTest::BeginClientSession();
  }
  // The match as machine `local` of three sees it: 2 host, 1 client.
  void Begin(uint8_t mode, int8_t local) {
    WorldTest::HullSquadsInALine(3, 300.0f);
    Match::SetNetworkMode(mode);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 3;
      for (int8_t& slot : Match::NetIdToPlayer) slot = -1;
      for (int p = 0; p < 3; ++p) {
        Match::Player(p).squad = uint8_t(p);
        Match::Player(p).networkId = uint32_t(p);
        Match::NetIdToPlayer[p] = mode == 2 && p > 0 ? int8_t(p) : int8_t(-1);
      }
    }
    Match::LocalPlayer = local;
    if (mode != 1) {
      // A host starts once its players are back from the last case's match and ready.
      if (mode == 2)
        for (int32_t p = 1; p < 3; ++p) {
          const Bytes ready = Match::BuildWord(Match::kReady, uint32_t(p));
          Match::OnHostGameMessage(p, ready.data(), int32_t(ready.size()));
        }
      Match::StartGameFromWaitRoom(7);
      return;
    }
    MatchTest::StartClientMatch(7);
  }
  // A client whose link is up and whose host has listed three players, itself the last.
  static void ClientOfThree() {
    Match::SetNetworkMode(1);
    {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::ClientConnected();
    }
    Match::PlayerListMessage list;
    list.reset = 1;
    for (uint8_t p = 0; p < 3; ++p) list.entries.push_back({p, 0, Match::PlayerRecord()});
    FromHost(Match::BuildPlayerList(list));
  }
  // The host back in its wait room from a match of three, player 1 named "Leaver", no chat.
  void HostAfterAMatchWithALeaver() {
    Begin(2, 0);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      std::strcpy(Match::Player(1).name, "Leaver");
      for (Match::ChatLine& l : Match::ChatLines) l = Match::ChatLine();
    }
    EndCase();
  }
  static bool ChatShows(const std::string& line) {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (const Match::ChatLine& l : Match::ChatLines)
      if (std::string(l.text) == line) return true;
    return false;
  }
  static void SetSandbox(bool on) {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = on ? 1 : 0;
  }
  // A case's match ends; the next one begins as a live match.
  static void EndCase() {
    SetSandbox(false);
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  TempDir dir{TempDir::kEnter};  // the match's recording
  MatchTest::StartScreens screens;
};

// A refused message, and the honest one that follows it; `taken` is what the honest one adds.
struct RefusedCase {
  const char* name;
  uint8_t mode;  // the machine: 2 the host, 1 the client (player 1 either way)
  std::function<Bytes()> refused, honest;
  std::function<void(Counts*)> taken;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

std::vector<RefusedCase> RefusedCases() {
  auto moved = [](int p, uint32_t received) {
    return [p, received](Counts* c) {
      c->received = received;
      if (p >= 0) c->moveStates[p] = 1;
    };
  };
  return {
      // The host's table: client 1 is the sender.
      {"HostOrdersForAnotherPlayersShips", 2, [] { return MoveOf(1, {ShipsOf(1)[0], ShipsOf(2)[0]}); },
       [] { return MoveOf(1, ShipsOf(1)); }, moved(1, 1)},
      {"HostOrdersForTheHostsShips", 2, [] { return MoveOf(1, ShipsOf(0)); }, [] { return MoveOf(1, ShipsOf(1)); },
       moved(1, 1)},
      {"HostDamagedMove", 2,
       [] {
         Bytes b = MoveOf(1, ShipsOf(1));
         b.pop_back();
         return b;
       },
       [] { return MoveOf(1, ShipsOf(1)); }, moved(1, 1)},
      {"HostTurnFinishedOutsideATurn", 2, [] { return Match::BuildPlayerByte(Match::kTurnFinished, 1); },
       [] { return MoveOf(1, ShipsOf(1)); }, moved(1, 1)},
      // A client's table: the host sends.
      {"ClientOrdersForAnotherPlayersShips", 1, [] { return MoveOf(0, {ShipsOf(0)[0], ShipsOf(2)[0]}); },
       [] { return MoveOf(0, ShipsOf(0)); }, moved(0, 1)},
      {"ClientMoveForNoOtherPlayer", 1, [] { return MoveOf(1, {}); }, [] { return MoveOf(0, ShipsOf(0)); },
       moved(0, 1)},
      {"ClientSquadMoveCountingTooMany", 1, [] { return MoveOf(-4, ShipsOf(2), 5); },
       [] { return MoveOf(-4, ShipsOf(2)); }, moved(-1, 1)},
      {"ClientTurnFinishedOutsideATurn", 1, [] { return Match::BuildPlayerByte(Match::kTurnFinished, 0); },
       [] { return MoveOf(0, ShipsOf(0)); }, moved(0, 1)},
      {"ClientTurnPhaseOutOfACatchUp", 1, [] { return Match::BuildWord(Match::kTurnPhase, 0); },
       [] { return MoveOf(0, ShipsOf(0)); }, moved(0, 1)},
  };
}

class RefusedMessages : public Refusals, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedMessages, LeaveTheTurnsCountsAsTheyWereAndTheHonestOneIsTaken) {
  const RefusedCase& c = GetParam();
  Begin(c.mode, c.mode == 2 ? 0 : 1);
  for (int p = 0; p < 3; ++p) ASSERT_EQ(ShipsOf(p).size(), 1u);
  const Counts before = CountsNow();
  const uint64_t recorded = std::filesystem::file_size(Replay::kTempFile);
  auto deliver = [&](const Bytes& b) {
    if (c.mode == 2) FromClient(1, b);
    else FromHost(b);
  };
  deliver(c.refused());
  EXPECT_EQ(CountsNow(), before);
  EXPECT_EQ(std::filesystem::file_size(Replay::kTempFile), recorded) << "nothing recorded";
  deliver(c.honest());
  Counts after = before;
  c.taken(&after);
  EXPECT_EQ(CountsNow(), after) << "the honest message is taken";
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedMessages, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// A move whose figures no honest machine sends, wherever in its entry: a destination or a
// place that is no number, infinite or past the world's reach, a facing that is no direction (no
// number, infinite, of length 0 or 2), a launcher entry no ship has. The host's table refuses it
// from client 1, a client's from its host (player 0's move), with the figure's words: nothing
// of it lands on the ship, is counted or recorded, and the sender's honest move after it is
// taken as any refused sender's is.
struct FigureCase {
  const char* name;
  const char* words;  // the refusal's
  std::function<void(Match::MoveEntry&)> spoil;
};

void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.name; }

std::vector<FigureCase> FigureCases() {
  const char* const destination = "a move whose destination is no place in the world";
  const char* const place = "a move placing a ship at no place in the world";
  const char* const facing = "a move whose facing is no direction";
  const char* const launcher = "a move with a launcher entry no ship has";
  return {
      {"DestinationNotANumber", destination, [](Match::MoveEntry& e) { e.destX = std::nanf(""); }},
      {"DestinationInfinite", destination, [](Match::MoveEntry& e) { e.destY = -INFINITY; }},
      {"DestinationBeyondTheWorld", destination, [](Match::MoveEntry& e) { e.destX = 3e38f; }},
      {"DestinationJustPastTheReach", destination, [](Match::MoveEntry& e) { e.destY = 10000.5f; }},
      {"PlaceNotANumber", place, [](Match::MoveEntry& e) { e.posY = std::nanf(""); }},
      {"PlaceInfinite", place, [](Match::MoveEntry& e) { e.posX = INFINITY; }},
      {"PlaceBeyondTheWorld", place, [](Match::MoveEntry& e) { e.posX = -3e38f; }},
      {"FacingNotANumber", facing, [](Match::MoveEntry& e) { e.faceX = std::nanf(""); }},
      {"FacingInfinite", facing, [](Match::MoveEntry& e) { e.faceY = INFINITY; }},
      {"FacingOfLengthTwo", facing, [](Match::MoveEntry& e) { e.faceX = 2.0f; }},
      {"FacingOfLengthZero", facing, [](Match::MoveEntry& e) { e.faceX = e.faceY = 0.0f; }},
      {"LaunchEntryPastTheUpgradeLaunchers", launcher, [](Match::MoveEntry& e) { e.launchers[2] = 45; }},
      {"LaunchEntryBelowSelfDestruct", launcher, [](Match::MoveEntry& e) { e.launchers[9] = -5; }},
      {"LaunchEntryFarOut", launcher, [](Match::MoveEntry& e) { e.launchers[0] = -128; }},
  };
}

class MovesOutsideTheWorld : public Refusals,
                             public ::testing::WithParamInterface<std::tuple<FigureCase, uint8_t>> {};

TEST_P(MovesOutsideTheWorld, AreRefusedWithTheirWordsAndTheHonestMoveAfterIsTaken) {
  const FigureCase& c = std::get<0>(GetParam());
  const uint8_t mode = std::get<1>(GetParam());
  Begin(mode, mode == 2 ? 0 : 1);
  const int8_t mover = mode == 2 ? 1 : 0;
  const uint32_t id = ShipsOf(mover)[0];
  auto shipNow = [id] {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    const Ship* s = dynamic_cast<const Ship*>(Manager::TheObjectManager.FindById(id));
    return std::pair<Math::Vector3, Math::Vector3>(s->GetPosition(), s->GetCurvePoint(2));
  };
  const auto [at, destination] = shipNow();
  Match::Internal::SayRefusals(true);  // an earlier case's refusals are said before this one's
  ConsoleLines console;
  const Counts before = CountsNow();
  const uint64_t recorded = std::filesystem::file_size(Replay::kTempFile);
  auto deliver = [&](const Bytes& b) {
    if (mode == 2) FromClient(1, b);
    else FromHost(b);
  };
  Match::MoveMessage bad;
  ASSERT_TRUE(Match::ParseMove(MoveOf(mover, {id}).data(), 8 + 48, &bad));
  bad.entries[0].destX = 60.0f;
  c.spoil(bad.entries[0]);
  deliver(Match::BuildMove(bad));
  EXPECT_EQ(console.Count(std::string("Match: refused ") + c.words + " from connection " + (mode == 2 ? "1" : "")), 1u);
  EXPECT_EQ(CountsNow(), before);
  EXPECT_EQ(std::filesystem::file_size(Replay::kTempFile), recorded) << "nothing recorded";
  const auto [atAfter, destinationAfter] = shipNow();
  EXPECT_TRUE(Math::Vector3::Equals(atAfter, at) && Math::Vector3::Equals(destinationAfter, destination))
      << "nothing of it applied";
  EXPECT_TRUE((Match::Internal::StageNow() != Match::Internal::Stage::kLeft)) << "refused, not taken for hostile";

  deliver(MoveOf(mover, ShipsOf(mover)));
  Counts after = before;
  after.received = 1;
  after.moveStates[mover] = 1;
  EXPECT_EQ(CountsNow(), after) << "the honest move is taken";
  EXPECT_EQ(shipNow().second.x, 50.0f) << "and flown";
}

INSTANTIATE_TEST_SUITE_P(Table, MovesOutsideTheWorld,
                         ::testing::Combine(::testing::ValuesIn(FigureCases()), ::testing::Values(uint8_t(2), uint8_t(1))),
                         [](const ::testing::TestParamInfo<std::tuple<FigureCase, uint8_t>>& i) {
                           return std::string(std::get<1>(i.param) == 2 ? "Host" : "Client") + std::get<0>(i.param).name;
                         });

// The figures at the edges of what the world allows are an honest move's: a destination and a
// place on the world's reach, a facing a hair off length 1, every entry a launcher may hold.
TEST_F(Refusals, AMoveAtTheEdgesOfTheWorldIsTaken) {
  for (const uint8_t mode : {uint8_t(2), uint8_t(1)}) {
    SCOPED_TRACE(mode == 2 ? "host" : "client");
    Begin(mode, mode == 2 ? 0 : 1);
    const int8_t mover = mode == 2 ? 1 : 0;
    Match::MoveMessage m;
    ASSERT_TRUE(Match::ParseMove(MoveOf(mover, ShipsOf(mover)).data(), 8 + 48, &m));
    Match::MoveEntry& e = m.entries[0];
    e.destX = 10000.0f;
    e.destY = -10000.0f;
    e.posX = -10000.0f;
    e.faceX = 0.6f;
    e.faceY = 0.8002f;
    const int8_t entries[10] = {-4, -3, -2, -1, 0, 39, 40, 44, -1, -1};
    std::copy(entries, entries + 10, e.launchers);
    ConsoleLines console;
    const Counts before = CountsNow();
    if (mode == 2) FromClient(1, Match::BuildMove(m));
    else FromHost(Match::BuildMove(m));
    EXPECT_EQ(console.Count("Match: refused"), 0u);
    Counts after = before;
    after.received = 1;
    after.moveStates[mover] = 1;
    EXPECT_EQ(CountsNow(), after);
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
    NewSession();
  }
}

// What the turn protocol checks in a move is said and the match goes on: once in the match on
// the chat line (and so the console), never in a box, which would hold the main loop, and with
// it the planning clock and the turn, until somebody answered it. On the host two clients'
// moves order the empty last upgrade slot on; on a client the host passes a move on that has
// an active upgrade off (a desync), and then one ordering an empty slot on.
TEST_F(Refusals, WhatAMoveIsCheckedForIsSaidOnceAndInNoBox) {
  auto upgradeOrder = [](int8_t mover, uint32_t ship, uint8_t active) {
    Match::MoveMessage m;
    m.player = mover;
    m.squadCount = 1;
    Match::MoveEntry& e = m.entries.emplace_back();
    e.shipId = ship;
    e.destX = e.destY = e.posX = e.posY = 50.0f;
    e.faceX = 1.0f;
    e.target = 0xFFFFFFFFu;
    e.upgradeActive[4] = active;
    return Match::BuildMove(m);
  };
  for (const uint8_t mode : {uint8_t(2), uint8_t(1)}) {
    SCOPED_TRACE(mode == 2 ? "host" : "client");
    // The boxes earlier tests raised on other threads (a lobby session's, queued for the main
    // thread) are shown first: they are not this case's, and its console starts after them.
    Platform::ShowQueuedMessageBoxes();
    ConsoleLines console;
    Begin(mode, mode == 2 ? 0 : 1);
    if (mode == 2) {
      FromClient(1, upgradeOrder(1, ShipsOf(1)[0], 1));
      FromClient(2, upgradeOrder(2, ShipsOf(2)[0], 1));
      EXPECT_EQ(console.Count("UPGRADE NOT RECEIVED (Game will continue)"), 1u);
    } else {
      {
        Kernel::MutexLock objects(Manager::ObjActionLock());
        dynamic_cast<Ship*>(Manager::TheObjectManager.FindById(ShipsOf(2)[0]))->ToggleUpgrade(4);
      }
      FromHost(upgradeOrder(2, ShipsOf(2)[0], 0));
      FromHost(upgradeOrder(0, ShipsOf(0)[0], 1));
      EXPECT_EQ(console.Count("DESYNC HOW THE HECK!"), 1u);
      EXPECT_EQ(console.Count("Upgrade not properly received! (Game will continue)"), 1u);
    }
    EXPECT_EQ(Platform::QueuedMessageBoxes(), 0u) << "no box";
    EXPECT_EQ(console.Count("["), 0u) << "nor one logged";
    EXPECT_EQ(Match::TurnPhaseNow(), Match::P_MOVES_RECEIVED) << "both moves counted";
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
    NewSession();
  }
}

// Orders for this machine's own ships: nothing of the move is applied or counted, and nothing
// the host sends after it is taken.
TEST_F(Refusals, AHostOrderingTheClientsOwnShipsIsLeft) {
  Begin(1, 1);
  const Counts before = CountsNow();
  const uint32_t own = ShipsOf(1)[0];
  Math::Vector3 at;
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    at = Manager::TheObjectManager.FindById(own)->GetPosition();
  }
  FromHost(MoveOf(0, {ShipsOf(0)[0], own}));
  EXPECT_TRUE((Match::Internal::StageNow() == Match::Internal::Stage::kLeft));
  EXPECT_EQ(CountsNow(), before);
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    EXPECT_EQ(Manager::TheObjectManager.FindById(own)->GetPosition().x, at.x) << "no order applied";
  }
  FromHost(MoveOf(0, ShipsOf(0)));
  EXPECT_EQ(CountsNow(), before) << "nothing more is taken from that host";
}

// A match decided here plays its last turns while the host may be back in its wait room
// already: the wait room's messages wait for this machine's end and are taken then; before
// the decision, or with a turn message behind them, they prove the host hostile. Either way
// nothing of them is taken during the match.
TEST_F(Refusals, TheWaitRoomsSettingsWaitForTheLastTurnsAndProveAHostHostileBefore) {
  const struct {
    const char* name;
    bool decided, turnBehind, hostile;
  } cases[] = {
      {"running", false, false, true},
      {"decided", true, false, false},
      {"decided, a turn behind", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(1, 1);
    Match::GameSettings changed = Match::SettingsNow();
    const uint8_t before = changed.frameRate;
    changed.frameRate = uint8_t(before == 30 ? 40 : 30);
    if (c.decided) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Game::WinnerTeam = 0;
      Match::Internal::MatchDecided();  // as the turn engine tells the match
    }
    FromHost(Match::BuildSettings(changed));
    if (c.turnBehind) FromHost(Match::BuildTypeOnly(Match::kRunTurn));
    EXPECT_EQ(Match::SettingsNow().frameRate, before) << "nothing taken during the match";
    EXPECT_EQ((Match::Internal::StageNow() == Match::Internal::Stage::kLeft), c.hostile);
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
    // The main loop's next pass, once the end is done.
    GameThread::DrainWakeQueue();
    EXPECT_EQ(Match::SettingsNow().frameRate, c.hostile ? before : changed.frameRate)
        << "taken in the wait room, from an honest host";
    NewSession();
  }
}

// An equip that fits nothing is neither applied, recorded nor passed on.
TEST_F(Refusals, AnEquipThatFitsNothingChangesNothing) {
  Begin(2, 0);
  const uint64_t recorded = std::filesystem::file_size(Replay::kTempFile);
  const Match::PlayerRecord before = Match::PlayerCopy(1);
  // Player 1's item list is empty: no item at index 0; and the host's ship is not player 1's.
  FromClient(1, Match::BuildEquipItem({1, ShipsOf(1)[0], 0, 0}));
  FromClient(1, Match::BuildEquipItem({1, ShipsOf(0)[0], 0, 0}));
  EXPECT_EQ(std::filesystem::file_size(Replay::kTempFile), recorded);
  EXPECT_EQ(Match::PlayerCopy(1).componentCount, before.componentCount);
}

// What a copy's header holds: a recording's header as an honest host writes it, one whose
// settings no settings screen gives, or one that does not read (a player count past 32).
enum class CopyHeader { kHonest, kSettingsNoScreenGives, kDamaged };

// A catch-up copy, chunk by chunk ({flag, bytes}), as a client receives it after `before`.
struct CatchUpCase {
  const char* name;
  bool connected;     // the connection to the host came up first
  bool placedFirst;   // the host's player list placed this player first (no join any more)
  std::vector<std::pair<uint8_t, size_t>> chunks;
  bool hostile;
  int64_t written;  // the copy's bytes on disk afterwards, -1: no file
  CopyHeader header = CopyHeader::kHonest;
};

// The copy's bytes: its header, then filler.
Bytes CopyBytes(size_t n, CopyHeader kind) {
  auto h = std::make_unique<Replay::Records::Header>();
  h->rules = Game::kRulesVersion;
  if (kind == CopyHeader::kSettingsNoScreenGives) h->settings.frameRate = 7;
  Core::ByteWriter w;
  Core::Write(w, *h, Replay::Records::HeaderFields);
  Bytes b = w.take();
  if (kind == CopyHeader::kDamaged) b[4] = 40;
  b.resize(n, 0x5A);
  return b;
}

void PrintTo(const CatchUpCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::pair<uint8_t, size_t>> Copy(size_t bytes) {
  std::vector<std::pair<uint8_t, size_t>> chunks;
  for (size_t at = 0; at < bytes; at += 300)
    chunks.push_back({uint8_t(at + 300 >= bytes ? 2 : at == 0 ? 1 : 0), std::min<size_t>(300, bytes - at)});
  return chunks;
}

std::vector<CatchUpCase> CatchUpCases() {
  return {
      {"AWholeCopyOfTheMostAHostHolds", true, false, Copy(512000), false, 512000},
      {"ASingleChunk", true, false, {{2, 100}}, false, 100},
      {"OneByteMoreThanAHostHolds", true, false, Copy(512001), true, 511800},
      {"NoConnection", false, false, {{1, 300}}, true, -1},
      {"AfterThePlayerList", true, true, {{1, 300}}, true, -1},
      {"AMiddleChunkFirst", true, false, {{0, 300}, {2, 300}}, true, -1},
      {"ASecondCopyAfterTheLast", true, false, {{2, 100}, {1, 300}, {2, 300}}, true, 100},
      // Judged as the chunk that completes the header comes (the 86th).
      {"AHeaderWithSettingsNoScreenGives", true, false, Copy(30000), true, 85 * 300, CopyHeader::kSettingsNoScreenGives},
      {"ADamagedHeader", true, false, Copy(30000), true, 85 * 300, CopyHeader::kDamaged},
  };
}

class CatchUpCopies : public Refusals, public ::testing::WithParamInterface<CatchUpCase> {};

TEST_P(CatchUpCopies, AreTakenOnlyInAJoinAndNoLargerThanTheHostsCopy) {
  const CatchUpCase& c = GetParam();
  Match::SetNetworkMode(1);
  if (c.connected) {
    Kernel::MutexLock session(Match::Internal::SessionLock());
    Match::Internal::ClientConnected();
  }
  if (c.placedFirst) {
    Match::PlayerListMessage list;
    list.reset = 1;
    list.entries.push_back({0, 0, Match::PlayerRecord()});
    FromHost(Match::BuildPlayerList(list));
  }
  // One service thread brings the whole copy.
  std::thread service([&c] {
    size_t total = 0;
    for (const auto& chunk : c.chunks) total += chunk.second;
    const Bytes copy = CopyBytes(total, c.header);
    size_t at = 0;
    for (const auto& [flag, bytes] : c.chunks) {
      Match::CatchUpChunk chunk;
      chunk.flag = flag;
      chunk.data.assign(copy.begin() + long(at), copy.begin() + long(at + bytes));
      at += bytes;
      const Bytes b = Match::BuildCatchUpChunk(chunk);
      Match::OnClientGameMessage(b.data(), int32_t(b.size()));
    }
  });
  service.join();
  EXPECT_EQ((Match::Internal::StageNow() == Match::Internal::Stage::kLeft), c.hostile);
  std::error_code none;
  const int64_t written = std::filesystem::exists(Replay::kCatchUpFile)
                              ? int64_t(std::filesystem::file_size(Replay::kCatchUpFile, none))
                              : -1;
  EXPECT_EQ(written, c.written);
  // A hostile host is heard no more: its next chat line is not shown.
  FromHost(Match::BuildChat({-1, "after the copy"}));
  Kernel::MutexLock players(Match::PlayerDataLock());
  EXPECT_EQ(std::string(Match::ChatLines[0].text) == "after the copy", !c.hostile);
}

INSTANTIATE_TEST_SUITE_P(Table, CatchUpCopies, ::testing::ValuesIn(CatchUpCases()),
                         [](const ::testing::TestParamInfo<CatchUpCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The host's waiting line as its own machine says it; "" when it says none.
std::string WaitingLineAt(int64_t now) {
  const Match::WaitingNotice line = Match::Internal::WaitingLine(now);
  return line.players.empty() ? "" : Match::WaitingNoticeText(line);
}

// A client whose match ended a moment before the host's says it is back in the wait room
// while the host's last turn runs: the host takes the word when its own match ends, not
// never, and keeps that player in the turns until then.
// The host's end lasts while a player of the match that ended may still say its last words:
// until the last of them is back in the wait room or gone, or until a turn's end and a grace
// have passed; a start before then would be no honest host's.
TEST_F(Refusals, TheHostsEndLastsUntilItsPlayersAreBackOrGoneOrItsWaitHasPassed) {
  using H = Match::Internal::HostStage;
  const std::pair<const char*, std::function<void()>> lasts[] = {
      {"the last player back", [] {
         const Bytes back = Match::BuildPlayerByte(Match::kBackInWaitRoom, 2);
         Match::OnHostGameMessage(2, back.data(), int32_t(back.size()));
       }},
      {"the last player gone", [] { Match::Internal::HostLeft(2); }},
      {"the end's wait over", [] {
         const int64_t wait = int64_t(std::ceil(
             (Match::FinishWaitSeconds() + Match::TurnWaitFiguresNow().grace) * 1000.0));
         Match::Internal::NoteEndWait(Match::Internal::HostStageSince() + wait);
         EXPECT_EQ(Match::Internal::HostStageNow(), H::kEnded) << "not before it has passed";
         Match::Internal::NoteEndWait(Match::Internal::HostStageSince() + wait + 1);
       }},
  };
  for (const auto& [name, last] : lasts) {
    SCOPED_TRACE(name);
    Begin(2, 0);
    EXPECT_EQ(Match::Internal::HostStageNow(), H::kPlanning);
    EndCase();
    EXPECT_EQ(Match::Internal::HostStageNow(), H::kEnded);
    const Bytes back = Match::BuildPlayerByte(Match::kBackInWaitRoom, 1);
    Match::OnHostGameMessage(1, back.data(), int32_t(back.size()));
    EXPECT_EQ(Match::Internal::HostStageNow(), H::kEnded) << "one player is still in the match";
    last();
    EXPECT_EQ(Match::Internal::HostStageNow(), H::kWaitRoom);
  }
}

// A player of the match the host has just ended may still move and finish its last turn
// before it hears of the end: the host answers both with nothing while its end lasts for that
// player. Once the player is back in the wait room, a turn-finished is refused as any outside a
// turn.
TEST_F(Refusals, APlayersLastWordsAfterTheHostsEndAreAnsweredSilently) {
  Match::Internal::SayRefusals(true);  // what an earlier test refused is said before this one's
  ConsoleLines console;
  Begin(2, 0);
  EndCase();
  ASSERT_EQ(Match::Internal::HostStageNow(), Match::Internal::HostStage::kEnded);
  const char* const outsideATurn = "Match: refused a turn-finished message outside a turn from connection 1";
  const Bytes finished = Match::BuildPlayerByte(Match::kTurnFinished, 1);
  FromClient(1, MoveOf(1, {}));
  FromClient(1, finished);
  EXPECT_EQ(console.Count("Match: refused a move outside the match from connection 1"), 0u);
  EXPECT_EQ(console.Count(outsideATurn), 0u) << "nothing said of an honest player's last words";
  FromClient(1, Match::BuildPlayerByte(Match::kBackInWaitRoom, 1));
  ASSERT_EQ(Match::WaitFlagOf(1), 3u);
  FromClient(1, finished);
  EXPECT_EQ(console.Count(outsideATurn), 1u);
}

TEST_F(Refusals, BackInTheWaitRoomDuringTheHostsLastTurnIsTakenAtItsEnd) {
  Begin(2, 0);
  FromClient(1, Match::BuildPlayerByte(Match::kBackInWaitRoom, 1));
  EXPECT_EQ(Match::WaitFlagOf(1), 2u) << "still a player of the running match";
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  EXPECT_EQ(Match::WaitFlagOf(1), 3u);
  EXPECT_EQ(Match::WaitFlagOf(2), 2u) << "the other said nothing yet";
}

// A run-turn comes once every player the host seats in its match has moved, a player who
// joined during the turn's planning too (its move, counting no squad, may come after every
// squad's move is in). One seated here whose move has not come (this machine's own too), one
// the host never moves for, or a move while this machine's turn runs, means a turn this
// machine could never start or finish: the host is left at once, the player named.
TEST_F(Refusals, ARunTurnWithoutEveryPlayersMoveOrAMoveDuringTheTurnProvesTheHostHostile) {
  ConsoleLines console;
  const struct {
    const char* name;
    bool joinerMoves;  // a player without squads joins and moves last
    bool ghost;        // a player joins whom the host never moves for
    bool moveInTurn;   // after the run-turn, the host's move of the next turn
    int8_t unmoved;    // a seated player whose move does not come (-1: none)
    const char* verdict;  // null: the turn runs
  } cases[] = {
      {"every player moved", false, false, false, -1, nullptr},
      {"a joiner's move after the squads'", true, false, false, -1, nullptr},
      {"a player the host never moves for", false, true, false, -1, "a run-turn without a move of Ghost"},
      {"a move while the turn runs", false, false, true, -1, "a move of the next turn before this one was over"},
      {"the host's own move missing", false, false, false, 0, "a run-turn without a move of Hoster"},
      {"another player's move missing", false, false, false, 2, "a run-turn without a move of Other"},
      {"this machine's own move missing", false, false, false, 1, "a run-turn without a move of Self"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(1, 1);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      std::strcpy(Match::Player(0).name, "Hoster");
      std::strcpy(Match::Player(1).name, "Self");
      std::strcpy(Match::Player(2).name, "Other");
    }
    if (c.joinerMoves || c.ghost) {
      Match::PlayerRecord r;
      std::strcpy(r.name, c.ghost ? "Ghost" : "Joiner");
      r.team = -1;
      r.squad = 255;
      r.networkId = 3;
      FromHost(Match::BuildPlayerJoined(r));
    }
    if (c.unmoved != 0) FromHost(MoveOf(0, ShipsOf(0)));
    if (c.unmoved != 2) FromHost(MoveOf(2, ShipsOf(2)));
    if (c.unmoved != 1) {
      EXPECT_TRUE(Match::HandOverPlan());
    }
    if (c.unmoved < 0) {
      EXPECT_EQ(Match::TurnPhaseNow(), Match::P_WAITING_FOR_READY) << "every squad's move is in";
    }
    if (c.joinerMoves) FromHost(MoveOf(3, {}, 0));
    FromHost(Match::BuildTypeOnly(Match::kRunTurn));
    if (c.moveInTurn) FromHost(MoveOf(0, ShipsOf(0)));
    EXPECT_EQ((Match::Internal::StageNow() == Match::Internal::Stage::kLeft), c.verdict != nullptr);
    if (c.verdict != nullptr) {
      EXPECT_EQ(console.Count(std::string("the host is hostile (it sent ") + c.verdict + ")"), 1u);
    }
    EXPECT_EQ(console.Count("a run-turn message out of phase"), 0u) << "said at once, not refused";
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      EXPECT_EQ(Match::Internal::TurnRunning(), c.verdict == nullptr || c.moveInTurn) << "the turn runs";
      Match::EndMatch();
    }
    NewSession();
    Match::Internal::ResetTurnState();
  }
}

// The host gives each seated player its planning time (30 s and 10 s a ship, the first turn's
// countdown besides) and the grace for its move, or ten minutes where the planning clock is
// held (a sandbox). Once a player's planning time and a plan's transit (5 s) have passed
// without its move, every machine is told that the turn waits for it, once; past its
// bound it is named to be dropped, once, whatever else it sends. A connection that says
// nothing at all (its machine paused) is judged by the same bound while the match is planned,
// not by the silence limit (the grace and three keep-alives, 36 s): it may wake and move.
TEST_F(Refusals, TheHostSaysWhomTheTurnWaitsForAndNamesAPlayerPastItsBoundOnce) {
  const struct {
    const char* name;
    bool sandbox, keepsAlive;
    int64_t boundSeconds;
    const char* why;
  } cases[] = {
      {"live", false, true, 74, "its move for turn 1 did not come within 74 seconds."},
      {"a sandbox", true, true, 600, "its move for turn 1 did not come within 600 seconds."},
      {"silent", false, false, 74, "its move for turn 1 did not come within 74 seconds."},
      {"silent in a sandbox", true, false, 600, "its move for turn 1 did not come within 600 seconds."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(2, 0);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      std::strcpy(Match::Player(1).name, "Mover");
      std::strcpy(Match::Player(2).name, "Sleeper");
    }
    SetSandbox(c.sandbox);
    const int64_t t0 = Match::Internal::NowMs();
    EXPECT_TRUE(Match::HandOverPlan()) << "the host's own plan";
    FromClient(1, MoveOf(1, ShipsOf(1)));
    FromClient(2, Match::BuildTypeOnly(Match::kKeepAlive));
    FromClient(2, Match::BuildChat({2, "still here"}));
    // The moment `seconds` into the planning; the mover keeps alive, and so may the sleeper.
    auto at = [&](int64_t seconds) {
      const int64_t t = t0 + seconds * 1000;
      Match::Internal::lastHeard[1].store(t);
      if (c.keepsAlive) Match::Internal::lastHeard[2].store(t);
      return t;
    };
    // One ship, the first turn: 30 + 10 + 4 + 5 seconds.
    EXPECT_EQ(WaitingLineAt(at(48)), "");
    EXPECT_EQ(WaitingLineAt(at(50)), "Turn 1 is waiting for Sleeper.");
    Match::Internal::WaitingLineSaid(at(50));
    // Said once a wait: the notice stands on every machine meanwhile.
    EXPECT_EQ(WaitingLineAt(at(51)), "") << "not at once again";
    EXPECT_EQ(WaitingLineAt(at(71)), "") << "nor after the repeat period";
    EXPECT_EQ(WaitingLineAt(at(c.boundSeconds - 1)), "");
    EXPECT_EQ(Match::WaitingNoticeAt(at(c.boundSeconds - 1)).players.size(), 1u) << "the notice stands";
    EXPECT_TRUE(Match::Internal::OverduePlayers(at(c.boundSeconds - 1)).empty());
    const std::vector<Match::Internal::Overdue> overdue = Match::Internal::OverduePlayers(at(c.boundSeconds + 1));
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].slot, 2);
    EXPECT_EQ(overdue[0].text, std::string("Sleeper was dropped: ") + c.why);
    EXPECT_FALSE(overdue[0].silent);
    Match::Internal::Dropped(2);
    EXPECT_TRUE(Match::Internal::OverduePlayers(at(c.boundSeconds + 60)).empty()) << "named once";
    EndCase();
  }
}

// Every machine shows whom the turn waits for, from what it hears: the host from its own
// clocks, a client from the moves its host passes on and its own planning clock. Three players
// all named "Player" (teams GREEN, RED and BLUE) are told apart by their teams. The notice names
// each late player until its move comes; it is gone once the turn starts, or once the last
// player it named has been dropped (a client hears of that as the player leaving). The host's
// chat line is said once a wait, and again only when the wait comes to name another player.
TEST_F(Refusals, TheNoticeNamesWhomTheTurnWaitsForOnEveryMachineUntilTheWaitEnds) {
  enum class End { kMoves, kDropped };
  const struct {
    const char* name;
    uint8_t mode;
    int8_t local;
    End end;
  } cases[] = {
      {"the host, the last player moves", 2, 0, End::kMoves},
      {"the host, the last player dropped", 2, 0, End::kDropped},
      {"a client, the last player moves", 1, 1, End::kMoves},
      {"a client, the last player leaves", 1, 1, End::kDropped},
  };
  auto labels = [](const Match::WaitingNotice& n) {
    std::vector<std::string> out;
    for (const Match::WaitedPlayer& w : n.players) out.push_back(w.label + (w.local ? " (here)" : ""));
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The planning clock starts somewhere inside Begin: between these two readings.
    const int64_t beforeBegin = Match::Internal::NowMs();
    Begin(c.mode, c.local);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      for (int p = 0; p < 3; ++p) std::strcpy(Match::Player(p).name, "Player");
    }
    const int64_t t0 = Match::Internal::NowMs();
    auto at = [&](int64_t seconds) {
      const int64_t t = t0 + seconds * 1000;
      for (auto& heard : Match::Internal::lastHeard) heard.store(t);
      return t;
    };
    // The one machine whose plan is out early: the other, the first to move, names this one
    // while its own plan is still being made.
    const int8_t early = c.local == 0 ? 1 : 0;
    const std::string here = c.local == 0 ? "Player (GREEN) (here)" : "Player (RED) (here)";
    const std::string first = early == 0 ? "Player (GREEN)" : "Player (RED)";
    // One ship, the first turn: 30 + 10 + 4 + 5 seconds.
    EXPECT_TRUE(Match::WaitingNoticeAt(at(48)).players.empty()) << "not before the planning time is past";
    EXPECT_EQ(labels(Match::WaitingNoticeAt(at(50))),
              (c.local == 0 ? std::vector<std::string>{here, first, "Player (BLUE)"}
                            : std::vector<std::string>{first, here, "Player (BLUE)"}));
    EXPECT_EQ(Match::WaitingNoticeAt(at(50)).turn, 1);
    const double waited = Match::WaitingNoticeAt(at(50)).waitedSeconds;
    EXPECT_GE(waited, 1.0);
    EXPECT_LE(waited, 1.0 + double(t0 - beforeBegin) / 1000.0);
    if (c.mode == 2) {
      // Said to each machine with its own player as "you", as its notice names it.
      const Match::WaitingNotice line = Match::Internal::WaitingLine(at(50));
      EXPECT_EQ(Match::WaitingNoticeText(line), "Turn 1 is waiting for you, Player (RED), Player (BLUE).");
      EXPECT_EQ(Match::WaitingNoticeText(Match::SeenBy(line, 1)),
                "Turn 1 is waiting for Player (GREEN), you, Player (BLUE).");
      EXPECT_EQ(Match::WaitingNoticeText(Match::SeenBy(line, 2)),
                "Turn 1 is waiting for Player (GREEN), Player (RED), you.");
      Match::Internal::WaitingLineSaid(at(50));
    }
    // This machine's plan goes, then the early player's move.
    EXPECT_TRUE(Match::HandOverPlan());
    if (c.mode == 2) FromClient(early, MoveOf(early, ShipsOf(early)));
    else FromHost(MoveOf(early, ShipsOf(early)));
    EXPECT_EQ(labels(Match::WaitingNoticeAt(at(60))), std::vector<std::string>{"Player (BLUE)"});
    if (c.mode == 2) {
      EXPECT_EQ(WaitingLineAt(at(60)), "") << "named already in this wait";
    }
    if (c.end == End::kMoves) {
      if (c.mode == 2) FromClient(2, MoveOf(2, ShipsOf(2)));
      else FromHost(MoveOf(2, ShipsOf(2)));
      EXPECT_EQ(Match::TurnPhaseNow(), Match::P_WAITING_FOR_READY) << "the turn starts";
    } else if (c.mode == 2) {
      Match::Internal::Dropped(2);
    } else {
      FromHost(Match::BuildPlayerLeft({2, 2}));
    }
    EXPECT_TRUE(Match::WaitingNoticeAt(at(61)).players.empty());
    EXPECT_TRUE(Match::WaitingNoticeAt(at(300)).players.empty());
    EndCase();
  }
}

// A player is named by its name alone while no other player of the table has it; else with its
// team, and where that is shared too, its place in the team; without a team, its place in the
// table.
TEST_F(Refusals, APlayerIsToldApartFromAnotherOfTheSameName) {
  const struct {
    const char* names[3];
    int32_t teams[3];
    int32_t slots[3];
    const char* label;  // player 1's
  } cases[] = {
      {{"Host", "Player", "Other"}, {0, 1, 2}, {0, 0, 0}, "Player"},
      {{"Host", "Player", "Player"}, {0, 1, 2}, {0, 0, 0}, "Player (RED)"},
      {{"Player", "Player", "Player"}, {1, 1, 2}, {0, 1, 0}, "Player (RED 2)"},
      {{"Host", "Player", "Player"}, {0, -1, 2}, {0, 0, 0}, "Player (player 2)"},
  };
  Begin(2, 0);
  for (const auto& c : cases) {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (int p = 0; p < 3; ++p) {
      std::strcpy(Match::Player(p).name, c.names[p]);
      Match::Player(p).team = c.teams[p];
      Match::Player(p).teamSlot = c.slots[p];
    }
    EXPECT_EQ(Match::Internal::PlayerLabel(1), c.label);
  }
}

// A player who joined the running match takes its catch-up copy over the slowest link (2000
// bytes a second), plays it at half the normal pace (4 s a turn), and then moves as anyone
// does, with its own ships: the host names it only past all of that, counted from its seat.
TEST_F(Refusals, AJoinersFirstMoveWaitsForItsCopyItsPlayAtHalfPaceAndItsOwnPlanning) {
  const struct {
    const char* name;
    bool sandbox;
    int64_t boundSeconds;
  } cases[] = {
      // 100 turns and 20000 bytes: 400 + 10 seconds; then 30 + 10 (one ship) + 30, or 600.
      {"live", false, 480},
      {"a sandbox", true, 1010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(2, 0);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      std::strcpy(Match::Player(2).name, "Joiner");
    }
    SetSandbox(c.sandbox);
    EXPECT_TRUE(Match::HandOverPlan());
    FromClient(1, MoveOf(1, ShipsOf(1)));
    int64_t seated = 0;
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::TurnCounter = 101;
      seated = Match::Internal::NowMs();
      Match::Internal::SeatTaken(2, 20000);
    }
    auto at = [&](int64_t seconds) {
      const int64_t t = seated + seconds * 1000;
      for (auto& heard : Match::Internal::lastHeard) heard.store(t);
      return t;
    };
    if (!c.sandbox) {
      // 410 + 40 + 5 seconds: the turn is said to wait for it.
      EXPECT_EQ(WaitingLineAt(at(454)), "");
      EXPECT_EQ(WaitingLineAt(at(456)), "Turn 101 is waiting for Joiner.");
    }
    EXPECT_TRUE(Match::Internal::OverduePlayers(at(c.boundSeconds - 1)).empty());
    const std::vector<Match::Internal::Overdue> overdue = Match::Internal::OverduePlayers(at(c.boundSeconds + 1));
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].text, "Joiner was dropped: it did not catch up with the match and move within " +
                                   std::to_string(c.boundSeconds) + " seconds.");
    EndCase();
  }
}

// A client whose move is out waits for its host's turn at most as long as the host waits for
// the slowest player and the grace besides (the host drops a player who takes longer); a host
// that keeps it waiting past that is left. Not while the client's own plan is still being made,
// nor in a decided match's closing turns, which are this machine's own. Where the planning
// clock is held, the slowest player has the sandbox's ten minutes.
TEST_F(Refusals, AClientLeavesAHostThatKeepsTheTurnWaitingPastEveryPlayersTime) {
  const struct {
    const char* name;
    bool handedOver, sandbox, decided;
    int64_t dueSeconds;
    const char* why;  // null: not overdue
  } cases[] = {
      {"its move out", true, false, false, 104, "no turn started within 104 seconds of its planning"},
      {"its plan still being made", false, false, false, 104, nullptr},
      {"a sandbox", true, true, false, 630, "no turn started within 630 seconds of its planning"},
      {"decided", true, false, true, 104, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(1, 1);
    SetSandbox(c.sandbox);
    const int64_t t0 = Match::Internal::NowMs();
    if (c.handedOver) {
      EXPECT_TRUE(Match::HandOverPlan());
    }
    if (c.decided) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Game::WinnerTeam = 0;
      Match::Internal::MatchDecided();  // as the turn engine tells the match
    }
    // One ship each, the first turn: 74 seconds for the slowest player (a sandbox: 600), 30 more.
    // The host keeps alive all the while.
    const int64_t due = t0 + c.dueSeconds * 1000;
    Match::Internal::lastHeard[0].store(due - 1000);
    EXPECT_EQ(Match::Internal::OverdueHost(due - 1000), "");
    Match::Internal::lastHeard[0].store(due + 1000);
    EXPECT_EQ(Match::Internal::OverdueHost(due + 1000), c.why != nullptr ? c.why : "");
    // A host silent since the planning began (paused) is judged by as long, not by the silence
    // limit (36 s): it may wake and start the turn within it. Its silence is no stall.
    Match::Internal::lastHeard[0].store(t0);
    EXPECT_EQ(Match::Internal::OverdueHost(due + 1000), "");
    Match::Internal::lastHeard[0].store(t0);
    EXPECT_FALSE(Match::Internal::HostSilent(t0 + 37000));
    EXPECT_FALSE(Match::Internal::HostSilent(due - 1000));
    EXPECT_TRUE(Match::Internal::HostSilent(due + 1000));
    EndCase();
  }
}

// A host stopped at any moment from its match's end through its wait room: as the stop catches
// them, its clients may be still planning, playing out the turn the end came in, or past their
// own end, and have heard of the host's end as far as it came to them: nothing, the end, the
// host's word that it is back in its wait room, and one, two or three of the keep-alives it
// sends every link each period after that word; a chat that came to one client alone besides
// changes nothing. Each client counts the same keep-alives: before the third, it allows the host
// the match's bound (one ship each: 74 s for the slowest player's move and the grace, 104 s),
// from the third the host's wait room has answered and a stop is one of its wait room, judged by
// the silence limit (36 s). A client playing out its turn takes what came after the word once
// its own end has come, as it does by itself: then it judges as the others do, with the same
// words.
TEST_F(Refusals, AHostStoppedFromItsEndThroughItsWaitRoomKeepsOrLosesEveryClientAlike) {
  using S = Match::Internal::Stage;
  enum class Here { kPlanning, kPlayingOut, kEnded };
  const struct {
    const char* name;
    Here here;
    bool end, word;
    int32_t keptAlive;     // keep-alives after the word
    bool chat;             // a chat of another player's, passed on to this client alone
    S stage;               // where it stands once it has done what it does by itself
    int64_t boundSeconds;  // the words: "the host has been silent for N s"
  } cases[] = {
      {"still planning", Here::kPlanning, false, false, 0, false, S::kPlanning, 104},
      {"playing out the turn the end came in", Here::kPlayingOut, true, false, 0, false, S::kAfterMatch, 104},
      {"playing out, the word in", Here::kPlayingOut, true, true, 0, false, S::kHostsWaitRoom, 104},
      {"playing out, two keep-alives and a chat after the word", Here::kPlayingOut, true, true, 2, true,
       S::kHostsWaitRoomTwice, 104},
      {"playing out, three keep-alives after the word", Here::kPlayingOut, true, true, 3, false, S::kWaitRoom, 36},
      {"its own end taken", Here::kEnded, true, false, 0, false, S::kAfterMatch, 104},
      {"ended, the word in", Here::kEnded, true, true, 0, false, S::kHostsWaitRoom, 104},
      {"ended, one keep-alive after the word", Here::kEnded, true, true, 1, false, S::kHostsWaitRoomOnce, 104},
      {"ended, two keep-alives and a chat after the word", Here::kEnded, true, true, 2, true, S::kHostsWaitRoomTwice,
       104},
      {"ended, a chat and three keep-alives after the word", Here::kEnded, true, true, 3, true, S::kWaitRoom, 36},
  };
  const int64_t stops[4] = {40, 60, 100, 110};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(1, 1);
    if (c.here == Here::kPlayingOut) {
      ASSERT_TRUE(Match::HandOverPlan());
      FromHost(MoveOf(0, ShipsOf(0)));
      FromHost(MoveOf(2, ShipsOf(2)));
      FromHost(Match::BuildTypeOnly(Match::kRunTurn));
      GameThread::DrainWakeQueue();  // the turn engine plays the turn
    }
    if (c.end) FromHost(Match::BuildTypeOnly(Match::kEndOfMatch));
    if (c.word) FromHost(Match::BuildPlayerByte(Match::kBackInWaitRoom, 0));
    for (int32_t k = 0; k < c.keptAlive; ++k) {
      if (c.chat && k == 1) FromHost(Match::BuildChat({2, "gg"}));
      FromHost(Match::BuildTypeOnly(Match::kKeepAlive));
    }
    if (c.here == Here::kPlayingOut) {
      ASSERT_EQ(Match::Internal::StageNow(), S::kHostEnded) << "the turn plays out";
      // Its host is allowed the match's bound while the turn plays out here, whatever came.
      EXPECT_EQ(std::ceil(Match::Internal::HostSilenceSeconds()), 104.0);
      PlayTurn();
    }
    if (c.here != Here::kPlanning) {
      ASSERT_EQ(Match::TurnCounter, -1) << "the match has ended here";
      GameThread::DrainWakeQueue();  // the main loop's next pass: the end's work, then what it held
    }
    ASSERT_EQ(Match::Internal::StageNow(), c.stage) << Match::Internal::StageName(Match::Internal::StageNow());
    // The host stops now.
    const int64_t t0 = Match::Internal::NowMs();
    Match::Internal::lastHeard[0].store(t0);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(Match::Internal::HostSilent(t0 + stops[i] * 1000), stops[i] > c.boundSeconds)
          << "stopped " << stops[i] << " s";
    EXPECT_FALSE(Match::Internal::HostSilent(t0 + c.boundSeconds * 1000 - 500));
    EXPECT_TRUE(Match::Internal::HostSilent(t0 + c.boundSeconds * 1000 + 500));
    EXPECT_EQ(std::ceil(Match::Internal::HostSilenceSeconds()), double(c.boundSeconds));
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      if (Match::TurnCounter != -1) Match::EndMatch();
    }
    NewSession();
  }
}

// A player who joins the running match may keep the turn waiting while it takes its catch-up
// copy and plays it: its host says the copy's bytes with the join, and a client allows that
// before it judges the turn late (a host that says none: the most a copy holds). Its notice
// names the joiner by the same figure, as its host does.
TEST_F(Refusals, AClientAllowsItsHostAJoinersCatchUpAsTheHostSaysIt) {
  const struct {
    const char* name;
    uint32_t copyBytes;
    int64_t seconds;  // from the join heard: the copy at 2000 bytes a second, then 104 as before
  } cases[] = {
      {"said", 20000, 10 + 104},
      {"not said", 0, 256 + 104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(1, 1);
    EXPECT_TRUE(Match::HandOverPlan());
    Match::PlayerRecord joiner;
    std::strcpy(joiner.name, "Joiner");
    joiner.networkId = 7;
    joiner.team = -1;  // no ships yet
    joiner.squad = 255;
    // Its host has been heard all along.
    const int64_t heard = Match::Internal::NowMs();
    Match::Internal::lastHeard[0].store(heard);
    FromHost(Match::BuildPlayerJoined(joiner, c.copyBytes));
    const int64_t seen = Match::Internal::NowMs();
    ASSERT_EQ(Match::WaitFlagOf(3), 2u) << "a player of the running match";
    const double copySeconds = double(c.copyBytes != 0 ? c.copyBytes : 512000) / 2000.0;
    const int64_t named = int64_t(std::ceil((copySeconds + Match::LateMoveSeconds(0, false)) * 1000.0));
    auto namesJoiner = [](int64_t t) {
      for (const Match::WaitedPlayer& w : Match::WaitingNoticeAt(t).players)
        if (w.label == "Joiner") return true;
      return false;
    };
    EXPECT_FALSE(namesJoiner(heard + named - 1)) << "not before its catch-up and planning time";
    EXPECT_TRUE(namesJoiner(seen + named + 1));
    auto at = [](int64_t t) {
      Match::Internal::lastHeard[0].store(t);
      return t;
    };
    EXPECT_EQ(Match::Internal::OverdueHost(at(heard + (c.seconds - 1) * 1000)), "");
    EXPECT_EQ(Match::Internal::OverdueHost(at(heard + (c.seconds + 2) * 1000)).rfind("no turn started within ", 0), 0u);
    EndCase();
  }
}

// A host that did not run for a while (stopped, its machine suspended) holds no player to that
// time: each bound it keeps for a player ends as much later, the waiting line's among them, and
// a drop past it names the bound itself. Its stops here: 30, 65 and 90 s from 20 s after the
// bound began, and 65 s from 10 s before it, of which only what lies after the bound's start
// counts.
TEST_F(Refusals, AHostsOwnStopPutsOffEveryBoundItHoldsAPlayerToByAsLong) {
  enum class Part { kMove, kSilentMove, kFinish, kSilentInPlay, kJoinersMove };
  const struct {
    const char* name;
    Part part;
    int64_t boundSeconds;
    const char* why;  // after "Sleeper was dropped: "
  } cases[] = {
      {"its move", Part::kMove, 74, "its move for turn 1 did not come within 74 seconds."},
      {"its move, saying nothing", Part::kSilentMove, 74, "its move for turn 1 did not come within 74 seconds."},
      {"its turn's end", Part::kFinish, 32, "it did not finish turn 1 within 32 seconds."},
      {"its silence in the turn's play", Part::kSilentInPlay, 36, "nothing came from it for 36 seconds."},
      {"a joiner's first move", Part::kJoinersMove, 480,
       "it did not catch up with the match and move within 480 seconds."},
  };
  const struct {
    int64_t from, length;  // from the bound's start
  } stops[] = {{20000, 30000}, {20000, 65000}, {20000, 90000}, {-10000, 65000}};
  for (const auto& c : cases) {
    for (const auto& stop : stops) {
      SCOPED_TRACE(std::string(c.name) + ", stopped " + std::to_string(stop.length) + " ms from " +
                   std::to_string(stop.from));
      const int64_t counted = stop.length - std::max<int64_t>(0, -stop.from);
      Begin(2, 0);
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        std::strcpy(Match::Player(1).name, "Mover");
        std::strcpy(Match::Player(2).name, "Sleeper");
      }
      EXPECT_TRUE(Match::HandOverPlan()) << "the host's own plan";
      FromClient(1, MoveOf(1, ShipsOf(1)));
      const bool inPlay = c.part == Part::kFinish || c.part == Part::kSilentInPlay;
      if (inPlay) {
        FromClient(2, MoveOf(2, ShipsOf(2)));
        GameThread::DrainWakeQueue();  // the turn starts here
        {
          Kernel::MutexLock phase(Match::GamePhaseLock());
          ASSERT_TRUE(Match::Internal::TurnRunning());
        }
        FromClient(1, Match::BuildPlayerByte(Match::kTurnFinished, 1));
        if (c.part == Part::kSilentInPlay) FromClient(2, Match::BuildPlayerByte(Match::kTurnFinished, 2));
      }
      if (c.part == Part::kJoinersMove) {
        // 100 turns in a copy of 20000 bytes, and one ship: 410 s and 30 + 10 + 30.
        Kernel::MutexLock phase(Match::GamePhaseLock());
        Match::TurnCounter = 101;
        Match::Internal::SeatTaken(2, 20000);
      }
      const int64_t t0 = Match::Internal::NowMs();
      const bool keepsAlive = c.part != Part::kSilentMove && c.part != Part::kSilentInPlay;
      Match::Internal::lastHeard[2].store(t0);
      auto at = [&](int64_t ms) {
        const int64_t t = t0 + ms;
        Match::Internal::lastHeard[1].store(t);
        if (keepsAlive) Match::Internal::lastHeard[2].store(t);
        return t;
      };
      Core::Stops().Add({t0 + stop.from, t0 + stop.from + stop.length});
      const int64_t bound = c.boundSeconds * 1000;
      EXPECT_TRUE(Match::Internal::OverduePlayers(at(bound + 1000)).empty()) << "not at its bound";
      EXPECT_TRUE(Match::Internal::OverduePlayers(at(bound + counted - 1000)).empty());
      const std::vector<Match::Internal::Overdue> overdue = Match::Internal::OverduePlayers(at(bound + counted + 1000));
      ASSERT_EQ(overdue.size(), 1u);
      EXPECT_EQ(overdue[0].slot, 2);
      EXPECT_EQ(overdue[0].text, std::string("Sleeper was dropped: ") + c.why);
      if (c.part == Part::kMove) {
        // The turn waits for it once its planning time and a plan's transit are past: 49 s.
        EXPECT_EQ(WaitingLineAt(at(49000 + counted - 1000)), "");
        EXPECT_EQ(WaitingLineAt(at(49000 + counted + 1000)), "Turn 1 is waiting for Sleeper.");
      }
      Core::Stops().Forget();
      EndCase();
    }
  }
}

// A client that did not run for a while holds its host to none of that time: its judgement of
// the host's turn and of the host's silence ends as much later, and a silence of the host's
// that was this machine's own stop is not forgiven on top of it. Stopped 60 s from 10 s into
// the planning, it heard the host at 5 s and again at 75 s: 10 s of the host's own silence.
TEST_F(Refusals, AClientsOwnStopPutsOffItsJudgementOfItsHostByAsLong) {
  Begin(1, 1);
  EXPECT_TRUE(Match::HandOverPlan());
  const int64_t t0 = Match::Internal::NowMs();
  constexpr int64_t kStopMs = 60000, kHostsSilenceMs = 10000;
  Core::Stops().Add({t0 + 10000, t0 + 10000 + kStopMs});
  Match::Internal::HostHeardAfter(t0 + 5000, t0 + 75000);
  // One ship each, the first turn: 74 s for the slowest player and 30 more.
  const int64_t due = t0 + 104000 + kStopMs + kHostsSilenceMs;
  auto at = [](int64_t t) {
    Match::Internal::lastHeard[0].store(t);
    return t;
  };
  EXPECT_EQ(Match::Internal::OverdueHost(at(due - 1000)), "");
  EXPECT_EQ(Match::Internal::OverdueHost(at(due + 1000)), "no turn started within 104 seconds of its planning");
  // A host silent from 5 s on: 104 s of its own silence besides the stop.
  Match::Internal::lastHeard[0].store(t0 + 5000);
  EXPECT_FALSE(Match::Internal::HostSilent(t0 + 5000 + 104000 + 1000));
  EXPECT_FALSE(Match::Internal::HostSilent(t0 + 5000 + 104000 + kStopMs - 1000));
  EXPECT_TRUE(Match::Internal::HostSilent(t0 + 5000 + 104000 + kStopMs + 1000));
  Core::Stops().Forget();
  EndCase();
}

// A client stopped as its planning began (its host's word of it waited through the stop)
// starts its clock with what its host's bound for its move leaves: the host may have begun the
// phase as early as the stop did, or as the client's own part of the turn went out if that was
// later. One ship, the first turn: a clock of 44 s, a bound of 74 s and a plan's transit of 5 s,
// so that 25 s after the stop's start the clock starts to shorten.
TEST_F(Refusals, AClientStoppedAsItsPlanningBeganStartsItsClockWithWhatItsHostsBoundLeaves) {
  const struct {
    const char* name;
    uint8_t mode;
    int64_t stopMs, endedMs;  // the stop, and how long before the planning began it ended
    bool sandbox;
    bool shortened;
  } cases[] = {
      {"stopped 62.6 s as the match starts", 1, 62600, 100, false, true},
      {"stopped for less than the grace less the transit", 1, 20000, 100, false, false},
      {"a stop long over", 1, 62600, 10000, false, false},
      {"the host", 2, 62600, 100, false, false},
      {"a sandbox, its clock held", 1, 62600, 100, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleLines console;
    SetSandbox(c.sandbox);
    const int64_t before = Match::Internal::NowMs();
    const int64_t from = before - c.endedMs - c.stopMs;
    Core::Stops().Add({from, before - c.endedMs});
    Begin(c.mode, c.mode == 2 ? 0 : 1);
    const int64_t after = Match::Internal::NowMs();
    const float clock = Match::PlanningClockAtStart(44.0f);
    if (c.shortened) {
      EXPECT_LE(clock, 44.0f - float(before - from - 25000) / 1000.0f + 0.01f);
      EXPECT_GE(clock, 44.0f - float(after - from - 25000) / 1000.0f - 0.01f);
      EXPECT_EQ(console.Count("did not run for 62.6 s as its planning began: its planning clock is "), 1u);
    } else {
      EXPECT_EQ(clock, 44.0f);
      EXPECT_EQ(console.Count("its planning clock is"), 0u);
    }
    Core::Stops().Forget();
    EndCase();
  }
  // A turn's planning whose host waited for this machine's own part, gone out after the stop:
  // the host's phase began no earlier, and the clock is whole.
  Begin(1, 1);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Core::Stops().Add({Match::Internal::NowMs() - 62600, Match::Internal::NowMs() - 100});
    Match::Internal::OwnPartDone();
    Match::Internal::PlanningStarts();
  }
  EXPECT_EQ(Match::PlanningClockAtStart(40.0f), 40.0f);
  Core::Stops().Forget();
  EndCase();
}

}  // namespace

namespace {

std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.push_back(line); }

// A host that refuses a join tells the joiner why in a line of its own and ends the link: the
// joiner says it in one box, "Unable to connect!" with the reason on a second line, whether
// the link ended before its seat or its connect failed on it, and whether the line came
// before or after this machine took its link as complete. A line after the seat is only a
// line; a game-data fingerprint that came back has said the refusal in its own words.
TEST_F(Refusals, AJoinRefusedBeforeItsSeatIsSaidInOneBoxWithTheHostsReason) {
  struct Case {
    const char* name;
    bool seated, fingerprint, lineFirst;
    const char* failure;  // the transport's, when the connect failed
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"the link ends", false, false, false, nullptr, {"[Connect] Unable to connect!\nThe match is full.\n"}},
      {"the connect fails", false, false, false, "Unable to connect!",
       {"[Connect] Unable to connect!\nThe match is full.\n"}},
      {"the line before the link is complete", false, false, true, nullptr,
       {"[Connect] Unable to connect!\nThe match is full.\n"}},
      {"the connect fails on a line before the link", false, false, true, "Unable to connect!",
       {"[Connect] Unable to connect!\nThe match is full.\n"}},
      {"seated first", true, false, false, nullptr, {}},
      {"its fingerprint came back", false, true, false, "Unable to connect!",
       {"[Error] Your GameData.dat does not match the host's!\n"}},
  };
  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMainThread();
  Platform::ShowQueuedMessageBoxes();  // the boxes of earlier cases are not this test's
  const Platform::LogSink before = Platform::MessageBoxLog();
  Platform::SetMessageBoxLog(&KeepBox);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession();
    Match::SetNetworkMode(1);
    if (c.lineFirst) FromHost(Match::BuildChat({-1, "The match is full."}));
    if (!c.lineFirst || c.failure == nullptr) {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::ClientConnected();
    }
    if (c.seated) {
      Match::PlayerListMessage list;
      list.reset = 1;
      list.entries.push_back({0, 0, Match::PlayerRecord()});
      list.entries.push_back({1, 0, Match::PlayerRecord()});
      FromHost(Match::BuildPlayerList(list));
    }
    if (c.fingerprint) FromHost(Match::BuildWord(Match::kFingerprint, 7));
    if (!c.lineFirst) FromHost(Match::BuildChat({-1, "The match is full."}));
    {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      if (c.failure != nullptr) Match::Internal::JoinEnded(c.failure);
      Match::Internal::ClientDisconnected();
    }
    Platform::ShowQueuedMessageBoxes();
    EXPECT_EQ(boxes, c.said);
    boxes.clear();
  }
  Platform::SetMessageBoxLog(before);
}

// Each reason the transport gives for ending a link is said in the words that follow
// "NAME was dropped: " (logs and peers' tests read them); none is said as nothing.
TEST(DropWords, EachReasonOfTheTransportIsWordedAsBefore) {
  using Limit = Network::LeftReason::Limit;
  const struct {
    Network::LeftReason why;
    const char* words;
  } cases[] = {
      {{}, ""},
      {{Limit::kStalled, 20001, 0, 0}, "nothing sent over its link was taken for 21 seconds."},
      {{Limit::kStalled, 37000, 0, 0}, "nothing sent over its link was taken for 37 seconds."},
      {{Limit::kQueueFull, 0, 1024, 0}, "more than 1024 kB waited to go over its link."},
      {{Limit::kSendFailed, 0, 0, 113}, "a send over its link failed (error 113)."},
  };
  for (const auto& c : cases) EXPECT_EQ(Match::Internal::DropWords(c.why), c.words);
}

// A seated player's link ends: when its host dropped it, the host's line says so (also when
// the drop came as its connect was still completing); when this machine's own transport gave
// up on the host, it says that the host stopped taking its messages, and why, never that its
// own player was dropped; a link that simply ended says neither in a box. The screen the
// player then looks at says how the link ended: the first reason that came, or else that the
// host left, by its name.
TEST_F(Refusals, ALinkThisMachineEndedSaysTheHostStoppedTakingItsMessages) {
  enum class Before { kNothing, kSilentHost, kHostileHost, kNoPilots };
  struct Case {
    const char* name;
    Before before;            // what this machine did before the link ended
    const char* hostsLine;    // the host's last word, if any
    Network::LeftReason why;  // this machine's transport's reason, if it ended the link
    const char* failure;      // the connect failed on the link's end, with the transport's text
    const char* line;         // said on the chat lines
    std::vector<std::string> said;
    const char* onScreen;
  };
  const Network::LeftReason stalled{Network::LeftReason::Limit::kStalled, 36200, 0, 0};
  const char* const kDrop = "Zed was dropped: its move for turn 3 did not come within 40 seconds.";
  const Case cases[] = {
      {"the transport gave up", Before::kNothing, nullptr, stalled, nullptr,
       "The host stopped taking this machine's messages: nothing sent over its link was taken for 37 seconds.",
       {"[Connection] You have left the match.\nThe host stopped taking this machine's messages: nothing sent over "
        "its link was taken for 37 seconds.\n"},
       "The host stopped taking this machine's messages: nothing sent over its link was taken for 37 seconds."},
      {"the host dropped it", Before::kNothing, kDrop, stalled, nullptr, kDrop,
       {"[Connection] You were dropped from the match.\nZed was dropped: its move for turn 3 did not come within 40 "
        "seconds.\n"},
       kDrop},
      {"the host dropped it as its connect was completing", Before::kNothing, kDrop, {}, "Unable to connect!", kDrop,
       {"[Connection] You were dropped from the match.\nZed was dropped: its move for turn 3 did not come within 40 "
        "seconds.\n"},
       kDrop},
      {"the link ended", Before::kNothing, nullptr, {}, nullptr, nullptr, {},
       "The host Hosting has left: the link to it has ended."},
      {"this machine left a silent host", Before::kSilentHost, nullptr, {}, nullptr, nullptr, {},
       "The host has been silent for 36 s: you have left the match."},
      {"this machine left a hostile host", Before::kHostileHost, nullptr, {}, nullptr, nullptr,
       {"[Error] The host is hostile: it sent a start during the match. You have left the match.\n"},
       "The host is hostile: it sent a start during the match. You have left the match."},
      {"its player lost all its pilots", Before::kNoPilots, nullptr, {}, nullptr, nullptr, {},
       "You have lost all pilots: you have left the match."},
  };
  setenv("VQ_MSGBOX", "log", 1);
  Platform::ShowQueuedMessageBoxes();
  const Platform::LogSink before = Platform::MessageBoxLog();
  Platform::SetMessageBoxLog(&KeepBox);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession();
    Match::SetNetworkMode(1);
    {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::ClientConnected();
    }
    Match::PlayerListMessage list;
    list.reset = 1;
    list.entries.push_back({0, 0, Match::PlayerRecord()});
    list.entries.push_back({1, 0, Match::PlayerRecord()});
    std::strcpy(list.entries[0].record.name, "Hosting");
    std::strcpy(list.entries[1].record.name, "Zed");
    FromHost(Match::BuildPlayerList(list));
    EXPECT_EQ(Match::HostLinkEnd(), "") << "nothing is said while the link is up";
    if (c.hostsLine != nullptr) FromHost(Match::BuildChat({-1, c.hostsLine}));
    {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      if (c.before == Before::kSilentHost) Match::Internal::LeaveSilentHost(36);
      if (c.before == Before::kHostileHost) Match::Internal::LeaveHostileHost("a start during the match");
      if (c.before == Before::kNoPilots) Match::Internal::LeavingWithoutPilots();
      if (c.failure != nullptr) Match::Internal::JoinEnded(c.failure);
      else Match::Internal::ClientDisconnected(c.why);
    }
    Platform::ShowQueuedMessageBoxes();
    EXPECT_EQ(boxes, c.said);
    boxes.clear();
    EXPECT_EQ(Match::HostLinkEnd(), c.onScreen);
    Kernel::MutexLock players(Match::PlayerDataLock());
    bool shown = false, ownDrop = false;
    for (const Match::ChatLine& l : Match::ChatLines) {
      shown = shown || (c.line != nullptr && std::string(l.text) == c.line);
      ownDrop = ownDrop || (c.hostsLine == nullptr && std::string(l.text).find(" was dropped") != std::string::npos);
    }
    EXPECT_EQ(shown, c.line != nullptr);
    EXPECT_FALSE(ownDrop);
  }
  Platform::SetMessageBoxLog(before);
  NewSession();
  EXPECT_EQ(Match::HostLinkEnd(), "") << "a new session starts with nothing said";
}

// This machine ends its own link on another thread (its session's end, the watchdog giving up
// on a silent host) while the service thread hands over a message of the host it read before:
// the message is taken with the table it was sent for, and the link's end follows it. Taken
// the other way round, the flag of player 2 met a table of this machine alone and was refused.
TEST_F(Refusals, AMessageReadBeforeThisMachineEndedItsLinkIsTakenFirst) {
  ConsoleLines console;
  ClientOfThree();
  ASSERT_EQ(Match::PlayersInTable(), 3);
  Match::OnClientDisconnected(0, {});
  FromHost(Match::BuildPlayerByte(Match::kBackInWaitRoom, 2));
  EXPECT_EQ(console.Count("refused"), 0u);
  EXPECT_EQ(Match::PlayersInTable(), 1) << "the link's end is taken once the message is";
  EXPECT_EQ(Match::Internal::QueuedEvents(), 0u);
}

// The host's side of the same order: the host ends a player's link on another thread (its own
// session's end, a queue grown full) while that player's word, read before, is on its way. The
// word is its sender's, and the leave follows it; taken the other way round it came from no
// seat and was refused. A newcomer given the leaver's connection since speaks for itself.
TEST_F(Refusals, APlayersWordReadBeforeTheHostEndedItsLinkIsTakenFirst) {
  const struct {
    const char* name;
    bool newcomer;     // a newcomer took the connection after the leave
    const char* line;  // the chat line the word shows
  } cases[] = {
      {"the leaver's last word", false, "Leaver : so long"},
      {"a newcomer in the leaver's connection", true, "Newcomer : so long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Match::Internal::SayRefusals(true);  // what an earlier case refused is said before this one's
    ConsoleLines console;
    HostAfterAMatchWithALeaver();
    Match::OnHostPlayerLeft(1, {});
    if (c.newcomer) {
      // Seated once its fingerprint is in, as a client says it at once.
      Match::OnHostPlayerJoined(1, "Newcomer");
      FromClient(1, SessionTest::OwnFingerprint());
    }
    FromClient(1, Match::BuildChat({1, "so long"}));
    Match::Internal::SayRefusals(true);
    EXPECT_EQ(console.Count("refused"), 0u);
    EXPECT_EQ(Match::Internal::QueuedEvents(), 0u);
    EXPECT_TRUE(ChatShows(c.line)) << c.line;
    NewSession();
  }
}

// The watchdog runs the queue of joins and leaves every 20 ms, on its own thread: the same two
// orders, with that run made between the run the message's own thread makes before the take
// and the take itself. The leave waits for the message in hand there too.
struct OtherThreadsRun {
  static void Make() {
    ++made;
    std::thread watchdog([] { Match::HandleQueuedEvents(); });
    watchdog.join();
    leftWaiting = Match::Internal::QueuedEvents();
  }
  static inline int32_t made = 0;
  static inline size_t leftWaiting = 0;
};

TEST_F(Refusals, ALeaveWaitsForTheMessageInHandWhicheverThreadRunsTheQueue) {
  const struct {
    const char* name;
    uint8_t mode;
  } cases[] = {{"a client", 1}, {"the host", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Match::Internal::SayRefusals(true);
    ConsoleLines console;
    if (c.mode == 1) {
      ClientOfThree();
      ASSERT_EQ(Match::PlayersInTable(), 3);
      Match::OnClientDisconnected(0, {});
    } else {
      HostAfterAMatchWithALeaver();
      Match::OnHostPlayerLeft(1, {});
    }
    OtherThreadsRun::made = 0;
    Match::Internal::SetMessageInHandHookForTest(&OtherThreadsRun::Make);
    if (c.mode == 1) FromHost(Match::BuildPlayerByte(Match::kBackInWaitRoom, 2));
    else FromClient(1, Match::BuildChat({1, "so long"}));
    Match::Internal::SetMessageInHandHookForTest(nullptr);
    Match::Internal::SayRefusals(true);
    // The ordering: the other thread ran the queue between the two, and the leave stayed.
    EXPECT_EQ(OtherThreadsRun::made, 1);
    EXPECT_EQ(OtherThreadsRun::leftWaiting, 1u);
    EXPECT_EQ(console.Count("refused"), 0u);
    EXPECT_EQ(Match::Internal::QueuedEvents(), 0u) << "the leave follows the message";
    if (c.mode == 1) {
      EXPECT_EQ(Match::PlayersInTable(), 1);
    } else {
      EXPECT_TRUE(ChatShows("Leaver : so long"));
    }
    NewSession();
  }
}

}  // namespace
