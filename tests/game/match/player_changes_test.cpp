// Skill purchases, skill resets and equips land at the start of a turn: the one the player's
// next move belongs to, on the player's own machine as on the host, and on the other clients
// at the start the host's run-turn message after the change opens. Until then nothing of the
// record or the ships changes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/core/FileSys.h"
#include "game/match/Links.h"
#include "game/match/Protocol.h"
#include "game/match/Replay.h"
#include "game/match/Session.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"
#include "support/TempDir.h"

namespace {

// Two players, a squad each: this machine is `local` in `mode` (0 solo, 1 client, 2 host); the
// other is player 1 on connection 1 of a host, or the host itself for a client.
class PlayerChanges : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    World::InstallMatch(&Match::TheWorldLink());
  }
  void TearDown() override {
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      if (Match::TurnCounter != -1) Match::EndMatch();
    }
    Match::SetNetworkMode(0);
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
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::StartMatch(7, 0);
    Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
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
  // The skill-change records of this machine's recording, in order, as (player, skill,
  // levels, reset), and the turn snapshot each came before.
  static std::vector<std::vector<int32_t>> SkillRecords() {
    std::vector<std::vector<int32_t>> out;
    FileSys::File f;
    if (!f.Open(Replay::kTempFile, FileSys::File::kRead, false)) return out;
    std::vector<uint8_t> bytes(f.GetSize());
    bytes.resize(f.ReadAll(bytes.data()));
    // The world section of two hull squads and no other table: the records follow it.
    size_t at = Replay::kHeaderBytes + 4 + 4 + 2 * 372 + 5 * 4;
    auto i32 = [&](size_t a) { return int32_t(bytes[a] | bytes[a + 1] << 8 | bytes[a + 2] << 16 | uint32_t(bytes[a + 3]) << 24); };
    int32_t snapshots = 0;
    while (at + 4 <= bytes.size()) {
      const int32_t tag = i32(at);
      if (tag >= 0) {
        ++snapshots;
        at += 4 + size_t(tag) * Replay::kSnapshotBytes;
      } else if (tag == Replay::kSkillChange) {
        out.push_back({i32(at + 4), i32(at + 8), i32(at + 12), bytes[at + 16], snapshots});
        at += 20;
      } else if (tag == Replay::kEquip) {
        at += 20;
      } else {
        at += tag == Replay::kLogIn ? 24 : 4;
      }
    }
    return out;
  }

  bool othersMoved = false;
  TempDir dir{TempDir::kEnter};  // the match's recording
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
      Match::OnHostPlayerLeft(1);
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

}  // namespace
