// A client of two players (this machine the second), seated, with its world up: each test's session
// starts without what an earlier one left (a host it was leaving, a start, messages held back),
// as joining a host starts it, and leaves none of it, nor a commander setting, to the next. A
// test in which the session met an event its stage does not expect fails.
#pragma once

#include "SessionRoads.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Session.h"
#include "game/match/TurnInternal.h"
#include "game/world/WorldFixture.h"
#include "platform/MessageBox.h"

namespace MatchTest {

class ClientFixture : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    // What a session's start resets: no message, leave or move of an earlier test carries over.
    Match::Internal::ResetMessageState();
    MatchTest::BeginSeatedSession();
    Match::Internal::ResetLeaveState();
    Match::Internal::ResetTurnState();
    {
      // Nor in the turn's phase an earlier test's match ended in.
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
    }
    Match::SetNetworkMode(1);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 2;
    }
    Match::LocalPlayer = 1;
    // No squad of its own before a match of its own assigns one (an earlier test's match left
    // its local team: the squads a client counts its moves by).
    Match::LocalTeam = -1;
    Match::LocalTeamSlot = -1;
    unexpectedBefore_ = Match::Internal::UnexpectedEvents();
  }
  void TearDown() override {
    EXPECT_EQ(Match::Internal::UnexpectedEvents(), unexpectedBefore_)
        << "an event its stage does not expect, the last: " << Match::Internal::LastUnexpectedEvent();
    // Boxes a test's verdicts queued are shown now, not in a later test.
    Platform::ShowQueuedMessageBoxes();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.commander = 0;
    }
    Match::SetNetworkMode(0);
    Match::Internal::ResetMessageState();
    MatchTest::EndSessionHere();
    WorldFixture::TearDown();
  }

 private:
  int64_t unexpectedBefore_ = 0;
};

}  // namespace MatchTest
