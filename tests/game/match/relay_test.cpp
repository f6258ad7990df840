// A match host in this process passes raw players' chat and drawings on to the others: what a
// player missed, and why, is said to it; a drawing refused, or one still waiting to go when a
// match starts, leaves no board different from the host's.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/match/Blackboard.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/TurnWait.h"
#include "game/replays/Replay.h"
#include "game/world/WorldFixture.h"
#include "support/ConsoleLines.h"
#include "support/WaitUntil.h"
#include "RawClient.h"
#include "SeatedHost.h"

namespace {

using MatchTest::ChatShows;
using MatchTest::SeatedHost;
using MatchTest::SeatOf;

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

// What a player's two boards hold after the host's messages to it, on top of what it drew
// itself (`out` as it stands), and as a match start clears them.
struct Boards {
  Blackboard::Board common, team;
};
Boards BoardsFrom(const std::vector<Match::Bytes>& received, Boards out = {}) {
  for (const Match::Bytes& b : received) {
    if (b[0] == Match::kStartMatch) out = Boards();
    Match::BlackboardMessage m;
    if (b[0] == Match::kBlackboardStroke && Match::ParseStroke(b.data(), int32_t(b.size()), &m))
      Blackboard::AddStroke(m.teamOnly != 0 ? out.team : out.common, m.from.x, m.from.y, m.to.x, m.to.y);
    if (b[0] == Match::kBlackboardErase && Match::ParseErase(b.data(), int32_t(b.size()), &m))
      Blackboard::EraseAt(m.teamOnly != 0 ? out.team : out.common, m.from);
  }
  return out;
}

// Two boards' strokes, to compare: a player's, or the host's (its common board and its copy
// of team 2's board).
struct Lists {
  std::vector<std::string> common, team;
  bool operator==(const Lists&) const = default;
};
Lists ListsOf(const Boards& b) { return {Strokes(b.common), Strokes(b.team)}; }
Lists HostsLists() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return {Strokes(Blackboard::GlobalBoard()), Strokes(*Blackboard::TeamCopy(2))};
}

// The chat lines among a player's messages from the host, in order.
std::vector<Match::ChatMessage> ChatsIn(const std::vector<Match::Bytes>& received) {
  std::vector<Match::ChatMessage> out;
  for (const Match::Bytes& m : received) {
    Match::ChatMessage c;
    if (m[0] == Match::kChat && Match::ParseChat(m.data(), int32_t(m.size()), &c)) out.push_back(c);
  }
  return out;
}

// What the host told a player of chat lines that did not reach it, in order.
const std::string kByLink = "Some chat lines did not reach you: your link could not take them in time.";
const std::string kByShare =
    "Some chat lines did not reach you: more came at once than the host passes on to one player.";
std::vector<std::string> ToldOfMissedChat(const std::vector<Match::Bytes>& received) {
  std::vector<std::string> told;
  for (const Match::ChatMessage& c : ChatsIn(received))
    if (c.player < 0 && c.text.find("chat lines did not reach you") != std::string::npos) told.push_back(c.text);
  return told;
}

int32_t SlotOf(const char* name) {
  const int32_t p = SeatOf(name);
  Kernel::MutexLock players(Match::PlayerDataLock());
  return p > 0 ? int32_t(Match::PlayerTable[p].networkId) : -1;
}

// These players of the host's table are team mates.
void OneTeam(std::initializer_list<const char*> names) {
  std::vector<int32_t> seats;
  for (const char* name : names) seats.push_back(SeatOf(name));
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t p : seats) Match::PlayerTable[p].team = 2;
}

// "Drawer" and "Mate" seated on the host, team mates; null where either was not seated.
struct DrawerAndMate {
  std::unique_ptr<RawClient> drawer, mate;
  explicit DrawerAndMate(const SeatedHost& host) : drawer(host.Seat("Drawer")), mate(host.Seat("Mate")) {
    if (drawer && mate) OneTeam({"Drawer", "Mate"});
  }
};

// No budget stands in the way of the relays: only a link's room leaves them out.
Match::TurnWaitFigures NoBudgets() {
  Match::TurnWaitFigures figures;
  figures.chatBurst = figures.drawBurst = 1e6;
  figures.relayShare = 1e6;
  return figures;
}

TEST(MatchRelays, ALinkThatFallsBehindGetsTheHostsOwnLinesFirstIsToldOnceAndGetsTheBoardsWhole) {
  Blackboard::ClearStrokes();
  SeatedHost host(NoBudgets());
  ASSERT_TRUE(host.Hosting());
  const std::unique_ptr<RawClient> slowLink = host.Seat("Slow", 4096);
  const std::unique_ptr<RawClient> bobLink = host.Seat("Bob");
  ASSERT_TRUE(slowLink && bobLink);
  RawClient& slow = *slowLink;
  RawClient& bob = *bobLink;
  OneTeam({"Slow", "Bob"});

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
  const Lists hosts = HostsLists();
  ASSERT_EQ(hosts.common.size(), 200u) << "the erase took the strokes near the origin";
  ASSERT_EQ(hosts.team.size(), 100u);
  const bool caughtUp = WaitUntil(30.0, [&] { return ListsOf(BoardsFrom(slow.All())) == hosts; });
  const std::vector<Match::Bytes>& got = slow.All();
  const Lists b = ListsOf(BoardsFrom(got));
  EXPECT_TRUE(caughtUp) << b.common.size() << " common and " << b.team.size() << " team strokes";

  // The chat Slow got: Bob's lines in order and each once, some left out; the host's own line
  // ahead of most of those that waited; and one word of those left out.
  int next = 0, bobsBeforeTheHost = -1;
  std::vector<int> bobs;
  for (const Match::ChatMessage& c : ChatsIn(got)) {
    if (c.player == 0 && c.text == "the host speaks") bobsBeforeTheHost = int(bobs.size());
    if (c.player == SeatOf("Bob") && c.text.rfind("line ", 0) == 0) {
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
  EXPECT_EQ(ToldOfMissedChat(got), std::vector<std::string>{kByLink}) << "once; no share stood in the way: the link";
  EXPECT_GT(SeatOf("Slow"), 0) << "never dropped for relays";
  Blackboard::ClearStrokes();
}

// Three players say a burst of lines each at once, each within its own budget and together
// past what the host passes on to one player (two senders' worth): a reader on a quick link is
// told that more came than its share, not that its link failed.
TEST(MatchRelays, LinesPastAPlayersShareAreSaidToBeLeftOutForTheShare) {
  ConsoleLines console;
  SeatedHost host;
  ASSERT_TRUE(host.Hosting());
  const std::unique_ptr<RawClient> readerLink = host.Seat("Reader");
  ASSERT_TRUE(readerLink);
  RawClient& reader = *readerLink;
  const std::vector<std::string> names = {"Ann", "Ben", "Cat"};
  std::vector<std::unique_ptr<RawClient>> senders;
  for (const std::string& name : names) {
    senders.push_back(host.Seat(name.c_str()));
    ASSERT_TRUE(senders.back());
  }
  const Match::TurnWaitFigures figures;
  const int lines = int(figures.chatBurst);
  for (auto& sender : senders)
    for (int i = 0; i < lines; ++i) ASSERT_TRUE(sender->Send(Match::BuildChat({0, "line " + std::to_string(i)})));
  ASSERT_TRUE(WaitUntil(10.0, [&] { return console.Count(" : line ") == names.size() * size_t(lines); }))
      << "the host took every line";
  ASSERT_TRUE(WaitUntil(10.0, [&] { return !ToldOfMissedChat(reader.All()).empty(); }));
  ASSERT_TRUE(WaitUntil(10.0, [&] {
    reader.All();
    return host.Net().RelaysCaughtUp(SlotOf("Reader"));
  }));
  int got = 0;
  for (const Match::ChatMessage& c : ChatsIn(reader.All())) got += c.player > 0 ? 1 : 0;
  EXPECT_GE(got, int(2 * figures.chatBurst)) << "two senders' worth at once";
  EXPECT_LT(got, 3 * lines) << "past the share";
  EXPECT_EQ(ToldOfMissedChat(reader.All()), std::vector<std::string>{kByShare});
}

// A player draws past its budget: the host passes on what it takes and refuses the rest. The
// drawer's own boards showed everything it drew; they end as the host's, and so do its team
// mate's, on both boards.
TEST(MatchRelays, ADrawingTheHostRefusedLeavesNoBoardDifferentFromTheHosts) {
  Blackboard::ClearStrokes();
  Match::TurnWaitFigures figures;
  figures.drawBurst = 4;
  figures.drawPerSecond = 0.001;  // no stroke more within the test
  figures.relayShare = 1e6;
  SeatedHost host(figures);
  ASSERT_TRUE(host.Hosting());
  const DrawerAndMate seated(host);
  ASSERT_TRUE(seated.drawer && seated.mate);
  RawClient& drawer = *seated.drawer;
  RawClient& mate = *seated.mate;
  // The drawer's game shows each stroke as it is drawn; the first four are within the burst.
  Boards drawn;
  auto draw = [&](uint8_t teamOnly, float x) {
    const Match::BlackboardMessage m{teamOnly, {x, 0, 0}, {x, 1, 0}};
    Blackboard::AddStroke(teamOnly != 0 ? drawn.team : drawn.common, m.from.x, m.from.y, m.to.x, m.to.y);
    return drawer.Send(Match::BuildStroke(m));
  };
  for (const auto& [teamOnly, x] : {std::pair<uint8_t, float>{0, 0}, {0, 1}, {1, 2}, {0, 3}, {0, 4}, {1, 5}, {1, 6}})
    ASSERT_TRUE(draw(teamOnly, x));
  ASSERT_TRUE(WaitUntil(10.0, [&] {
    for (const Match::ChatMessage& c : ChatsIn(drawer.All()))
      if (c.text.rfind("The host passes none of your drawings on", 0) == 0) return true;
    return false;
  })) << "the drawer is told of the refusal";
  const Lists hosts = HostsLists();
  ASSERT_EQ(hosts.common.size(), 3u) << "the host took the first four strokes";
  ASSERT_EQ(hosts.team.size(), 1u);
  ASSERT_EQ(Strokes(drawn.common).size(), 4u);
  const bool same = WaitUntil(10.0, [&] {
    return ListsOf(BoardsFrom(drawer.All(), drawn)) == hosts && ListsOf(BoardsFrom(mate.All())) == hosts;
  });
  const Lists own = ListsOf(BoardsFrom(drawer.All(), drawn));
  EXPECT_TRUE(same) << "the drawer's boards hold " << own.common.size() << " and " << own.team.size() << " strokes";
  Blackboard::ClearStrokes();
}

// A drawing no honest player makes (a point that is no number or far off the board, a team's
// drawing by a player of no team) is refused in words and goes nowhere: the host draws nothing
// of it, passes nothing of it on, spends nothing of the drawer's budget on it and owes the
// drawer nothing for it. A drawing the host takes after it is passed on as ever.
TEST(MatchRelays, ADrawingOffTheBoardOrOutsideTheTeamsIsRefusedInWordsAndGoesNowhere) {
  Blackboard::ClearStrokes();
  // Within a budget of one drawing at a time, filled again at once: a refused drawing that
  // spent it would leave the next one refused too.
  Match::TurnWaitFigures figures;
  figures.drawBurst = 1;
  figures.drawPerSecond = 1e6;
  figures.relayShare = 1e6;
  SeatedHost host(figures);
  ASSERT_TRUE(host.Hosting());
  const DrawerAndMate seated(host);
  ASSERT_TRUE(seated.drawer && seated.mate);
  RawClient& drawer = *seated.drawer;
  RawClient& mate = *seated.mate;
  const float nan = std::nanf("");
  const struct {
    const char* name;
    uint8_t type;
    Match::BlackboardMessage m;
    int8_t drawersTeam;
    const char* words;
  } cases[] = {
      {"a stroke from no number", Match::kBlackboardStroke, {0, {nan, 0, 0}, {1, 1, 0}}, 2, "a drawing off the board"},
      {"a stroke to a million out", Match::kBlackboardStroke, {1, {0, 0, 0}, {0, 1e6f, 0}}, 2, "a drawing off the board"},
      {"a stroke off the board's plane", Match::kBlackboardStroke, {0, {0, 0, -2e4f}, {1, 1, 0}}, 2,
       "a drawing off the board"},
      {"an erase at no number", Match::kBlackboardErase, {1, {0, nan, 0}, {}}, 2, "a drawing off the board"},
      {"an erase past the reach", Match::kBlackboardErase, {0, {-2e4f, 0, 0}, {}}, 2, "a drawing off the board"},
      {"a team's stroke by a player of no team", Match::kBlackboardStroke, {1, {0, 0, 0}, {1, 1, 0}}, -1,
       "a team's drawing outside the teams"},
      {"a team's erase by a player of team 9", Match::kBlackboardErase, {1, {0, 0, 0}, {}}, 9,
       "a team's drawing outside the teams"},
  };
  ConsoleLines console;
  const int32_t slot = SlotOf("Drawer");
  const std::string refused = "Match: refused ";
  const std::string from = " from connection " + std::to_string(slot);
  float marker = 100;
  std::vector<std::string> passedOn;  // the markers, as the mate's common board holds them
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerTable[SeatOf("Drawer")].team = c.drawersTeam;
    }
    Match::Internal::SayRefusals(true);
    const size_t said = console.Count(refused + c.words + from);
    ASSERT_TRUE(drawer.Send(c.type == Match::kBlackboardStroke ? Match::BuildStroke(c.m) : Match::BuildErase(c.m)));
    // Then one the host takes: within the budget, and passed on.
    marker += 1;
    ASSERT_TRUE(drawer.Send(Match::BuildStroke({0, {marker, 0, 0}, {marker, 1, 0}})));
    passedOn.push_back(std::to_string(marker) + ",0.000000-" + std::to_string(marker) + ",1.000000");
    ASSERT_TRUE(WaitUntil(10.0, [&] { return ListsOf(BoardsFrom(mate.All())).common == passedOn; }))
        << "the drawing after it is passed on";
    EXPECT_EQ(console.Count(refused + c.words + from), said + 1) << c.words;
    EXPECT_EQ(HostsLists(), (Lists{passedOn, {}})) << "the host drew nothing of it";
    EXPECT_TRUE(ListsOf(BoardsFrom(mate.All())).team.empty());
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      for (int32_t team = -1; team <= 7; ++team) EXPECT_TRUE(Strokes(*Blackboard::TeamCopy(team)).empty()) << team;
    }
  }
  for (const Match::ChatMessage& line : ChatsIn(drawer.All())) EXPECT_NE(line.player, -1) << line.text;
  Blackboard::ClearStrokes();
}

}  // namespace

namespace {

using WorldTest::WorldFixture;

// Drawings the host took before its match starts, still waiting for room on a slow player's
// link when it starts, go nowhere: the player's boards, which the start clears, stay empty as
// the host's do, and the player never meets them before or after the start.
TEST_F(WorldFixture, DrawingsWaitingForASlowLinkAtAMatchStartReachNoBoardItClears) {
  Match::TurnCounter = -1;
  Blackboard::ClearStrokes();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::AsteroidFieldCount = 0;
  }
  WorldTest::HullSquadsInALine(3, 200.0f);
  SeatedHost host(NoBudgets());
  ASSERT_TRUE(host.Hosting());
  const std::unique_ptr<RawClient> slowLink = host.Seat("Slow", 4096);
  const std::unique_ptr<RawClient> drawerLink = host.Seat("Drawer");
  ASSERT_TRUE(slowLink && drawerLink);
  RawClient& slow = *slowLink;
  RawClient& drawer = *drawerLink;
  OneTeam({"Slow", "Drawer"});
  // The host's own lines fill the slow link, which reads nothing: what is passed on for it
  // waits for room.
  const int32_t slot = SlotOf("Slow");
  for (int i = 0; i < 300; ++i) Match::SendChat(("filler " + std::to_string(i) + " " + std::string(150, 'x')).c_str());
  ASSERT_TRUE(WaitUntil(10.0, [&] { return !host.Net().RelaysCaughtUp(slot); }));
  // Fewer strokes than any link may hold waiting: none is left out.
  constexpr int kCommon = 40, kTeam = 20;
  auto drawing = [](uint8_t teamOnly, int i) {
    return Match::BlackboardMessage{teamOnly, {float(1000 + i), 7, 0}, {float(1000 + i), 8, 0}};
  };
  for (int i = 0; i < kCommon; ++i) ASSERT_TRUE(drawer.Send(Match::BuildStroke(drawing(0, i))));
  for (int i = 0; i < kTeam; ++i) ASSERT_TRUE(drawer.Send(Match::BuildStroke(drawing(1, kCommon + i))));
  ASSERT_TRUE(WaitUntil(10.0, [] {
    const Lists host = HostsLists();
    return host.common.size() == size_t(kCommon) && host.team.size() == size_t(kTeam);
  })) << "the host took every stroke before its start";
  EXPECT_FALSE(host.Net().RelaysCaughtUp(slot)) << "they wait for room";

  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (int32_t p = 0; p < 3; ++p) Match::Player(p).squad = uint8_t(p);
  }
  Match::StartGameFromWaitRoom(5);
  ASSERT_EQ(Match::TurnCounter, 1);
  // Slow reads again: all the host has for it, and then a line of the host's after the start.
  ASSERT_TRUE(WaitUntil(30.0, [&] {
    slow.All();
    return host.Net().RelaysCaughtUp(slot);
  }));
  Match::SendChat("after the start");
  ASSERT_TRUE(WaitUntil(30.0, [&] {
    for (const Match::ChatMessage& c : ChatsIn(slow.All()))
      if (c.text == "after the start") return true;
    return false;
  }));

  int before = 0, after = 0;
  bool started = false;
  for (const Match::Bytes& b : slow.All()) {
    started = started || b[0] == Match::kStartMatch;
    Match::BlackboardMessage m;
    if (b[0] == Match::kBlackboardStroke && Match::ParseStroke(b.data(), int32_t(b.size()), &m) && m.from.y == 7)
      ++(started ? after : before);
  }
  ASSERT_TRUE(started);
  EXPECT_EQ(before, 0) << "the strokes were on their way, not on the link, when the match started";
  EXPECT_EQ(after, 0) << "a stroke of the match before reached the fresh board";
  EXPECT_EQ(ListsOf(BoardsFrom(slow.All())), Lists()) << "the player's boards";
  EXPECT_EQ(HostsLists(), Lists()) << "the host's";
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  Replay::Close();
  Blackboard::ClearStrokes();
}

}  // namespace
