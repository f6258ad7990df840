// The computer players play at the difficulty of the match they are in: a client takes the
// host's from its settings message, and a replay the recorded match's.
#include <gtest/gtest.h>

#include <cstring>

#include "AiFixture.h"
#include "game/match/Protocol.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/world/Links.h"
#include "support/TempDir.h"

namespace {

using AiTest::AiFixture;

TEST_F(AiFixture, ClientsAndReplaysTakeTheMatchsDifficulty) {
  TempDir dir(TempDir::kEnter);
  AI::Install();
  // A client's settings message from a host at difficulty 30 (the level shown is 7).
  Match::TurnCounter = -1;
  Match::SetNetworkMode(1);
  Match::GameSettings host;
  host.difficulty = 30.0f;
  const Match::Bytes message = Match::BuildSettings(host);
  Match::OnClientGameMessage(message.data(), int32_t(message.size()));
  EXPECT_EQ(Match::Settings.difficulty, 30.0f);
  EXPECT_EQ(AI::Difficulty, 30.0f);

  // A match recorded at difficulty 70, then played back here at another.
  Match::SetNetworkMode(0);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
  }
  Match::LocalPlayer = 0;
  Mission::SquadCount = 0;
  for (int i = 0; i < 2; ++i) {
    Mission::SquadRecord* s = Mission::AppendSquad();
    s->team = i;
    s->shipCount = 1;
    std::strcpy(s->designNames[0], "Hull");
  }
  Match::Settings.difficulty = 70.0f;
  Match::StartGameFromWaitRoom(3);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  Match::Settings.difficulty = 0.0f;
  AI::Difficulty = 0.0f;
  std::string error;
  ASSERT_TRUE(Replay::StartPlayback(Replay::kTempFile, &error)) << error;
  EXPECT_EQ(AI::Difficulty, 70.0f);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  World::InstallComputerPlayers(nullptr);
}

}  // namespace
