// The client's table, stage by message type: every cell does what it says (a verdict, in its
// stage, given to a well-formed message with its row's words, and nothing more taken from that
// host), and the client's record says what it did; the transitions' table, stage by event, and
// the roads a session takes through it, written out. A player joined waits for the end of the
// turn this machine plays. Each stage that waits for its host has a bound, past which a host
// that only keeps alive is left with the stage's words, and no stage holds back more than its
// cap. The host's table, stage by player's message: every cell does what it says with an honest
// player's message, with its words, and a row's content test answers what its cell would take;
// a join into the host's running match waits while its set of moves is closed.
// (That an honest host's messages meet no verdict in any stage is walked with real matches in
// the vqsim tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "RawClient.h"
#include "engine/core/StopLog.h"
#include "engine/services/Network/Network.h"
#include "game/match/HostTableInternal.h"
#include "game/match/Links.h"
#include "game/match/MatchReplay.h"
#include "game/match/MatchWorld.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Protocol.h"
#include "game/match/RelaysInternal.h"
#include "game/match/Session.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWait.h"
#include "game/match/TurnWatchInternal.h"
#include "game/replays/Replay.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Links.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"
#include "support/ConsoleLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using Match::Bytes;
using Match::Internal::Act;
using Match::Internal::Stage;

void Receive(const Bytes& b) { Match::OnClientGameMessage(b.data(), int32_t(b.size())); }

class StageTable : public MatchTest::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::SquadCount = 1;
  }
};

// Each side's machine as the roads' walk drives it: the client's, and the host's.
struct ClientMachine {
  using St = Stage;
  using Ev = Match::Internal::StageEvent;
  static void Enter(St s) { Match::Internal::EnterStageForTest(s); }
  static bool Raise(Ev e) { return Match::Internal::Raise(e); }
  static St Now() { return Match::Internal::StageNow(); }
  static int64_t Unexpected() { return Match::Internal::UnexpectedEvents(); }
  static const char* Name(St s) { return Match::Internal::StageName(s); }
  static const char* Name(Ev e) { return Match::Internal::EventName(e); }
};
struct HostMachine {
  using St = Match::Internal::HostStage;
  using Ev = Match::Internal::HostEvent;
  static void Enter(St s) { Match::Internal::EnterHostStageForTest(s); }
  static bool Raise(Ev e) { return Match::Internal::RaiseHost(e); }
  static St Now() { return Match::Internal::HostStageNow(); }
  static int64_t Unexpected() { return Match::Internal::HostUnexpectedEvents(); }
  static const char* Name(St s) { return Match::Internal::HostStageName(s); }
  static const char* Name(Ev e) { return Match::Internal::HostEventName(e); }
};

// A road: from a stage, each event and the stage it leads to, written out in the test.
template <class M>
struct Road {
  struct Step {
    typename M::Ev event;
    typename M::St to;
  };
  const char* name;
  typename M::St from;
  std::vector<Step> steps;
};
// A pair no honest session meets: the machine must not take it.
template <class M>
struct Refused {
  typename M::St from;
  typename M::Ev event;
};

// Each road leads where it says; each refused pair changes nothing and is counted.
template <class M>
void WalkRoadsAndRefusals(const std::vector<Road<M>>& roads, const std::vector<Refused<M>>& refused) {
  for (const Road<M>& road : roads) {
    SCOPED_TRACE(road.name);
    M::Enter(road.from);
    for (const auto& step : road.steps) {
      SCOPED_TRACE(M::Name(step.event));
      ASSERT_TRUE(M::Raise(step.event));
      ASSERT_EQ(M::Now(), step.to) << M::Name(M::Now());
    }
  }
  for (const Refused<M>& r : refused) {
    SCOPED_TRACE(std::string(M::Name(r.from)) + ", " + M::Name(r.event));
    M::Enter(r.from);
    const int64_t before = M::Unexpected();
    EXPECT_FALSE(M::Raise(r.event));
    EXPECT_EQ(M::Now(), r.from);
    EXPECT_EQ(M::Unexpected(), before + 1);
  }
}

// An honest host's message of each type the client's table has a row for, as it may send it in
// `stage`: a joiner of the running match gets its own record alone after its copy, and the copy
// itself, from its first chunk on.
std::map<uint8_t, Bytes> HonestSamples(Stage stage) {
  Match::PlayerListMessage list;
  if (stage == Stage::kJoiningTurn) {
    list.entries.push_back({1, 2, Match::PlayerRecord()});
  } else {
    list.reset = 1;
    list.entries.push_back({0, 0, Match::PlayerRecord()});
    list.entries.push_back({1, 0, Match::PlayerRecord()});
  }
  Match::PlayerRecord joiner;
  std::strcpy(joiner.name, "Late");
  joiner.networkId = 9;
  Match::SquadEdit edit;
  edit.shipCount = 1;
  std::strcpy(edit.names[0], "Random");
  Match::MissionChunk mission;
  mission.flags = 3;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    mission.data = Match::BuildWorldBlock();  // this machine's own world, whole
  }
  Match::CatchUpChunk copy;
  copy.flag = stage == Stage::kCopying ? 0 : 1;
  copy.data.assign(100, 0x5A);
  Match::MoveMessage move;
  move.player = 0;
  Match::EquipItem equip;
  Match::SkillMessage skill;
  Match::PlayerAccount account;
  Match::Resync resync;
  return {
      {Match::kMove, Match::BuildMove(move)},
      {Match::kPlayerList, Match::BuildPlayerList(list)},
      {Match::kPlayerJoined, Match::BuildPlayerJoined(joiner)},
      {Match::kStartMatch, Match::BuildWord(Match::kStartMatch, 77)},
      {Match::kSquadChoice, Match::BuildSquadChoice({0, 0})},
      {Match::kChat, Match::BuildChat({0, "gl hf"})},
      {Match::kNotReady, Match::BuildPlayerByte(Match::kNotReady, 0)},
      {Match::kBackInWaitRoom, Match::BuildPlayerByte(Match::kBackInWaitRoom, 0)},
      {Match::kReady, Match::BuildWord(Match::kReady, 0)},
      {Match::kPlayerLeft, Match::BuildPlayerLeft({1, 0})},
      {Match::kTurnFinished, Match::BuildPlayerByte(Match::kTurnFinished, 0)},
      {Match::kSquadEdit, Match::BuildSquadEdit(edit)},
      {Match::kEquipItem, Match::BuildEquipItem(equip)},
      {Match::kMissionChunk, Match::BuildMissionChunk(mission)},
      {Match::kSettings, Match::BuildSettings(Match::SettingsNow())},
      {Match::kAsteroidResync, Match::BuildResync(Match::kAsteroidResync, resync)},
      {Match::kMissileResync, Match::BuildResync(Match::kMissileResync, resync)},
      {Match::kRemoveObject, Match::BuildWord(Match::kRemoveObject, 12345)},
      {Match::kKeepAlive, Match::BuildTypeOnly(Match::kKeepAlive)},
      {Match::kEndOfMatch, Match::BuildTypeOnly(Match::kEndOfMatch)},
      {Match::kPlayerAccount, Match::BuildPlayerAccount(account)},
      {Match::kFingerprint, Match::BuildFingerprint({Game::kRulesVersion, Match::Internal::Fingerprint()})},
      {Match::kBuySkill, Match::BuildBuySkill(skill)},
      {Match::kResetSkills, Match::BuildResetSkills(skill)},
      {Match::kBlackboardStroke, Match::BuildStroke({0, {}, {}})},
      {Match::kBlackboardErase, Match::BuildErase({0, {}, {}})},
      {Match::kRunTurn, Match::BuildTypeOnly(Match::kRunTurn)},
      {Match::kCatchUpChunk, Match::BuildCatchUpChunk(copy)},
      {Match::kTurnPhase, Match::BuildWord(Match::kTurnPhase, 0)},
      {Match::kGamePacket, Bytes{Match::kGamePacket, 0}},
  };
}

// What the client's record says it did with a message of a type in a stage.
std::set<Act> DoneWith(Stage stage, uint16_t type) {
  std::set<Act> done;
  for (const Match::Internal::Met& m : Match::Internal::MetSoFar())
    if (m.stage == stage && m.type == type) done.insert(m.act);
  return done;
}

// What a client does with an honest host's message in each stage, in this test's own words:
// each rule names the messages and the stages it speaks of and what is done there, a later
// rule speaking over an earlier one where they meet. Together they speak of every cell (a host
// left takes nothing: below). A wrong letter in the client's table fails the walk.
std::map<std::pair<Stage, uint8_t>, Act> ClientCells() {
  using namespace Match;
  using S = Stage;
  struct Rule {
    const char* why;
    std::vector<uint8_t> types;
    std::vector<Stage> stages;
    Act act;
  };
  const std::vector<Stage> planning = {S::kJoiningTurn, S::kAwaitingPhase, S::kFirstTurn, S::kFirstTurnAllIn,
                                       S::kPlanning,    S::kMoveSent,      S::kOthersIn,  S::kAllIn};
  std::vector<Stage> fromTheCopy = {S::kCopying, S::kCopied, S::kCatchingUp};
  fromTheCopy.insert(fromTheCopy.end(), planning.begin(), planning.end());
  const std::vector<Stage> turnAndAfter = {S::kTurn, S::kClosingTurns, S::kHostEnded, S::kEnding, S::kEndingHostBack};
  const std::vector<Stage> hostsWaitRoom = {S::kHostsWaitRoom, S::kHostsWaitRoomOnce, S::kHostsWaitRoomTwice};
  const std::vector<Stage> afterTheEnd = {S::kEnding, S::kEndingHostBack, S::kAfterMatch, S::kHostsWaitRoom,
                                          S::kHostsWaitRoomOnce, S::kHostsWaitRoomTwice};
  const std::vector<uint8_t> turnMessages = {kMove, kTurnFinished, kRunTurn, kTurnPhase, kEndOfMatch};
  std::vector<Stage> notPlayed = {S::kConnecting, S::kJoining, S::kSeated, S::kWaitRoom};
  notPlayed.insert(notPlayed.end(), afterTheEnd.begin(), afterTheEnd.end());
  std::vector<Stage> afterTheSeat = {S::kWaitRoom, S::kJoiningTurn, S::kAwaitingPhase, S::kFirstTurn,
                                     S::kFirstTurnAllIn, S::kPlanning, S::kMoveSent, S::kOthersIn, S::kAllIn,
                                     S::kTurn, S::kClosingTurns, S::kHostEnded};
  afterTheSeat.insert(afterTheSeat.end(), afterTheEnd.begin(), afterTheEnd.end());
  const std::vector<Rule> rules = {
      {"what an honest host sends is taken", {}, {}, Act::kTake},
      {"before the seat, what the host tells its players is dropped: the seat carries it",
       {kPlayerJoined, kStartMatch, kSquadChoice, kNotReady, kBackInWaitRoom, kReady, kPlayerLeft, kSquadEdit,
        kEquipItem, kPlayerAccount, kBuySkill, kResetSkills},
       {S::kConnecting, S::kJoining},
       Act::kDrop},
      {"the turn's messages of a match this machine does not play are dropped", turnMessages, notPlayed, Act::kDrop},
      {"an end of match before the copy is played is dropped", {kEndOfMatch}, {S::kCopying}, Act::kDrop},
      {"a keep-alive only keeps the link", {kKeepAlive}, {}, Act::kDrop},
      {"in the host's wait room after the match, a keep-alive is taken: the third answers", {kKeepAlive},
       hostsWaitRoom, Act::kTake},
      {"the host's word that it is back in its wait room where no end of a match has a road for it is refused",
       {kBackInWaitRoom},
       {S::kCopying, S::kCopied, S::kCatchingUp, S::kJoiningTurn, S::kAwaitingPhase, S::kFirstTurn,
        S::kFirstTurnAllIn, S::kPlanning, S::kMoveSent, S::kOthersIn, S::kAllIn, S::kHostsWaitRoom,
        S::kHostsWaitRoomOnce, S::kHostsWaitRoomTwice},
       Act::kRefuse},
      {"the wait room's list, start, squad edits and mission during the match prove the host hostile",
       {kPlayerList, kStartMatch, kSquadEdit, kMissionChunk}, fromTheCopy, Act::kHostile},
      {"after its copy, a joiner's own record comes as a player list", {kPlayerList}, {S::kJoiningTurn}, Act::kTake},
      {"while a turn runs here, and in a match's last turns and end, the wait room's messages are the host's "
       "next wait room's: held",
       {kPlayerList, kPlayerJoined, kStartMatch, kSquadEdit, kMissionChunk, kSettings}, turnAndAfter, Act::kHold},
      {"so is the host's word that it is back there while a turn is played here", {kBackInWaitRoom},
       {S::kTurn, S::kClosingTurns, S::kHostEnded}, Act::kHold},
      {"once that word is in and this machine's end's work is to come, what names a seat of the host's wait "
       "room's table waits for it, and so do the keep-alives the answer is counted in",
       {kSquadChoice, kNotReady, kBackInWaitRoom, kReady, kPlayerLeft, kPlayerAccount, kKeepAlive},
       {S::kEndingHostBack},
       Act::kHold},
      {"a move while the turn runs, or once the match is decided, is of the next turn before this one is over",
       {kMove}, {S::kTurn, S::kClosingTurns, S::kHostEnded}, Act::kHostile},
      {"a turn-finished before every move is in is refused", {kTurnFinished},
       {S::kCopying, S::kJoiningTurn, S::kAwaitingPhase, S::kFirstTurn, S::kPlanning, S::kMoveSent, S::kOthersIn},
       Act::kRefuse},
      {"a run-turn before every move is in, or once the turn runs, is refused", {kRunTurn},
       {S::kCopying, S::kJoiningTurn, S::kAwaitingPhase, S::kFirstTurn, S::kPlanning, S::kMoveSent, S::kOthersIn,
        S::kTurn, S::kClosingTurns, S::kHostEnded},
       Act::kRefuse},
      {"a turn phase anywhere but in a joiner's catching up is refused", {kTurnPhase},
       {S::kCopying, S::kFirstTurn, S::kFirstTurnAllIn, S::kPlanning, S::kMoveSent, S::kOthersIn, S::kAllIn, S::kTurn,
        S::kClosingTurns, S::kHostEnded},
       Act::kRefuse},
      {"a game-data fingerprint after this player's join proves the host hostile", {kFingerprint}, afterTheSeat,
       Act::kHostile},
      {"catch-up chunks outside a join prove the host hostile", {kCatchUpChunk}, afterTheSeat, Act::kHostile},
      {"... before it too, and once the copy is in", {kCatchUpChunk},
       {S::kConnecting, S::kSeated, S::kCopied, S::kCatchingUp}, Act::kHostile},
      {"the copy, until its play is over, holds what would change the world it plays or the turn it joins",
       {kMove, kPlayerList, kPlayerJoined, kPlayerLeft, kTurnFinished, kEquipItem, kPlayerAccount, kBuySkill,
        kResetSkills, kRunTurn, kTurnPhase},
       {S::kCopied, S::kCatchingUp},
       Act::kHold},
      {"a start holds everything until the main thread has taken it up", {}, {S::kStarting}, Act::kHold},
  };
  std::vector<uint8_t> everyType;
  for (const auto& [type, sample] : HonestSamples(Stage::kWaitRoom)) everyType.push_back(type);
  std::vector<Stage> everyStage;
  for (int32_t s = 0; s < Match::Internal::kStages; ++s)
    if (Stage(s) != Stage::kLeft) everyStage.push_back(Stage(s));
  std::map<std::pair<Stage, uint8_t>, Act> cells;
  for (const Rule& rule : rules)
    for (const Stage stage : rule.stages.empty() ? everyStage : rule.stages)
      for (const uint8_t type : rule.types.empty() ? everyType : rule.types) cells[{stage, type}] = rule.act;
  return cells;
}

// The words the client says for a cell that proves its host hostile, or refuses, by type.
const std::map<uint8_t, std::string> kClientVerdicts = {
    {Match::kMove, "a move of the next turn before this one was over"},
    {Match::kPlayerList, "a player list during the match"},
    {Match::kStartMatch, "a start during the match"},
    {Match::kSquadEdit, "a squad edit during the match"},
    {Match::kMissionChunk, "a mission chunk during the match"},
    {Match::kFingerprint, "a game-data fingerprint after this player's join"},
    {Match::kCatchUpChunk, "catch-up chunks outside a join"},
};
const std::map<uint8_t, std::string> kClientRefusals = {
    {Match::kBackInWaitRoom, "the host's word that it is back in its wait room during its match"},
    {Match::kTurnFinished, "a turn-finished message outside a turn"},
    {Match::kRunTurn, "a run-turn message out of phase"},
    {Match::kTurnPhase, "a turn phase out of a catch-up"},
};

// Player 0's ship, with a free place on its first side, and a Thruster first in its item list:
// an equip of that into that place fits now, as an honest host passes it on outside a live
// match here.
Match::EquipItem FittingEquipOfTheOtherPlayer() {
  WorldTest::HullSquadsInALine(1, 0.0f);
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  Manager::TheObjectManager.RemoveAll();
  const Ship* ship = World::CreateShips(0);
  Match::PlayerRecord& r = Match::PlayerTable[0];
  r.componentCount = r.missileCount = r.upgradeCount = 0;
  r.AddComponent(Items::ItemCode(1));
  return {0, ship->GetId(), 0, 2};
}

// Every cell of the table, a message in a stage, does what this test says with an honest host's
// message, and the client's record says what it did: a take or a hold never leaves the host
// nor refuses (the message taken, or held), a refusal says its words, a verdict leaves the host
// once with its words and takes nothing more from it, a drop takes nothing. Only a game-data
// fingerprint the host returns ends a join from a cell that takes it: its host refuses this
// player's join, which proves nothing of the host.
TEST_F(StageTable, EveryCellDoesWhatTheTestSaysAndTheClientRecordsWhatItDid) {
  TempDir dir(TempDir::kEnter);  // where a copy is written
  ConsoleLines console;
  const std::map<std::pair<Stage, uint8_t>, Act> cells = ClientCells();
  int32_t walked = 0;
  for (int32_t s = 0; s < Match::Internal::kStages; ++s) {
    const Stage stage = Stage(s);
    for (auto [type, sample] : HonestSamples(stage)) {
      const Act act = stage == Stage::kLeft ? Act::kDrop : cells.at({stage, type});
      SCOPED_TRACE(std::string(Match::Internal::StageName(stage)) + ", type " + std::to_string(type) + ", act " +
                   std::to_string(int(act)));
      Match::Internal::ResetMessageState();
      Match::Internal::ResetTurnState();
      {
        // No move or turn-finished counted, whatever an earlier test's match left.
        Kernel::MutexLock phase(Match::GamePhaseLock());
        Match::NumRcvd = Match::ReadyCount = 0;
      }
      if (type == Match::kEquipItem) sample = Match::BuildEquipItem(FittingEquipOfTheOtherPlayer());
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        Match::PlayerCount = 2;
        Match::LocalPlayer = 1;
        Match::WaitFlags[0] = Match::WaitFlags[1] = 0;
        Match::PlayerTable[0].squad = 0;  // the squad the host's edit is of
        Match::PlayerTable[0].money = 750;  // what its skills' reset costs
      }
      Match::Internal::EnterStageForTest(stage);
      const size_t verdicts = console.Count("the host is hostile");
      const std::string verdict = kClientVerdicts.count(type) != 0 ? kClientVerdicts.at(type) : "";
      const std::string said = "the host is hostile (it sent " + verdict + ")";
      const size_t saidBefore = console.Count(said);
      const Match::GameSettings settings = Match::SettingsNow();
      Match::Internal::SayRefusals(true);  // each cell's refusal is said as the first of its kind
      const std::string refusal = kClientRefusals.count(type) != 0 ? kClientRefusals.at(type) : "";
      const std::string refused = "refused " + refusal + " from connection 0";
      const size_t refusedBefore = console.Count(refused);
      const size_t anyRefused = console.Count("refused ");
      Receive(sample);
      const bool left = Match::Internal::StageNow() == Stage::kLeft;
      const std::set<Act> done = DoneWith(stage, type);
      if (stage == Stage::kLeft) {
        EXPECT_EQ(done, std::set<Act>{Act::kDrop}) << "nothing is taken from a host left: dropped, and recorded";
        EXPECT_EQ(console.Count("refused "), anyRefused);
      } else if (act == Act::kHostile) {
        ASSERT_FALSE(verdict.empty()) << "a verdict the test has no words for";
        EXPECT_TRUE(left);
        EXPECT_EQ(console.Count(said), saidBefore + 1) << said;
        EXPECT_EQ(done, std::set<Act>{Act::kHostile});
        // Nothing more is taken from it: not even what the stage would take.
        Match::GameSettings other = settings;
        other.frameRate = uint8_t(settings.frameRate == 30 ? 40 : 30);
        Receive(Match::BuildSettings(other));
        EXPECT_EQ(Match::BuildSettings(Match::SettingsNow()), Match::BuildSettings(settings));
        EXPECT_EQ(console.Count(said), saidBefore + 1) << "said once";
      } else if (type == Match::kFingerprint && act == Act::kTake) {
        EXPECT_TRUE(left) << "the join is refused";
        EXPECT_EQ(console.Count("the host is hostile"), verdicts);
      } else if (act == Act::kRefuse) {
        // Refused with its row's words: the host is not left, and nothing is taken.
        ASSERT_FALSE(refusal.empty()) << "a refusal the test has no words for";
        EXPECT_FALSE(left);
        EXPECT_EQ(console.Count("the host is hostile"), verdicts);
        EXPECT_EQ(console.Count(refused), refusedBefore + 1) << refused;
        EXPECT_EQ(done, std::set<Act>{Act::kRefuse});
      } else {
        // Taken, held or dropped: an honest host's message is never refused.
        EXPECT_FALSE(left);
        EXPECT_EQ(console.Count("the host is hostile"), verdicts);
        EXPECT_EQ(console.Count("refused "), anyRefused);
        if (act == Act::kDrop) EXPECT_TRUE(done.empty() || done == std::set<Act>{Act::kDrop});
        else EXPECT_EQ(done, std::set<Act>{act});
      }
      ++walked;
    }
  }
  EXPECT_EQ(walked, Match::Internal::kStages * int32_t(HonestSamples(Stage::kWaitRoom).size()));
}

// A row's content test gives the verdicts no single cell can: in the stage that takes the
// message, what in it (or behind what it came) no honest host sends. The client records that it
// left, not that it took.
TEST_F(StageTable, ARowsContentTestLeavesTheHostFromACellThatTakes) {
  ConsoleLines console;
  Match::PlayerListMessage held;
  held.reset = 1;
  held.entries.push_back({0, 0, Match::PlayerRecord()});
  held.entries.push_back({1, 0, Match::PlayerRecord()});
  const struct {
    const char* name;
    Stage stage;
    bool seatedOtherWithoutMove;  // player 0 plays the running match and has not moved
    bool behindWaitRoom;          // the host's next wait room's player list is held first
    Bytes message;
    const char* words;
  } rows[] = {
      {"a run-turn without a seated player's move", Stage::kPlanning, true, false,
       Match::BuildTypeOnly(Match::kRunTurn), "a run-turn without a move of Other"},
      {"a move behind the next wait room's list, in the closing turns", Stage::kClosingTurns, false, true,
       Match::BuildMove({}), "turn messages after the wait room's"},
      {"a turn-finished behind it, the host's end waiting", Stage::kHostEnded, false, true,
       Match::BuildPlayerByte(Match::kTurnFinished, 0), "turn messages after the wait room's"},
      {"a run-turn behind it, the match ending", Stage::kEnding, false, true, Match::BuildTypeOnly(Match::kRunTurn),
       "turn messages after the wait room's"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Match::Internal::ResetMessageState();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 2;
      Match::LocalPlayer = 1;
      std::strcpy(Match::PlayerTable[0].name, "Other");
      Match::WaitFlags[0] = row.seatedOtherWithoutMove ? 2 : 0;
    }
    Match::Internal::EnterStageForTest(row.stage);
    if (row.behindWaitRoom) {
      Receive(Match::BuildPlayerList(held));
      ASSERT_EQ(DoneWith(row.stage, Match::kPlayerList), std::set<Act>{Act::kHold});
    }
    const std::string said = std::string("the host is hostile (it sent ") + row.words + ")";
    const size_t before = console.Count(said);
    Receive(row.message);
    EXPECT_EQ(Match::Internal::StageNow(), Stage::kLeft);
    EXPECT_EQ(console.Count(said), before + 1) << said;
    EXPECT_EQ(DoneWith(row.stage, row.message[0]), std::set<Act>{Act::kHostile});
  }
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::WaitFlags[0] = 0;
}

// Each content test answers from what the message holds and where this machine stands, and
// changes nothing when it refuses: the message is refused with its words (said once), the
// host is not left, and the table, the turn's counts and the stage are as they were. A few
// cells drop what an honest host sends before this player is seated, without a word.
TEST_F(StageTable, AContentTestRefusesWithItsWordsAndChangesNothing) {
  ConsoleLines console;
  using M = Match::MoveMessage;
  auto move = [](int8_t player, uint8_t squads) {
    M m;
    m.player = player;
    m.squadCount = squads;
    return Match::BuildMove(m);
  };
  auto list = [](uint8_t reset, int32_t entries) {
    Match::PlayerListMessage l;
    l.reset = reset;
    for (int32_t i = 0; i < entries; ++i) l.entries.push_back({uint8_t(i), 0, Match::PlayerRecord()});
    return Match::BuildPlayerList(l);
  };
  Match::SquadEdit edit;
  edit.squad = 0;
  edit.shipCount = 1;
  Match::MissionChunk notFirst;
  notFirst.flags = 1;
  notFirst.data.assign(16, 0);
  Match::PlayerRecord joiner;
  joiner.networkId = 9;
  Match::EquipItem equip;
  equip.player = 5;
  Match::EquipItem equipOfOther;
  equipOfOther.shipId = 12345;
  Match::PlayerAccount account;
  account.player = 9;
  Match::SkillMessage skillOfNoOne;
  skillOfNoOne.player = 7;
  const Bytes finished0 = Match::BuildPlayerByte(Match::kTurnFinished, 0);
  const struct {
    const char* name;
    Stage stage;
    int8_t players;             // in the table (this machine is player 1)
    std::vector<Bytes> before;  // taken first
    Bytes message;
    const char* words;  // null: dropped without a word
  } cases[] = {
      {"an empty list", Stage::kSeated, 2, {}, list(1, 0), "an empty player list"},
      {"a list past the table", Stage::kWaitRoom, 2, {}, list(0, 31), "a player list past the table's players"},
      {"a player-joined past the table", Stage::kWaitRoom, 32, {}, Match::BuildPlayerJoined(joiner),
       "a player-joined message past the table's players"},
      {"a leave numbered for another table", Stage::kWaitRoom, 2, {}, Match::BuildPlayerLeft({3, 0}),
       "a player-left message for another table"},
      {"an edit of a squad nobody holds", Stage::kWaitRoom, 2, {}, Match::BuildSquadEdit(edit),
       "a squad edit of a squad nobody holds"},
      {"a mission's later chunk with none begun", Stage::kWaitRoom, 2, {}, Match::BuildMissionChunk(notFirst),
       "a mission chunk out of order"},
      {"a squad choice for no player, seated", Stage::kSeated, 2, {}, Match::BuildSquadChoice({5, 0}),
       "a squad choice for no player"},
      {"a squad choice for no player before the seat", Stage::kJoining, 2, {}, Match::BuildSquadChoice({5, 0}), nullptr},
      {"a ready for no player", Stage::kWaitRoom, 2, {}, Match::BuildWord(Match::kReady, 7),
       "a wait-room flag for no player"},
      {"a not-ready before the seat", Stage::kConnecting, 2, {}, Match::BuildPlayerByte(Match::kNotReady, 7), nullptr},
      {"an equip of no player", Stage::kWaitRoom, 2, {}, Match::BuildEquipItem(equip), "a change for no other player"},
      {"an account of no player", Stage::kWaitRoom, 2, {}, Match::BuildPlayerAccount(account), "an account of no player"},
      {"an equip of a ship not here, outside a match", Stage::kWaitRoom, 2, {}, Match::BuildEquipItem(equipOfOther),
       "an equip that fits no ship or item"},
      {"an end of match with no match here", Stage::kWaitRoom, 2, {}, Match::BuildTypeOnly(Match::kEndOfMatch), nullptr},
      // What the host tells every link while this machine's join waits (a turn runs there, or
      // its fingerprint is awaited): its match's changes, leaves and joins, which the copy
      // carries; the wait room's accounts and edits, which the seat carries.
      {"an equip relayed before the seat", Stage::kJoining, 2, {}, Match::BuildEquipItem(equip), nullptr},
      {"an equip of a ship not here, before the seat", Stage::kJoining, 2, {}, Match::BuildEquipItem(equipOfOther),
       nullptr},
      {"a skill relayed before the seat", Stage::kJoining, 2, {}, Match::BuildBuySkill(skillOfNoOne), nullptr},
      {"a skill reset relayed before the seat", Stage::kConnecting, 2, {}, Match::BuildResetSkills(skillOfNoOne), nullptr},
      {"an account before the seat", Stage::kJoining, 2, {}, Match::BuildPlayerAccount(account), nullptr},
      {"a leave of the match before the seat", Stage::kJoining, 2, {}, Match::BuildPlayerLeft({3, 0}), nullptr},
      {"a player-joined before the seat", Stage::kJoining, 32, {}, Match::BuildPlayerJoined(joiner), nullptr},
      {"a squad edit before the seat", Stage::kConnecting, 2, {}, Match::BuildSquadEdit(edit), nullptr},
      // The host started its match while this join was on its way: the join is taken into the
      // running match, with its copy.
      {"a start before the seat", Stage::kJoining, 2, {}, Match::BuildWord(Match::kStartMatch, 7), nullptr},
      {"a start before the link is up", Stage::kConnecting, 2, {}, Match::BuildWord(Match::kStartMatch, 7), nullptr},
      {"this player's own move relayed", Stage::kPlanning, 3, {}, move(1, 0), "a move for no other player"},
      {"a second move of a player", Stage::kPlanning, 3, {move(0, 0)}, move(0, 0), "a second move of a player in a turn"},
      {"a move counting more squads than are missing", Stage::kPlanning, 3, {}, move(0, 5),
       "a move counting more squads than are missing"},
      {"a squad's move once every move is in", Stage::kAllIn, 3, {}, move(0, 1), "a move while the turn runs"},
      {"a turn-finished in this player's name", Stage::kTurn, 3, {}, Match::BuildPlayerByte(Match::kTurnFinished, 1),
       "a turn-finished message for no other player"},
      {"a second turn-finished", Stage::kTurn, 3, {finished0}, finished0, "a second turn-finished message in one turn"},
      {"a turn-finished while moves are awaited", Stage::kMoveSent, 3, {}, finished0,
       "a turn-finished message outside a turn"},
      {"a run-turn while the turn runs", Stage::kTurn, 3, {}, Match::BuildTypeOnly(Match::kRunTurn),
       "a run-turn message out of phase"},
      {"a turn phase in planning", Stage::kPlanning, 3, {}, Match::BuildWord(Match::kTurnPhase, 0),
       "a turn phase out of a catch-up"},
      {"a turn under way told to a joiner", Stage::kAwaitingPhase, 3, {}, Match::BuildWord(Match::kTurnPhase, 2),
       "a turn phase of a turn under way"},
  };
  // One squad, not this machine's: one move is awaited in a turn.
  const int32_t localTeam = Match::LocalTeam, localSlot = Match::LocalTeamSlot;
  Mission::SquadRecord squad;
  Match::LocalTeam = 1;
  Match::LocalTeamSlot = 0;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    squad = Mission::Squads[0];
    Mission::Squads[0].team = 0;
    Mission::Squads[0].teamSlot = 0;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Match::Internal::ResetMessageState();
    Match::Internal::ResetTurnState();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = c.players;
      Match::ActivePlayerCount = c.players;
      Match::LocalPlayer = 1;
      for (int32_t p = 0; p < Match::kComputer; ++p) {
        Match::WaitFlags[p] = 0;
        Match::PlayerTable[p].squad = uint8_t(p == 0 ? 3 : 255);  // a choice no refusal clears
        Match::PlayerTable[p].team = int8_t(p == 0 ? 0 : -1);
      }
    }
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::NumRcvd = Match::ReadyCount = 0;
    }
    Match::Internal::EnterStageForTest(c.stage);
    for (const Bytes& b : c.before) Receive(b);
    Match::Internal::SayRefusals(true);
    const size_t said = console.Count("refused ");
    const int8_t players = Match::PlayersInTable();
    uint32_t moves = 0, ready = 0;
    Match::Internal::TurnView turn;
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      moves = Match::NumRcvd;
      ready = Match::ReadyCount;
      turn = Match::Internal::TurnNow();
    }
    Receive(c.message);
    EXPECT_EQ(Match::Internal::StageNow(), c.stage) << "the host is not left, the stage does not move";
    if (c.words != nullptr) {
      EXPECT_EQ(console.Count(std::string("refused ") + c.words + " from connection 0"), 1u) << c.words;
      EXPECT_EQ(DoneWith(c.stage, c.message[0]).count(Act::kRefuse), 1u);
    } else {
      EXPECT_EQ(console.Count("refused "), said) << "dropped without a word";
      EXPECT_EQ(DoneWith(c.stage, c.message[0]).count(Act::kTake), 0u);
    }
    EXPECT_EQ(Match::PlayersInTable(), players);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      EXPECT_EQ(Match::PlayerTable[0].squad, 3);
    }
    Kernel::MutexLock phase(Match::GamePhaseLock());
    EXPECT_EQ(Match::NumRcvd, moves);
    EXPECT_EQ(Match::ReadyCount, ready);
    EXPECT_EQ(Match::Internal::TurnNow().moved, turn.moved);
    EXPECT_EQ(Match::Internal::TurnNow().finished, turn.finished);
  }
  Match::Internal::ResetTurnState();
  Match::LocalTeam = localTeam;
  Match::LocalTeamSlot = localSlot;
  Kernel::MutexLock players(Match::PlayerDataLock());
  Mission::Squads[0] = squad;
  for (int32_t p = 0; p < Match::kComputer; ++p) Match::PlayerTable[p].team = -1;
}

// Every message a client does not take is answered by a row of its table, in every stage, and
// recorded as met there; it is said once (the same message again is counted, not said) where
// its host could have sent it. A message without a byte comes from no host (the transport's
// frames hold a type): dropped without a word. One of a type no row names, or one that does not
// read as its type's description says, is refused with those words; a start holds even those
// until its match is this machine's, and a host left takes nothing. A turn phase that names no
// phase is refused by its row's test where a joiner's stages take the phase.
TEST_F(StageTable, EveryMessageItDoesNotTakeIsAnsweredByARowRecordedAndSaidOnce) {
  using Match::Internal::Doorway;
  using Match::Internal::DoorwayKey;
  ConsoleLines console;
  Bytes unclosedChat = Match::BuildChat({0, "no end"});
  unclosedChat.pop_back();
  const std::vector<Stage> joinersPhase = {Stage::kJoiningTurn, Stage::kAwaitingPhase};
  const struct {
    const char* name;
    Bytes message;         // empty: no bytes at all
    uint16_t key;          // what the record keys it by
    const char* words;     // said once where refused; null: nothing said
    std::vector<Stage> only;  // the stages it is walked in (none: every one)
  } cases[] = {
      {"a message without a byte", {}, DoorwayKey(Doorway::kEmpty), nullptr, {}},
      {"a type no row names", Bytes{200, 1, 2, 3}, 200, "a message of a type no row names", {}},
      {"a chat line without its end", unclosedChat, Match::kChat, "a chat line", {}},
      {"a turn phase that names no phase", Match::BuildWord(Match::kTurnPhase, 7), Match::kTurnPhase,
       "a turn phase that names no phase", joinersPhase},
  };
  for (const auto& c : cases) {
    for (int32_t s = 0; s < Match::Internal::kStages; ++s) {
      const Stage stage = Stage(s);
      if (!c.only.empty() && std::find(c.only.begin(), c.only.end(), stage) == c.only.end()) continue;
      // What the stage does besides: a start holds everything, a host left is dropped.
      const bool message = !c.message.empty();
      const Act act = !message || stage == Stage::kLeft ? Act::kDrop
                      : stage == Stage::kStarting        ? Act::kHold
                                                         : Act::kRefuse;
      SCOPED_TRACE(std::string(c.name) + ", " + Match::Internal::StageName(stage));
      Match::Internal::ResetMessageState();
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        Match::PlayerCount = 2;
        Match::LocalPlayer = 1;
      }
      Match::Internal::EnterStageForTest(stage);
      Match::Internal::SayRefusals(true);
      const std::string said = c.words != nullptr ? std::string("refused ") + c.words + " from connection 0" : "";
      const size_t saidBefore = c.words != nullptr ? console.Count(said) : 0;
      const size_t anyBefore = console.Count("refused ");
      for (int i = 0; i < 2; ++i) {
        if (message) Receive(c.message);
        else Match::OnClientGameMessage(nullptr, 0);
      }
      EXPECT_EQ(Match::Internal::StageNow(), stage) << "nothing of it moves the stage";
      EXPECT_EQ(DoneWith(stage, c.key), std::set<Act>{act});
      if (act == Act::kRefuse) {
        EXPECT_EQ(console.Count(said), saidBefore + 1) << said;
        EXPECT_EQ(console.Count("refused "), anyBefore + 1) << "once";
      } else {
        EXPECT_EQ(console.Count("refused "), anyBefore) << "nothing said";
      }
    }
  }
  Match::Internal::ResetMessageState();
  Match::Internal::EnterStageForTest(Stage::kWaitRoom);
}

// The client's roads, written out here rather than read from the table: where each event
// leads on the way a session takes.
std::vector<Road<ClientMachine>> ClientRoads() {
  using E = Match::Internal::StageEvent;
  return {
      {"a join seated in the wait room, then its start", Stage::kConnecting,
       {{E::kLinkUp, Stage::kJoining}, {E::kListCame, Stage::kSeated}, {E::kStartCame, Stage::kStarting},
        {E::kStartTaken, Stage::kPlanning}}},
      {"a start the main thread had no screens for", Stage::kWaitRoom,
       {{E::kStartCame, Stage::kStarting}, {E::kStartDropped, Stage::kWaitRoom}}},
      {"a join of the running match, through its copy to its first turn", Stage::kJoining,
       {{E::kCopyCame, Stage::kCopying}, {E::kCopyCame, Stage::kCopying}, {E::kCopyDone, Stage::kCopied},
        {E::kCopyPlays, Stage::kCatchingUp}, {E::kMatchStarts, Stage::kCatchingUp},
        {E::kCopyPlayed, Stage::kJoiningTurn},
        {E::kListCame, Stage::kAwaitingPhase}, {E::kPhaseCame, Stage::kFirstTurn},
        {E::kOthersIn, Stage::kFirstTurnAllIn}, {E::kTurnBegins, Stage::kTurn}, {E::kTurnCompletes, Stage::kPlanning}}},
      {"a turn, its own move first: the host's run-turn, then the engine's start", Stage::kPlanning,
       {{E::kOwnMoveSent, Stage::kMoveSent}, {E::kOthersIn, Stage::kAllIn}, {E::kTurnBegins, Stage::kTurn},
        {E::kTurnBegins, Stage::kTurn}, {E::kTurnCompletes, Stage::kPlanning}}},
      {"a turn, the others' moves first", Stage::kPlanning,
       {{E::kOthersIn, Stage::kOthersIn}, {E::kOwnMoveSent, Stage::kAllIn}, {E::kTurnBegins, Stage::kTurn}}},
      {"no other player left while its own move is awaited", Stage::kPlanning,
       {{E::kAloneStarts, Stage::kAllIn}, {E::kAloneStarts, Stage::kAllIn}, {E::kTurnBegins, Stage::kTurn}}},
      {"no other player left once its own move is sent", Stage::kMoveSent, {{E::kAloneStarts, Stage::kAllIn}}},
      {"a joiner's first turn with no other player left", Stage::kFirstTurn,
       {{E::kAloneStarts, Stage::kFirstTurnAllIn}, {E::kTurnBegins, Stage::kTurn}}},
      {"decided while the others' moves are in", Stage::kOthersIn, {{E::kMatchDecided, Stage::kClosingTurns}}},
      {"ended while every move is in", Stage::kAllIn, {{E::kMatchEnds, Stage::kEnding}}},
      {"a decided match to the wait room, the host's end after its own", Stage::kTurn,
       {{E::kMatchDecided, Stage::kClosingTurns}, {E::kTurnBegins, Stage::kClosingTurns},
        {E::kMatchEnds, Stage::kEnding}, {E::kEndDone, Stage::kAfterMatch}, {E::kHostBack, Stage::kHostsWaitRoom},
        {E::kKeptAlive, Stage::kHostsWaitRoomOnce}, {E::kKeptAlive, Stage::kHostsWaitRoomTwice},
        {E::kKeptAlive, Stage::kWaitRoom}}},
      {"the host's word before the end's work is done", Stage::kEnding,
       {{E::kHostBack, Stage::kEndingHostBack}, {E::kEndDone, Stage::kHostsWaitRoom}}},
      {"the host's next match before its wait room has answered: its map and list, its start",
       Stage::kAfterMatch,
       {{E::kListCame, Stage::kAfterMatch}, {E::kMissionCame, Stage::kAfterMatch}, {E::kStartCame, Stage::kStarting}}},
      {"... no keep-alive since its word", Stage::kHostsWaitRoom,
       {{E::kListCame, Stage::kHostsWaitRoom}, {E::kMissionCame, Stage::kHostsWaitRoom},
        {E::kStartCame, Stage::kStarting}}},
      {"... one", Stage::kHostsWaitRoomOnce,
       {{E::kListCame, Stage::kHostsWaitRoomOnce}, {E::kMissionCame, Stage::kHostsWaitRoomOnce},
        {E::kStartCame, Stage::kStarting}}},
      {"... two", Stage::kHostsWaitRoomTwice,
       {{E::kListCame, Stage::kHostsWaitRoomTwice}, {E::kMissionCame, Stage::kHostsWaitRoomTwice},
        {E::kStartCame, Stage::kStarting}}},
      {"a joiner seated in the host's wait room as its match ended there hears its word", Stage::kSeated,
       {{E::kHostBack, Stage::kSeated}}},
      {"so does a client whose start was dropped, in its wait room", Stage::kWaitRoom,
       {{E::kHostBack, Stage::kWaitRoom}}},
      {"the host's end while a turn is played here", Stage::kTurn,
       {{E::kHostsEndWaits, Stage::kHostEnded}, {E::kTurnCompletes, Stage::kHostEnded},
        {E::kMatchEnds, Stage::kEnding}}},
      {"a session ends wherever it stands", Stage::kCopying, {{E::kSessionEnds, Stage::kWaitRoom}}},
      {"a join from the wait room, its connect failing", Stage::kWaitRoom,
       {{E::kClientSession, Stage::kConnecting}, {E::kSessionEnds, Stage::kWaitRoom}}},
      {"the host's end reaching a joiner after its copy was played", Stage::kAwaitingPhase,
       {{E::kMatchEnds, Stage::kEnding}, {E::kEndDone, Stage::kAfterMatch}}},
      {"a seat's list and mission before the link is taken as up, then the start", Stage::kConnecting,
       {{E::kListCame, Stage::kConnecting}, {E::kMissionCame, Stage::kConnecting}, {E::kStartCame, Stage::kStarting},
        {E::kLinkUp, Stage::kStarting}, {E::kMatchStarts, Stage::kStarting}, {E::kStartTaken, Stage::kPlanning}}},
      {"a join seated by the mission; the host's list and mission again", Stage::kJoining,
       {{E::kMissionCame, Stage::kSeated}, {E::kListCame, Stage::kSeated}, {E::kMissionCame, Stage::kSeated}}},
      {"a start before the seat, whose match ends before the main thread has taken it", Stage::kJoining,
       {{E::kStartCame, Stage::kStarting}, {E::kMatchEnds, Stage::kStarting}, {E::kStartDropped, Stage::kWaitRoom}}},
      {"a copy of one chunk, its own playback's start and end, the phase before its record; alone", Stage::kJoining,
       {{E::kCopyDone, Stage::kCopied}, {E::kCopyPlays, Stage::kCatchingUp}, {E::kMatchStarts, Stage::kCatchingUp},
        {E::kMatchEnds, Stage::kCatchingUp},
        {E::kCopyPlayed, Stage::kJoiningTurn}, {E::kPhaseCame, Stage::kFirstTurn},
        {E::kAloneStarts, Stage::kFirstTurnAllIn}, {E::kAloneStarts, Stage::kFirstTurnAllIn}}},
      {"the wait room: the host's next list and mission, a saved replay played, the last end's work", Stage::kWaitRoom,
       {{E::kListCame, Stage::kWaitRoom}, {E::kMissionCame, Stage::kWaitRoom}, {E::kCopyPlayed, Stage::kWaitRoom},
        {E::kEndDone, Stage::kWaitRoom}}},
      {"the others' moves in, then no one left to wait for", Stage::kOthersIn, {{E::kAloneStarts, Stage::kAllIn}}},
      {"the closing turns, then the host's end waiting for the turn played here", Stage::kClosingTurns,
       {{E::kTurnCompletes, Stage::kClosingTurns}, {E::kMatchDecided, Stage::kClosingTurns},
        {E::kHostsEndWaits, Stage::kHostEnded}, {E::kTurnBegins, Stage::kHostEnded},
        {E::kMatchDecided, Stage::kHostEnded}, {E::kHostsEndWaits, Stage::kHostEnded}}},
      // Decided, or ended, wherever the match played here stands.
      {"decided in the turn joined in", Stage::kFirstTurn, {{E::kMatchDecided, Stage::kClosingTurns}}},
      {"decided, every move in, in the turn joined in", Stage::kFirstTurnAllIn, {{E::kMatchDecided, Stage::kClosingTurns}}},
      {"decided while planning", Stage::kPlanning, {{E::kMatchDecided, Stage::kClosingTurns}}},
      {"decided, its own move sent", Stage::kMoveSent, {{E::kMatchDecided, Stage::kClosingTurns}}},
      {"decided, every move in", Stage::kAllIn, {{E::kMatchDecided, Stage::kClosingTurns}}},
      {"ended awaiting its own record", Stage::kJoiningTurn, {{E::kMatchEnds, Stage::kEnding}}},
      {"ended in the turn joined in", Stage::kFirstTurn, {{E::kMatchEnds, Stage::kEnding}}},
      {"ended, every move in, in the turn joined in", Stage::kFirstTurnAllIn, {{E::kMatchEnds, Stage::kEnding}}},
      {"ended while planning", Stage::kPlanning, {{E::kMatchEnds, Stage::kEnding}}},
      {"ended, its own move sent", Stage::kMoveSent, {{E::kMatchEnds, Stage::kEnding}}},
      {"ended, the others' moves in", Stage::kOthersIn, {{E::kMatchEnds, Stage::kEnding}}},
      {"ended while the turn runs", Stage::kTurn, {{E::kMatchEnds, Stage::kEnding}}},
  };
}

// The roads a session takes, written out here rather than read from the table (a wrong row
// fails), and the pairs no honest session meets, which the table must not take.
TEST(StageTransitions, TheRoadsThatMatterLeadWhereTheyShould) {
  RecordProperty("unexpected_events", "counted");
  using E = Match::Internal::StageEvent;
  const std::vector<Road<ClientMachine>> roads = ClientRoads();
  const std::vector<Refused<ClientMachine>> refused = {
      {Stage::kWaitRoom, E::kTurnBegins},     {Stage::kStarting, E::kTurnBegins},
      {Stage::kCopying, E::kTurnBegins},      {Stage::kCopying, E::kPhaseCame},
      {Stage::kCatchingUp, E::kPhaseCame},    {Stage::kPlanning, E::kTurnCompletes},
      // A copy is played once it is in, once.
      {Stage::kCopying, E::kCopyPlays},       {Stage::kCatchingUp, E::kCopyPlays},
      {Stage::kCopied, E::kCopyPlayed},       {Stage::kWaitRoom, E::kCopyPlays},
      {Stage::kPlanning, E::kHostsEndWaits},  {Stage::kEnding, E::kTurnBegins},
      {Stage::kLeft, E::kLeaves},             {Stage::kPlanning, E::kClientSession},
      {Stage::kConnecting, E::kClientSession}, {Stage::kWaitRoom, E::kMatchEnds},
      {Stage::kCopying, E::kMatchEnds},       {Stage::kEnding, E::kMatchEnds},
      // A match started before the last one's end was done, or with no start taken up.
      {Stage::kEnding, E::kMatchStarts},      {Stage::kWaitRoom, E::kMatchStarts},
      {Stage::kPlanning, E::kMatchStarts},
      // A turn starts only once every move is in; each move comes once in a turn; a joiner's
      // own move went with the turn's phase, which is told once.
      {Stage::kPlanning, E::kTurnBegins},     {Stage::kMoveSent, E::kTurnBegins},
      {Stage::kOthersIn, E::kTurnBegins},     {Stage::kFirstTurn, E::kTurnBegins},
      {Stage::kMoveSent, E::kOwnMoveSent},    {Stage::kAllIn, E::kOwnMoveSent},
      {Stage::kOthersIn, E::kOthersIn},       {Stage::kAllIn, E::kOthersIn},
      {Stage::kFirstTurn, E::kOwnMoveSent},   {Stage::kFirstTurnAllIn, E::kOthersIn},
      {Stage::kFirstTurn, E::kPhaseCame},     {Stage::kTurn, E::kOthersIn},
      {Stage::kTurn, E::kOwnMoveSent},        {Stage::kTurn, E::kAloneStarts},
      {Stage::kAwaitingPhase, E::kOthersIn},  {Stage::kCatchingUp, E::kOwnMoveSent},
      // The host's word comes once, after its match has ended; its keep-alives count only after
      // it; a match's end comes once.
      {Stage::kPlanning, E::kHostBack},       {Stage::kTurn, E::kHostBack},
      {Stage::kEndingHostBack, E::kHostBack}, {Stage::kHostsWaitRoom, E::kHostBack},
      {Stage::kWaitRoom, E::kKeptAlive},      {Stage::kEnding, E::kKeptAlive},
      {Stage::kAfterMatch, E::kKeptAlive},    {Stage::kEndingHostBack, E::kKeptAlive},
      {Stage::kAfterMatch, E::kMatchEnds},    {Stage::kHostsWaitRoom, E::kEndDone},
  };
  WalkRoadsAndRefusals(roads, refused);
  Match::Internal::EnterStageForTest(Stage::kWaitRoom);
}

// Over the whole table: nothing but leaving enters "left", and every other stage has a way on
// besides the session's end (no stage holds a machine for good). Only the session's end is met
// in every stage, and leaving in every one but "left": no other event is taken where no honest
// session raises it.
TEST(StageTransitions, OnlyLeavingEntersLeftAndEveryOtherStageHasAnExit) {
  using E = Match::Internal::StageEvent;
  for (int32_t s = 0; s < Match::Internal::kStages; ++s) {
    const Stage from = Stage(s);
    SCOPED_TRACE(Match::Internal::StageName(from));
    bool exit = false;
    for (int32_t e = 0; e < Match::Internal::kEvents; ++e) {
      Stage to;
      if (!Match::Internal::Next(from, E(e), &to)) continue;
      if (to == Stage::kLeft) {
        EXPECT_EQ(E(e), E::kLeaves) << Match::Internal::EventName(E(e));
      }
      if (to != from && E(e) != E::kSessionEnds && E(e) != E::kClientSession) exit = true;
    }
    if (from != Stage::kLeft) {
      EXPECT_TRUE(exit);
    }
  }
  for (int32_t e = 0; e < Match::Internal::kEvents; ++e) {
    int32_t stages = 0;
    for (int32_t s = 0; s < Match::Internal::kStages; ++s) {
      Stage to;
      stages += Match::Internal::Next(Stage(s), E(e), &to) ? 1 : 0;
    }
    const char* name = Match::Internal::EventName(E(e));
    if (E(e) == E::kSessionEnds) {
      EXPECT_EQ(stages, Match::Internal::kStages) << name;
    } else if (E(e) == E::kLeaves) {
      EXPECT_EQ(stages, Match::Internal::kStages - 1) << name;
    } else {
      EXPECT_LT(stages, Match::Internal::kStages - 1) << name << " is taken from (nearly) every stage";
    }
  }
}

// The host's roads, written out here rather than read from the table.
std::vector<Road<HostMachine>> HostRoads() {
  using H = Match::Internal::HostStage;
  using E = Match::Internal::HostEvent;
  return {
      {"a match started, its players' moves first, then its own", H::kWaitRoom,
       {{E::kSession, H::kWaitRoom}, {E::kStartGiven, H::kStarting}, {E::kMatchStarts, H::kPlanning},
        {E::kOthersIn, H::kOthersIn}, {E::kOwnMoveSent, H::kAllIn}, {E::kTurnBegins, H::kTurn},
        {E::kTurnCompletes, H::kPlanning}}},
      {"the players' moves in, a join seated: the set reopened for the joiner's", H::kPlanning,
       {{E::kOthersIn, H::kOthersIn}, {E::kJoinSeated, H::kPlanning}, {E::kOthersIn, H::kOthersIn},
        {E::kOwnMoveSent, H::kAllIn}}},
      {"its own move first, a join seated, then the players'", H::kPlanning,
       {{E::kJoinSeated, H::kPlanning}, {E::kOwnMoveSent, H::kMoveSent}, {E::kJoinSeated, H::kMoveSent},
        {E::kOthersIn, H::kAllIn}, {E::kTurnBegins, H::kTurn}}},
      {"no player left to wait for (a solo machine, or every client gone)", H::kPlanning,
       {{E::kAloneStarts, H::kAllIn}, {E::kAloneStarts, H::kAllIn}, {E::kTurnBegins, H::kTurn}}},
      {"its own move sent, then every player gone", H::kMoveSent, {{E::kAloneStarts, H::kAllIn}}},
      {"a decided match to the wait room once all are back", H::kTurn,
       {{E::kMatchDecided, H::kClosingTurns}, {E::kTurnBegins, H::kClosingTurns}, {E::kMatchOver, H::kEnded},
        {E::kAllBack, H::kWaitRoom}}},
      {"the host's own end while it plans; a player never back", H::kPlanning,
       {{E::kMatchOver, H::kEnded}, {E::kEndWaitOver, H::kWaitRoom}}},
      {"a session ends wherever it stands", H::kTurn, {{E::kSessionEnds, H::kWaitRoom}}},
      {"the players' moves in, then every player gone", H::kOthersIn, {{E::kAloneStarts, H::kAllIn}}},
      // Decided, or ended by the host's own hand, wherever its match stands.
      {"decided while planning", H::kPlanning, {{E::kMatchDecided, H::kClosingTurns}}},
      {"decided, its own move sent", H::kMoveSent, {{E::kMatchDecided, H::kClosingTurns}}},
      {"decided, the players' moves in", H::kOthersIn, {{E::kMatchDecided, H::kClosingTurns}}},
      {"decided, every move in", H::kAllIn, {{E::kMatchDecided, H::kClosingTurns}}},
      {"ended, its own move sent", H::kMoveSent, {{E::kMatchOver, H::kEnded}}},
      {"ended, the players' moves in", H::kOthersIn, {{E::kMatchOver, H::kEnded}}},
      {"ended, every move in", H::kAllIn, {{E::kMatchOver, H::kEnded}}},
      {"ended while the turn runs", H::kTurn, {{E::kMatchOver, H::kEnded}}},
      {"a solo machine's visit to a saved replay", H::kWaitRoom,
       {{E::kPlaybackStarts, H::kPlayback}, {E::kPlaybackEnds, H::kWaitRoom}}},
  };
}

// The host's roads, written out: a match from its wait room through a turn's phases in either
// order (its own move first, or the players'), a join seated while a move is awaited (one that
// comes while only the host's own is awaited reopens the set), a solo
// machine's turn, a decision and the end that lasts until its players are back or its wait is
// over; and the pairs no honest host meets.
TEST(HostStageTransitions, TheRoadsThatMatterLeadWhereTheyShould) {
  RecordProperty("unexpected_events", "counted");
  using H = Match::Internal::HostStage;
  using E = Match::Internal::HostEvent;
  const std::vector<Road<HostMachine>> roads = HostRoads();
  const std::vector<Refused<HostMachine>> refused = {
      {H::kWaitRoom, E::kTurnBegins},    {H::kWaitRoom, E::kMatchStarts},  {H::kStarting, E::kTurnBegins},
      {H::kPlanning, E::kTurnBegins},    {H::kMoveSent, E::kTurnBegins},   {H::kOthersIn, E::kTurnBegins},
      {H::kMoveSent, E::kOwnMoveSent},   {H::kAllIn, E::kOthersIn},        {H::kAllIn, E::kJoinSeated},
      {H::kTurn, E::kJoinSeated},        {H::kPlanning, E::kTurnCompletes}, {H::kEnded, E::kStartGiven},
      {H::kEnded, E::kTurnBegins},       {H::kWaitRoom, E::kAllBack},
      // A saved replay is played back from the wait room only, and its end is its own.
      {H::kPlanning, E::kPlaybackStarts}, {H::kEnded, E::kPlaybackStarts}, {H::kPlayback, E::kStartGiven},
      {H::kWaitRoom, E::kPlaybackEnds},   {H::kPlayback, E::kMatchOver},
  };
  WalkRoadsAndRefusals(roads, refused);
  Match::Internal::EnterHostStageForTest(H::kWaitRoom);
}

// The (stage, event) pairs a road walks, each with the stage it leads to.
template <class M>
std::map<std::pair<typename M::St, typename M::Ev>, typename M::St> PairsOnRoads(const std::vector<Road<M>>& roads) {
  std::map<std::pair<typename M::St, typename M::Ev>, typename M::St> pairs;
  for (const Road<M>& road : roads) {
    typename M::St at = road.from;
    for (const auto& step : road.steps) {
      pairs[{at, step.event}] = step.to;
      at = step.to;
    }
  }
  return pairs;
}

// Every pair each table takes is on a road written here, but the events every stage meets (the
// session's end, and a client's leaving its host, walked over the whole table elsewhere): a
// row added, or one that leads elsewhere, fails here or on its road.
TEST(StageTransitions, EveryPairATableTakesIsOnARoadWrittenHere) {
  using E = Match::Internal::StageEvent;
  const auto client = PairsOnRoads(ClientRoads());
  for (int32_t s = 0; s < Match::Internal::kStages; ++s)
    for (int32_t e = 0; e < Match::Internal::kEvents; ++e) {
      Stage to;
      if (E(e) == E::kSessionEnds || E(e) == E::kLeaves || !Match::Internal::Next(Stage(s), E(e), &to)) continue;
      EXPECT_EQ(client.count({Stage(s), E(e)}), 1u)
          << "no road walks \"" << Match::Internal::StageName(Stage(s)) << "\", " << Match::Internal::EventName(E(e));
    }
  using H = Match::Internal::HostStage;
  using HE = Match::Internal::HostEvent;
  const auto host = PairsOnRoads(HostRoads());
  for (int32_t s = 0; s < Match::Internal::kHostStages; ++s)
    for (int32_t e = 0; e < Match::Internal::kHostEvents; ++e) {
      H to;
      if (HE(e) == HE::kSessionEnds || !Match::Internal::HostNext(H(s), HE(e), &to)) continue;
      EXPECT_EQ(host.count({H(s), HE(e)}), 1u) << "no road walks the host's \"" << Match::Internal::HostStageName(H(s))
                                               << "\", " << Match::Internal::HostEventName(HE(e));
    }
}

// The turn's phase word of a host or solo machine is its stage's: what a joiner is told of the
// turn (message 29) and what its screens read, with the values the word has always had. A solo
// machine seating several players plans each turn with all of them: its word stays planning.
TEST(HostStageTransitions, ThePhaseWordIsTheHostsStage) {
  using H = Match::Internal::HostStage;
  using E = Match::Internal::HostEvent;
  struct Told {
    H stage;
    bool hasWord;
    uint32_t word;
  };
  const Told told[] = {
      {H::kWaitRoom, false, 0},
      {H::kStarting, true, Match::P_COLLECTING_MOVES},
      {H::kPlanning, true, Match::P_COLLECTING_MOVES},
      {H::kMoveSent, true, Match::P_MOVE_SENT},
      {H::kOthersIn, true, Match::P_MOVES_RECEIVED},
      {H::kAllIn, true, Match::P_WAITING_FOR_READY},
      {H::kTurn, true, Match::P_WAITING_FOR_READY},
      {H::kClosingTurns, true, Match::P_WAITING_FOR_READY},
      {H::kEnded, false, 0},
      {H::kPlayback, false, 0},
  };
  ASSERT_EQ(std::size(told), size_t(Match::Internal::kHostStages));
  for (const Told& t : told) {
    SCOPED_TRACE(Match::Internal::HostStageName(t.stage));
    uint32_t word = 77;
    EXPECT_EQ(Match::Internal::HostPhaseWord(t.stage, &word), t.hasWord);
    EXPECT_EQ(word, t.hasWord ? t.word : 77u) << "a stage with no word leaves it as it is";
  }
  struct Step {
    E event;
    uint32_t word;
  };
  struct Walk {
    const char* name;
    uint8_t mode;
    int8_t active;
    std::vector<Step> steps;
  };
  const uint32_t planning = Match::P_COLLECTING_MOVES, sent = Match::P_MOVE_SENT, in = Match::P_MOVES_RECEIVED,
                 running = Match::P_WAITING_FOR_READY;
  const Walk walks[] = {
      {"a host, its players' moves first", 2, 3,
       {{E::kOthersIn, in}, {E::kOwnMoveSent, running}, {E::kTurnBegins, running}, {E::kTurnCompletes, planning}}},
      {"a host, its own move first; decided; ended; back", 2, 3,
       {{E::kOwnMoveSent, sent}, {E::kOthersIn, running}, {E::kTurnBegins, running}, {E::kMatchDecided, running},
        {E::kMatchOver, running}, {E::kAllBack, running}}},
      {"a solo machine with one player", 0, 1,
       {{E::kAloneStarts, running}, {E::kTurnBegins, running}, {E::kTurnCompletes, planning}}},
      {"a solo machine seating several players", 0, 3,
       {{E::kAloneStarts, planning}, {E::kTurnBegins, planning}, {E::kMatchDecided, planning},
        {E::kTurnBegins, planning}}},
  };
  const uint8_t mode = Match::NetworkModeNow();
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.name);
    Match::SetNetworkMode(w.mode);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::ActivePlayerCount = w.active;
    }
    Match::SetTurnPhase(planning);
    Match::Internal::EnterHostStageForTest(H::kPlanning);
    for (const Step& step : w.steps) {
      SCOPED_TRACE(Match::Internal::HostEventName(step.event));
      ASSERT_TRUE(Match::Internal::RaiseHost(step.event));
      EXPECT_EQ(Match::TurnPhaseNow(), step.word);
    }
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::ActivePlayerCount = 0;
  }
  Match::SetTurnPhase(planning);
  Match::SetNetworkMode(mode);
  Match::Internal::EnterHostStageForTest(H::kWaitRoom);
}

// A client's turn phase word is its stage's, published as the stage moves: the values the
// screens (and vqsim) have always read in each step of a turn (planning 0, own move sent 1,
// the others' moves in 3, every move in and the turn 2; a joiner's first turn 1, its own move
// sent with the phase). The stages outside a turn leave the word as the match left it.
TEST(StageTransitions, ThePhaseWordIsTheClientsStage) {
  RecordProperty("unexpected_events", "counted");
  using E = Match::Internal::StageEvent;
  const uint32_t planning = Match::P_COLLECTING_MOVES, sent = Match::P_MOVE_SENT, in = Match::P_MOVES_RECEIVED,
                 running = Match::P_WAITING_FOR_READY, none = 77;
  const struct {
    Stage stage;
    uint32_t word;
  } words[] = {
      {Stage::kConnecting, none},     {Stage::kJoining, none},       {Stage::kSeated, none},
      {Stage::kWaitRoom, none},       {Stage::kStarting, planning},  {Stage::kCopying, none},  {Stage::kCopied, none},
      {Stage::kCatchingUp, none},     {Stage::kJoiningTurn, none},   {Stage::kAwaitingPhase, none},
      {Stage::kFirstTurn, sent},      {Stage::kFirstTurnAllIn, running}, {Stage::kPlanning, planning},
      {Stage::kMoveSent, sent},       {Stage::kOthersIn, in},        {Stage::kAllIn, running},
      {Stage::kTurn, running},        {Stage::kClosingTurns, running}, {Stage::kHostEnded, running},
      {Stage::kEnding, none},         {Stage::kEndingHostBack, none}, {Stage::kAfterMatch, none},
      {Stage::kHostsWaitRoom, none},  {Stage::kHostsWaitRoomOnce, none}, {Stage::kHostsWaitRoomTwice, none},
      {Stage::kLeft, none},
  };
  ASSERT_EQ(std::size(words), size_t(Match::Internal::kStages));
  for (const auto& w : words) {
    SCOPED_TRACE(Match::Internal::StageName(w.stage));
    uint32_t word = none;
    Match::Internal::PhaseWord(w.stage, &word);
    EXPECT_EQ(word, w.word);
  }
  struct Step {
    E event;
    uint32_t word;
  };
  const struct {
    const char* name;
    Stage from;
    std::vector<Step> steps;
  } walks[] = {
      {"a start taken, its own move first", Stage::kSeated,
       {{E::kStartCame, planning}, {E::kStartTaken, planning}, {E::kOwnMoveSent, sent}, {E::kOthersIn, running},
        {E::kTurnBegins, running}, {E::kTurnCompletes, planning}}},
      {"the others' moves first; decided; its end", Stage::kPlanning,
       {{E::kOthersIn, in}, {E::kOwnMoveSent, running}, {E::kTurnBegins, running}, {E::kMatchDecided, running},
        {E::kTurnBegins, running}, {E::kMatchEnds, running}, {E::kEndDone, running}}},
      {"a joiner told the phase, its first turn", Stage::kAwaitingPhase,
       {{E::kPhaseCame, sent}, {E::kOthersIn, running}, {E::kTurnBegins, running}, {E::kTurnCompletes, planning}}},
      {"left mid-turn: its world plays the turn out", Stage::kMoveSent,
       {{E::kOthersIn, running}, {E::kLeaves, running}, {E::kTurnBegins, running}, {E::kTurnCompletes, planning}}},
  };
  const uint8_t mode = Match::NetworkModeNow();
  Match::SetNetworkMode(1);
  for (const auto& w : walks) {
    SCOPED_TRACE(w.name);
    Match::SetTurnPhase(none);
    Match::Internal::EnterStageForTest(w.from);
    for (const Step& step : w.steps) {
      SCOPED_TRACE(Match::Internal::EventName(step.event));
      ASSERT_TRUE(Match::Internal::Raise(step.event));
      EXPECT_EQ(Match::TurnPhaseNow(), step.word);
    }
  }
  Match::SetNetworkMode(mode);
  Match::SetTurnPhase(planning);
  Match::Internal::Raise(E::kSessionEnds);
}

// Where each side's machine stands, asked of its stage and written out here: a match played
// there (a live one, a client's catch-up copy as it plays, a solo machine's saved replay), and
// on a client its host's end as it has heard it: its own match over and the host's going on as
// far as it knows (its host still owes it the match's rewards, which a client leaving waits
// for), or the host's wait room not yet answered (the match's bound for the host's silence is
// kept). A client that has left its host still plays out its match.
TEST(StageTransitions, EachStageAnswersWhereItsMachineStands) {
  using S = Stage;
  const struct {
    S stage;
    bool played, goesOn, unanswered;
  } client[] = {
      {S::kConnecting, false, false, false},     {S::kJoining, false, false, false},
      {S::kSeated, false, false, false},         {S::kWaitRoom, false, false, false},
      {S::kStarting, false, false, false},       {S::kCopying, false, false, false},
      {S::kCopied, false, false, false},         {S::kCatchingUp, true, false, false},
      {S::kJoiningTurn, true, false, false},     {S::kAwaitingPhase, true, false, false},
      {S::kFirstTurn, true, false, false},       {S::kFirstTurnAllIn, true, false, false},
      {S::kPlanning, true, false, false},        {S::kMoveSent, true, false, false},
      {S::kOthersIn, true, false, false},        {S::kAllIn, true, false, false},
      {S::kTurn, true, false, false},            {S::kClosingTurns, true, false, false},
      {S::kHostEnded, true, false, false},       {S::kEnding, false, true, true},
      {S::kEndingHostBack, false, false, true},  {S::kAfterMatch, false, true, true},
      {S::kHostsWaitRoom, false, false, true},   {S::kHostsWaitRoomOnce, false, false, true},
      {S::kHostsWaitRoomTwice, false, false, true},
  };
  ASSERT_EQ(std::size(client), size_t(Match::Internal::kStages - 1)) << "every stage but left";
  const uint8_t mode = Match::NetworkModeNow();
  Match::SetNetworkMode(1);
  Match::Internal::connected.store(true);
  Match::Internal::hostRewardsFrom.store(Match::Internal::NowMs());  // this machine's match has ended
  for (const auto& c : client) {
    SCOPED_TRACE(Match::Internal::StageName(c.stage));
    Match::Internal::EnterStageForTest(c.stage);
    EXPECT_EQ(Match::Internal::MatchPlayedHere(), c.played);
    // The turn engine's question, whatever the turn counter says.
    Match::TurnCounter = c.played ? -1 : 5;
    EXPECT_EQ(Match::TheWorldLink().MatchPlayedHere(), c.played);
    EXPECT_EQ(Match::Internal::HostsMatchGoesOn(), c.goesOn);
    EXPECT_EQ(Match::AwaitingHostsRewards(), c.goesOn);
    EXPECT_EQ(Match::Internal::HostsEndUnanswered(), c.unanswered);
  }
  Match::Internal::EnterStageForTest(S::kTurn);
  ASSERT_TRUE(Match::Internal::Raise(Match::Internal::StageEvent::kLeaves));
  EXPECT_TRUE(Match::Internal::MatchPlayedHere()) << "left, its world plays the turn out";
  Match::Internal::hostRewardsFrom.store(0);
  Match::Internal::connected.store(false);
  ASSERT_TRUE(Match::Internal::Raise(Match::Internal::StageEvent::kSessionEnds));

  using H = Match::Internal::HostStage;
  const struct {
    H stage;
    bool played;
  } host[] = {
      {H::kWaitRoom, false}, {H::kStarting, false}, {H::kPlanning, true}, {H::kMoveSent, true},
      {H::kOthersIn, true},  {H::kAllIn, true},     {H::kTurn, true},     {H::kClosingTurns, true},
      {H::kEnded, false},    {H::kPlayback, true},
  };
  ASSERT_EQ(std::size(host), size_t(Match::Internal::kHostStages));
  for (const uint8_t hostMode : {uint8_t(2), uint8_t(0)}) {
    Match::SetNetworkMode(hostMode);
    for (const auto& h : host) {
      SCOPED_TRACE(std::string(hostMode == 2 ? "host, " : "solo, ") + Match::Internal::HostStageName(h.stage));
      Match::Internal::EnterHostStageForTest(h.stage);
      EXPECT_EQ(Match::Internal::MatchPlayedHere(), h.played);
      Match::TurnCounter = h.played ? -1 : 5;
      EXPECT_EQ(Match::TheWorldLink().MatchPlayedHere(), h.played);
    }
  }
  Match::TurnCounter = -1;
  Match::Internal::EnterHostStageForTest(H::kWaitRoom);
  Match::SetNetworkMode(mode);
}

// Over the host's whole table: every stage has a way on besides the session's end, the only
// event met in every stage; the ones that wait for a player are bounded by the watch, and the
// end's by its own wait, past which it is over.
TEST(HostStageTransitions, EveryStageHasAnExitAndOnlyTheSessionsEndIsMetEverywhere) {
  using H = Match::Internal::HostStage;
  using E = Match::Internal::HostEvent;
  for (int32_t s = 0; s < Match::Internal::kHostStages; ++s) {
    const H from = H(s);
    SCOPED_TRACE(Match::Internal::HostStageName(from));
    bool exit = false;
    for (int32_t e = 0; e < Match::Internal::kHostEvents; ++e) {
      H to;
      if (Match::Internal::HostNext(from, E(e), &to) && to != from && E(e) != E::kSessionEnds) exit = true;
    }
    EXPECT_TRUE(exit);
  }
  for (int32_t e = 0; e < Match::Internal::kHostEvents; ++e) {
    bool everywhere = true;
    for (int32_t s = 0; s < Match::Internal::kHostStages; ++s) {
      H to;
      everywhere = everywhere && Match::Internal::HostNext(H(s), E(e), &to);
    }
    EXPECT_EQ(everywhere, E(e) == E::kSessionEnds) << Match::Internal::HostEventName(E(e));
  }
}

// Raising an event follows the table, whose cells the roads above state: every (stage, event)
// pair it registers moves the stage where it says; every other pair changes nothing, and is
// said on the console and counted. A client that has left its host stays so; the events of its
// match move the stage it left from.
TEST(StageTransitions, EveryRegisteredPairMovesAsTheTableSaysAndEveryOtherIsReported) {
  RecordProperty("unexpected_events", "counted");
  using Match::Internal::StageEvent;
  ConsoleLines console;
  int32_t registered = 0;
  for (int32_t s = 0; s < Match::Internal::kStages; ++s) {
    for (int32_t e = 0; e < Match::Internal::kEvents; ++e) {
      const Stage from = Stage(s);
      const StageEvent event = StageEvent(e);
      if (from == Stage::kLeft) continue;  // its match's stage moves: below
      SCOPED_TRACE(std::string(Match::Internal::StageName(from)) + ", " + Match::Internal::EventName(event));
      Match::Internal::EnterStageForTest(Stage::kPlanning);
      Match::Internal::EnterStageForTest(from);
      const int64_t before = Match::Internal::UnexpectedEvents();
      const size_t said = console.Count("does not expect");
      Stage to = from;
      const bool expected = Match::Internal::Next(from, event, &to);
      EXPECT_EQ(Match::Internal::Raise(event), expected);
      EXPECT_EQ(Match::Internal::UnexpectedEvents(), before + (expected ? 0 : 1));
      EXPECT_EQ(console.Count("does not expect"), said + (expected ? 0 : 1));
      EXPECT_EQ(Match::Internal::StageNow(), expected ? to : from);
      registered += expected ? 1 : 0;
    }
  }
  EXPECT_GT(registered, 0);
  // Left from a turn: its match's events move the turn on, nothing brings the host back but a
  // new session.
  Match::Internal::EnterStageForTest(Stage::kTurn);
  ASSERT_TRUE(Match::Internal::Raise(StageEvent::kLeaves));
  EXPECT_EQ(Match::Internal::StageNow(), Stage::kLeft);
  EXPECT_EQ(Match::Internal::MatchStage(), Stage::kTurn);
  EXPECT_TRUE(Match::Internal::Raise(StageEvent::kTurnCompletes));
  EXPECT_EQ(Match::Internal::StageNow(), Stage::kLeft);
  EXPECT_EQ(Match::Internal::MatchStage(), Stage::kPlanning);
  EXPECT_FALSE(Match::Internal::Raise(StageEvent::kLinkUp));
  EXPECT_FALSE(Match::Internal::Raise(StageEvent::kLeaves)) << "nothing leaves a host twice";
  EXPECT_FALSE(Match::Internal::Raise(StageEvent::kClientSession)) << "a session starts once the last has ended";
  EXPECT_TRUE(Match::Internal::Raise(StageEvent::kSessionEnds));
  EXPECT_EQ(Match::Internal::MatchStage(), Stage::kWaitRoom);
  EXPECT_TRUE(Match::Internal::Raise(StageEvent::kClientSession));
  EXPECT_EQ(Match::Internal::StageNow(), Stage::kConnecting);
  EXPECT_EQ(Match::Internal::MatchStage(), Stage::kConnecting);
  Match::Internal::EnterStageForTest(Stage::kWaitRoom);
}

// A player joined reaches this machine while it simulates a turn (the host may seat a joiner
// between its own turns, or in its wait room after a decided match, before this machine has
// played the turn): it waits for the turn's end here, the deciding one's too, and is taken
// then, behind nothing else.
TEST_F(StageTable, APlayerJoinedWaitsForTheEndOfTheTurnPlayedHere) {
  for (const bool decided : {false, true}) {
    SCOPED_TRACE(decided ? "the deciding turn" : "a turn");
    Match::Internal::ResetMessageState();
    Match::Internal::EnterStageForTest(Stage::kTurn);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 2;
    }
    Match::PlayerRecord joiner;
    std::strcpy(joiner.name, "Late");
    joiner.networkId = 9;
    Receive(Match::BuildPlayerJoined(joiner));
    EXPECT_EQ(Match::PlayersInTable(), 2) << "held while the turn runs";
    if (decided) {
      Match::Internal::MatchDecided();
      EXPECT_EQ(Match::Internal::StageNow(), Stage::kClosingTurns);
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::RunHeldBack();
      EXPECT_EQ(Match::PlayersInTable(), 2) << "and through the closing turns";
      Match::Internal::EnterStageForTest(Stage::kWaitRoom);
    } else {
      Match::Internal::Raise(Match::Internal::StageEvent::kTurnCompletes);
      EXPECT_EQ(Match::Internal::StageNow(), Stage::kPlanning);
    }
    {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::RunHeldBack();
    }
    EXPECT_EQ(Match::PlayersInTable(), 3) << "taken once the turn is over here";
    EXPECT_STREQ(Match::PlayerCopy(2).name, "Late");
  }
}

// Each stage that waits for its host keeps the clock of its bound from its start: a host that
// keeps alive and sends nothing more is overdue past the bound (with the stage's words), never
// before; the stages that wait for nothing of the host's have no bound of their own.
TEST_F(StageTable, EachStageThatWaitsForItsHostHasABoundWithItsWords) {
  Match::Internal::connected.store(true);
  const Match::TurnWaitFigures f = Match::TurnWaitFiguresNow();
  // A turn's play and its finishes (2 + 30), two closing turns, and two graces: a host holds a
  // join for no planning; the most a copy holds at 2000 bytes a second.
  ASSERT_EQ(Match::SeatWaitSeconds(), 32.0 + 2 * 2 + 30 + 30);
  ASSERT_EQ(Match::CopyWaitSeconds(), 256.0 + 30);
  const struct {
    Stage stage;
    int64_t seconds;
    const char* words;  // null: no bound of its own
  } rows[] = {
      {Stage::kJoining, 96, "it did not seat this player within 96 seconds"},
      {Stage::kJoiningTurn, 30, "its record of this player did not come within 30 seconds of the catch-up copy"},
      {Stage::kAwaitingPhase, 30, "the turn's phase did not come within 30 seconds of this player's record"},
      {Stage::kConnecting, 0, nullptr},
      {Stage::kSeated, 0, nullptr},
      {Stage::kWaitRoom, 0, nullptr},
      {Stage::kStarting, 0, nullptr},
      {Stage::kCatchingUp, 0, nullptr},
      {Stage::kPlanning, 0, nullptr},
      {Stage::kTurn, 0, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Match::Internal::StageName(row.stage));
    Match::Internal::ResetMessageState();
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::Internal::ResetTurnWatch();
    }
    const int64_t start = Match::Internal::NowMs();
    Match::Internal::EnterStageForTest(row.stage);
    // The host keeps alive all the while: no silence of its is forgiven.
    auto at = [](int64_t t) {
      Match::Internal::lastHeard[0].store(t);
      return t;
    };
    if (row.words == nullptr) {
      EXPECT_EQ(Match::Internal::StageOverdue(at(start + 100000000)), "");
      EXPECT_EQ(Match::Internal::StageBoundSeconds(), 0.0);
      continue;
    }
    EXPECT_EQ(Match::Internal::StageBoundSeconds(), double(row.seconds));
    EXPECT_EQ(Match::Internal::StageOverdue(at(start + row.seconds * 1000 - 1000)), "");
    EXPECT_EQ(Match::Internal::StageOverdue(at(start + row.seconds * 1000 + 1000)), row.words);
    // A minute this machine itself did not run is no time its host kept it waiting.
    Core::Stops().Add({start + 1000, start + 61000});
    EXPECT_EQ(Match::Internal::StageOverdue(at(start + row.seconds * 1000 + 59000)), "");
    EXPECT_EQ(Match::Internal::StageOverdue(at(start + row.seconds * 1000 + 61000)), row.words);
    Core::Stops().Forget();
  }
  // The copy: its first chunk starts it, and it stops coming when nothing more of it comes for
  // the grace; in all it may take the most a copy holds at the slowest rate.
  TempDir dir(TempDir::kEnter);  // where the copy is written
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "its whole time" : "its pieces");
    Match::TurnWaitFigures figures = f;
    if (fast) figures.copyRate = 1e9;
    Match::SetTurnWaitFigures(figures);
    Match::Internal::ResetMessageState();
    Match::Internal::EnterStageForTest(Stage::kJoining);
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::Internal::ResetTurnWatch();
    }
    const int64_t start = Match::Internal::NowMs();
    Match::CatchUpChunk chunk;
    chunk.flag = 1;
    chunk.data.assign(300, 0);
    Receive(Match::BuildCatchUpChunk(chunk));
    ASSERT_EQ(Match::Internal::StageNow(), Stage::kCopying);
    auto at = [](int64_t t) {
      Match::Internal::lastHeard[0].store(t);
      return t;
    };
    EXPECT_EQ(Match::Internal::StageOverdue(at(start + 29000)), "");
    EXPECT_EQ(Match::Internal::StageOverdue(at(start + 32000)),
              fast ? "its catch-up copy did not come within 31 seconds" : "its catch-up copy stopped coming for 30 seconds");
  }
  Match::SetTurnWaitFigures(f);
  Match::Internal::connected.store(false);
}

// A stage holds back what it cannot take yet, up to its cap: no honest host sends more, and
// past it the turn's own messages would be lost, so the client leaves the host, naming it,
// rather than refuse them.
TEST_F(StageTable, PastTheCapOfHeldMessagesTheClientLeavesTheHost) {
  ConsoleLines console;
  const std::string said = "the host is hostile (it sent more messages than a stage holds back)";
  Match::Internal::EnterStageForTest(Stage::kStarting);
  for (int32_t i = 0; i < 4096; ++i) Receive(Match::BuildChat({-1, "held " + std::to_string(i)}));
  EXPECT_EQ(Match::Internal::StageNow(), Stage::kStarting) << "within the cap";
  Receive(Match::BuildTypeOnly(Match::kRunTurn));
  EXPECT_EQ(Match::Internal::StageNow(), Stage::kLeft);
  EXPECT_EQ(console.Count(said), 1u);
  EXPECT_EQ(console.Count("refused"), 0u) << "nothing refused";
}

}  // namespace

// The host of a running match of three (itself 0, player 1 on connection 1, and a third whose
// move and turn-finished have not come, so that no message here completes a turn's set), each
// test's turn state, relay budgets, changes and records afresh. A test in which the host's
// stage met an event it does not expect fails.
class HostTable : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    Match::Internal::ResetMessageState();
    MatchTest::EndSessionHere();
    Match::Internal::ResetLeaveState();
    Match::SetNetworkMode(2);
    Match::LocalPlayer = 0;
    unexpectedBefore_ = Match::Internal::HostUnexpectedEvents();
  }
  void TearDown() override {
    EXPECT_EQ(Match::Internal::HostUnexpectedEvents(), unexpectedBefore_)
        << "an event its stage does not expect, the last: " << Match::Internal::LastHostUnexpectedEvent();
    Platform::ShowQueuedMessageBoxes();
    Match::Internal::ResetTurnState();
    Match::SetNetworkMode(0);
    Match::Internal::ResetMessageState();
    MatchTest::EndSessionHere();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 0;
      Match::ActivePlayerCount = 0;
      for (int8_t& p : Match::NetIdToPlayer) p = -1;
      for (uint32_t& f : Match::WaitFlags) f = 0;
    }
    WorldFixture::TearDown();
  }
  // Player 1 as it stands in `stage`: in the match (flag 2) from its start on, the ended match's
  // too until it is back; holding squad 0 of two.
  static void Seat(Match::Internal::HostStage stage) {
    Match::Internal::ResetTurnState();
    Match::Internal::ResetRelays();
    Match::Internal::ResetSeats();
    Match::Internal::ForgetMet();
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::NumRcvd = 0;
      Match::ReadyCount = 0;
    }
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Mission::SquadCount = 2;
      Match::PlayerCount = 2;
      Match::ActivePlayerCount = 3;
      for (int8_t& p : Match::NetIdToPlayer) p = -1;
      Match::NetIdToPlayer[1] = 1;
      for (int32_t p = 0; p < Match::kComputer; ++p) {
        Match::PlayerTable[p].squad = 255;
        Match::PlayerTable[p].moveState = 0;
      }
      Match::PlayerTable[1].squad = 0;
      Match::PlayerTable[1].networkId = 1;
      const bool inMatch = stage >= Match::Internal::HostStage::kPlanning;
      Match::WaitFlags[0] = Match::WaitFlags[1] = inMatch ? 2 : 0;
    }
    // The stage takes "GamePhase", which comes before "PlayerData".
    Match::Internal::EnterHostStageForTest(stage);
  }
  static void FromPlayer(const Bytes& b) { Match::OnHostGameMessage(1, b.data(), int32_t(b.size())); }

 private:
  int64_t unexpectedBefore_ = 0;
};

// What the host keeps of a turn and of its player, which a refused or dropped message leaves as
// it was.
struct HostCounts {
  uint32_t received, ready, flag;
  uint8_t squad;
  bool moved, finished, held, changesFull;
  bool operator==(const HostCounts&) const = default;
};
HostCounts HostCountsNow() {
  HostCounts c{};
  c.moved = Match::Internal::MovedThisTurn(1);
  c.finished = Match::Internal::FinishedThisTurn(1);
  c.held = Match::Internal::MoveHeldFor(1);
  c.changesFull = Match::Internal::ChangesWaitingFull(1);
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  c.received = Match::NumRcvd;
  c.ready = Match::ReadyCount;
  c.flag = Match::WaitFlags[1];
  c.squad = Match::PlayerTable[1].squad;
  return c;
}

// An honest player's message of each type, as player 1 sends it; the host's own types as a
// host sends them (a player never does: the host drops them without a word).
std::map<uint8_t, Bytes> HonestPlayerSamples() {
  std::map<uint8_t, Bytes> out = HonestSamples(Stage::kWaitRoom);
  Match::SquadEdit edit;
  edit.squad = 0;
  edit.shipCount = 1;
  std::strcpy(edit.names[0], "Random");
  Match::MoveMessage move;
  move.player = 1;
  move.squadCount = 1;
  out[Match::kMove] = Match::BuildMove(move);
  out[Match::kTurnFinished] = Match::BuildPlayerByte(Match::kTurnFinished, 1);
  out[Match::kSquadChoice] = Match::BuildSquadChoice({1, 1});
  out[Match::kChat] = Match::BuildChat({1, "gl hf"});
  out[Match::kNotReady] = Match::BuildPlayerByte(Match::kNotReady, 1);
  out[Match::kBackInWaitRoom] = Match::BuildPlayerByte(Match::kBackInWaitRoom, 1);
  out[Match::kReady] = Match::BuildWord(Match::kReady, 1);
  out[Match::kSquadEdit] = Match::BuildSquadEdit(edit);
  return out;
}

std::set<Match::Internal::HostAct> HostDoneWith(Match::Internal::HostStage stage, uint16_t type) {
  std::set<Match::Internal::HostAct> done;
  for (const Match::Internal::HostMet& m : Match::Internal::HostMetSoFar())
    if (m.stage == stage && m.type == type) done.insert(m.act);
  return done;
}

// What the host does with an honest player's message in each of its stages, in this test's own
// words: each rule names the messages and the stages it speaks of and what is done there, a
// later rule speaking over an earlier one where they meet. Together they speak of every cell.
// A wrong letter in the host's table fails the walk.
std::map<std::pair<Match::Internal::HostStage, uint8_t>, Match::Internal::HostAct> HostCells() {
  using namespace Match;
  using H = Internal::HostStage;
  using A = Internal::HostAct;
  struct Rule {
    const char* why;
    std::vector<uint8_t> types;
    std::vector<H> stages;
    A act;
  };
  const std::vector<H> inMatch = {H::kPlanning, H::kMoveSent, H::kOthersIn, H::kAllIn, H::kTurn, H::kClosingTurns};
  const std::vector<H> outside = {H::kWaitRoom, H::kStarting, H::kEnded, H::kPlayback};
  const std::vector<Rule> rules = {
      {"what an honest player sends is taken", {}, {}, A::kTake},
      {"the host's own messages it takes from nobody, and says nothing of them",
       {kPlayerList, kPlayerJoined, kStartMatch, kPlayerLeft, kMissionChunk, kSettings, kAsteroidResync,
        kMissileResync, kRemoveObject, kEndOfMatch, kPlayerAccount, kRunTurn, kCatchUpChunk, kTurnPhase},
       {},
       A::kDrop},
      {"the wait room's choices are refused from the players of the running match",
       {kSquadChoice, kNotReady, kReady, kSquadEdit}, inMatch, A::kRefuse},
      {"a player back in the wait room during the match: its word waits for the host's end", {kBackInWaitRoom},
       inMatch, A::kHold},
      {"a skill or equip change outside the match is refused", {kEquipItem, kBuySkill, kResetSkills}, outside,
       A::kRefuse},
      {"a move outside the match is refused", {kMove}, {H::kWaitRoom, H::kStarting, H::kPlayback}, A::kRefuse},
      {"a move once every move is in, or while the turn runs, is the sender's plan for the next turn", {kMove},
       {H::kAllIn, H::kTurn, H::kClosingTurns}, A::kHold},
      {"a turn-finished before the turn runs is refused", {kTurnFinished},
       {H::kWaitRoom, H::kStarting, H::kPlanning, H::kMoveSent, H::kOthersIn, H::kAllIn, H::kPlayback}, A::kRefuse},
      {"a move or turn-finished of a player of the ended match is its last word: dropped without a word",
       {kMove, kTurnFinished}, {H::kEnded}, A::kDrop},
  };
  std::vector<uint8_t> everyType;
  for (const auto& [type, sample] : HonestPlayerSamples()) everyType.push_back(type);
  std::vector<H> everyStage;
  for (int32_t s = 0; s < Internal::kHostStages; ++s) everyStage.push_back(H(s));
  std::map<std::pair<H, uint8_t>, A> cells;
  for (const Rule& rule : rules)
    for (const H stage : rule.stages.empty() ? everyStage : rule.stages)
      for (const uint8_t type : rule.types.empty() ? everyType : rule.types) cells[{stage, type}] = rule.act;
  return cells;
}

// Every cell of the host's table, a player's honest message in a host stage, does what this
// test says and the host records what it did: a take refuses nothing, a hold keeps the message
// for later (a move for the next turn, the player's word that it is back for the match's end)
// and refuses nothing, a refusal says its words once and leaves the turn's counts and the
// player's seat as they were, a drop says nothing and leaves them too. No honest message meets
// a verdict. The refusals' words are written out here.
TEST_F(HostTable, EveryCellDoesWhatTheTestSaysAndTheHostRecordsWhatItDid) {
  using Match::Internal::HostAct;
  using Match::Internal::HostStage;
  const std::map<uint8_t, std::string> words = {
      {Match::kMove, "a move outside the match"},
      {Match::kTurnFinished, "a turn-finished message outside a turn"},
      {Match::kSquadChoice, "a squad choice during the match"},
      {Match::kNotReady, "a wait-room flag during the match"},
      {Match::kReady, "a wait-room flag during the match"},
      {Match::kSquadEdit, "a squad edit during the match"},
      {Match::kEquipItem, "a skill or equip change outside the match"},
      {Match::kBuySkill, "a skill or equip change outside the match"},
      {Match::kResetSkills, "a skill or equip change outside the match"},
  };
  const std::map<std::pair<HostStage, uint8_t>, HostAct> cells = HostCells();
  ConsoleLines console;
  int32_t walked = 0;
  std::set<HostAct> acts;
  for (int32_t s = 0; s < Match::Internal::kHostStages; ++s) {
    const HostStage stage = HostStage(s);
    for (const auto& [type, sample] : HonestPlayerSamples()) {
      const HostAct act = cells.at({stage, type});
      SCOPED_TRACE(std::string(Match::Internal::HostStageName(stage)) + ", type " + std::to_string(type) + ", " +
                   Match::Internal::HostActName(act));
      Seat(stage);
      // Each refusal is said as it is first met.
      Match::Internal::SayRefusals(true);
      const size_t refusals = console.Count("Match: refused");
      std::map<uint8_t, size_t> saidBefore;
      if (words.count(type) != 0) saidBefore[type] = console.Count("Match: refused " + words.at(type) + " from connection 1");
      const HostCounts before = HostCountsNow();
      FromPlayer(sample);
      const HostCounts after = HostCountsNow();
      EXPECT_NE(act, HostAct::kVerdict);
      acts.insert(act);
      switch (act) {
        case HostAct::kRefuse: {
          ASSERT_EQ(words.count(type), 1u) << "a refusal the test has no words for";
          const std::string said = "Match: refused " + words.at(type) + " from connection 1";
          EXPECT_EQ(console.Count(said), saidBefore[type] + 1) << said;
          EXPECT_EQ(console.Count("Match: refused"), refusals + 1);
          EXPECT_EQ(after, before);
          break;
        }
        case HostAct::kDrop:
          EXPECT_EQ(console.Count("Match: refused"), refusals);
          EXPECT_EQ(after, before);
          break;
        case HostAct::kHold:
          EXPECT_EQ(console.Count("Match: refused"), refusals);
          if (type == Match::kMove) {
            EXPECT_TRUE(after.held) << "kept for the next turn";
          }
          if (type == Match::kBackInWaitRoom) {
            EXPECT_EQ(after.flag, 2u) << "the word waits for the end";
          }
          EXPECT_EQ(after.received, before.received);
          break;
        default:
          EXPECT_EQ(console.Count("Match: refused"), refusals);
          break;
      }
      EXPECT_EQ(HostDoneWith(stage, type), std::set<HostAct>{act});
      ++walked;
    }
    // Counted refusals of one kind are said as one line: none is left unsaid for the next stage.
    Match::Internal::SayRefusals(true);
  }
  EXPECT_EQ(walked, Match::Internal::kHostStages * int32_t(HonestPlayerSamples().size()));
  EXPECT_EQ(acts, (std::set<HostAct>{HostAct::kTake, HostAct::kHold, HostAct::kRefuse, HostAct::kDrop}));
}

// A queued joiner, on connection 3 (no seat yet), as the transport gives its join and its
// messages.
constexpr int32_t kJoinerSlot = 3;
void QueueJoiner() { Match::OnHostPlayerJoined(kJoinerSlot, "Joiner"); }
void FromJoiner(const Bytes& b) { Match::OnHostGameMessage(kJoinerSlot, b.data(), int32_t(b.size())); }

// What the host's record says it did in the joining column with a message of that type, or
// (kJoinKey) with the join itself.
std::set<Match::Internal::HostAct> JoiningDoneWith(uint16_t key) {
  std::set<Match::Internal::HostAct> done;
  for (const Match::Internal::JoiningMet& m : Match::Internal::JoiningMetSoFar())
    if (m.type == key) done.insert(m.act);
  return done;
}

// The lines of the match's chat, the host's screens' list, that hold `part`.
size_t ChatLinesWith(const std::string& part) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return size_t(std::count_if(std::begin(Match::ChatLines), std::end(Match::ChatLines),
                              [&](const Match::ChatLine& l) { return std::string(l.text).find(part) != std::string::npos; }));
}

void ClearChat() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (Match::ChatLine& l : Match::ChatLines) l = Match::ChatLine();
}

// The joining column, walked in every host stage with what an honest client may send before
// its seat (a running match's joiner catches up with the recording): its fingerprint is
// judged there, and its keep-alives taken; the host's own messages are dropped without a word;
// everything else is kept for its seat, unread, with nothing refused and nobody seated.
TEST_F(HostTable, EveryJoiningCellDoesWhatTheTestSaysAndTheHostRecordsWhatItDid) {
  using Match::Internal::HostAct;
  using Match::Internal::HostStage;
  TempDir dir(TempDir::kEnter);
  Replay::WriteReplayHeader(1);
  Match::SetFingerprintWait(600.0);
  const std::set<uint8_t> taken = {Match::kFingerprint, Match::kKeepAlive};
  const std::set<uint8_t> hostsOwn = {Match::kPlayerList,     Match::kPlayerJoined,  Match::kStartMatch,
                                      Match::kPlayerLeft,     Match::kMissionChunk,  Match::kSettings,
                                      Match::kAsteroidResync, Match::kMissileResync, Match::kRemoveObject,
                                      Match::kEndOfMatch,     Match::kPlayerAccount, Match::kRunTurn,
                                      Match::kCatchUpChunk,   Match::kTurnPhase};
  ConsoleLines console;
  for (int32_t s = 0; s < Match::Internal::kHostStages; ++s) {
    const HostStage stage = HostStage(s);
    for (const auto& [type, sample] : HonestPlayerSamples()) {
      const HostAct act = taken.count(type) != 0 ? HostAct::kTake : hostsOwn.count(type) != 0 ? HostAct::kDrop : HostAct::kHold;
      SCOPED_TRACE(std::string(Match::Internal::HostStageName(stage)) + ", type " + std::to_string(type) + ", " +
                   Match::Internal::HostActName(act));
      Seat(stage);
      Match::Internal::ResetJoinQueue();
      Match::Internal::SayRefusals(true);
      const size_t refusals = console.Count("refused");
      QueueJoiner();
      FromJoiner(sample);
      EXPECT_EQ(JoiningDoneWith(type), std::set<HostAct>{act});
      EXPECT_TRUE(HostDoneWith(stage, type).empty()) << "met in the joining column only";
      EXPECT_EQ(console.Count("refused"), refusals);
      // Only its fingerprint lets the join on: to its seat, or held for the turn's end.
      if (type != Match::kFingerprint) {
        EXPECT_EQ(JoiningDoneWith(Match::Internal::kJoinKey), std::set<HostAct>{HostAct::kHold});
        EXPECT_EQ(Match::PlayersInTable(), 2);
        EXPECT_EQ(Match::Internal::QueuedEvents(), 1u);
      }
    }
  }
  Match::Internal::ResetJoinQueue();
  Match::SetFingerprintWait(3.0);
  Replay::Close();
}

// A queued joiner's fingerprint is answered by its row in the joining column, once, and
// recorded there, in the wait room as in a running match: one of this build is taken and the
// join seated, the fingerprint never judged again (what the joiner sent before it, kept for
// its seat, meets its row once there); one of other rules dismisses the joiner and one of
// another game-data file drops it, unseated, with the host's chat saying why once, in the words
// of its log; an unreadable one is refused, and the join, like one whose fingerprint never
// comes, waits for it (3 seconds) and is then seated.
TEST_F(HostTable, AQueuedJoinersFingerprintIsAnsweredOnceByItsRowAndRecorded) {
  using Match::Internal::HostAct;
  using Match::Internal::HostStage;
  TempDir dir(TempDir::kEnter);
  Replay::WriteReplayHeader(1);
  const Bytes own = Match::BuildFingerprint({Game::kRulesVersion, Match::Internal::Fingerprint()});
  Bytes unreadable = own;
  unreadable.pop_back();
  const std::string earlier = Match::Internal::OtherRulesWords(Game::kRulesVersion, 0);
  const std::string gameData = "Its GameData.dat does not match the host's.";
  const struct {
    const char* name;
    Bytes fingerprint;  // empty: none comes
    HostAct act;        // its row's answer
    std::string logged; // the host's log line of it ("" none)
    std::string chat;   // why the host's chat says the joiner could not join ("" nothing)
    bool seated;
  } cases[] = {
      {"this build's", own, HostAct::kTake, "", "", true},
      {"an earlier build's rules", Match::BuildFingerprint({0, Match::Internal::Fingerprint()}), HostAct::kDismiss,
       "Match: connection 3 dismissed: " + earlier, earlier, false},
      {"another game-data file", Match::BuildFingerprint({Game::kRulesVersion, ~Match::Internal::Fingerprint()}),
       HostAct::kVerdict, "Match: connection 3 has another GameData.dat: dropped", gameData, false},
      {"unreadable", unreadable, HostAct::kRefuse, "Match: refused a fingerprint from connection 3", "", true},
      {"missing", {}, HostAct::kTake, "", "", true},
  };
  ConsoleLines console;
  for (const HostStage stage : {HostStage::kWaitRoom, HostStage::kPlanning}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(Match::Internal::HostStageName(stage)) + ", " + c.name);
      Seat(stage);
      Match::Internal::ResetJoinQueue();
      Match::Internal::SayRefusals(true);
      ClearChat();
      const size_t logged = c.logged.empty() ? 0 : console.Count(c.logged);
      const std::string couldNot = "Joiner could not join. " + c.chat;
      const size_t couldNotLogged = console.Count(couldNot);
      QueueJoiner();
      // Its chat line comes before its fingerprint: kept for its seat.
      FromJoiner(Match::BuildChat({-1, "hi all"}));
      EXPECT_EQ(JoiningDoneWith(Match::kChat), std::set<HostAct>{HostAct::kHold});
      if (!c.fingerprint.empty()) FromJoiner(c.fingerprint);
      const bool judged = !c.fingerprint.empty() && c.act != HostAct::kRefuse;
      if (!c.fingerprint.empty()) {
        EXPECT_EQ(JoiningDoneWith(Match::kFingerprint), std::set<HostAct>{c.act});
      } else {
        EXPECT_TRUE(JoiningDoneWith(Match::kFingerprint).empty());
      }
      if (!c.logged.empty()) {
        EXPECT_EQ(console.Count(c.logged), logged + 1) << c.logged;
      }
      if (!judged) {
        // The join waits for its fingerprint, then goes on without it.
        EXPECT_EQ(JoiningDoneWith(Match::Internal::kJoinKey), std::set<HostAct>{HostAct::kHold});
        EXPECT_EQ(Match::PlayersInTable(), 2);
        EXPECT_TRUE(WaitUntil(10.0, [] {
          Match::HandleQueuedEvents();
          return Match::PlayersInTable() == 3;
        }));
      }
      EXPECT_EQ(Match::PlayersInTable(), c.seated ? 3 : 2);
      EXPECT_EQ(Match::Internal::QueuedEvents(), 0u) << "the join answered";
      if (c.seated) {
        EXPECT_EQ(HostDoneWith(stage, Match::Internal::kJoinKey), std::set<HostAct>{HostAct::kTake});
        EXPECT_EQ(HostDoneWith(stage, Match::kChat), std::set<HostAct>{HostAct::kTake}) << "its kept line, at its seat";
        EXPECT_EQ(ChatLinesWith("Joiner : hi all"), 1u);
      } else {
        // It waited for its fingerprint, which refused it: the join leaves the queue unseated.
        EXPECT_EQ(JoiningDoneWith(Match::Internal::kJoinKey), (std::set<HostAct>{HostAct::kHold, HostAct::kDrop}));
        EXPECT_TRUE(HostDoneWith(stage, Match::Internal::kJoinKey).empty());
        EXPECT_EQ(ChatLinesWith("hi all"), 0u) << "nothing of an unseated joiner is taken";
      }
      EXPECT_TRUE(HostDoneWith(stage, Match::kFingerprint).empty()) << "judged once, in the joining column";
      EXPECT_EQ(ChatLinesWith("could not join"), c.chat.empty() ? 0u : 1u);
      if (!c.chat.empty()) {
        EXPECT_EQ(ChatLinesWith(couldNot), 1u);
        EXPECT_EQ(console.Count(couldNot), couldNotLogged + 1) << "in its log, in those words";
      }
    }
  }
  Replay::Close();
}

// The turn engine asks the match's stage, not its turn counter, whether a match is played
// here: a wake while the host stands in its wait room starts no turn, though the counter holds
// a match's; one once every move of the turn is in starts it.
TEST_F(HostTable, TheTurnEngineStartsATurnOnlyWhereTheStageSaysAMatchIsPlayed) {
  using Match::Internal::HostStage;
  World::InstallMatch(&Match::TheWorldLink());
  Match::TurnCounter = 3;
  Seat(HostStage::kWaitRoom);
  game->Wake();
  EXPECT_TRUE(game->IsSleeping());
  EXPECT_EQ(Match::TurnCounter, 3) << "no turn started";
  EXPECT_EQ(Match::Internal::HostStageNow(), HostStage::kWaitRoom);
  Seat(HostStage::kAllIn);
  game->Wake();
  EXPECT_FALSE(game->IsSleeping());
  EXPECT_EQ(Match::TurnCounter, 4) << "the turn started";
  EXPECT_EQ(Match::Internal::HostStageNow(), HostStage::kTurn);
  game->Sleep(-1);
  Match::TurnCounter = -1;
  Match::Internal::EnterHostStageForTest(HostStage::kWaitRoom);
  World::InstallMatch(nullptr);
}

// A join into the running match, through the real session (the host, raw players on its
// links, the match started from its wait room, each turn started and played by its engine):
// one that comes while the host plans is seated at once and counted in that turn's set; one
// that comes once every move is in, and one while the turn runs, wait (the host says so) and are
// seated at the turn's end, in the next planning, told planning, and counted in the next
// turn's set. The others hear of each in that order.
class HostJoins : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    World::InstallMatch(&Match::TheWorldLink());
  }
  // The match and the session end, and the host's peer goes, however the test ended.
  void TearDown() override {
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      if (Match::TurnCounter != -1) Match::EndMatch();
    }
    Match::EndSession();
    host_.reset();
    Replay::Close();
    World::InstallMatch(nullptr);
    WorldFixture::TearDown();
  }
  // Hosts a session on a port of the system's choice: its port.
  uint16_t Host() {
    host_ = std::make_unique<Network::Network>(0, 0.56f, "Host");
    EXPECT_TRUE(Match::HostSession(host_.get(), 0, Match::kComputer));
    return host_->ListenPort();
  }
  static int32_t Players() {
    Kernel::MutexLock players(Match::PlayerDataLock());
    return Match::PlayerCount;
  }
  // The turn's phase the host tells a joiner (its stage's word).
  static uint32_t Phase() { return Match::TurnPhaseNow(); }
  static uint32_t MovesIn() {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    return Match::NumRcvd;
  }
  // A raw player on the host's link (it says its fingerprint as a client does).
  static std::unique_ptr<RawClient> Join(uint16_t port, const char* name) {
    auto c = std::make_unique<RawClient>(port, name);
    EXPECT_TRUE(c->ok()) << name;
    return c;
  }
  // Where the `nth` message of `type` came to a player (a join: the one of that player; a
  // turn-finished: the host's own); the number of messages when none did.
  static size_t At(RawClient& c, uint8_t type, int32_t nth, const char* joined = nullptr) {
    const std::vector<Match::Bytes>& all = c.All();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i][0] != type) continue;
      Match::PlayerRecord r;
      if (joined != nullptr &&
          !(Match::ParsePlayerJoined(all[i].data(), int32_t(all[i].size()), &r) && std::string(r.name) == joined))
        continue;
      if (type == Match::kTurnFinished && (all[i].size() < 2 || all[i][1] != 0)) continue;
      if (nth-- == 0) return i;
    }
    return all.size();
  }
  // The turn started (its start queued for this thread by the move that closed the set) and
  // played here; `during` runs as it runs; then the players' turn-finished messages.
  void PlayTheTurn(const std::vector<RawClient*>& players, const std::function<void()>& during) {
    ASSERT_TRUE(game->IsWakeQueued()) << "the turn is to start on this thread";
    GameThread::DrainWakeQueue();
    ASSERT_FALSE(game->IsSleeping()) << "the turn runs";
    ASSERT_FALSE(game->IsWakeQueued());
    during();
    PlayTurn();
    ASSERT_TRUE(game->IsSleeping());
    for (RawClient* p : players) ASSERT_TRUE(p->Send(Match::BuildPlayerByte(Match::kTurnFinished, 0)));
  }
  TempDir dir{TempDir::kEnter};  // the match's recording, the joiners' copy
  std::unique_ptr<Network::Network> host_;
};

TEST_F(HostJoins, WaitWhileTheSetOfMovesIsClosedAndAreSeatedInTheNextPlanning) {
  WorldTest::HullSquadsInALine(2, 300.0f);
  const uint16_t port = Host();
  const std::unique_ptr<RawClient> seated = Join(port, "Seated");
  ASSERT_TRUE(WaitUntil(10.0, [] { return Players() == 2; }));
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).squad = 0;
    Match::Player(1).squad = 1;
  }
  Match::StartGameFromWaitRoom(5);
  ASSERT_EQ(Phase(), Match::P_COLLECTING_MOVES);
  const Match::Bytes move = Match::BuildMove({});
  const Match::Bytes planning = Match::BuildWord(Match::kTurnPhase, Match::P_COLLECTING_MOVES);
  ConsoleLines console;
  const std::string waits = "waits for the end of the turn";
  std::vector<RawClient*> players = {seated.get()};
  // The players' moves and the host's own; the last player's move, once all the others are in,
  // closes the set (on the transport's thread: the turn's start is queued for this one).
  auto moveAll = [&] {
    const uint32_t others = uint32_t(players.size()) - 1;
    for (size_t i = 0; i < others; ++i) ASSERT_TRUE(players[i]->Send(move));
    ASSERT_TRUE(Match::HandOverPlan(false));
    ASSERT_TRUE(WaitUntil(10.0, [&] { return MovesIn() == others; }));
    EXPECT_EQ(Phase(), Match::P_MOVE_SENT) << "the last player's move is awaited";
    ASSERT_TRUE(players.back()->Send(move));
    ASSERT_TRUE(WaitUntil(10.0, [] { return Phase() == Match::P_WAITING_FOR_READY; })) << "its move closes the set";
    EXPECT_TRUE(game->IsWakeQueued()) << "the turn is about to start";
  };
  // A join held: seated at the turn's end, told planning, with its copy.
  auto seatedAtTheTurnsEnd = [&](RawClient* joiner, int32_t turn) {
    ASSERT_TRUE(WaitUntil(10.0, [&] { return Players() == int32_t(players.size()) + 2; }));
    EXPECT_EQ(Match::TurnCounter, turn + 1);
    EXPECT_EQ(Phase(), Match::P_COLLECTING_MOVES);
    EXPECT_EQ(Match::ActivePlayers(), Players());
    EXPECT_TRUE(WaitUntil(10.0, [&] { return joiner->Of(Match::kTurnPhase) == std::vector<Match::Bytes>{planning}; }))
        << "told planning";
    EXPECT_FALSE(joiner->Of(Match::kCatchUpChunk).empty()) << "with its copy";
    players.push_back(joiner);
  };

  // Turn 1. A join in planning is seated at once; its move is awaited in this turn's set.
  const std::unique_ptr<RawClient> planner = Join(port, "Planner");
  ASSERT_TRUE(WaitUntil(10.0, [] { return Players() == 3; }));
  EXPECT_EQ(Phase(), Match::P_COLLECTING_MOVES);
  EXPECT_EQ(Match::TurnCounter, 1);
  EXPECT_EQ(Match::ActivePlayers(), 3);
  players.push_back(planner.get());
  moveAll();
  // Every move in: a join waits.
  const std::unique_ptr<RawClient> allIn = Join(port, "AllIn");
  ASSERT_TRUE(WaitUntil(10.0, [&] { return console.Count(waits) == 1; }));
  EXPECT_EQ(Players(), 3);
  EXPECT_EQ(Phase(), Match::P_WAITING_FOR_READY);
  EXPECT_TRUE(game->IsWakeQueued()) << "the turn has not started";
  PlayTheTurn(players, [] {});
  seatedAtTheTurnsEnd(allIn.get(), 1);

  // Turn 2: counted in the set; while the turn runs a join waits.
  moveAll();
  std::unique_ptr<RawClient> inTurn;
  PlayTheTurn(players, [&] {
    inTurn = Join(port, "InTurn");
    ASSERT_TRUE(WaitUntil(10.0, [&] { return console.Count(waits) == 2; }));
    EXPECT_EQ(Players(), 4);
  });
  ASSERT_TRUE(inTurn);
  seatedAtTheTurnsEnd(inTurn.get(), 2);

  // Turn 3: counted in the set.
  moveAll();
  EXPECT_EQ(Match::ActivePlayers(), 5);
  EXPECT_EQ(console.Count(waits), 2u);

  // What the seated player heard: the planner before the first turn, each other joiner after
  // the end of the turn it waited for (the host's turn-finished) and before the next.
  ASSERT_TRUE(WaitUntil(10.0, [&] { return At(*seated, Match::kPlayerJoined, 0, "InTurn") < seated->All().size(); }));
  EXPECT_LT(At(*seated, Match::kPlayerJoined, 0, "Planner"), At(*seated, Match::kRunTurn, 0));
  EXPECT_LT(At(*seated, Match::kTurnFinished, 0), At(*seated, Match::kPlayerJoined, 0, "AllIn"));
  EXPECT_LT(At(*seated, Match::kPlayerJoined, 0, "AllIn"), At(*seated, Match::kRunTurn, 1));
  EXPECT_LT(At(*seated, Match::kTurnFinished, 1), At(*seated, Match::kPlayerJoined, 0, "InTurn"));
  EXPECT_LT(At(*seated, Match::kPlayerJoined, 0, "InTurn"), At(*seated, Match::kRunTurn, 2));
}

// A row's content test answers what its cell would take, hold or drop, by what the message says
// or what came before it: the second of what comes once, a squad or a change the player has no
// room for, more chat than anyone types, another game-data file, the last words of a match from
// a player not in it. A refusal says its words and leaves the counts as the message before it
// left them; a drop says nothing.
TEST_F(HostTable, ARowsContentTestAnswersWhatItsCellWouldTake) {
  using Match::Internal::HostAct;
  using Match::Internal::HostStage;
  Match::MoveMessage move;
  move.player = 1;
  move.squadCount = 1;
  Match::SquadEdit othersSquad;
  othersSquad.squad = 1;
  othersSquad.shipCount = 1;
  const Bytes finished = Match::BuildPlayerByte(Match::kTurnFinished, 1);
  const Bytes equip = Match::BuildEquipItem(Match::EquipItem());
  const Bytes chat = Match::BuildChat({1, "gl hf"});
  const struct {
    const char* name;
    HostStage stage;
    int32_t before;  // the same message, this many times first
    Bytes message;
    HostAct act;
    const char* said;  // null: nothing
    bool playerInMatch = true;
    int32_t untilAnswered = 0;  // sent up to this many times more until the answer comes
  } rows[] = {
      {"a second move in one turn", HostStage::kPlanning, 1, Match::BuildMove(move), HostAct::kRefuse,
       "refused a second move in one turn from connection 1"},
      {"a second move for the next turn", HostStage::kTurn, 1, Match::BuildMove(move), HostAct::kRefuse,
       "refused a second move for the next turn from connection 1"},
      {"a second turn-finished", HostStage::kTurn, 1, finished, HostAct::kRefuse,
       "refused a second turn-finished message in one turn from connection 1"},
      {"a squad another player holds", HostStage::kWaitRoom, 0, Match::BuildSquadChoice({1, 1}), HostAct::kDrop,
       nullptr, false},
      {"an edit of another player's squad", HostStage::kWaitRoom, 0, Match::BuildSquadEdit(othersSquad),
       HostAct::kRefuse, "refused an edit of another player's squad from connection 1", false},
      {"a change past those waiting for the move", HostStage::kPlanning, 256, equip, HostAct::kRefuse,
       "refused a change past those waiting for the player's move from connection 1"},
      {"chat faster than anyone types", HostStage::kPlanning, 0, chat, HostAct::kRefuse,
       "refused a chat line past the relay budget from connection 1", true, 200},
      {"another game-data file", HostStage::kPlanning, 0,
       Match::BuildFingerprint({Game::kRulesVersion, ~Match::Internal::Fingerprint()}), HostAct::kVerdict,
       "connection 1 has another GameData.dat: dropped"},
      // Other rules are said before another game-data file: a build of other rules may well
      // have other game data too.
      {"another version of the rules", HostStage::kPlanning, 0,
       Match::BuildFingerprint({Game::kRulesVersion + 1, ~Match::Internal::Fingerprint()}), HostAct::kDismiss,
       "connection 1 dismissed: The host plays by rules version"},
      {"a move after the end from a player not in the match", HostStage::kEnded, 0, Match::BuildMove(move),
       HostAct::kRefuse, "refused a move outside the match from connection 1", false},
      {"a turn-finished after the end from a player not in it", HostStage::kEnded, 0, finished, HostAct::kRefuse,
       "refused a turn-finished message outside a turn from connection 1", false},
      {"a move after the end from a player of the match", HostStage::kEnded, 0, Match::BuildMove(move),
       HostAct::kDrop, nullptr},
      {"a turn-finished after the end from a player of it", HostStage::kEnded, 0, finished, HostAct::kDrop, nullptr},
  };
  ConsoleLines console;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Seat(row.stage);
    {
      // Player 0 holds squad 1.
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerTable[0].squad = 1;
      Match::WaitFlags[1] = row.playerInMatch ? 2 : 0;
    }
    for (int32_t i = 0; i < row.before; ++i) FromPlayer(row.message);
    ASSERT_EQ(HostDoneWith(row.stage, row.message[0]).count(row.act), 0u) << "the messages before it taken";
    Match::Internal::SayRefusals(true);
    const size_t refusals = console.Count("Match: refused");
    const size_t said = row.said != nullptr ? console.Count(row.said) : 0;
    const HostCounts before = HostCountsNow();
    // The relay budget fills again with time: lines are sent until the answer comes, at once.
    for (int32_t i = 0; i <= row.untilAnswered && HostDoneWith(row.stage, row.message[0]).count(row.act) == 0; ++i)
      FromPlayer(row.message);
    EXPECT_EQ(HostDoneWith(row.stage, row.message[0]).count(row.act), 1u);
    if (row.said != nullptr) {
      EXPECT_EQ(console.Count(row.said), said + 1) << row.said;
    }
    EXPECT_EQ(console.Count("Match: refused"), refusals + (row.act == HostAct::kRefuse ? 1u : 0u));
    if (row.act != HostAct::kVerdict) {
      EXPECT_EQ(HostCountsNow(), before);
    }
  }
}

// Every message the host does not take is answered by a row of its table, in every stage, and
// recorded as met there; it is said once (the same message again is counted, not said) where a
// peer could have sent it. A message without a byte, or of no connection, comes from no peer
// (the transport gives each player's message its connection and a type): dropped without a
// word. One from a connection no seat holds (no join of it waits), from a seat past the player
// table, of a type no row names, or one that does not read as its type's description says, is
// refused with those words. A choice of a squad the mission does not have is refused by its
// row's test where the squad picker's choices are taken. None of them changes the turn's counts
// or the player's seat.
TEST_F(HostTable, EveryMessageItDoesNotTakeIsAnsweredByARowRecordedAndSaidOnce) {
  using Match::Internal::Doorway;
  using Match::Internal::DoorwayKey;
  using Match::Internal::HostAct;
  using H = Match::Internal::HostStage;
  ConsoleLines console;
  Bytes unclosedChat = Match::BuildChat({1, "no end"});
  unclosedChat.pop_back();
  const Bytes chat = Match::BuildChat({1, "gl hf"});
  const std::vector<H> choicesTaken = {H::kWaitRoom, H::kStarting, H::kEnded, H::kPlayback};
  const struct {
    const char* name;
    int32_t slot;
    Bytes message;  // empty: no bytes at all
    uint16_t key;
    HostAct act;
    const char* words;  // said once; null: nothing said
    std::vector<H> only;
  } cases[] = {
      {"a message without a byte", 1, {}, DoorwayKey(Doorway::kEmpty), HostAct::kDrop, nullptr, {}},
      {"a message of no connection", 0, chat, DoorwayKey(Doorway::kNoConnection), HostAct::kDrop, nullptr, {}},
      {"a message past the connections", Match::kMaxSlots, chat, DoorwayKey(Doorway::kNoConnection), HostAct::kDrop,
       nullptr, {}},
      {"a message of a connection no seat holds", 5, chat, DoorwayKey(Doorway::kNoSeat), HostAct::kRefuse,
       "a message before the join", {}},
      {"a message from a seat past the player table", 2, chat, DoorwayKey(Doorway::kPastTheTable), HostAct::kRefuse,
       "a message from a seat past the player table", {}},
      {"a type no row names", 1, Bytes{200, 1, 2, 3}, 200, HostAct::kRefuse, "a message of a type no row names", {}},
      {"a chat line without its end", 1, unclosedChat, Match::kChat, HostAct::kRefuse, "a chat line", {}},
      {"a choice of a squad the mission does not have", 1, Match::BuildSquadChoice({1, 7}), Match::kSquadChoice,
       HostAct::kRefuse, "a choice of a squad the mission does not have", choicesTaken},
  };
  for (const auto& c : cases) {
    for (int32_t s = 0; s < Match::Internal::kHostStages; ++s) {
      const H stage = H(s);
      if (!c.only.empty() && std::find(c.only.begin(), c.only.end(), stage) == c.only.end()) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + Match::Internal::HostStageName(stage));
      Seat(stage);
      {
        // Connection 2 names a seat the table does not have.
        Kernel::MutexLock players(Match::PlayerDataLock());
        Match::NetIdToPlayer[2] = 5;
      }
      Match::Internal::SayRefusals(true);
      const std::string said = c.words != nullptr ? std::string("refused ") + c.words + " from connection " +
                                                        std::to_string(c.slot)
                                                  : "";
      const size_t saidBefore = c.words != nullptr ? console.Count(said) : 0;
      const size_t anyBefore = console.Count("refused ");
      const HostCounts before = HostCountsNow();
      for (int i = 0; i < 2; ++i) {
        if (c.message.empty()) Match::OnHostGameMessage(c.slot, nullptr, 0);
        else Match::OnHostGameMessage(c.slot, c.message.data(), int32_t(c.message.size()));
      }
      EXPECT_EQ(HostDoneWith(stage, c.key), std::set<HostAct>{c.act});
      EXPECT_EQ(HostCountsNow(), before);
      if (c.words != nullptr) {
        EXPECT_EQ(console.Count(said), saidBefore + 1) << said;
        EXPECT_EQ(console.Count("refused "), anyBefore + 1) << "once";
      } else {
        EXPECT_EQ(console.Count("refused "), anyBefore) << "nothing said";
      }
    }
  }
}
