// A client draws what its host passes on only where a board can hold it: a point that is no
// number or far off the board, or a team's drawing while this player has no team (the host
// passes a team's drawings to its players only), is refused in words and drawn on neither
// board.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "ClientFixture.h"
#include "game/match/Blackboard.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Protocol.h"
#include "support/ConsoleLines.h"

namespace {

int32_t InUse(const Blackboard::Board& b) {
  int32_t n = 0;
  for (const Blackboard::Stroke& s : b.strokes) n += s.inUse != 0 ? 1 : 0;
  return n;
}

class ClientDrawings : public MatchTest::ClientFixture {};

TEST_F(ClientDrawings, AreDrawnOnlyOnTheBoardAndOnATeamsBoardOnlyForATeam) {
  const float nan = std::nanf("");
  const struct {
    const char* name;
    uint8_t type;
    Match::BlackboardMessage m;
    int32_t localTeam;
    const char* words;  // null: drawn
  } cases[] = {
      {"a stroke on the common board", Match::kBlackboardStroke, {0, {10, 20, 0}, {30, 40, 0}}, -1, nullptr},
      {"a stroke on the team's board", Match::kBlackboardStroke, {1, {10, 20, 0}, {30, 40, 0}}, 3, nullptr},
      {"a stroke from no number", Match::kBlackboardStroke, {0, {nan, 20, 0}, {30, 40, 0}}, 3,
       "a drawing off the board"},
      {"a stroke to a million out", Match::kBlackboardStroke, {1, {10, 20, 0}, {1e6f, 40, 0}}, 3,
       "a drawing off the board"},
      {"an erase at no number", Match::kBlackboardErase, {0, {10, nan, 0}, {}}, 3, "a drawing off the board"},
      {"an erase past the reach", Match::kBlackboardErase, {1, {10, 20, 3e4f}, {}}, 3, "a drawing off the board"},
      {"a team's stroke for a player of no team", Match::kBlackboardStroke, {1, {10, 20, 0}, {30, 40, 0}}, -1,
       "a team's drawing outside the teams"},
  };
  const int32_t localTeam = Match::LocalTeam.load();
  ConsoleLines console;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Blackboard::ClearStrokes();
      // What an erase could clear.
      Blackboard::AddStroke(Blackboard::GlobalBoard(), 10, 20, 30, 40);
      Blackboard::AddStroke(Blackboard::TeamBoard(), 10, 20, 30, 40);
    }
    Match::LocalTeam = c.localTeam;
    Match::Internal::SayRefusals(true);
    const std::string refused = std::string("Match: refused ") + (c.words != nullptr ? c.words : "") + " from connection 0";
    const size_t said = console.Count(refused);
    const Match::Bytes b = c.type == Match::kBlackboardStroke ? Match::BuildStroke(c.m) : Match::BuildErase(c.m);
    std::thread service([&b] { Match::OnClientGameMessage(b.data(), int32_t(b.size())); });
    service.join();
    Kernel::MutexLock players(Match::PlayerDataLock());
    const int32_t common = InUse(Blackboard::GlobalBoard()), team = InUse(Blackboard::TeamBoard());
    if (c.words != nullptr) {
      EXPECT_EQ(console.Count(refused), said + 1) << c.words;
      EXPECT_EQ(common, 1);
      EXPECT_EQ(team, 1);
    } else {
      EXPECT_EQ(common, c.m.teamOnly == 0 ? 2 : 1);
      EXPECT_EQ(team, c.m.teamOnly == 0 ? 1 : 2);
    }
  }
  Match::LocalTeam = localTeam;
  Kernel::MutexLock players(Match::PlayerDataLock());
  Blackboard::ClearStrokes();
}

}  // namespace
