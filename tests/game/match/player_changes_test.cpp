// Skill purchases, skill resets and equips land at the start of a turn: the one the player's
// next move belongs to, on the player's own machine as on the host, and on the other clients
// at the start the host's run-turn message after the change opens. Until then nothing of the
// record or the ships changes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SessionRoads.h"
#include "engine/core/FileSys.h"
#include "game/match/Links.h"
#include "game/lobby/LobbyWorld.h"
#include "game/match/LobbyLinks.h"
#include "game/match/Protocol.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"
#include "support/ConsoleLines.h"
#include "support/TempDir.h"

namespace {

// Two players, a squad each: this machine is `local` in `mode` (0 solo, 1 client, 2 host); the
// other is player 1 on connection 1 of a host, or the host itself for a client.
class PlayerChanges : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    World::InstallMatch(&Match::TheWorldLink());
    Match::InstallScreens(&screens);
    MatchTest::EndSessionHere();
  }
  void TearDown() override {
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      if (Match::TurnCounter != -1) Match::EndMatch();
    }
    // The case's session ends with it.
    MatchTest::EndSessionHere();
    Match::SetNetworkMode(0);
    Match::InstallScreens(nullptr);
    World::InstallMatch(nullptr);
    WorldFixture::TearDown();
  }

  void Start(uint8_t mode, int8_t local, int32_t count = 2) {
    WorldTest::HullSquadsInALine(count, 300.0f);
    Match::SetNetworkMode(mode);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = count;
      for (int p = 0; p < count; ++p) {
        Match::Player(p).squad = uint8_t(p);
        Match::Player(p).networkId = uint32_t(p);
        Match::Player(p).experience = 500;  // six points
        Match::Player(p).money = 1000;
        for (uint8_t& level : Match::Player(p).skills) level = 0;
      }
      for (int p = 1; p < count; ++p) Match::NetIdToPlayer[p] = int8_t(p);
    }
    Match::LocalPlayer = local;
    if (mode != 1) {
      // A host starts once its players are back from the last match and ready.
      if (mode == 2)
        for (int32_t p = 1; p < count; ++p) {
          const Match::Bytes ready = Match::BuildWord(Match::kReady, uint32_t(p));
          Match::OnHostGameMessage(p, ready.data(), int32_t(ready.size()));
        }
      Match::StartGameFromWaitRoom(7);
      return;
    }
    MatchTest::StartClientMatch(7);
  }

  // What the other machine sends: to the host from connection 1, or to this client from its
  // host on the transport's service thread.
  void FromOther(const Match::Bytes& b) {
    if (Match::NetworkModeNow() == 2) {
      Match::OnHostGameMessage(1, b.data(), int32_t(b.size()));
      return;
    }
    std::thread service([&b] { Match::OnClientGameMessage(b.data(), int32_t(b.size())); });
    service.join();
  }
  // The other machine's move of this turn.
  void OthersMove() {
    Match::MoveMessage m;
    m.player = Match::NetworkModeNow() == 2 ? 1 : 0;
    m.squadCount = 1;
    FromOther(Match::BuildMove(m));
    othersMoved = true;
  }

  // Every message that starts a turn is in: the turn starts here (and the changes due land).
  void StartTurn() {
    const uint8_t mode = Match::NetworkModeNow();
    if (mode != 0 && !othersMoved) OthersMove();
    const uint32_t phase = Match::TurnPhaseNow();
    if (mode == 0 || phase == Match::P_COLLECTING_MOVES || phase == Match::P_MOVES_RECEIVED) {
      ASSERT_TRUE(Match::HandOverPlan());
    }
    if (mode != 0) {
      ASSERT_EQ(Match::TurnPhaseNow(), Match::P_WAITING_FOR_READY);
    }
    if (mode == 1) FromOther(Match::BuildTypeOnly(Match::kRunTurn));
    GameThread::DrainWakeQueue();
    ASSERT_FALSE(game->IsSleeping());
  }
  // The turn started plays to its end and completes.
  void EndTurn() {
    PlayTurn();
    ASSERT_TRUE(game->IsSleeping());
    if (Match::NetworkModeNow() != 0) FromOther(Match::BuildPlayerByte(Match::kTurnFinished, Match::NetworkModeNow() == 2 ? 1 : 0));
    ASSERT_EQ(Match::TurnPhaseNow(), Match::P_COLLECTING_MOVES);
    othersMoved = false;
  }
  void Turn() {
    StartTurn();
    EndTurn();
  }

  static Match::PlayerRecord Record(int32_t p) { return Match::PlayerCopy(p); }
  static Ship* ShipOf(int32_t team) {
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i)
      if (Ship* s = dynamic_cast<Ship*>(list[i]); s != nullptr && s->GetTeam() == team) return s;
    return nullptr;
  }
  static int32_t I32(const std::vector<uint8_t>& b, size_t a) {
    return int32_t(b[a] | b[a + 1] << 8 | b[a + 2] << 16 | uint32_t(b[a + 3]) << 24);
  }
  // The records of this machine's recording, in order, other than the turn snapshots: each
  // record's bytes from its tag on, and the number of snapshots before it.
  struct Recorded {
    std::vector<uint8_t> bytes;
    int32_t snapshots;
  };
  static std::vector<Recorded> Records() {
    std::vector<Recorded> out;
    FileSys::File f;
    if (!f.Open(Replay::kTempFile, FileSys::File::kRead, false)) return out;
    std::vector<uint8_t> bytes(f.GetSize());
    bytes.resize(f.ReadAll(bytes.data()));
    // The world section of the hull squads and no other table: the records follow it.
    size_t at = Replay::kHeaderBytes + 4;
    if (at + 4 > bytes.size()) return out;
    at += 4 + size_t(I32(bytes, at)) * 372 + 5 * 4;
    int32_t snapshots = 0;
    while (at + 4 <= bytes.size()) {
      const int32_t tag = I32(bytes, at);
      size_t size = 4;
      if (tag >= 0) size += size_t(tag) * Replay::kSnapshotBytes;
      else if (tag == Replay::kSkillChange || tag == Replay::kEquip) size = 20;
      else if (tag == Replay::kLogIn) size = 24;
      else if (tag == Replay::kAccount) size = 28 + 6 * size_t(bytes[at + 25] + bytes[at + 26] + bytes[at + 27]);
      if (at + size > bytes.size()) break;
      if (tag >= 0) ++snapshots;
      else out.push_back({std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + size)), snapshots});
      at += size;
    }
    return out;
  }
  // The skill-change records, in order, as (player, skill, levels, reset), and the turn
  // snapshot each came before.
  static std::vector<std::vector<int32_t>> SkillRecords() {
    std::vector<std::vector<int32_t>> out;
    for (const Recorded& r : Records())
      if (I32(r.bytes, 0) == Replay::kSkillChange)
        out.push_back({I32(r.bytes, 4), I32(r.bytes, 8), I32(r.bytes, 12), r.bytes[16], r.snapshots});
    return out;
  }
  // Every record but the snapshots as (tag, the player it names, the snapshots before it).
  static std::vector<std::vector<int32_t>> ChangeRecords() {
    std::vector<std::vector<int32_t>> out;
    for (const Recorded& r : Records()) {
      const int32_t tag = I32(r.bytes, 0);
      const int32_t player = tag == Replay::kEquip ? I32(r.bytes, 12) : r.bytes.size() >= 8 ? I32(r.bytes, 4) : -1;
      out.push_back({tag, player, r.snapshots});
    }
    return out;
  }

  bool othersMoved = false;
  TempDir dir{TempDir::kEnter};  // the match's recording
  MatchTest::StartScreens screens;
};

// The rule and its costs on the local player's own machine, in each role: six points from 500
// experience; levels 1 and 2 of one skill cost 1 + 2, a third level 3 more. What waits is
// counted: a purchase the waiting ones leave no points for is refused at once.
TEST_F(PlayerChanges, TheOwnPlayersChangesFollowTheRuleAndLandAtTheTurnOfItsNextMove) {
  struct Role {
    const char* name;
    uint8_t mode;
    int8_t local;
  };
  for (const Role& role : {Role{"host", 2, 0}, Role{"client", 1, 1}}) {
    SCOPED_TRACE(role.name);
    Start(role.mode, role.local);
    const int32_t me = role.local;
    const float speed = ShipOf(me)->GetTopSpeed();
    EXPECT_FALSE(Match::BuySkillLevels(Match::kPilot, 4));  // 10 points
    EXPECT_TRUE(Match::BuySkillLevels(Match::kPilot, 2));
    EXPECT_TRUE(Match::BuySkillLevels(Match::kPilot, 1));
    EXPECT_FALSE(Match::BuySkillLevels(Match::kGunner, 1)) << "the waiting ones took every point";
    EXPECT_EQ(Record(me).skills[Match::kPilot], 0) << "nothing before the turn starts";
    EXPECT_EQ(ShipOf(me)->GetTopSpeed(), speed);
    Turn();
    EXPECT_EQ(Record(me).skills[Match::kPilot], 3);
    EXPECT_GT(ShipOf(me)->GetTopSpeed(), speed);

    // A reset costs 750: one of them waits, a second finds no money left for it.
    EXPECT_TRUE(Match::ResetSkills());
    EXPECT_FALSE(Match::ResetSkills());
    EXPECT_TRUE(Match::BuySkillLevels(Match::kGunner, 2)) << "the reset gives the points back";
    // After the player's move, a change waits for the next one.
    ASSERT_TRUE(Match::HandOverPlan());
    EXPECT_TRUE(Match::BuySkillLevels(Match::kSniper, 1));
    Turn();
    Match::PlayerRecord r = Record(me);
    EXPECT_EQ(r.money, 250u);
    EXPECT_EQ(r.skills[Match::kPilot], 0);
    EXPECT_EQ(r.skills[Match::kGunner], 2);
    EXPECT_EQ(r.skills[Match::kSniper], 0);
    Turn();
    EXPECT_EQ(Record(me).skills[Match::kSniper], 1);

    // Each is recorded where it landed: ahead of the snapshot of its turn.
    std::vector<std::vector<int32_t>> expected = {{me, Match::kPilot, 2, 0, 0}, {me, Match::kPilot, 1, 0, 0},
                                                  {me, 0, 0, 1, 1},           {me, Match::kGunner, 2, 0, 1}};
    expected.push_back({me, Match::kSniper, 1, 0, 2});
    EXPECT_EQ(SkillRecords(), expected);
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
    EXPECT_FALSE(Match::BuySkillLevels(Match::kGunner, 1)) << "outside a match";
  }
}

// The host takes a client's change as it comes and applies it at the start of the turn of the
// client's next move, judged there: a reset from a player without 750 money is refused, as
// is a purchase past its points, and a change that names another player is the sender's.
TEST_F(PlayerChanges, TheHostAppliesAClientsChangeAtTheTurnOfItsNextMoveAndJudgesIt) {
  Start(2, 0);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(1).money = 700;
  }
  // Another player named: the host takes it in the sender's name.
  FromOther(Match::BuildBuySkill({0, Match::kPilot, 1, 0}));
  FromOther(Match::BuildResetSkills({1, 0, 0, 0}));       // 700 money
  FromOther(Match::BuildBuySkill({1, Match::kGunner, 3, 0}));  // 6 points
  FromOther(Match::BuildBuySkill({1, Match::kSniper, 1, 0}));  // 1 + 6: past them
  OthersMove();
  FromOther(Match::BuildBuySkill({1, Match::kScanner, 1, 0}));  // with the next move
  EXPECT_EQ(Record(1).skills[Match::kPilot], 0);
  StartTurn();
  Match::PlayerRecord r = Record(1);
  EXPECT_EQ(r.skills[Match::kPilot], 1);
  EXPECT_EQ(r.skills[Match::kGunner], 0) << "1 + 2 + 3 points, with one taken by the pilot's level";
  EXPECT_EQ(r.skills[Match::kSniper], 1);
  EXPECT_EQ(r.money, 700u) << "no reset without 750 money";
  EXPECT_EQ(Record(0).skills[Match::kPilot], 0) << "the host's own record is not the sender's to change";
  EXPECT_EQ(r.skills[Match::kScanner], 0);
  EndTurn();
  Turn();
  EXPECT_EQ(Record(1).skills[Match::kScanner], 1);
}

// Player 1 leaves between two turns while the last player's purchase waits for its next move:
// the last player's record takes the leaver's place, and the purchase goes with it, in the
// name of the new place, on the buyer's machine as on the host. (Left in the old name, it
// named a place past the table and was refused wherever the leave came first.)
TEST_F(PlayerChanges, AChangeWaitingWhenAnotherPlayerLeavesGoesWithItsPlayer) {
  for (const uint8_t mode : {uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(mode == 1 ? "the buyer" : "the host");
    Start(mode, mode == 1 ? 2 : 0, 3);
    if (mode == 1) {
      EXPECT_TRUE(Match::BuySkillLevels(Match::kPilot, 2));
      FromOther(Match::BuildPlayerLeft({2, 1}));
      EXPECT_EQ(Match::LocalPlayer, 1);
      // The move of the squad its leaver left, as the host sends it.
      Match::MoveMessage left;
      left.player = -4;
      left.squadCount = 1;
      FromOther(Match::BuildMove(left));
    } else {
      auto fromLast = [](const Match::Bytes& b) { Match::OnHostGameMessage(2, b.data(), int32_t(b.size())); };
      fromLast(Match::BuildBuySkill({2, Match::kPilot, 2, 0}));
      Match::OnHostPlayerLeft(1, {});
      Match::HandleQueuedEvents();
      Match::MoveMessage move;
      move.squadCount = 1;
      fromLast(Match::BuildMove(move));
      othersMoved = true;
    }
    ASSERT_EQ(Match::PlayersInTable(), 2);
    StartTurn();
    EXPECT_EQ(Record(1).skills[Match::kPilot], 2);
    PlayTurn();
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
}

// A client applies what the host passed on at its own next turn start, opened by the host's
// run-turn message. (A player's own change passed back proves the host hostile: the hostile
// host's tests cover it.)
TEST_F(PlayerChanges, AClientAppliesTheHostsChangesAtItsNextTurnStart) {
  Start(1, 1);
  OthersMove();
  ASSERT_TRUE(Match::HandOverPlan());
  FromOther(Match::BuildBuySkill({0, Match::kPilot, 2, 0}));
  EXPECT_EQ(Record(0).skills[Match::kPilot], 0);
  StartTurn();
  EXPECT_EQ(Record(0).skills[Match::kPilot], 2);
  EndTurn();
}

// An equip takes the same road: the item and the slot wait (neither is offered again), then
// the item leaves the list for the ship's slot at the turn start; a second item shown after
// the first is fitted by its place at that moment.
TEST_F(PlayerChanges, AnEquipWaitsWithItsItemAndSlotAndLandsAtTheTurnStart) {
  for (const uint8_t mode : {uint8_t(2)}) {
    Start(mode, 0);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerRecord& me = Match::Player(0);
      me.componentCount = me.missileCount = me.upgradeCount = 0;
      me.AddComponent(Items::ItemCode(3));  // a rack
      me.AddMissile(Items::ItemCode(1));    // a torpedo
    }
    Ship* ship = ShipOf(0);
    ASSERT_NE(ship, nullptr);
    ASSERT_EQ(ship->GetComponentSpec(3, 0), nullptr);
    ASSERT_TRUE(ship->GetMissileSlot(10).IsEmpty());
    EXPECT_TRUE(Match::SendEquipItem(ship->GetId(), 0, 30));
    EXPECT_TRUE(Match::EquipWaits(0));
    EXPECT_TRUE(Match::EquipWaitsAt(ship->GetId(), 1, 30));
    EXPECT_FALSE(Match::SendEquipItem(ship->GetId(), 0, 31)) << "the item waits";
    EXPECT_TRUE(Match::SendEquipItem(ship->GetId(), 1, 10));
    EXPECT_EQ(Record(0).componentCount + Record(0).missileCount, 2);
    EXPECT_EQ(ship->GetComponentSpec(3, 0), nullptr);
    Turn();
    EXPECT_NE(ship->GetComponentSpec(3, 0), nullptr);
    EXPECT_EQ(ship->GetMissileSlot(10).Base(), 1);
    EXPECT_EQ(Record(0).componentCount + Record(0).missileCount, 0);
    EXPECT_FALSE(Match::EquipWaits(0));
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
  }
}

// A client's equip reaches the host as message 13 and lands with the client's move.
TEST_F(PlayerChanges, TheHostFitsAClientsEquipAtTheTurnOfItsMove) {
  Start(2, 0);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerRecord& r = Match::Player(1);
    r.componentCount = r.missileCount = r.upgradeCount = 0;
    r.AddUpgrade(Items::ItemCode(0));
  }
  Ship* ship = ShipOf(1);
  ASSERT_NE(ship, nullptr);
  int32_t freeSlot = 0;
  while (freeSlot < 5 && !ship->GetUpgradeItem(freeSlot).IsEmpty()) ++freeSlot;
  ASSERT_LT(freeSlot, 5);
  const Items::ItemCode hostsOwn = ShipOf(0)->GetUpgradeItem(freeSlot);
  Match::EquipItem m;
  m.player = 1;
  m.shipId = ShipOf(0)->GetId();  // the host's ship: not the sender's
  m.slot = uint8_t(freeSlot);
  FromOther(Match::BuildEquipItem(m));
  m.shipId = ship->GetId();
  FromOther(Match::BuildEquipItem(m));
  EXPECT_TRUE(ship->GetUpgradeItem(freeSlot).IsEmpty());
  StartTurn();
  EXPECT_EQ(ship->GetUpgradeItem(freeSlot).Base(), 0);
  EXPECT_EQ(Record(1).upgradeCount, 0);
  EXPECT_TRUE(Items::SameItem(ShipOf(0)->GetUpgradeItem(freeSlot), hostsOwn));
  EndTurn();
}

// The lobby's account data for a player, as the server sends it: every field set.
Lobby::Profile LobbyProfile() {
  Lobby::Profile p;
  p.money = 4321;
  p.experience = 2000;
  p.skills[Match::kPilot] = 4;
  p.skills[Match::kEngineer] = 2;
  p.skills[Match::kSmuggler] = 3;
  p.counts[1] = 1;
  p.items[0] = {1, -1, -1, -1, -1, -1};
  return p;
}

bool HoldsLobbyProfile(const Match::PlayerRecord& r) {
  return r.money == 4321 && r.experience == 2000 && r.skills[Match::kPilot] == 4 && r.skills[Match::kEngineer] == 2 &&
         r.skills[Match::kSmuggler] == 3 && r.skills[Match::kGunner] == 0 && r.componentCount == 0 && r.missileCount == 1 &&
         r.upgradeCount == 0 && r.items[0].Base() == 1 && r.pilotsLeft == 3;
}

// The host logged in to the lobby takes a player's account data during the match as a change
// due at its next turn start: nothing of the record changes before it; there it lands after
// the player's own changes of the turn (the client, holding those before the host's relays
// come, applies them in that order too), and is recorded where it landed. The host's own
// account takes the same road.
TEST_F(PlayerChanges, TheLobbysAccountDataLandsAtTheHostsNextTurnStartAfterThePlayersChanges) {
  Start(2, 0);
  const Match::PlayerRecord before = Record(1);
  FromOther(Match::BuildBuySkill({1, Match::kPilot, 1, 0}));  // with the client's next move
  const std::vector<uint8_t> relay(1488, 0);
  EXPECT_EQ(Lobby::TheMatchPlayerTable().TakeAccount(1, LobbyProfile(), 3, relay), nullptr);
  EXPECT_EQ(Lobby::TheMatchPlayerTable().TakeAccount(0, LobbyProfile(), 3, relay), nullptr);
  Match::PlayerRecord r = Record(1);
  EXPECT_EQ(r.money, before.money);
  EXPECT_EQ(r.skills[Match::kPilot], 0);
  EXPECT_EQ(r.lobbyData, 0);
  EXPECT_EQ(Record(0).money, before.money);
  StartTurn();
  r = Record(1);
  EXPECT_TRUE(HoldsLobbyProfile(r)) << "the account's levels stand, the purchase landed before them";
  EXPECT_EQ(r.lobbyData, 1);
  EXPECT_TRUE(HoldsLobbyProfile(Record(0)));
  EXPECT_EQ(ChangeRecords(), (std::vector<std::vector<int32_t>>{
                                 {Replay::kSkillChange, 1, 0}, {Replay::kAccount, 1, 0}, {Replay::kAccount, 0, 0}}));
  EndTurn();
}

// Account data due when a player leaves: the leaver's goes with its record; the last player's
// follows it to the leaver's place and lands there, recorded after the leave in the new
// place's name (the name the host passes it on in). Left in the old name, it named a place past
// the table and was lost.
TEST_F(PlayerChanges, AccountDataDueWhenAPlayerLeavesLandsInItsPlayersNewPlace) {
  Start(2, 0, 3);
  const std::vector<uint8_t> relay(1488, 0);
  Lobby::Profile leavers = LobbyProfile();
  leavers.money = 5;
  EXPECT_EQ(Lobby::TheMatchPlayerTable().TakeAccount(1, leavers, 1, relay), nullptr);
  EXPECT_EQ(Lobby::TheMatchPlayerTable().TakeAccount(2, LobbyProfile(), 3, relay), nullptr);
  Match::OnHostPlayerLeft(1, {});
  Match::HandleQueuedEvents();
  ASSERT_EQ(Match::PlayersInTable(), 2);
  Match::MoveMessage move;
  move.squadCount = 1;
  const Match::Bytes b = Match::BuildMove(move);
  Match::OnHostGameMessage(2, b.data(), int32_t(b.size()));
  othersMoved = true;
  StartTurn();
  EXPECT_TRUE(HoldsLobbyProfile(Record(1)));
  EXPECT_EQ(Record(0).money, 1000u);
  EXPECT_EQ(ChangeRecords(), (std::vector<std::vector<int32_t>>{{-2, -1, 0}, {Replay::kAccount, 1, 0}}));
  PlayTurn();
}

// A recording may hold account data ahead of a leave of the same turn, naming the seats before
// it. Played back, each lands where it landed live: the leaver's on its record before it goes,
// the last player's in the place it moved to, at the turn's start and not before.
TEST_F(PlayerChanges, PlaybackLandsAccountDataReadBeforeALeaveOnItsPlayer) {
  Start(0, 0, 3);
  Match::PlayerAccount::Copy profile;
  profile.money = 4321;
  profile.experience = 2000;
  profile.skills[Match::kPilot] = 4;
  Replay::WriteShipSnapshot();
  Replay::WriteAccountData(2, 3, profile);
  profile.money = 5;
  Replay::WriteAccountData(1, 1, profile);
  Replay::WriteLogOut(1);
  Replay::WriteShipSnapshot();
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  std::string error;
  ASSERT_TRUE(Replay::StartPlayback(Replay::kTempFile, &error)) << error;
  Replay::PlayTurn();
  Replay::ApplyChangesAtTurnStart();
  Replay::PlayTurn();
  ASSERT_EQ(Match::PlayersInTable(), 2);
  EXPECT_EQ(Record(1).money, 1000u) << "nothing before the turn's start";
  Replay::ApplyChangesAtTurnStart();
  const Match::PlayerRecord moved = Record(1);
  EXPECT_EQ(moved.money, 4321u);
  EXPECT_EQ(moved.experience, 2000u);
  EXPECT_EQ(moved.skills[Match::kPilot], 4);
  EXPECT_EQ(moved.pilotsLeft, 3);
  EXPECT_EQ(Record(0).money, 1000u);
  EXPECT_EQ(Record(0).skills[Match::kPilot], 0);
}

// A client takes the host's account message during the match for its next turn start, its own
// player's too; the lobby's data sent to the client itself is its host's to pass on, and is
// left to it. In the wait room after the match the host's message lands as it comes.
TEST_F(PlayerChanges, AClientLandsTheHostsAccountMessageAtItsNextTurnStart) {
  Start(1, 1);
  Match::PlayerAccount m = Match::AccountFrom(1, Record(1));
  m.pilots = 3;
  m.first.money = 4321;
  m.first.experience = 2000;
  m.first.skills[Match::kPilot] = 4;
  m.first.skills[Match::kEngineer] = 2;
  m.first.skills[Match::kSmuggler] = 3;
  m.first.counts[0] = m.first.counts[2] = 0;
  m.first.counts[1] = 1;
  m.first.items[0] = Items::ItemCode(1);
  EXPECT_TRUE(Match::BuySkillLevels(Match::kPilot, 1));
  OthersMove();
  ASSERT_TRUE(Match::HandOverPlan());
  FromOther(Match::BuildPlayerAccount(m));
  {
    // The lobby's copy is left to the host, said once in the match, and no refusal.
    ConsoleLines console;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Lobby::TheMatchPlayerTable().TakeAccount(1, LobbyProfile(), 3, {}), nullptr);
    EXPECT_EQ(console.Count("Lobby: this player's account data lands in the match where its host passes it on"), 1u);
    EXPECT_EQ(console.Count("refused"), 0u);
  }
  EXPECT_EQ(Record(1).money, 1000u);
  EXPECT_EQ(Record(1).skills[Match::kPilot], 0);
  StartTurn();
  EXPECT_TRUE(HoldsLobbyProfile(Record(1)));
  EXPECT_EQ(ChangeRecords(), (std::vector<std::vector<int32_t>>{{Replay::kSkillChange, 1, 0}, {Replay::kAccount, 1, 0}}));
  EndTurn();
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  m.first.money = 99;
  FromOther(Match::BuildPlayerAccount(m));
  EXPECT_EQ(Record(1).money, 99u);
}

// The closing turns of a decided match are nobody's plan: account data that comes then lands
// at the match's end, before the ships' components go back to the lists.
TEST_F(PlayerChanges, AccountDataInADecidedMatchLandsAtItsEnd) {
  Start(2, 0);
  StartTurn();
  EXPECT_EQ(Lobby::TheMatchPlayerTable().TakeAccount(1, LobbyProfile(), 3, std::vector<uint8_t>(1488, 0)), nullptr);
  {
    // Decided in this turn, as the turn engine decides it: the winner, then the match told.
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Game::WinnerTeam = 0;
    World::ToMatch().MatchDecided();
  }
  PlayTurn();
  ASSERT_TRUE(game->IsSleeping());
  // The decided turn's end starts the closing turn on its own.
  game->RequestWake();
  GameThread::DrainWakeQueue();
  ASSERT_FALSE(game->IsSleeping());
  EXPECT_EQ(Record(1).money, 1000u);
  PlayTurn();
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  const Match::PlayerRecord r = Record(1);
  EXPECT_EQ(r.money, 4321u);
  EXPECT_EQ(r.experience, 2000u);
  EXPECT_GE(r.missileCount, 1) << "the account's missile, and what the ships gave back after it";
  // A client whose recording has closed takes the host's word of it in its wait room: no
  // machine records it.
  EXPECT_TRUE(ChangeRecords().empty());
}

// The host's end has begun (its stage has left the match; the turn counter the end resets last
// still names the match's turn): account data that comes now lands at once, and is passed on,
// as in the wait room. Taken as due, it waited for a turn start that never came, and was lost.
TEST_F(PlayerChanges, AccountDataThatComesAsTheHostsEndRunsLandsAtOnce) {
  Start(2, 0);
  Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kEnded);
  ASSERT_NE(Match::TurnCounter, -1);
  EXPECT_EQ(Lobby::TheMatchPlayerTable().TakeAccount(1, LobbyProfile(), 3, std::vector<uint8_t>(1488, 0)), nullptr);
  const Match::PlayerRecord r = Record(1);
  EXPECT_TRUE(HoldsLobbyProfile(r));
  EXPECT_EQ(r.lobbyData, 1);
  // (The fixture ends the match from a stage of it.)
  Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kPlanning);
}

// A client lands at a turn's start what its host landed there, which came ahead of the turn's
// run-turn message. What comes after it, before this machine's turn engine has started the
// turn (from a host that played its decided match out first and took the lobby's data in its
// wait room), lands later: at the next turn start, or, when the turn decides the match, at
// its end, unrecorded, as the host landed it.
TEST_F(PlayerChanges, AClientLandsAtATurnStartOnlyWhatCameBeforeItsRunTurn) {
  for (const bool decides : {false, true}) {
    SCOPED_TRACE(decides ? "the turn decides the match" : "the match goes on");
    Start(1, 1);
    OthersMove();
    ASSERT_TRUE(Match::HandOverPlan());
    FromOther(Match::BuildTypeOnly(Match::kRunTurn));
    Match::PlayerAccount m = Match::AccountFrom(0, Record(0));
    m.first.money = 4321;
    FromOther(Match::BuildPlayerAccount(m));
    GameThread::DrainWakeQueue();  // the turn starts here
    ASSERT_FALSE(game->IsSleeping());
    EXPECT_EQ(Record(0).money, 1000u) << "not this turn's";
    if (decides) {
      {
        Kernel::MutexLock phase(Match::GamePhaseLock());
        Game::WinnerTeam = 0;
        World::ToMatch().MatchDecided();  // as the turn engine tells the match
      }
      PlayTurn();
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    } else {
      EndTurn();
      EXPECT_EQ(Record(0).money, 1000u);
      StartTurn();
    }
    EXPECT_EQ(Record(0).money, 4321u);
    const std::vector<std::vector<int32_t>> recorded = {{Replay::kAccount, 0, 1}};
    EXPECT_EQ(ChangeRecords(), decides ? std::vector<std::vector<int32_t>>() : recorded);
    Kernel::MutexLock phase(Match::GamePhaseLock());
    if (Match::TurnCounter != -1) Match::EndMatch();
    Game::WinnerTeam = -1;
    othersMoved = false;
  }
}

// A client takes whatever an honest host passes on in one turn: each player's changes up to
// the bound the host keeps for that player, and the lobby's account data beside them. (Counted
// together, 400 purchases of two players were cut at 256, and the client split from its host.)
TEST_F(PlayerChanges, AClientTakesEachPlayersChangesOfATurnUpToThatPlayersBound) {
  Start(1, 1, 3);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).experience = Match::Player(2).experience = 3000000;  // points for 200 levels
  }
  OthersMove();
  Match::MoveMessage third;
  third.player = 2;
  third.squadCount = 1;
  FromOther(Match::BuildMove(third));
  ASSERT_TRUE(Match::HandOverPlan());
  for (int i = 0; i < 200; ++i) {
    FromOther(Match::BuildBuySkill({0, Match::kPilot, 1, 0}));
    FromOther(Match::BuildBuySkill({2, Match::kGunner, 1, 0}));
  }
  Match::PlayerAccount m = Match::AccountFrom(1, Record(1));
  m.first.money = 4321;
  FromOther(Match::BuildPlayerAccount(m));
  StartTurn();
  EXPECT_EQ(Record(0).skills[Match::kPilot], 200);
  EXPECT_EQ(Record(2).skills[Match::kGunner], 200);
  EXPECT_EQ(Record(1).money, 4321u);
  PlayTurn();
}

}  // namespace
