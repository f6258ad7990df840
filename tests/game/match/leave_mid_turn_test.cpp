// What reaches a client while its turn runs lands after the turn, as on the host. A player
// who leaves after its turn-finished message was counted: the client takes that message back
// out of the turn, as the host does, so that it completes the turn on the same message as the
// host (the host's turn-finished), not one message short. A player whose own match has ended
// and who then leaves: its leave waits too. The host's end of the match: the turn is played
// to its last step and line first, and the host's wait room after it waits for that.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "SessionRoads.h"
#include "game/match/Links.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionInternal.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/WorldFixture.h"
#include "support/ConsoleLines.h"
#include "support/TempDir.h"

namespace {

// The host's messages come on the transport's service thread, not the main thread that runs
// the turn engine: each is handed over there and waited for.
void FromHost(const Match::Bytes& b) {
  std::thread service([&b] { Match::OnClientGameMessage(b.data(), int32_t(b.size())); });
  service.join();
}

Match::Bytes MoveOf(int8_t player) {
  Match::MoveMessage m;
  m.player = player;
  m.squadCount = 1;
  return Match::BuildMove(m);
}

// The turn's line and the match's end, in the order the screens hear of them.
class Screens final : public Match::ScreenLink {
 public:
  void StartRequested(uint32_t) override { ++starts; }
  void CatchUpArrived() override {}
  void MatchStarting() override {}
  void MatchStarted(int32_t) override {}
  void TurnCompleted() override {
    heard += "line ";
    stepsAtLine = Game::StepsThisTurn;
  }
  void ReplayTurnSimulated() override {}
  void LastTurnPlayed() override {}
  void MatchEnded(bool) override { heard += "end "; }
  std::string heard;
  int32_t stepsAtLine = -1;
  int32_t starts = 0;
};

class ClientTurn : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    World::InstallMatch(&Match::TheWorldLink());
    Match::InstallScreens(&screens);
    Match::Internal::ResetMessageState();
    MatchTest::BeginClientSession();
  }
  // The host (0), this client (1) and `count` - 2 more players, a squad each, player p on
  // connection p; the moves are in, the run-turn has come and the turn engine has started the
  // turn.
  void StartTurnOf(int32_t count) {
    WorldTest::HullSquadsInALine(count, 300.0f);
    Match::SetNetworkMode(1);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = count;
      for (int p = 0; p < count; ++p) {
        Match::Player(p).squad = uint8_t(p);
        Match::Player(p).networkId = uint32_t(p);
      }
    }
    Match::LocalPlayer = 1;
    MatchTest::StartClientMatch(7);
    ASSERT_TRUE(Match::HandOverPlan());
    for (int8_t p = 0; p < count; ++p)
      if (p != 1) FromHost(MoveOf(p));
    ASSERT_EQ(Match::TurnPhaseNow(), Match::P_WAITING_FOR_READY);
    FromHost(Match::BuildTypeOnly(Match::kRunTurn));
    GameThread::DrainWakeQueue();
    ASSERT_FALSE(game->IsSleeping());
  }
  void TearDown() override {
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      if (Match::TurnCounter != -1) Match::EndMatch();
    }
    Match::Internal::ResetMessageState();
    Match::SetNetworkMode(0);
    Match::InstallScreens(nullptr);
    World::InstallMatch(nullptr);
    WorldFixture::TearDown();
  }
  TempDir dir{TempDir::kEnter};  // the match's recording
  Screens screens;
};

// The host (0), this client (1) and a leaver (2), a squad each. The leaver's turn-finished
// message comes after the run-turn, before this machine's turn engine has started the turn
// (whose start resets every player's move state); then the leaver goes.
TEST_F(ClientTurn, ALeaversCountedTurnFinishedIsTakenBackAndTheHostsCompletesTheTurn) {
  WorldTest::HullSquadsInALine(3, 300.0f);
  Match::SetNetworkMode(1);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 3;
    for (int p = 0; p < 3; ++p) Match::Player(p).squad = uint8_t(p);
  }
  Match::LocalPlayer = 1;
  MatchTest::StartClientMatch(7);
  ASSERT_EQ(Match::ActivePlayers(), 3);

  ASSERT_TRUE(Match::HandOverPlan());
  FromHost(MoveOf(0));
  FromHost(MoveOf(2));
  ASSERT_EQ(Match::TurnPhaseNow(), Match::P_WAITING_FOR_READY);
  FromHost(Match::BuildTypeOnly(Match::kRunTurn));
  ASSERT_TRUE(game->IsWakeQueued());
  FromHost(Match::BuildPlayerByte(Match::kTurnFinished, 2));
  GameThread::DrainWakeQueue();  // the turn starts on the main thread
  ASSERT_FALSE(game->IsSleeping());
  FromHost(Match::BuildPlayerLeft({2, 2}));
  EXPECT_EQ(Match::ActivePlayers(), 2);

  // This machine's turn is played: it still waits for the host's turn-finished message.
  PlayTurn();
  ASSERT_TRUE(game->IsSleeping());
  EXPECT_EQ(Match::TurnPhaseNow(), Match::P_WAITING_FOR_READY);
  EXPECT_EQ(Match::PlayersInTable(), 3) << "the leave waits for the turn's completion";
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    EXPECT_EQ(Match::ReadyCount, 0u);
  }

  // The host's completes it, and the leaver's place goes then.
  FromHost(Match::BuildPlayerByte(Match::kTurnFinished, 0));
  EXPECT_EQ(Match::TurnPhaseNow(), Match::P_COLLECTING_MOVES);
  EXPECT_EQ(Match::PlayersInTable(), 2);
  EXPECT_EQ(Match::TurnCounter, 2);
}

// The host and the third player have played the match out on their machines (a decided match
// ends on each machine after its own closing turns): the host says it is back in its wait room,
// passes on the third player's word that it is back too, and the third player leaves. All of it
// is the host's wait room's: it waits for this machine's end, after the turn's line, and the
// leave lands then.
TEST_F(ClientTurn, APlayerBackInItsWaitRoomLeavesAfterTheTurnThisMachineStillPlays) {
  StartTurnOf(3);
  FromHost(Match::BuildPlayerByte(Match::kBackInWaitRoom, 0));
  FromHost(Match::BuildPlayerByte(Match::kBackInWaitRoom, 2));
  FromHost(Match::BuildPlayerLeft({2, 2}));
  EXPECT_EQ(Match::PlayersInTable(), 3) << "the leave waits for the turn";
  EXPECT_EQ(Match::WaitFlagOf(0), 2u) << "and the host's word";
  PlayTurn();
  EXPECT_EQ(Match::PlayersInTable(), 3);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();  // as the decided match's closing turns end it
  }
  GameThread::DrainWakeQueue();  // the main loop's next pass: the end's work, then what it held
  EXPECT_EQ(Match::PlayersInTable(), 2);
  EXPECT_EQ(Match::WaitFlagOf(0), 3u);
  EXPECT_EQ(Match::Internal::StageNow(), Match::Internal::Stage::kHostsWaitRoom);
}

// The host's end of the match comes while this machine plays the turn: the turn is played to
// its last step and completed (its line), and then the match ends.
TEST_F(ClientTurn, TheHostsEndDuringTheTurnEndsTheMatchAfterTheTurnsLastStepAndLine) {
  StartTurnOf(2);
  Window::frameSeconds = 0.1f;
  game->Run();
  const int32_t stepsAtEnd = Game::StepsThisTurn;
  FromHost(Match::BuildTypeOnly(Match::kEndOfMatch));
  EXPECT_NE(Match::TurnCounter, -1) << "the turn goes on";
  PlayTurn();
  EXPECT_EQ(Match::TurnCounter, -1);
  EXPECT_EQ(screens.heard, "line end ");
  EXPECT_GT(screens.stepsAtLine, stepsAtEnd);

  // Between turns it ends the match at once.
  screens.heard.clear();
  StartTurnOf(2);
  PlayTurn();
  FromHost(Match::BuildPlayerByte(Match::kTurnFinished, 0));
  ASSERT_EQ(Match::TurnPhaseNow(), Match::P_COLLECTING_MOVES);
  FromHost(Match::BuildTypeOnly(Match::kEndOfMatch));
  EXPECT_EQ(Match::TurnCounter, -1);
  EXPECT_EQ(screens.heard, "line end ");
}

// The host's wait room goes on while this machine still plays its match's last turn: the host
// ended the match during the turn (its player pressed ESC), or the match was decided and plays
// its closing turns here. A player left during the turn (its leave waits here for the match's
// end; the host, whose turn or end came first, gave that seat to the last player already), and
// the host seats a joiner on the leaver's connection, changes its settings and starts the next
// match. None of it proves the host hostile: all of it waits for this machine's end, lands
// after the leave, and the joiner takes the seat the host gave it.
TEST_F(ClientTurn, TheHostsWaitRoomWaitsForTheLastTurnHereAndSeatsItsJoinerAsTheHostDid) {
  for (const bool decided : {false, true}) {
    SCOPED_TRACE(decided ? "decided" : "the host's end during the turn");
    Match::Internal::ResetMessageState();
    MatchTest::BeginClientSession();
    StartTurnOf(4);
    screens.starts = 0;
    Window::frameSeconds = 0.1f;
    game->Run();
    FromHost(Match::BuildPlayerLeft({3, 2}));
    ASSERT_EQ(Match::PlayersInTable(), 4) << "the leave waits for the turn";
    if (decided) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Game::WinnerTeam = 0;
      Match::Internal::MatchDecided();  // as the turn engine tells the match
    } else {
      FromHost(Match::BuildTypeOnly(Match::kEndOfMatch));
    }
    FromHost(Match::BuildPlayerByte(Match::kBackInWaitRoom, 0));
    Match::PlayerRecord joiner;
    std::strcpy(joiner.name, "Joiner");
    joiner.networkId = 2;
    FromHost(Match::BuildPlayerJoined(joiner));
    Match::GameSettings changed = Match::SettingsNow();
    const uint8_t frameRate = changed.frameRate;
    changed.frameRate = uint8_t(frameRate == 30 ? 40 : 30);
    FromHost(Match::BuildSettings(changed));
    FromHost(Match::BuildWord(Match::kStartMatch, 99));
    EXPECT_FALSE((Match::Internal::StageNow() == Match::Internal::Stage::kLeft));
    EXPECT_EQ(Match::PlayersInTable(), 4) << "nothing of the wait room lands during the turn";
    EXPECT_EQ(Match::SettingsNow().frameRate, frameRate);

    PlayTurn();
    if (decided) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();  // as its closing turns end it
    }
    ASSERT_EQ(Match::TurnCounter, -1);
    {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::RunHeldBack();
    }
    EXPECT_EQ(Match::PlayersInTable(), 3) << "nothing of the wait room lands before the end's work is done";
    GameThread::DrainWakeQueue();  // the main loop's next pass
    EXPECT_FALSE((Match::Internal::StageNow() == Match::Internal::Stage::kLeft));
    ASSERT_EQ(Match::PlayersInTable(), 4);
    EXPECT_EQ(Match::PlayerCopy(2).networkId, 3u) << "the last player took the leaver's seat";
    EXPECT_STREQ(Match::PlayerCopy(3).name, "Joiner");
    EXPECT_EQ(Match::PlayerCopy(3).networkId, 2u);
    EXPECT_EQ(Match::WaitFlagOf(3), 0u) << "a player of the wait room";
    EXPECT_EQ(Match::SettingsNow().frameRate, changed.frameRate);
    EXPECT_EQ(screens.starts, 1);
  }
}

// Two players leave a decided match's end: one during this machine's last turn (its leave waits
// here for the end), the other from the host's wait room once the host has said it is back there
// (the host, whose match had ended, gave the first one's seat to the last player before it).
// The second leave names the host's wait room's table: it waits for this machine's end too,
// lands after the first, and leaves the table the host has. Before the host's word, a leave is
// the match's and is taken during the turn, as before.
TEST_F(ClientTurn, ALeaveFromTheHostsWaitRoomWaitsForThisMachinesEndAndLandsOnTheHostsTable) {
  ConsoleLines console;
  StartTurnOf(4);
  Window::frameSeconds = 0.1f;
  game->Run();
  FromHost(Match::BuildPlayerLeft({3, 2}));  // the player on connection 2; the last one takes its seat
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Game::WinnerTeam = 0;
    Match::Internal::MatchDecided();  // as the turn engine tells the match
  }
  FromHost(Match::BuildPlayerByte(Match::kBackInWaitRoom, 0));
  FromHost(Match::BuildPlayerLeft({2, 2}));  // the player on connection 3, in the seat it was given
  EXPECT_EQ(console.Count("refused"), 0u) << "an honest host's leave";
  EXPECT_FALSE((Match::Internal::StageNow() == Match::Internal::Stage::kLeft));
  EXPECT_EQ(Match::PlayersInTable(), 4) << "nothing lands during the turn";

  PlayTurn();
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();  // as its closing turns end it
  }
  GameThread::DrainWakeQueue();  // the main loop's next pass: the end's work, then what it held
  EXPECT_EQ(console.Count("refused"), 0u);
  ASSERT_EQ(Match::PlayersInTable(), 2);
  EXPECT_EQ(Match::PlayerCopy(0).networkId, 0u);
  EXPECT_EQ(Match::PlayerCopy(1).networkId, 1u);
}

// The host's wait-room messages come while a turn of this machine's own runs: a quicker host
// may have played that turn to a decision and be back in its wait room, which only the turn's
// end tells here. They wait for it: a decided match takes them once it has ended; a turn that
// completes with the match going on, or a turn message behind them, proves the host hostile.
// Nothing of them lands during the turn either way.
TEST_F(ClientTurn, TheHostsWaitRoomDuringATurnHereIsJudgedWhenTheTurnEnds) {
  ConsoleLines console;
  const struct {
    const char* name;
    bool decides;     // the turn decides the match
    bool turnBehind;  // the host's turn-finished message comes after them
    const char* verdict;
  } cases[] = {
      {"the turn decides the match", true, false, nullptr},
      {"the turn completes", false, false, "settings during the match"},
      {"a turn message behind them", false, true, "settings during the match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string said = c.verdict != nullptr ? std::string("the host is hostile (it sent ") + c.verdict + ")" : "";
    const size_t saidBefore = c.verdict != nullptr ? console.Count(said) : 0;
    Match::Internal::ResetMessageState();
    MatchTest::BeginClientSession();
    StartTurnOf(2);
    // The host's turn-finished comes first, unless it is the message behind: with this
    // machine's turn engine still at work the turn is not complete.
    if (!c.turnBehind) FromHost(Match::BuildPlayerByte(Match::kTurnFinished, 0));
    Match::GameSettings changed = Match::SettingsNow();
    const uint8_t frameRate = changed.frameRate;
    changed.frameRate = uint8_t(frameRate == 30 ? 40 : 30);
    FromHost(Match::BuildSettings(changed));
    if (c.turnBehind) FromHost(Match::BuildPlayerByte(Match::kTurnFinished, 0));
    EXPECT_EQ(Match::SettingsNow().frameRate, frameRate) << "nothing of the wait room lands during the turn";
    if (c.decides) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Game::WinnerTeam = 0;
      Match::Internal::MatchDecided();  // as the turn engine tells the match
    }
    PlayTurn();
    if (c.decides) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();  // as its closing turns end it
    } else {
      EXPECT_EQ(Match::TurnCounter, 2) << "the turn completed";
    }
    {
      // As the watchdog looks.
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::RunHeldBack();
    }
    GameThread::DrainWakeQueue();
    EXPECT_EQ((Match::Internal::StageNow() == Match::Internal::Stage::kLeft), c.verdict != nullptr);
    if (c.verdict != nullptr) {
      EXPECT_EQ(console.Count(said), saidBefore + 1);
    }
    EXPECT_EQ(Match::SettingsNow().frameRate, c.verdict == nullptr ? changed.frameRate : frameRate);
    Kernel::MutexLock phase(Match::GamePhaseLock());
    if (Match::TurnCounter != -1) Match::EndMatch();
    Game::WinnerTeam = -1;
  }
  EXPECT_EQ(console.Count("the host is hostile (it sent settings during the match)"), 2u);
}

}  // namespace
