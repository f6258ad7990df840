// A match host in this process passes one raw player's chat and drawings on to another whose
// link takes nothing for a while: the host's own line reaches that player ahead of the relays
// that waited, the player is told once that chat lines did not reach it, and once it reads
// again it gets both blackboards whole, so that they end as the host holds them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/services/Network/Network.h"
#include "game/match/Blackboard.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/TurnWait.h"
#include "support/WaitUntil.h"
#include "RawClient.h"

namespace {

int32_t IndexOf(const char* name) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t p = 0; p < Match::PlayerCount; ++p)
    if (std::strcmp(Match::PlayerTable[p].name, name) == 0) return p;
  return -1;
}

bool ChatShows(const std::string& text) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Match::ChatLine& l : Match::ChatLines)
    if (text == l.text) return true;
  return false;
}

// A board's strokes in use, oldest first, as "x1,y1-x2,y2".
std::vector<std::string> Strokes(const Blackboard::Board& b) {
  std::vector<std::string> out;
  for (int32_t k = 0; k < Blackboard::kStrokes; ++k) {
    const Blackboard::Stroke& s = b.strokes[(b.next + k) % Blackboard::kStrokes];
    if (s.inUse != 0)
      out.push_back(std::to_string(s.a.x) + "," + std::to_string(s.a.y) + "-" + std::to_string(s.b.x) + "," +
                    std::to_string(s.b.y));
  }
  return out;
}

// What a player's two boards hold after the host's messages to it.
struct Boards {
  Blackboard::Board common, team;
};
Boards BoardsFrom(const std::vector<Match::Bytes>& received) {
  Boards out;
  for (const Match::Bytes& b : received) {
    Match::BlackboardMessage m;
    if (b[0] == Match::kBlackboardStroke && Match::ParseStroke(b.data(), int32_t(b.size()), &m))
      Blackboard::AddStroke(m.teamOnly != 0 ? out.team : out.common, m.from.x, m.from.y, m.to.x, m.to.y);
    if (b[0] == Match::kBlackboardErase && Match::ParseErase(b.data(), int32_t(b.size()), &m))
      Blackboard::EraseAt(m.teamOnly != 0 ? out.team : out.common, m.from);
  }
  return out;
}

TEST(MatchRelays, ALinkThatFallsBehindGetsTheHostsOwnLinesFirstIsToldOnceAndGetsTheBoardsWhole) {
  Match::InitPlayerTable();
  Match::TurnCounter = -1;
  Blackboard::ClearStrokes();
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  // No budget stands in the way: only the slow link's room leaves relays out.
  Match::TurnWaitFigures figures;
  figures.chatBurst = figures.drawBurst = 1e6;
  figures.relayShare = 1e6;
  Match::SetTurnWaitFigures(figures);
  RawClient slow(host.ListenPort(), "Slow", 4096);
  ASSERT_TRUE(slow.ok());
  ASSERT_TRUE(WaitUntil(5.0, [] { return IndexOf("Slow") > 0; }));
  RawClient bob(host.ListenPort(), "Bob");
  ASSERT_TRUE(bob.ok());
  ASSERT_TRUE(WaitUntil(5.0, [] { return IndexOf("Bob") > 0; }));
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerTable[IndexOf("Slow")].team = 2;
    Match::PlayerTable[IndexOf("Bob")].team = 2;
  }

  // Bob chats and draws on both boards while Slow reads nothing.
  constexpr int kLines = 400;
  auto line = [](int i) { return "line " + std::to_string(i) + " " + std::string(200, 'x'); };
  for (int i = 0; i < kLines; ++i) ASSERT_TRUE(bob.Send(Match::BuildChat({0, line(i)})));
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(bob.Send(Match::BuildStroke({0, {float(i), 0, 0}, {float(i), 1, 0}})));
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(bob.Send(Match::BuildStroke({1, {float(i), 5, 0}, {float(i), 6, 0}})));
  ASSERT_TRUE(bob.Send(Match::BuildErase({0, {0, 0, 0}, {}})));
  ASSERT_TRUE(bob.Send(Match::BuildChat({0, "done"})));
  ASSERT_TRUE(WaitUntil(10.0, [] { return ChatShows("Bob : done"); }));
  Match::SendChat("the host speaks");

  // Slow reads again, until its boards are the host's.
  std::vector<std::string> common, team;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    common = Strokes(Blackboard::GlobalBoard());
    team = Strokes(*Blackboard::TeamCopy(2));
  }
  ASSERT_EQ(common.size(), 200u) << "the erase took the strokes near the origin";
  ASSERT_EQ(team.size(), 100u);
  const bool caughtUp = WaitUntil(30.0, [&] {
    const Boards b = BoardsFrom(slow.All());
    return Strokes(b.common) == common && Strokes(b.team) == team;
  });
  const std::vector<Match::Bytes>& got = slow.All();
  const Boards b = BoardsFrom(got);
  EXPECT_TRUE(caughtUp) << Strokes(b.common).size() << " common and " << Strokes(b.team).size() << " team strokes";

  // The chat Slow got: Bob's lines in order and each once, some left out; the host's own line
  // ahead of most of those that waited; and one word of those left out.
  int next = 0, bobsBeforeTheHost = -1, told = 0;
  std::vector<int> bobs;
  for (const Match::Bytes& m : got) {
    Match::ChatMessage c;
    if (m[0] != Match::kChat || !Match::ParseChat(m.data(), int32_t(m.size()), &c)) continue;
    if (c.player < 0 && c.text.find("chat lines did not reach you") != std::string::npos) ++told;
    if (c.player == 0 && c.text == "the host speaks") bobsBeforeTheHost = int(bobs.size());
    if (c.player == IndexOf("Bob") && c.text.rfind("line ", 0) == 0) {
      const int i = std::stoi(c.text.substr(5));
      EXPECT_GE(i, next) << "in order, each once";
      next = i + 1;
      bobs.push_back(i);
    }
  }
  EXPECT_LT(bobs.size(), size_t(kLines)) << "the slow link took every line";
  ASSERT_GE(bobsBeforeTheHost, 0) << "the host's own line";
  EXPECT_LT(bobsBeforeTheHost, kLines / 4) << "the host's own line waited behind the relays";
  EXPECT_GT(bobs.size(), size_t(bobsBeforeTheHost)) << "relays that waited came after it";
  EXPECT_EQ(told, 1);
  EXPECT_GT(IndexOf("Slow"), 0) << "never dropped for relays";
  Match::SetTurnWaitFigures(Match::TurnWaitFigures());
  Match::EndSession();
  Blackboard::ClearStrokes();
}

}  // namespace
