// A seat freed by a leave is free. A player leaves the host's wait room and the last player
// moves into its seat: the place it left holds nothing of it, and the squads are held by the
// table's players only. The moved player gives its squad up and asks for it again, and gets it
// (the host once found the vacated record still naming it and dropped the ask without a word,
// and the next match never started); the next match then starts with it. A client's table
// frees the place alike.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "FreedSeat.h"
#include "RawClient.h"
#include "SeatedHost.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/replays/Replay.h"
#include "game/world/WorldFixture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using WorldTest::WorldFixture;

using MatchTest::ChoicesHeard;
using MatchTest::SeatOf;

TEST_F(WorldFixture, TheMovedPlayerGivesItsSquadUpTakesItAgainAndTheNextMatchStarts) {
  TempDir dir(TempDir::kEnter);
  WorldTest::HullSquadsInALine(3, 300.0f);
  MatchTest::SeatedHost host;
  ASSERT_TRUE(host.Hosting());
  MatchTest::FreedSeatPlayers seated;
  ASSERT_TRUE(MatchTest::SeatLeaverAndMover(host.Net().ListenPort(), RawClient::kHelloAndFingerprint, 5.0, seated));
  RawClient& mover = *seated.mover;
  MatchTest::SquadChoices& expected = seated.told;

  seated.leaver.reset();
  ASSERT_TRUE(WaitUntil(5.0, [] { return SeatOf("Mover") == 1; })) << "the last player moves into the freed seat";
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Match::PlayerCount, 2);
    EXPECT_EQ(Match::PlayerTable[1].squad, 1);
    EXPECT_EQ(Match::PlayerTable[2].squad, 255) << "the place left names no squad";
    EXPECT_STREQ(Match::PlayerTable[2].name, "");
    EXPECT_EQ(Match::WaitFlags[2], 0u);
  }
  // Given up and asked for again: taken, and told.
  for (const int32_t squad : {-1, 1}) {
    ASSERT_TRUE(mover.Send(Match::BuildSquadChoice({0, squad})));
    expected.push_back({1, squad});
    ASSERT_TRUE(WaitUntil(5.0, [&] { return ChoicesHeard(mover) == expected; })) << "squad " << squad;
  }

  // The next match starts, the moved player in its squad.
  ASSERT_TRUE(mover.Send(Match::BuildWord(Match::kReady, 1)));
  ASSERT_TRUE(WaitUntil(5.0, [] { return Match::WaitFlagOf(1) == 1; }));
  Match::StartGameFromWaitRoom(9);
  EXPECT_TRUE(WaitUntil(5.0, [&] { return !mover.Of(Match::kStartMatch).empty(); }));
  EXPECT_EQ(Match::TurnCounter, 1);
  EXPECT_EQ(Match::PlayerCopy(1).squad, 1);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  Replay::Close();
}

class FreedSeatOnAClient : public MatchTest::ClientFixture {};

TEST_F(FreedSeatOnAClient, ALeaveFreesThePlaceTheLastPlayerLeft) {
  Match::PlayerListMessage list;
  list.reset = 1;
  for (uint8_t p = 0; p < 3; ++p) {
    Match::PlayerRecord r;
    std::snprintf(r.name, sizeof r.name, "P%d", int(p));
    r.squad = uint8_t(p == 2 ? 1 : 255);
    list.entries.push_back({p, 1, r});
  }
  const Match::Bytes message = Match::BuildPlayerList(list);
  const Match::Bytes left = Match::BuildPlayerLeft({2, 1});
  std::thread service([&] {
    Match::OnClientGameMessage(message.data(), int32_t(message.size()));
    Match::OnClientGameMessage(left.data(), int32_t(left.size()));
  });
  service.join();
  Kernel::MutexLock players(Match::PlayerDataLock());
  ASSERT_EQ(Match::PlayerCount, 2);
  EXPECT_STREQ(Match::PlayerTable[1].name, "P2");
  EXPECT_EQ(Match::PlayerTable[1].squad, 1);
  EXPECT_EQ(Match::LocalPlayer, 1) << "this machine's player moved";
  EXPECT_STREQ(Match::PlayerTable[2].name, "");
  EXPECT_EQ(Match::PlayerTable[2].squad, 255);
  EXPECT_EQ(Match::WaitFlags[2], 0u);
}

}  // namespace
