// A player who joins a running match is taken in between the host's counts of moves: not
// while the turn is about to run, runs or waits for its turn-finished messages (a set counted
// without the joiner, whose move would then be counted for the next turn, which would start
// without someone's move). One that comes while the host holds every other move but its own
// is seated at once and the set reopened for its move; a join waiting holds the set its last
// move would close; and a joiner is taken only once its game-data fingerprint has come, which
// is judged before it is seated.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "RawClient.h"
#include "engine/services/Network/Network.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MatchReplay.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/match/TurnInternal.h"
#include "game/replays/Replay.h"
#include "game/world/WorldFixture.h"
#include "support/WaitUntil.h"

namespace {

using WorldTest::WorldFixture;

int8_t Players() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return Match::PlayerCount;
}

// What a client says as its link comes up: its fingerprint (its rules and game data).
Match::Bytes OwnFingerprint(uint32_t change = 0) {
  return Match::BuildFingerprint({Game::kRulesVersion, Match::Internal::Fingerprint() ^ change});
}

void Say(Network::Network& from, const Match::Bytes& b) { from.SendToAll(b.data(), int32_t(b.size())); }

// The host's turn phase, set directly, and the stage of its machine that goes with it.
void HostPhase(uint32_t phase) {
  using H = Match::Internal::HostStage;
  Kernel::MutexLock hold(Match::GamePhaseLock());
  Match::SetTurnPhase(phase);
  Match::Internal::EnterHostStageForTest(phase == Match::P_MOVE_SENT          ? H::kMoveSent
                                         : phase == Match::P_MOVES_RECEIVED   ? H::kOthersIn
                                         : phase == Match::P_WAITING_FOR_READY ? H::kAllIn
                                                                               : H::kPlanning);
}

// The host's running match, whose copy a joiner catches up with.
void RunningMatch() {
  Replay::WriteReplayHeader(1);
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Match::TurnCounter = 5;
  HostPhase(Match::P_COLLECTING_MOVES);
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t p = 0; p < Match::PlayerCount; ++p) Match::WaitFlags[p] = 2;
}

TEST_F(WorldFixture, AJoinerWaitsWhileTheHostsSetOfMovesIsClosed) {
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  Replay::WriteReplayHeader(1);  // the copy a joiner catches up with
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::TurnCounter = 5;
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::WaitFlags[0] = 2;
  }
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network late(0, 0.56f, "Late");
  using H = Match::Internal::HostStage;
  for (const H closed : {H::kAllIn, H::kTurn, H::kClosingTurns}) {
    SCOPED_TRACE(Match::Internal::HostStageName(closed));
    {
      Kernel::MutexLock hold(Match::GamePhaseLock());
      Match::SetTurnPhase(Match::P_WAITING_FOR_READY);
      Match::Internal::EnterHostStageForTest(closed);
    }
    ASSERT_TRUE(late.ConnectToAddress(("127.0.0.1:" + std::to_string(host.ListenPort())).c_str()));
    Say(late, OwnFingerprint());
    ASSERT_TRUE(WaitUntil(5.0, [&] { return host.IsPlayerConnected(1); }));
    Match::HandleQueuedEvents();
    EXPECT_EQ(Players(), 1) << "the join waits";
    // Planning again: the join is taken, and the joiner counts in the turns from now on.
    HostPhase(Match::P_COLLECTING_MOVES);
    ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; }));
    EXPECT_EQ(Match::ActivePlayers(), 2);
    late.CloseAll();
    ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 1; }));
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::ActivePlayerCount = 1;
    }
  }
  Match::EndSession();
  Match::TurnCounter = -1;
  Replay::Close();
}

// A join that comes while every player's move is in and the host's own is not waits for no
// planning of the host's: it is seated at once, told the moves in and planning (as a join in
// planning is), and its move completes the reopened set, which the host's own hand-over then
// starts.
TEST_F(WorldFixture, AJoinWhileOnlyTheHostsOwnMoveIsAwaitedIsSeatedAtOnceAndItsMoveCompletesTheSet) {
  using H = Match::Internal::HostStage;
  Match::TurnCounter = -1;
  WorldTest::HullSquadsInALine(2, 100.0f);
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  RawClient other(host.ListenPort(), "Other");
  ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; }));
  RunningMatch();
  {
    Kernel::MutexLock hold(Match::GamePhaseLock());
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::ActivePlayerCount = 2;
    Match::NumRcvd = 0;
    Match::PlayerTable[1].team = 1;  // the second squad's
    Match::PlayerTable[1].teamSlot = 0;
  }
  auto stage = [] {
    Kernel::MutexLock hold(Match::GamePhaseLock());
    return Match::Internal::HostStageNow();
  };
  ASSERT_TRUE(other.Send(Match::BuildMove({})));
  ASSERT_TRUE(WaitUntil(5.0, [&] { return stage() == H::kOthersIn; }));

  RawClient late(host.ListenPort(), "Late");
  ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 3; })) << "seated without the host's own move";
  {
    Kernel::MutexLock hold(Match::GamePhaseLock());
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Match::Internal::HostStageNow(), H::kPlanning) << "the set reopened";
    EXPECT_EQ(Match::NumRcvd, 1u) << "the move in counts again";
    EXPECT_EQ(Match::PlayerTable[1].moveState, 1);
    EXPECT_EQ(Match::ActivePlayerCount, 3);
  }
  Match::MoveMessage otherMove;
  otherMove.player = -4;
  otherMove.squadCount = 1;
  ASSERT_TRUE(WaitUntil(5.0, [&] { return !late.Of(Match::kMove).empty(); }));
  EXPECT_EQ(late.Of(Match::kTurnPhase), std::vector<Match::Bytes>{Match::BuildWord(Match::kTurnPhase, Match::P_COLLECTING_MOVES)});
  EXPECT_EQ(late.Of(Match::kMove), std::vector<Match::Bytes>{Match::BuildMove(otherMove)}) << "the move in, for its squad";
  EXPECT_TRUE(late.Of(Match::kTurnFinished).empty());

  // The joiner moves at once: the set is complete, the others hear its move (no squads).
  ASSERT_TRUE(late.Send(Match::BuildMove({})));
  ASSERT_TRUE(WaitUntil(5.0, [&] { return stage() == H::kOthersIn; })) << "the joiner's move completes the set";
  Match::MoveMessage lateMove;
  lateMove.player = 2;
  EXPECT_TRUE(WaitUntil(5.0, [&] { return other.Of(Match::kMove) == std::vector<Match::Bytes>{Match::BuildMove(lateMove)}; }));
  {
    Kernel::MutexLock hold(Match::GamePhaseLock());
    EXPECT_EQ(Match::NumRcvd, 0u);
  }
  ASSERT_TRUE(Match::HandOverPlan(false));
  EXPECT_NE(stage(), H::kOthersIn) << "the host's own hand-over starts the turn";
  EXPECT_NE(stage(), H::kPlanning);

  Match::EndSession();
  Match::TurnCounter = -1;
  Replay::Close();
}

// A joiner of the running match is told the turn's phase its host's stage stands for, whatever
// phase word was last published: planning, its own move sent, or, with every player's move in
// and the host's own not, planning again (the set reopened for the joiner).
TEST_F(WorldFixture, AJoinerIsToldThePhaseItsHostsStageStandsFor) {
  using H = Match::Internal::HostStage;
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  // A player whose move never comes: no leave completes a set.
  RawClient other(host.ListenPort(), "Other");
  ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; }));
  RunningMatch();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::ActivePlayerCount = 2;
  }
  const struct {
    H stage;
    uint32_t told;
  } cases[] = {
      {H::kPlanning, Match::P_COLLECTING_MOVES},
      {H::kMoveSent, Match::P_MOVE_SENT},
      {H::kOthersIn, Match::P_COLLECTING_MOVES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Match::Internal::HostStageName(c.stage));
    {
      Kernel::MutexLock hold(Match::GamePhaseLock());
      Match::Internal::EnterHostStageForTest(c.stage);
      Match::SetTurnPhase(Match::P_WAITING_FOR_READY);
    }
    {
      RawClient late(host.ListenPort(), "Late");
      ASSERT_TRUE(WaitUntil(5.0, [&] { return !late.Of(Match::kTurnPhase).empty(); }));
      EXPECT_EQ(late.Of(Match::kTurnPhase), std::vector<Match::Bytes>{Match::BuildWord(Match::kTurnPhase, c.told)});
    }
    ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; }));
  }
  Match::EndSession();
  Match::TurnCounter = -1;
  Replay::Close();
}

// Players who hand their moves over at once leave the set open only for a moment: a join
// waiting in the queue (here for its fingerprint) holds the set that its last move completes,
// so that the turn does not start without the joiner. Seated, the joiner's move is awaited as
// any player's; refused, the held set completes and the turn starts.
TEST_F(WorldFixture, AJoinWaitingInTheQueueHoldsTheSetOfMovesUntilItIsTaken) {
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  RawClient other(host.ListenPort(), "Other");
  ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; }));
  auto phase = [] {
    Kernel::MutexLock hold(Match::GamePhaseLock());
    return uint32_t(Match::TurnPhase);
  };
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the join refused" : "the join taken");
    ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; })) << "an earlier joiner gone";
    Match::Internal::ResetTurnState();
    RunningMatch();
    {
      Kernel::MutexLock hold(Match::GamePhaseLock());
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::ActivePlayerCount = 2;
      Match::NumRcvd = 0;
      Match::PlayerTable[1].moveState = 0;
      // The host's own move is out.
      HostPhase(Match::P_MOVE_SENT);
    }
    RawClient late(host.ListenPort(), "Late", 0, RawClient::kHelloAlone);
    ASSERT_TRUE(WaitUntil(5.0, [] { return Match::Internal::QueuedEvents() == 1; }));
    Match::HandleQueuedEvents();
    ASSERT_EQ(Players(), 2) << "the join waits for its fingerprint";
    ASSERT_TRUE(other.Send(Match::BuildMove({})));
    ASSERT_TRUE(WaitUntil(5.0, [] {
      Kernel::MutexLock hold(Match::GamePhaseLock());
      return Match::NumRcvd == 1;
    }));
    EXPECT_EQ(phase(), uint32_t(Match::P_MOVE_SENT)) << "the set is held for the join";
    ASSERT_TRUE(late.Send(OwnFingerprint(refused ? 1 : 0)));
    if (refused) {
      EXPECT_TRUE(WaitUntil(5.0, [&] { return phase() == Match::P_WAITING_FOR_READY; })) << "the turn starts";
      EXPECT_EQ(Players(), 2);
    } else {
      ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 3; }));
      EXPECT_EQ(phase(), uint32_t(Match::P_MOVE_SENT)) << "the joiner's move is awaited";
      EXPECT_EQ(Match::ActivePlayers(), 3);
    }
  }
  Match::EndSession();
  Match::TurnCounter = -1;
  Replay::Close();
}

// Once the host's copy of the match is gone (it outgrew its limit), a joiner has nothing to
// catch up with: seated, it would never move and every turn would wait for it. It is refused.
TEST_F(WorldFixture, AJoinerIsRefusedOnceTheCopyOfTheMatchIsGone) {
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  Replay::Close();
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::TurnCounter = 5;
    Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
    Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kPlanning);
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::WaitFlags[0] = 2;
  }
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network late(0, 0.56f, "Late");
  late.ConnectToAddress(("127.0.0.1:" + std::to_string(host.ListenPort())).c_str());
  Say(late, OwnFingerprint());
  EXPECT_TRUE(WaitUntil(5.0, [&] {
    Match::HandleQueuedEvents();
    return !late.IsPlayerConnected(0);
  })) << "the joiner's connection ends";
  Match::HandleQueuedEvents();
  EXPECT_EQ(Players(), 1);
  EXPECT_EQ(Match::ActivePlayers(), 1);
  late.CloseAll();
  Match::EndSession();
  Match::TurnCounter = -1;
}

// Another game-data file is refused before the seat: the joiner gets its word back and
// nothing of the match (no copy, no seat), and the players hear nothing of it. The same file is
// seated with its copy, and a peer that says no fingerprint is not left waiting: it is seated
// after a moment.
TEST_F(WorldFixture, AJoinerOfARunningMatchIsJudgedByItsGameDataBeforeItsSeat) {
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  RawClient other(host.ListenPort(), "Other");
  ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; }));
  RunningMatch();

  RawClient odd(host.ListenPort(), "Odd", 0, RawClient::kHelloAlone);
  ASSERT_TRUE(odd.Send(OwnFingerprint(1)));
  EXPECT_TRUE(WaitUntil(10.0, [&] { return odd.Closed(); }));
  EXPECT_EQ(odd.Of(Match::kFingerprint), std::vector<Match::Bytes>{OwnFingerprint(1)});
  EXPECT_TRUE(odd.Of(Match::kCatchUpChunk).empty());
  EXPECT_TRUE(odd.Of(Match::kPlayerList).empty());
  EXPECT_EQ(Players(), 2);

  RawClient good(host.ListenPort(), "Good", 0, RawClient::kHelloAlone);
  ASSERT_TRUE(good.Send(OwnFingerprint()));
  ASSERT_TRUE(WaitUntil(10.0, [] { return Players() == 3; }));
  EXPECT_TRUE(WaitUntil(5.0, [&] { return !good.Of(Match::kCatchUpChunk).empty(); }));

  Match::SetFingerprintWait(0.5);
  RawClient mute(host.ListenPort(), "Mute", 0, RawClient::kHelloAlone);
  EXPECT_TRUE(WaitUntil(10.0, [] { return Players() == 4; }));
  Match::SetFingerprintWait(3.0);
  EXPECT_FALSE(good.Closed());
  EXPECT_FALSE(mute.Closed());
  // The others heard of the two seated joiners only.
  EXPECT_TRUE(WaitUntil(5.0, [&] { return other.Of(Match::kPlayerJoined).size() == 2; }));
  EXPECT_TRUE(other.Of(Match::kPlayerLeft).empty());
  Match::EndSession();
  Match::TurnCounter = -1;
  Replay::Close();
}

}  // namespace
