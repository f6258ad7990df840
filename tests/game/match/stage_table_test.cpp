// The client's table, stage by message type: each verdict it names is given, in its stage, to a
// hostile host's well-formed message, with its row's words, and nothing more is taken from that
// host. A player joined waits for the end of the turn this machine plays. Each stage that waits
// for its host has a bound, past which a host that only keeps alive is left with the stage's
// words, and no stage holds back more than its cap. (That an honest host's messages meet no
// verdict in any stage is walked with real matches in the vqsim tests.)
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "ClientFixture.h"
#include "game/match/Protocol.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnWait.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"
#include "support/ConsoleLines.h"
#include "support/TempDir.h"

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

// A well-formed message of each type some stage takes as proof of a hostile host.
std::map<uint8_t, Bytes> HostileSamples() {
  Match::PlayerListMessage list;
  list.reset = 1;
  list.entries.push_back({0, 0, Match::PlayerRecord()});
  list.entries.push_back({1, 0, Match::PlayerRecord()});
  Match::SquadEdit edit;
  edit.shipCount = 1;
  std::strcpy(edit.names[0], "Random");
  Match::MissionChunk mission;
  mission.flags = 3;
  mission.data.assign(64, 0);
  Match::CatchUpChunk copy;
  copy.flag = 1;
  copy.data.assign(100, 0x5A);
  return {
      {Match::kPlayerList, Match::BuildPlayerList(list)},
      {Match::kStartMatch, Match::BuildWord(Match::kStartMatch, 77)},
      {Match::kSquadEdit, Match::BuildSquadEdit(edit)},
      {Match::kMissionChunk, Match::BuildMissionChunk(mission)},
      {Match::kFingerprint, Match::BuildWord(Match::kFingerprint, Match::Internal::Fingerprint())},
      {Match::kCatchUpChunk, Match::BuildCatchUpChunk(copy)},
  };
}

TEST_F(StageTable, EveryVerdictLeavesTheHostWithItsRowsWordsInItsStage) {
  ConsoleLines console;
  const std::map<uint8_t, Bytes> samples = HostileSamples();
  int32_t walked = 0;
  for (int32_t s = 0; s < Match::Internal::kStages; ++s) {
    const Stage stage = Stage(s);
    for (int32_t t = 0; t < 256; ++t) {
      const uint8_t type = uint8_t(t);
      if (Match::Internal::ActFor(stage, type) != Act::kHostile) continue;
      SCOPED_TRACE(std::string(Match::Internal::StageName(stage)) + ", type " + std::to_string(t));
      const auto sample = samples.find(type);
      ASSERT_NE(sample, samples.end()) << "no hostile host's message of this type";
      const char* verdict = Match::Internal::VerdictOf(type);
      ASSERT_NE(verdict, nullptr) << "a verdict without words";
      const std::string said = std::string("the host is hostile (it sent ") + verdict + ")";
      const size_t before = console.Count(said);
      Match::Internal::ResetMessageState();
      Match::Internal::EnterStageForTest(stage);
      const Match::GameSettings settings = Match::SettingsNow();
      Receive(sample->second);
      EXPECT_EQ(Match::Internal::StageNow(), Stage::kLeft);
      EXPECT_EQ(console.Count(said), before + 1);
      // Nothing more is taken from it: not even what the stage would take.
      Match::GameSettings other = settings;
      other.frameRate = uint8_t(settings.frameRate == 30 ? 40 : 30);
      Receive(Match::BuildSettings(other));
      EXPECT_EQ(Match::BuildSettings(Match::SettingsNow()), Match::BuildSettings(settings));
      EXPECT_EQ(console.Count(said), before + 1) << "said once";
      ++walked;
    }
  }
  EXPECT_GT(walked, 0);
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
      Match::Internal::TurnCompletes();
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
  // A move at the most ships a move orders (30 + 400 + 4 + 30) and the sandbox's 600, the
  // graces and a turn's play; the most a copy holds at 2000 bytes a second.
  ASSERT_EQ(Match::SeatWaitSeconds(), 600.0 + 30 + 32 + 30 + 30);
  ASSERT_EQ(Match::CopyWaitSeconds(), 256.0 + 30);
  const struct {
    Stage stage;
    int64_t seconds;
    const char* words;  // null: no bound of its own
  } rows[] = {
      {Stage::kJoining, 722, "it did not seat this player within 722 seconds"},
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
