// Several vqsim processes play one match over loopback through the match protocol; every
// machine, and the replay of the match, must print the same line for every turn.
#include "FrameProxy.h"
#include "VqsimProcs.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/replays/Replay.h"
#include "game/world/PlayerTable.h"

namespace {

using namespace VqsimProcs;

struct Machines {
  int players, ships;
};

class VqsimMachines : public ::testing::TestWithParam<Machines> {};

TEST_P(VqsimMachines, EveryMachineAndTheReplayAgreeOnEveryTurn) {
  const Machines c = GetParam();
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", std::to_string(c.players), "--ships",
                                     std::to_string(c.ships), "--seed", "11", "--turns", "100"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  std::vector<Proc> clients;
  for (int i = 1; i < c.players; ++i) clients.push_back(Spawn(Folder("client" + std::to_string(i)), {"--join", "127.0.0.1:" + port}));
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  const std::vector<std::string> expected = TurnLines(host.dir);
  // A battle may be decided before the hundredth turn.
  ASSERT_FALSE(expected.empty());
  ASSERT_LE(expected.size(), 100u);
  EXPECT_EQ(expected.back().rfind("turn " + std::to_string(expected.size()) + " hash ", 0), 0u);
  for (Proc& client : clients) {
    EXPECT_EQ(Finish(client, 20.0), 0) << Read(client.dir + "/err.txt");
    EXPECT_EQ(TurnLines(client.dir), expected) << client.dir;
  }
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(clients.back().dir)), expected);
  // Honest machines, whatever the order their wait-room words and last moves come in: the
  // host refuses nothing of theirs.
  EXPECT_EQ(ConsoleCount(host.dir, "Match: refused"), 0) << Read(host.dir + "/Console.txt");
}

INSTANTIATE_TEST_SUITE_P(Loopback, VqsimMachines, ::testing::Values(Machines{2, 3}, Machines{4, 5}),
                         [](const ::testing::TestParamInfo<Machines>& i) { return std::to_string(i.param.players) + "Machines"; });

// A match on a mission file: only the host loads it; the client plays the map, squads and
// script the host's world block brings, so both (and the replays) print the same turns.
class VqsimMissionMatch : public ::testing::TestWithParam<const char*> {};

TEST_P(VqsimMissionMatch, HostAndClientAgreeOnEveryTurnOfTheMap) {
  const std::string mission = std::string(VQ_MISSION_STAGE) + "/" + GetParam() + ".mis";
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "60", "--mission", mission});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc client = Spawn(Folder("client"), {"--join", "127.0.0.1:" + port});
  EXPECT_EQ(Finish(host, 90.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(client, 20.0), 0) << Read(client.dir + "/err.txt");
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TurnLines(client.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(client.dir)), expected);
}

// An elimination map without pods, a pod race whose script runs every turn, and a map of
// spawn points without a script.
INSTANTIATE_TEST_SUITE_P(Maps, VqsimMissionMatch, ::testing::Values("Crossfire", "PodRun", "Triad"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The finished match of the host: every survivor and the replays agree on every turn.
void ExpectAllAgree(Proc& host, std::vector<Proc*> survivors, size_t turns) {
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* p : survivors) EXPECT_EQ(Finish(*p, 20.0), 0) << p->dir << Read(p->dir + "/err.txt");
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_FALSE(expected.empty());
  ASSERT_LE(expected.size(), turns);
  // When the kills and leaves fall on other turns, another battle is fought: it may be decided
  // before the last turn, and then the end line names its winner.
  if (expected.size() < turns) {
    EXPECT_EQ(Read(host.dir + "/out.txt").find("winner=none"), std::string::npos);
  }
  for (Proc* p : survivors) EXPECT_EQ(TurnLines(p->dir), expected) << p->dir;
  // The joins and leaves are in the recordings, between the turns where they happened.
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(survivors.back()->dir)), expected);
}

// The seeds of the tests below give battles that stay undecided well past their joins, leaves
// and kills, so those happen in a match that is still being played.
TEST(VqsimMatch, AKilledClientDoesNotStopTheMatch) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "4", "--ships", "5", "--seed", "9", "--turns", "200"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty());
  Proc stays = Spawn(Folder("stays"), {"--join", "127.0.0.1:" + port});
  Proc killed = Spawn(Folder("killed"), {"--join", "127.0.0.1:" + port});
  Proc third = Spawn(Folder("third"), {"--join", "127.0.0.1:" + port});
  // Killed early, well inside the match: this battle can be decided from about turn 21.
  // Stopped first, so that the match cannot finish before the kill.
  StopAtTurn(host, killed, 8);
  SignalProgram(killed.pid, SIGKILL);
  Finish(killed, 5.0);
  ExpectAllAgree(host, {&third, &stays}, 200);
  const std::vector<std::string> expected = TurnLines(host.dir);
  const std::vector<std::string> cut = TurnLines(killed.dir);
  ASSERT_LT(cut.size(), expected.size());
  EXPECT_EQ(cut, std::vector<std::string>(expected.begin(), expected.begin() + long(cut.size())));
}

// A decided match ends on each machine after its own closing turns, and a machine whose match
// has ended is back in its wait room and may leave. Here the host and one client end the match
// and that client leaves while the other client has yet to play the deciding turn (its proxy
// holds everything from the host's run-turn of that turn until the host's word of the leave):
// the leave reaches that client in its running match, and lands after the turn's line, as on
// the host.
TEST(VqsimMatch, AClientWhoseMatchEndedLeavesWhileAnotherStillPlaysTheDecidingTurn) {
  // Without joins or leaves this battle is decided at turn kDeciding.
  constexpr int32_t kDeciding = kSeedDeciding;
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "5", "--seed", kDecidedSeed, "--turns", "200"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty());
  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port});
  Hold hold;
  hold.turn = kDeciding;
  hold.release = [&](const Match::Bytes& frame) { return frame[0] == Match::kPlayerLeft; };
  Proxy p;
  p.down = [&](Proxy& proxy, const Match::Bytes& frame) { return hold.Down(proxy, frame); };
  Proc last = JoinThrough(p, port, "last");
  hold.client = &last;
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.released.load(); }));
  // The host and the first client had ended the match, and the first had left, while the last
  // had not yet had the deciding turn's run-turn.
  EXPECT_TRUE(Ended(host) && Ended(first));
  EXPECT_FALSE(hold.clientHadEnded);
  EXPECT_EQ(hold.held.front()[0], Match::kRunTurn);
  EXPECT_EQ(ConsoleCount(host.dir, "Logged Off"), 1);
  ExpectAllAgree(host, {&first, &last}, 200);
  StopProxy(p);
  EXPECT_EQ(TurnLines(host.dir).size(), size_t(kDeciding));
}

TEST(VqsimMatch, ALateJoinerCatchesUpAndThenAgrees) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "70"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty());
  Proxy fp;
  MoveHold hold(AfterTurn(20));
  Proc first = JoinHeld(fp, hold, port, "first");
  // Without the joiner this battle is decided at turn 29.
  // The catch-up replays the turns before the join; from then on it plays live.
  Proc late = JoinLate(host, fp, hold, port, "late");
  ExpectAllAgree(host, {&first, &late}, 70);
  EXPECT_EQ(ConsoleCount(host.dir, "Match: refused"), 0) << "an honest joiner: " << Read(host.dir + "/Console.txt");
}

// A late joiner whose disk cannot take the match's copy (no file of it may grow past a few
// kilobytes) could never play the match: it says so once with the reason and leaves, rather
// than once for each piece of the copy, and removes what it wrote of it; the host and the
// other client play on, equal.
TEST(VqsimMatch, ALateJoinerThatCannotKeepTheCopySaysSoOnceAndLeaves) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "70"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty());
  Proxy fp;
  MoveHold hold(AfterTurn(20));
  Proc first = JoinHeld(fp, hold, port, "first");
  // The match stands until the copy has gone out and been refused.
  Proc late = JoinLate(host, fp, hold, port, "late", {}, 6000,
                       [](const Proc& joiner) { return ConsoleCount(joiner.dir, "WRITE ACCESS DENIED!") > 0; });
  EXPECT_NE(Finish(late, 30.0), 0);
  EXPECT_EQ(ConsoleCount(late.dir, "WRITE ACCESS DENIED!"), 1) << Read(late.dir + "/err.txt");
  EXPECT_EQ(ConsoleCount(late.dir, "TempMissionReplayer: File too large"), 1) << Read(late.dir + "/err.txt");
  EXPECT_NE(::access((late.dir + "/TempMissionReplayer").c_str(), F_OK), 0) << "what it wrote of the copy is removed";
  EXPECT_TRUE(TurnLines(late.dir).empty());
  ExpectAllAgree(host, {&first}, 70);
}

// A machine that joined a running match plays the host's next match as a player who joined in
// the wait room does: the host's wait room (its map, settings, ready and squad edits, the
// players' choices) and the next start reach it after its caught-up match has ended, and it
// takes them without taking its host for a hostile one. Both matches agree on every machine.
TEST(VqsimMatch, ALateJoinerPlaysTheNextMatchWithItsHost) {
  const std::vector<std::string> two = {"--matches", "2"};
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "25", "--matches", "2"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty());
  Proxy fp;
  MoveHold hold(AfterTurn(10));
  Proc first = JoinHeld(fp, hold, port, "first", {"--matches", "2"});
  Proc late = JoinLate(host, fp, hold, port, "late", two);
  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* p : {&first, &late}) EXPECT_EQ(Finish(*p, 30.0), 0) << p->dir << Read(p->dir + "/err.txt");
  const std::vector<std::vector<std::string>> matches = MatchLines(host.dir);
  ASSERT_EQ(matches.size(), 2u) << Read(host.dir + "/err.txt");
  ASSERT_FALSE(matches[1].empty());
  EXPECT_EQ(MatchLines(first.dir), matches);
  const std::vector<std::vector<std::string>> joined = MatchLines(late.dir);
  ASSERT_EQ(joined.size(), 2u) << Read(late.dir + "/err.txt");
  EXPECT_EQ(joined[1], matches[1]) << "the next match, played from its start";
  for (Proc* p : {&first, &late}) EXPECT_EQ(ConsoleCount(p->dir, "the host is hostile"), 0) << p->dir;
  // The late joiner held a squad of its own in the next match, whose map the host drew for
  // three players of three ships.
  EXPECT_EQ(matches[1][0].find(" ships=9 ") != std::string::npos, true) << matches[1][0];
  EXPECT_EQ(TurnLines(Replayed(late.dir)), matches[1]);
}

// The end lines of each match a machine played, in order.
std::vector<std::string> EndLines(const std::string& dir) {
  std::vector<std::string> ends;
  std::istringstream in(Read(dir + "/out.txt"));
  for (std::string l; std::getline(in, l);)
    if (l.rfind("end ", 0) == 0) ends.push_back(l);
  return ends;
}

// A field of a line ("settings=" and its value up to the next blank).
std::string Field(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name);
  if (at == std::string::npos) return "";
  const size_t from = at + 1 + name.size();
  return line.substr(from, line.find(' ', from) - from);
}

// A scripted mission makes its match a sandbox, not the next one: a machine that joined such a
// match late (its catch-up copy holds the sandbox) comes back to the wait room its host has,
// with the host's settings, as the machine that was there from the start does; the next
// match, on the default map, is equal on every machine.
TEST(VqsimMatch, ALateJoinerOfAScriptedMatchComesBackToItsHostsWaitRoom) {
  const std::string mission = std::string(VQ_MISSION_STAGE) + "/Crossfire.mis";
  const std::vector<std::string> two = {"--matches", "2"};
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "25", "--mission",
                                     mission, "--matches", "2", "--next-mission", ""});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proxy fp;
  MoveHold hold(AfterTurn(10));
  Proc first = JoinHeld(fp, hold, port, "first", {"--matches", "2"});
  Proc late = JoinLate(host, fp, hold, port, "late", two);
  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* p : {&first, &late}) EXPECT_EQ(Finish(*p, 30.0), 0) << p->dir << Read(p->dir + "/err.txt");
  const std::vector<std::string> ends = EndLines(host.dir);
  ASSERT_EQ(ends.size(), 2u) << Read(host.dir + "/err.txt");
  const std::string waitRoom = Field(ends[0], "settings=");
  ASSERT_EQ(waitRoom.size(), 24u) << ends[0];
  EXPECT_EQ(waitRoom.substr(16, 2), "00") << "the host's wait room is no sandbox";
  for (Proc* p : {&first, &late}) {
    const std::vector<std::string> own = EndLines(p->dir);
    ASSERT_EQ(own.size(), 2u) << p->dir;
    EXPECT_EQ(Field(own[0], "settings="), waitRoom) << p->dir << ": the wait room after the scripted match";
    EXPECT_EQ(ConsoleCount(p->dir, "the host is hostile"), 0) << p->dir;
  }
  const std::vector<std::vector<std::string>> matches = MatchLines(host.dir);
  ASSERT_EQ(matches.size(), 2u);
  ASSERT_FALSE(matches[1].empty());
  EXPECT_EQ(MatchLines(first.dir), matches);
  const std::vector<std::vector<std::string>> joined = MatchLines(late.dir);
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[1], matches[1]);
  EXPECT_EQ(TurnLines(Replayed(late.dir)), matches[1]);
}

// A host whose clients are slower than it plays a decided match's deciding turn and closing
// turns out, and its wait room sends the next map and its settings while the clients still
// play the deciding turn (their proxies hold everything from the host's run-turn of that turn
// until the host's wait room has sent its settings): they take them as their wait room's once
// their match has ended, no verdict, and every machine plays the next match equal.
TEST(VqsimMatch, AHostsWaitRoomAfterADecidedMatchWaitsForItsSlowerClients) {
  // Without joins or leaves the first battle is decided at turn kDeciding.
  constexpr int32_t kDeciding = kSeedDeciding;
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "5", "--seed", kDecidedSeed, "--turns", "60",
                                     "--matches", "2"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  HeldPastTheHostsEnd held(host, port, kDeciding, Match::kSettings, {"first", "second"},
                           {{"--matches", "2"}, {"--matches", "2"}});
  auto& [holds, proxies, clients] = held;
  EXPECT_EQ(Finish(host, 180.0), 0) << Read(host.dir + "/err.txt");
  for (Proc& p : clients) EXPECT_EQ(Finish(p, 60.0), 0) << p.dir << Read(p.dir + "/err.txt");
  for (auto& proxy : proxies) StopProxy(*proxy);
  const std::vector<std::vector<std::string>> matches = MatchLines(host.dir);
  ASSERT_EQ(matches.size(), 2u) << Read(host.dir + "/err.txt");
  EXPECT_NE(Field(EndLines(host.dir)[0], "winner="), "none") << "the first match is decided";
  for (size_t i = 0; i < clients.size(); ++i) {
    const Hold& hold = *holds[i];
    // The ordering: the deciding turn's run-turn, then the host's next map and settings, all
    // before this client had ended its match.
    EXPECT_TRUE(hold.released.load()) << clients[i].dir;
    EXPECT_FALSE(hold.clientHadEnded) << clients[i].dir;
    ASSERT_FALSE(hold.held.empty());
    EXPECT_EQ(hold.held.front()[0], Match::kRunTurn);
    EXPECT_TRUE(hold.Held(Match::kMissionChunk)) << clients[i].dir;
    EXPECT_EQ(MatchLines(clients[i].dir), matches) << clients[i].dir;
    EXPECT_EQ(ConsoleCount(clients[i].dir, "the host is hostile"), 0) << clients[i].dir << Read(clients[i].dir + "/Console.txt");
  }
  EXPECT_EQ(TurnLines(Replayed(clients[1].dir)), matches[1]);
}

// A host whose slower client still plays the deciding turn ends the match and seats a joiner
// in its wait room; the word of that join reaches the client during its deciding turn (its
// proxy holds everything from the host's run-turn of that turn until the host's player-joined
// message, then passes it all on at once). The client takes the join once the turn, and its
// match, is over here, as the host did: every machine prints the same turns and the replays
// agree.
TEST(VqsimMatch, AJoinThatReachesAClientDuringTheDecidingTurnWaitsForItsEnd) {
  // Without joins or leaves this battle is decided at turn kDeciding.
  constexpr int32_t kDeciding = kSeedDeciding;
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "5", "--seed", kDecidedSeed, "--turns", "60"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") == 1; }));
  Hold hold;
  hold.turn = kDeciding;
  hold.release = [](const Match::Bytes& frame) { return frame[0] == Match::kPlayerJoined; };
  Proxy p;
  p.down = [&](Proxy& proxy, const Match::Bytes& frame) { return hold.Down(proxy, frame); };
  Proc slow = JoinThrough(p, port, "slow");
  hold.client = &slow;
  // The host plays the decided match out without the slow client; the joiner comes to its
  // wait room.
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return Ended(host); })) << Read(host.dir + "/err.txt");
  Proc joiner = Spawn(Folder("joiner"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return hold.released.load(); }));
  // The ordering: the join reached the slow client with the deciding turn's run-turn, before
  // its match had ended.
  EXPECT_FALSE(hold.clientHadEnded);
  EXPECT_EQ(hold.held.front()[0], Match::kRunTurn);
  EXPECT_EQ(hold.held.back()[0], Match::kPlayerJoined);
  // The joiner is no part of the match: it goes before the host waits long for a start.
  SignalProgram(joiner.pid, SIGKILL);
  Finish(joiner, 5.0);
  ExpectAllAgree(host, {&first, &slow}, 60);
  StopProxy(p);
  EXPECT_EQ(TurnLines(host.dir).size(), size_t(kDeciding));
}

// Among honest machines none refuses a message, meets an event its stage does not expect, takes
// its host for a hostile or stalled one, or drops a player for taking no part: each is said on
// the machine's console.
// `known`: a refusal of an honest peer's message that this machine still makes, told apart.
void ExpectHonest(const Proc& p, const std::string& known = "") {
  const int32_t knownRefusals = known.empty() ? 0 : ConsoleCount(p.dir, "Match: refused " + known);
  EXPECT_EQ(ConsoleCount(p.dir, "Match: refused") - knownRefusals, 0) << p.dir << "\n" << Read(p.dir + "/Console.txt");
  for (const char* said : {"does not expect", "the host is hostile", "leaving the match", "leaving the host",
                           "dismissed", "takes no part in the turn", "dropped as lost"})
    EXPECT_EQ(ConsoleCount(p.dir, said), 0) << p.dir << ": " << said << "\n" << Read(p.dir + "/Console.txt");
}

// What a machine's message table said of its peers' messages, stage by stage ("--stages"):
// "TYPE ACT STAGE" lines, added to `met`. The table's word is not all: a machine that refused
// a message the table takes, or met an event its stage does not expect, says so on its console
// and, for the events, in its own lines.
void AddStagesMet(const Proc& p, std::vector<std::string>* met, const std::string& knownRefusal = "") {
  std::istringstream in(Read(p.dir + "/out.txt"));
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("stage ", 0) == 0) met->push_back(l.substr(6));
    EXPECT_NE(l.rfind("unexpected ", 0), 0u) << p.dir << ": " << l;
  }
  ExpectHonest(p, knownRefusal);
}

// The stage a "TYPE ACT STAGE" line names.
std::string StageOf(const std::string& met) {
  const size_t act = met.find(' ');
  return met.substr(met.find(' ', act + 1) + 1);
}

// Every message an honest host sends, in every stage its clients meet it in, is taken or held
// by the client's table, never a verdict: the host's own sends, in matches that pass every
// stage an honest host brings a client through (a late joiner's catch-up, a scripted match's
// repeated settings, two matches with the wait room between, a decided match whose host's
// next wait room reaches its clients during the deciding turn, and a match its host ends
// while the last turn plays).
TEST(VqsimMatch, AnHonestHostsMessagesAreTakenOrHeldInEveryStage) {
  // The hosts' own lines are kept apart: their stages are the host's.
  std::vector<std::string> met, hostMet;
  {
    const std::string mission = std::string(VQ_MISSION_STAGE) + "/Crossfire.mis";
    const std::vector<std::string> two = {"--matches", "2", "--stages"};
    Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "25", "--mission",
                                       mission, "--matches", "2", "--next-mission", "", "--stages"});
    const std::string port = HostPort(host);
    ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
    Proxy fp;
    MoveHold hold(AfterTurn(10));
    Proc first = JoinHeld(fp, hold, port, "first", {"--matches", "2", "--stages"});
    Proc late = JoinLate(host, fp, hold, port, "late", two);
    EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
    for (Proc* p : {&first, &late}) {
      EXPECT_EQ(Finish(*p, 30.0), 0) << p->dir << Read(p->dir + "/err.txt");
      AddStagesMet(*p, &met);
    }
    AddStagesMet(host, &hostMet);
  }
  {
    constexpr int32_t kDeciding = kSeedDeciding;
    Proc host = Spawn(Folder("decided"), {"--host", "0", "--players", "3", "--ships", "5", "--seed", kDecidedSeed, "--turns",
                                          "60", "--matches", "2", "--stages"});
    const std::string port = HostPort(host);
    ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
    const std::vector<std::string> args = {"--matches", "2", "--stages"};
    HeldPastTheHostsEnd held(host, port, kDeciding, Match::kSettings, {"slow", "slower"}, {args, args});
    auto& [holds, proxies, clients] = held;
    EXPECT_EQ(Finish(host, 180.0), 0) << Read(host.dir + "/err.txt");
    for (Proc& p : clients) {
      EXPECT_EQ(Finish(p, 60.0), 0) << p.dir << Read(p.dir + "/err.txt");
      AddStagesMet(p, &met);
    }
    for (auto& proxy : proxies) StopProxy(*proxy);
    for (const auto& hold : holds) EXPECT_TRUE(hold->released.load()) << "the wait room came during the deciding turn";
    AddStagesMet(host, &hostMet);
  }
  {
    // A host whose player ends the match while its last turn plays: its end, and its next
    // wait room's map and settings, come to a client in the middle of that turn's steps (its
    // proxy holds everything from that turn's run-turn until the settings).
    constexpr int32_t kLast = 6;
    Proc host = Spawn(Folder("ended"), {"--host", "0", "--players", "2", "--seed", "2", "--turns",
                                        std::to_string(kLast), "--matches", "2", "--end-in-turn", "--stages"});
    const std::string port = HostPort(host);
    ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
    Hold hold;
    hold.turn = kLast;
    bool ended = false;
    hold.release = [&ended](const Match::Bytes& frame) {
      ended = ended || frame[0] == Match::kEndOfMatch;
      return ended && frame[0] == Match::kSettings;
    };
    Proxy p;
    p.down = [&hold](Proxy& proxy, const Match::Bytes& frame) { return hold.Down(proxy, frame); };
    Proc client = JoinThrough(p, port, "mid-turn", {"--matches", "2", "--stages"});
    EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
    EXPECT_EQ(Finish(client, 60.0), 0) << Read(client.dir + "/err.txt");
    StopProxy(p);
    EXPECT_TRUE(hold.released.load()) << "the host's end came during its last turn";
    AddStagesMet(client, &met);
    // The client plays out the turn its host's end came in and says it has finished it: the
    // host, whose match has ended, lets that turn-finished pass without a word.
    AddStagesMet(host, &hostMet);
  }
  {
    // A host that plans slowly: its client hands its plan over as the first turn's planning
    // begins, and that move comes to the host in its own planning, however the two machines'
    // turns and links are paced (the matches above meet it there only when the client's move
    // outruns the host's own).
    Proc host = Spawn(Folder("slow-planner"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "1",
                                               "--idle", "--planning-time", "3,0", "--stages"});
    const std::string port = HostPort(host);
    ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
    Proxy p;
    Proc client = JoinThrough(p, port, "quick", {"--stages"});
    EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
    EXPECT_EQ(Finish(client, 30.0), 0) << Read(client.dir + "/err.txt");
    StopProxy(p);
    AddStagesMet(client, &met);
    AddStagesMet(host, &hostMet);
  }
  // A stage is met by a message taken or held there: one the table drops there (a keep-alive
  // in a stage that waits for none) does not meet it.
  std::set<std::string> stages;
  std::string all;
  // The host's own table, in its own stages: an honest player's message is taken, held (a move
  // for the next turn, the word that it is back for the end) or, after an end, its last words
  // dropped without one; never refused, never its sender dropped.
  std::set<std::string> hostStages;
  std::string hostAll;
  for (const std::string& m : hostMet) {
    EXPECT_EQ(m.find(" hostile "), std::string::npos) << "host: " << m;
    for (const char* act : {" refuse ", " verdict ", " dismiss "}) EXPECT_EQ(m.find(act), std::string::npos) << "host: " << m;
    if (m.find(" take ") != std::string::npos || m.find(" hold ") != std::string::npos) hostStages.insert(StageOf(m));
    hostAll += m + "\n";
  }
  // (Every other player's move in and the host's own not, every move in before the turn engine
  // starts, and the closing turns are not waited in here for a player's message.)
  for (const char* s : {"wait room", "planning", "move sent", "turn", "ended"})
    EXPECT_EQ(hostStages.count(s), 1u) << "no player's message taken or held in the host's stage " << s << "; met:\n"
                                       << hostAll;
  // The turn-finished of the turn its end came in, from the player who played it out.
  EXPECT_NE(hostAll.find(std::to_string(Match::kTurnFinished) + " drop ended\n"), std::string::npos) << hostAll;
  for (const std::string& m : met) {
    for (const char* act : {" hostile ", " refuse ", " leave "}) EXPECT_EQ(m.find(act), std::string::npos) << m;
    if (m.find(" take ") != std::string::npos || m.find(" hold ") != std::string::npos) stages.insert(StageOf(m));
    all += m + "\n";
  }
  // "others in" is not among them: these clients hand their plans over as planning begins, so
  // every other move is in only after their own. Nor is the wait room after a match: each host
  // here starts its next match before its wait room has answered.
  for (const char* s : {"joining", "seated", "starting", "copying", "catching up", "joining turn", "awaiting phase",
                        "first turn", "first turn all in", "planning", "move sent", "all in", "turn", "closing turns",
                        "host ended", "ending", "ending, host back", "after its match", "host's wait room"})
    EXPECT_EQ(stages.count(s), 1u) << "no message taken or held in the stage " << s << "; met:\n" << all;
}

// What a joiner's proxy saw come from its host: the turn phase word it was told first (the
// host's stage as it seated the joiner: planning 0, its own move sent 1, every other move in 3).
struct PhaseTold {
  std::atomic<int64_t> word{-1};
  Proxy::Pass Down(const Match::Bytes& frame) {
    uint32_t w = 0;
    if (frame[0] == Match::kTurnPhase && word.load() < 0 &&
        Match::ParseWord(Match::kTurnPhase, frame.data(), int32_t(frame.size()), &w))
      word.store(int64_t(w));
    return Proxy::kPass;
  }
};

// A joiner through a proxy that keeps the phase word it is told.
Proc JoinTold(Proxy& p, PhaseTold& told, const std::string& port, const std::string& name,
              const std::vector<std::string>& args = {"--stages"}) {
  p.down = [&told](Proxy&, const Match::Bytes& frame) { return told.Down(frame); };
  return JoinThrough(p, port, name, args);
}

// The host's stages a join can meet, with two joiners or more in each run, each machine
// printing its stages: an honest host and its honest clients agree on every turn, and none of
// them refuses a message or meets an event its stage does not expect.
//   - a quick host: a join in its wait room (before the start); one while its own move is in
//     and a client's move is held (seated at once, told "move sent"); one while a client's
//     turn-finished is held (the turn runs: the join waits for its end, then is seated);
//   - an idle host (it hands its plan over when its planning clock runs out): a join while
//     every client's move is in and its own is not (seated at once, the set reopened for its
//     move: told "planning", it waits for no planning of the host's), and one while a client's
//     move is held (seated at once, told "planning").
TEST(VqsimMatch, AHostTakesEveryHonestJoinInEveryStageOfItsTurn) {
  std::vector<std::string> met;
  {
    constexpr size_t kTurns = 12;
    Proc host = Spawn(Folder("quick"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", std::to_string(kTurns),
                                        "--stages"});
    const std::string port = HostPort(host);
    ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
    Proxy fp;
    MoveHold hold(AfterTurn(3));
    Proc first = JoinHeld(fp, hold, port, "first", {"--stages"});
    // Its own move sent: the host is quick, the first client's move of turn 4 is held.
    ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.standing.load(); }));
    const int32_t before = ConsoleCount(host.dir, "Logged in");
    Proxy mp;
    PhaseTold told;
    Proc moveSent = JoinTold(mp, told, port, "move-sent");
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") > before; }))
        << Read(host.dir + "/Console.txt");
    // The word follows the copy.
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return told.word.load() >= 0; })) << Read(moveSent.dir + "/err.txt");
    EXPECT_EQ(told.word.load(), int64_t(Match::P_MOVE_SENT));
    EXPECT_EQ(ConsoleCount(host.dir, "waits for the end of the turn"), 0);
    // The turn runs: the first client's turn-finished of turn 6 is held.
    ASSERT_TRUE(hold.LetGo(fp, AfterTurn(6), Match::kTurnFinished));
    ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.standing.load(); }));
    const int32_t seated = ConsoleCount(host.dir, "Logged in");
    Proc inTurn = Spawn(Folder("in-turn"), {"--join", "127.0.0.1:" + port, "--stages"});
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "waits for the end of the turn") > 0; }))
        << Read(host.dir + "/Console.txt");
    EXPECT_EQ(ConsoleCount(host.dir, "Logged in"), seated) << "not seated while the turn runs";
    ASSERT_TRUE(hold.LetGo(fp));
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") > seated; }))
        << Read(host.dir + "/Console.txt");
    ExpectAllAgree(host, {&first, &moveSent, &inTurn}, kTurns);
    EXPECT_EQ(TurnLines(host.dir).size(), kTurns);
    StopProxy(fp);
    StopProxy(mp);
    for (const Proc* p : {&host, &first, &moveSent, &inTurn}) AddStagesMet(*p, &met);
  }
  {
    // The idle host's planning clock: the first turn's countdown and kPlan seconds, then
    // kPlan seconds a turn; every join below is seated well inside it.
    const std::string kPlan = "15";
    Proc host = Spawn(Folder("idle"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "2", "--idle",
                                       "--planning-time", kPlan + ",0", "--stages"});
    const std::string port = HostPort(host);
    ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
    // The first client's moves from turn 2 on are held; its move of turn 1 is counted going up.
    Proxy fp;
    std::atomic<int32_t> movesUp{0};
    MoveHold hold(AfterTurn(1));
    fp.up = [&](Proxy& proxy, const Match::Bytes& frame) {
      const Proxy::Pass pass = hold.Up(proxy, frame);
      if (pass == Proxy::kPass && frame[0] == Match::kMove) ++movesUp;
      return pass;
    };
    Proc first = JoinThrough(fp, port, "first", {"--stages"});
    // Every other move in: the first client's move of turn 1 is at the host, its own is not.
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return movesUp.load() > 0; }));
    const int32_t before = ConsoleCount(host.dir, "Logged in");
    Proxy op;
    PhaseTold othersInTold;
    Proc othersIn = JoinTold(op, othersInTold, port, "others-in");
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") > before; }))
        << Read(host.dir + "/Console.txt");
    EXPECT_TRUE(TurnLines(host.dir).empty()) << "seated before the host's own move of turn 1";
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return othersInTold.word.load() >= 0; }))
        << Read(othersIn.dir + "/err.txt");
    EXPECT_EQ(othersInTold.word.load(), int64_t(Match::P_COLLECTING_MOVES)) << "the set reopened for its move";
    EXPECT_EQ(ConsoleCount(host.dir, "waits for the end of the turn"), 0);
    // Planning: the first client's move of turn 2 is held, the host's own is not made.
    ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.standing.load(); }));
    Proxy pp;
    PhaseTold planningTold;
    Proc planning = JoinTold(pp, planningTold, port, "planning");
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") > before + 1; }))
        << Read(host.dir + "/Console.txt");
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return planningTold.word.load() >= 0; }))
        << Read(planning.dir + "/err.txt");
    EXPECT_EQ(planningTold.word.load(), int64_t(Match::P_COLLECTING_MOVES));
    EXPECT_EQ(TurnLines(host.dir).size(), 1u) << "seated in turn 2";
    ASSERT_TRUE(hold.LetGo(fp));
    ExpectAllAgree(host, {&first, &othersIn, &planning}, 2);
    EXPECT_EQ(TurnLines(host.dir).size(), 2u);
    for (Proxy* p : {&fp, &pp, &op}) StopProxy(*p);
    for (const Proc* p : {&host, &first, &othersIn, &planning}) AddStagesMet(*p, &met);
  }
  for (const std::string& m : met) EXPECT_EQ(m.find(" hostile "), std::string::npos) << m;
}

// A host whose decided match has ended waits for its slower client (its proxy holds everything
// from the host's run-turn of the deciding turn until the word of a new player) when a joiner
// comes: the joiner is seated in the host's wait room and plays the next match; the slow client
// plays the deciding turn and the closing turns out, then takes the end, the join and the next
// match. Every machine agrees on both matches, and none refuses a message or meets an event
// its stage does not expect.
TEST(VqsimMatch, AJoinWhileTheHostsEndWaitsForItsPlayersIsSeatedForTheNextMatch) {
  constexpr int32_t kDeciding = kSeedDeciding;
  const std::vector<std::string> two = {"--matches", "2", "--stages"};
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "5", "--seed", kDecidedSeed, "--turns",
                                     "60", "--matches", "2", "--stages"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port, "--matches", "2", "--stages"});
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") == 1; }));
  Hold hold;
  hold.turn = kDeciding;
  hold.release = [](const Match::Bytes& frame) { return frame[0] == Match::kPlayerJoined; };
  Proxy p;
  p.down = [&hold](Proxy& proxy, const Match::Bytes& frame) { return hold.Down(proxy, frame); };
  Proc slow = JoinThrough(p, port, "slow", two);
  hold.client = &slow;
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return Ended(host); })) << Read(host.dir + "/err.txt");
  Proc joiner = Spawn(Folder("joiner"), {"--join", "127.0.0.1:" + port, "--stages"});
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return hold.released.load(); })) << Read(host.dir + "/Console.txt");
  // The ordering: the deciding turn's run-turn, the host's next map (its match had ended) and
  // the join, while the slow client had not played the deciding turn (the host's end still
  // waited for it).
  EXPECT_FALSE(hold.clientHadEnded);
  EXPECT_EQ(hold.held.front()[0], Match::kRunTurn);
  EXPECT_TRUE(hold.Held(Match::kMissionChunk));
  EXPECT_EQ(Finish(host, 180.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* c : {&first, &slow, &joiner}) EXPECT_EQ(Finish(*c, 60.0), 0) << c->dir << Read(c->dir + "/err.txt");
  StopProxy(p);
  const std::vector<std::vector<std::string>> matches = MatchLines(host.dir);
  ASSERT_EQ(matches.size(), 2u) << Read(host.dir + "/err.txt");
  EXPECT_EQ(matches[0].size(), size_t(kDeciding));
  ASSERT_FALSE(matches[1].empty());
  for (const Proc* c : {&first, &slow}) EXPECT_EQ(MatchLines(c->dir), matches) << c->dir;
  EXPECT_EQ(MatchLines(joiner.dir), std::vector<std::vector<std::string>>{matches[1]});
  EXPECT_EQ(TurnLines(Replayed(joiner.dir)), matches[1]);
  std::vector<std::string> met;
  for (const Proc* c : {&host, &first, &slow, &joiner}) AddStagesMet(*c, &met);
}

// A joiner's catch-up copy is on its way (its proxy holds everything from the copy's first
// piece) when the host's player ends the match (--end-at-join): the joiner plays the copy, takes
// its record, the turn's phase and the end, and ends its own match. No turn can run meanwhile:
// every turn waits for the joiner's move, which goes out once its copy is played. Every
// machine agrees, and none refuses a message, takes its host for a hostile one or meets an
// event its stage does not expect.
TEST(VqsimMatch, AMatchEndedWhileAJoinIsCopied) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "70", "--end-at-join",
                                     "--stages"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proxy fp;
  MoveHold hold(AfterTurn(10));
  Proc first = JoinHeld(fp, hold, port, "first", {"--stages"});
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.standing.load(); }));
  // The joiner's frames from the copy's first piece are held until the host's end has come.
  std::mutex lock;
  std::vector<Match::Bytes> held;
  std::atomic<bool> released{false};
  bool joinerHadEnded = true;
  Proc late;
  Proxy lp;
  lp.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    std::lock_guard<std::mutex> guard(lock);
    if (released.load()) return Proxy::kPass;
    if (held.empty() && frame[0] != Match::kCatchUpChunk) return Proxy::kPass;
    held.push_back(frame);
    if (frame[0] != Match::kEndOfMatch) return Proxy::kDrop;
    joinerHadEnded = Ended(late);
    for (const Match::Bytes& b : held)
      if (!proxy.Inject(b)) return Proxy::kCut;
    released.store(true);
    return Proxy::kDrop;
  };
  {
    std::lock_guard<std::mutex> guard(lock);
    late = JoinThrough(lp, port, "late", {"--stages"});
  }
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return released.load(); })) << Read(host.dir + "/Console.txt");
  // The first client may have taken the end and left by now: its held move then goes nowhere.
  hold.LetGo(fp);
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* c : {&first, &late}) EXPECT_EQ(Finish(*c, 30.0), 0) << c->dir << Read(c->dir + "/err.txt");
  StopProxy(fp);
  StopProxy(lp);
  {
    // The ordering: the whole join (the copy, the record, the phase) and then the end, all
    // held while the joiner had not ended its match.
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_FALSE(joinerHadEnded);
    ASSERT_GE(held.size(), 4u);
    EXPECT_EQ(held.front()[0], Match::kCatchUpChunk);
    EXPECT_EQ(held.back()[0], Match::kEndOfMatch);
    bool phase = false;
    for (const Match::Bytes& b : held) phase = phase || b[0] == Match::kTurnPhase;
    EXPECT_TRUE(phase) << "the phase came before the end";
  }
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_NE(Read(host.dir + "/out.txt").find("winner=none"), std::string::npos);
  for (const Proc* c : {&first, &late}) EXPECT_EQ(TurnLines(c->dir), expected) << c->dir;
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  std::vector<std::string> met;
  for (const Proc* c : {&host, &first, &late}) AddStagesMet(*c, &met);
}

// A join waits for the end of the host's turn (its first client's turn-finished is held) when
// another player's link is lost: the host tells every link of the leave, the waiting joiner's
// too, before it has a seat or a copy. The joiner lets it pass without a word (its copy,
// taken after the leave, carries it), is seated once the turn ends, and plays on equal; no
// machine refuses a message or meets an event its stage does not expect.
TEST(VqsimMatch, ALeaveTheHostTellsAWaitingJoinerPassesWithoutAWord) {
  constexpr size_t kTurns = 12;
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--seed", "2", "--turns", std::to_string(kTurns),
                                     "--stages"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proxy fp;
  MoveHold hold(AfterTurn(3));
  Proc first = JoinHeld(fp, hold, port, "first", {"--stages"});
  Proc leaver = Spawn(Folder("leaver"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.standing.load(); })) << Read(host.dir + "/err.txt");
  // The turn runs: the first client's turn-finished of turn 5 is held.
  ASSERT_TRUE(hold.LetGo(fp, AfterTurn(4), Match::kTurnFinished));
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.standing.load(); }));
  const int32_t seated = ConsoleCount(host.dir, "Logged in");
  Proc joiner = Spawn(Folder("joiner"), {"--join", "127.0.0.1:" + port, "--stages"});
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "waits for the end of the turn") > 0; }))
      << Read(host.dir + "/Console.txt");
  SignalProgram(leaver.pid, SIGKILL);
  Finish(leaver, 5.0);
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged Off") > 0; }))
      << Read(host.dir + "/Console.txt");
  // The ordering: the leave was told while the join still waited.
  EXPECT_EQ(ConsoleCount(host.dir, "Logged in"), seated) << "not seated while the turn runs";
  ASSERT_TRUE(hold.LetGo(fp));
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") > seated; }))
      << Read(host.dir + "/Console.txt");
  ExpectAllAgree(host, {&first, &joiner}, kTurns);
  StopProxy(fp);
  std::vector<std::string> met;
  for (const Proc* p : {&host, &first, &joiner}) AddStagesMet(*p, &met);
  EXPECT_NE(std::find(met.begin(), met.end(), std::to_string(Match::kPlayerLeft) + " drop joining"), met.end())
      << "the leave reached the joiner before its seat";
}

// Players without ships join and leave: a client holding every squad's move may wait for the
// run-turn while the host still waits for the leaver's move, and a later joiner's copy holds
// the earlier joiner's arrival. A leave lands before or after a turn on every machine alike.
TEST(VqsimMatch, JoinersWhoLeaveAgainChangeNoMachinesTurns) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "9", "--turns", "120"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty());
  Proxy fp;
  MoveHold hold(AfterTurn(10));
  Proc first = JoinHeld(fp, hold, port, "first");
  Proc leaver = JoinLate(host, fp, hold, port, "leaver");
  hold.HoldNext();
  Proc second = JoinLate(host, fp, hold, port, "second");
  // The joiners came in near turn 11: ten turns later the second plays live (comparing its
  // count with the host's, read a moment apart, could miss on a loaded machine).
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return TurnLines(second.dir).size() > 20; }))
      << Read(second.dir + "/err.txt") << Read(host.dir + "/err.txt");
  SignalProgram(leaver.pid, SIGKILL);
  Finish(leaver, 5.0);
  ExpectAllAgree(host, {&first, &second}, 120);
}

// The host keeps its copy of the match for late joiners only while the recording fits it. Forty
// ships outgrow it near turn 440; a joiner after that is told why and refused, and the match
// goes on as before for the host, its client and the replay.
TEST(VqsimMatch, AJoinerIsRefusedOnceTheMatchHasOutgrownItsCatchUpCopy) {
  constexpr size_t kTurns = 500;
  const std::string hostDir = Folder("host");
  WriteWalledInMission(hostDir + "/Walled.mis", 8);
  Proc host = Spawn(hostDir, {"--host", "0", "--players", "2", "--seed", "2", "--turns", std::to_string(kTurns),
                              "--mission", "Walled.mis"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  // The host says when it drops the copy; the client's moves are held from then on until the
  // host has refused the joiner, so the joiner comes to a running match.
  Proxy fp;
  MoveHold hold([&](Proxy&) { return ConsoleCount(host.dir, "has outgrown its catch-up copy") > 0; });
  Proc first = JoinHeld(fp, hold, port, "first");
  // The host's chat (and so its log) says whom it refused and why.
  const std::string refusal = " could not join. The match can no longer be joined.";
  Proc late = JoinWhileHeld(host, fp, hold, [&] { return Spawn(Folder("late"), {"--join", "127.0.0.1:" + port}); },
                            nullptr, refusal);
  EXPECT_GT(Read(host.dir + "/TempRep.rep").size(), Replay::kMirrorBytes);
  EXPECT_LT(TurnLines(host.dir).size(), kTurns);
  EXPECT_EQ(Finish(late, 30.0), 1) << Read(late.dir + "/err.txt");
  EXPECT_EQ(ConsoleCount(host.dir, refusal), 1);
  // The drop ends the joiner's connect while it still waits for its link to be complete, or,
  // when the link was complete first, the joiner's wait to be placed. The host's word comes
  // before the drop: either way the joiner says it in one box, under "Unable to connect!".
  const std::string err = Read(late.dir + "/err.txt");
  EXPECT_TRUE(err.find("vqsim: cannot join 127.0.0.1:" + port) != std::string::npos ||
              err.find("vqsim: the host closed the connection") != std::string::npos)
      << err;
  EXPECT_EQ(ConsoleCount(late.dir, "[Connect] Unable to connect!\nThe match can no longer be joined.\n"), 1)
      << Read(late.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(late.dir, "Unable to connect!"), 1);
  EXPECT_TRUE(TurnLines(late.dir).empty());
  // Nobody in the match heard of a new player.
  EXPECT_EQ(ConsoleCount(host.dir, "Logged in"), 1);

  ExpectAllAgree(host, {&first}, kTurns);
  EXPECT_EQ(TurnLines(host.dir).size(), kTurns);
  EXPECT_EQ(ConsoleCount(first.dir, "Logged in"), 0);
}

// Players who all hand their moves over at once leave a turn's moves uncollected only for a
// moment: a joiner is seated between two turns all the same, caught up, and plays on equal.
TEST(VqsimMatch, AJoinerIsSeatedBetweenTurnsHoweverFastThePlayersHandOver) {
  constexpr size_t kTurns = 300;
  const std::string hostDir = Folder("host");
  WriteWalledInMission(hostDir + "/Walled.mis", 8);
  Proc host = Spawn(hostDir, {"--host", "0", "--players", "2", "--seed", "2", "--turns", std::to_string(kTurns),
                              "--mission", "Walled.mis"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return TurnLines(host.dir).size() >= 10; }));
  Proc late = Spawn(Folder("late"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") == 2; }))
      << Read(host.dir + "/Console.txt");
  EXPECT_LT(TurnLines(host.dir).size(), kTurns) << "seated in the running match";
  ExpectAllAgree(host, {&first, &late}, kTurns);
}

// Skill purchases and resets made at moments 1 to 20 ms apart by every machine's player, in
// planning and while turns run: each lands at the same turn start on every machine, so every
// machine and the replays print the same turns. Several runs, each with its own timings.
class VqsimSkillChanges : public ::testing::TestWithParam<int> {};

TEST_P(VqsimSkillChanges, EveryMachineAndTheReplayAgreeOnEveryTurn) {
  const std::string run = std::to_string(GetParam());
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns", "40",
                                     "--purse", "5000", "--skills", run + "1"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port, "--skills", run + "2"});
  Proc second = Spawn(Folder("second"), {"--join", "127.0.0.1:" + port, "--skills", run + "3"});
  ExpectAllAgree(host, {&first, &second}, 40);
  // The players changed their skills all through the match, and spent money on resets. (The
  // changes shape the battle: with some timings it is decided before its twentieth turn.)
  const ReplayRecords made = RecordsOf(Read(host.dir + "/TempRep.rep"));
  EXPECT_GE(made.snapshots, 10);
  EXPECT_GE(made.purchases, 20);
  EXPECT_GE(made.resets, 3);
  EXPECT_EQ(RecordsOf(Read(second.dir + "/TempRep.rep")).purchases, made.purchases);
  // Every change an honest player made was allowed where it landed (a client's last ones may
  // reach a host whose match has ended, which refuses them).
  for (const char* refusal : {"a skill purchase past", "a skill reset without", "an equip that fits no"})
    EXPECT_EQ(ConsoleCount(host.dir, refusal), 0) << refusal;
  for (Proc* p : {&first, &second}) EXPECT_EQ(ConsoleCount(p->dir, "Match: refused"), 0) << p->dir;
}

INSTANTIATE_TEST_SUITE_P(Runs, VqsimSkillChanges, ::testing::Values(1, 2, 3));

// The same with equips: every player holds components, missiles and upgrades and fits them to
// its ships now and then; each lands at a turn start on every machine, and the replays fit
// them there too.
TEST(VqsimMatch, EquipsLandAlikeOnEveryMachineAndInTheReplays) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns", "30",
                                     "--purse", "5000", "--stock", "12", "--skills", "41", "--equips"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port, "--skills", "42", "--equips"});
  Proc second = Spawn(Folder("second"), {"--join", "127.0.0.1:" + port, "--skills", "43", "--equips"});
  ExpectAllAgree(host, {&first, &second}, 30);
  EXPECT_GE(RecordsOf(Read(host.dir + "/TempRep.rep")).equips, 5);
}

// A small recorded match whose replay file the damage cases start from.
std::string RecordedReplay() {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "3", "--turns", "4"});
  const std::string port = HostPort(host);
  Proc client = Spawn(Folder("client"), {"--join", "127.0.0.1:" + port});
  EXPECT_EQ(Finish(host, 30.0), 0);
  EXPECT_EQ(Finish(client, 10.0), 0);
  return Read(host.dir + "/TempRep.rep");
}

void PutI32(std::string& s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(uint32_t(v) >> (8 * i));
}

TEST(VqsimMatch, DamagedReplayFilesAreRefusedWithAMessage) {
  const std::string good = RecordedReplay();
  ASSERT_GT(good.size(), 25740u);
  // The world section: game type, squad count, two squads of 372 bytes, asteroid fields of
  // 148 bytes, then four empty tables; the records follow (the first: six ships).
  const size_t world = 25740;
  const size_t fields = size_t(uint8_t(good[world + 8 + 2 * 372]));
  const size_t records = world + 8 + 2 * 372 + 4 + fields * 148 + 16;
  ASSERT_EQ(good.substr(records, 4), std::string("\x06\x00\x00\x00", 4));
  struct Damage {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  std::vector<Damage> cases;
  cases.push_back({"cut header", good.substr(0, 1000), "header is cut"});
  {
    std::string s = good;
    PutI32(s, 4, 33);
    cases.push_back({"player count 33", s, "player count"});
  }
  {
    std::string s = good;
    PutI32(s, 4, -1);
    cases.push_back({"player count -1", s, "player count"});
  }
  {
    std::string s = good;
    s[8 + 772 + 40] = char(100);  // player 1: 100 components and 100 missiles
    s[8 + 772 + 41] = char(100);
    cases.push_back({"items past 120", s, "120 items"});
  }
  {
    std::string s = good;
    PutI32(s, world + 4, 100000);
    cases.push_back({"squad count", s, "squad count"});
  }
  {
    std::string s = good;
    s += std::string("\x9c\xff\xff\xff", 4);  // -100: an equip record cut short
    cases.push_back({"cut record", s, "cut short"});
  }
  {
    std::string s = good;
    std::string equip(20, '\0');
    PutI32(equip, 0, -100);
    PutI32(equip, 12, 0);
    PutI32(equip, 16, 200);  // item 200 of a 120-place list
    cases.push_back({"equip item index", s + equip, "equip record"});
  }
  {
    std::string skill(20, '\0');
    PutI32(skill, 0, -101);
    PutI32(skill, 4, 1);
    PutI32(skill, 8, 9);  // skill 9 of eight
    cases.push_back({"skill index", good + skill, "skill change"});
  }
  {
    std::string out(4, '\0');
    PutI32(out, 0, -6);  // log-out of player 5 of two
    cases.push_back({"log-out index", good + out, "log-out"});
  }
  {
    std::string tag(4, '\0');
    PutI32(tag, 0, -50);
    cases.push_back({"unknown tag", good + tag, "unknown record tag"});
  }
  {
    std::string s = good.substr(0, records + 4 + 40);  // the first snapshot cut inside
    cases.push_back({"cut snapshot", s, "cut short"});
  }
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    const std::string dir = Folder("damaged");
    std::ofstream(dir + "/bad.rep", std::ios::binary) << d.bytes;
    Proc p = Spawn(dir, {"--replay", "bad.rep"});
    EXPECT_EQ(Finish(p, 20.0), 1);
    const std::string err = Read(dir + "/err.txt");
    EXPECT_NE(err.find("vqsim: bad.rep: "), std::string::npos) << err;
    EXPECT_NE(err.find(d.reason), std::string::npos) << err;
    EXPECT_TRUE(TurnLines(dir).empty());
  }
  const std::string dir = Folder("missing");
  Proc p = Spawn(dir, {"--replay", "none.rep"});
  EXPECT_EQ(Finish(p, 20.0), 1);
  EXPECT_NE(Read(dir + "/err.txt").find("cannot open none.rep"), std::string::npos);
}

// A host on a full disk (no file of it may grow past the replay's header and world): the
// recording stops at the first record that does not fit, and the host says so on its standard
// error, since its console log cannot be written either; the match plays on, as the client's
// turns show.
TEST(VqsimMatch, ARecordingStoppedByAFullDiskIsSaidOnStandardError) {
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "3", "--turns", "30"}, 28000);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc client = Spawn(Folder("client"), {"--join", "127.0.0.1:" + port});
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(client, 20.0), 0) << Read(client.dir + "/err.txt");
  const std::string err = Read(host.dir + "/err.txt");
  EXPECT_NE(err.find("Replay recording stopped: TempRep.rep could not be written: "), std::string::npos) << err;
  EXPECT_EQ(Read(client.dir + "/err.txt").find("Replay recording stopped"), std::string::npos);
  EXPECT_LE(Read(host.dir + "/TempRep.rep").size(), 28000u);
  const std::vector<std::string> turns = TurnLines(client.dir);
  ASSERT_FALSE(turns.empty());
  EXPECT_EQ(TurnLines(host.dir), turns);
}

}  // namespace
