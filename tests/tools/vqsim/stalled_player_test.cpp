// A seated player who stays connected but takes no part in the turns, beside a vqsim host and
// honest vqsim clients: a second connection saying a seated client's hello in the middle of
// the match and then only keeping alive; a client whose link is cut without the host hearing
// of it, its hello said again by a new connection; a client whose moves are held back while
// everything else it sends goes through. The host is given small figures for the turn's
// wait. Each match is played to its end: the stalled player is dropped once, with who and why
// said on the host's console and in the chat line of every machine, and the honest machines
// and their replays agree on every turn.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"
#include "game/match/RawClient.h"

namespace {

using namespace VqsimProcs;

// A planning time of 1 s and 0.5 s a ship and a grace of 3 s: a move is overdue 6 s into a
// turn's planning with 4 ships, a turn-finished message 5 s into its play (a turn's play counts
// 2 s), a joiner's first move 4 s plus 2 s a turn of its catch-up after its join.
const std::vector<std::string> kSmallWait = {"--planning-time", "1,0.5", "--wait-grace", "3"};
constexpr int32_t kTurns = 20;

Proc StartHost() {
  std::vector<std::string> args = {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns",
                                   std::to_string(kTurns)};
  args.insert(args.end(), kSmallWait.begin(), kSmallWait.end());
  return Spawn(Folder("host"), args);
}

// A connection saying `name`'s hello and the game-data fingerprint its client said (`fingerprint`,
// so that the host seats it at once), then sending keep-alives (and reading what comes) until
// the host ends it. True when it was ended; the chat lines it was sent go to `chat`.
bool KeepAliveUntilDropped(const std::string& port, const std::string& name, const Match::Bytes& fingerprint,
                           std::vector<std::string>* chat) {
  RawClient raw(uint16_t(std::stoi(port)), name.c_str(), 0, RawClient::kHelloAlone);
  EXPECT_TRUE(raw.ok());
  EXPECT_FALSE(fingerprint.empty()) << "the copied client said its fingerprint";
  raw.Send(fingerprint);
  auto nextKeepAlive = std::chrono::steady_clock::now();
  const bool dropped = WaitUntil(60.0 * kPatience, [&] {
    // Twice a second: more often than a machine's own (every 2 s).
    if (std::chrono::steady_clock::now() >= nextKeepAlive) {
      raw.Send(Match::BuildTypeOnly(Match::kKeepAlive));
      nextKeepAlive += std::chrono::milliseconds(500);
    }
    raw.All();
    return raw.Closed();
  });
  for (const Match::Bytes& b : raw.Of(Match::kChat)) {
    Match::ChatMessage m;
    if (Match::ParseChat(b.data(), int32_t(b.size()), &m)) chat->push_back(m.text);
  }
  return dropped;
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The match played to its end by the host and the honest clients: equal on every turn, the
// replays too; the host said `drops` players dropped, each once.
void ExpectHonestMachinesAgree(Proc& host, const std::vector<Proc*>& honest, int32_t drops) {
  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* p : honest) EXPECT_EQ(Finish(*p, 30.0), 0) << p->dir << Read(p->dir + "/err.txt");
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ConsoleCount(host.dir, "takes no part in the turn"), drops) << Read(host.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(host.dir, "silent for"), 0) << "dropped for its part in the turn, not for silence";
  for (Proc* p : honest) EXPECT_EQ(TurnLines(p->dir), expected) << p->dir;
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(honest.back()->dir)), expected);
}

TEST(StalledPlayer, ASecondConnectionSayingASeatedClientsHelloIsDroppedAfterItsCatchUpBound) {
  Proc host = StartHost();
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  // The first client's link is watched for what it says of itself, and its moves are held
  // from the sixth turn on until the second connection is seated, so that the second
  // connection finds the match running.
  Proxy p;
  MoveHold hold(AfterTurn(5));
  Proc first = JoinHeld(p, hold, port, "first");
  Proc second = Spawn(Folder("second"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.standing.load(); }));
  const std::string name = p.ClientName();
  ASSERT_FALSE(name.empty());
  std::vector<std::string> told;
  std::thread twin([&, fingerprint = p.ClientFingerprint()] {
    EXPECT_TRUE(KeepAliveUntilDropped(port, name, fingerprint, &told)) << "the connection was dropped";
  });
  EXPECT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") >= 3; }));
  EXPECT_TRUE(hold.LetGo(p));
  twin.join();

  ExpectHonestMachinesAgree(host, {&first, &second}, 1);
  StopProxy(p);
  // Seated as a joiner of the running match, then dropped, once; every machine says why.
  EXPECT_EQ(ConsoleCount(host.dir, "Logged in"), 3);
  const std::string why = name + " was dropped: it did not catch up with the match and move within";
  for (const Proc* p : {&host, &first, &second}) EXPECT_EQ(ConsoleCount(p->dir, why), p == &host ? 2 : 1) << p->dir;
  EXPECT_TRUE(AnyContains(told, why)) << "the dropped connection was told";
  EXPECT_GE(TurnLines(host.dir).size(), 6u) << "the match went on past the drop";
}

TEST(StalledPlayer, ACutClientAndTheConnectionSayingItsHelloAgainAreBothDropped) {
  Proc host = StartHost();
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proxy p;
  // The link dies in the middle of turn 5, its run-turn message lost: the host waits for the
  // client's turn-finished message, keep-alives and all gone with it.
  p.down = [](Proxy& proxy, const Match::Bytes& frame) {
    if (frame[0] != Match::kRunTurn || proxy.running != 5) return Proxy::kPass;
    proxy.CutHalfOpen();
    return Proxy::kDrop;
  };
  Proc cut = JoinThrough(p, port, "cut");
  Proc other = Spawn(Folder("other"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return p.halfOpen.load(); }));
  const std::string name = p.ClientName();
  ASSERT_FALSE(name.empty());
  // The join waits for the end of that turn, which waits for the cut client's drop.
  std::vector<std::string> told;
  EXPECT_TRUE(KeepAliveUntilDropped(port, name, p.ClientFingerprint(), &told));

  ExpectHonestMachinesAgree(host, {&other}, 2);
  EXPECT_EQ(Finish(cut, 30.0), 0) << Read(cut.dir + "/err.txt");
  StopProxy(p);
  for (const std::string& why : {name + " was dropped: it did not finish turn 5 within",
                                name + " was dropped: it did not catch up with the match and move within"}) {
    EXPECT_EQ(ConsoleCount(host.dir, why), 2) << why;
    EXPECT_EQ(ConsoleCount(other.dir, why), 1) << why;
  }
  EXPECT_TRUE(AnyContains(told, name + " was dropped: it did not catch up"));
  // Up to the cut the cut client played the host's turns.
  const std::vector<std::string> hostLines = TurnLines(host.dir), cutLines = TurnLines(cut.dir);
  ASSERT_EQ(cutLines.size(), 4u);
  EXPECT_EQ(cutLines, std::vector<std::string>(hostLines.begin(), hostLines.begin() + 4));
}

// A scripted mission is a sandbox, whose planning clock is held: a player who never presses
// ADVANCE is named on every machine's chat line once its planning time has passed, once however
// many repeat periods the wait lasts, and dropped at the sandbox's own bound; the others play
// on, equal. With --notice every machine shows a notice naming it (its own machine too), from
// the moment its planning time is past until the drop: the one line each machine prints as its
// notice changes.
struct IdleCase {
  const char* name;
  int32_t turns;
  int32_t sandboxWait;  // s
  int32_t waitingRepeat;  // s; 0 leaves the default period (20 s, longer than the wait)
  bool notice;  // each machine prints its notice, reckoned by the host's figures of the wait
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class IdleSandboxPlayer : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleSandboxPlayer, IsNamedAsTheTurnWaitsAndDroppedAtItsBound) {
  const IdleCase& c = GetParam();
  std::vector<std::string> args = {"--host", "0", "--players", "3", "--seed", "9", "--turns", std::to_string(c.turns),
                                   "--mission", std::string(VQ_MISSION_STAGE) + "/Crossfire.mis", "--sandbox-wait",
                                   std::to_string(c.sandboxWait)};
  if (c.waitingRepeat > 0) args.insert(args.end(), {"--waiting-repeat", std::to_string(c.waitingRepeat)});
  if (c.notice) args.push_back("--notice");
  args.insert(args.end(), kSmallWait.begin(), kSmallWait.end());
  Proc host = Spawn(Folder("host"), args);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  std::vector<std::string> idleArgs = {"--join", "127.0.0.1:" + port, "--idle", "--name", "Idler"};
  std::vector<std::string> otherArgs = {"--join", "127.0.0.1:" + port};
  if (c.notice) {
    // Each machine reckons the wait by its own figures: the clients are given the host's.
    for (std::vector<std::string>* a : {&idleArgs, &otherArgs}) {
      a->push_back("--notice");
      a->insert(a->end(), kSmallWait.begin(), kSmallWait.end());
    }
  }
  Proc idle = Spawn(Folder("idle"), idleArgs);
  Proc other = Spawn(Folder("other"), otherArgs);

  ExpectHonestMachinesAgree(host, {&other}, 1);
  EXPECT_EQ(Finish(idle, 30.0), 0) << Read(idle.dir + "/err.txt");
  // Three ships: a planning time of 2.5 s, the start countdown of 4 s and a plan's transit of
  // 5 s; then the sandbox's bound.
  const std::string waiting = "Turn 1 is waiting for Idler.";
  const std::string why =
      "Idler was dropped: its move for turn 1 did not come within " + std::to_string(c.sandboxWait) + " seconds.";
  for (const Proc* m : {&host, &other, &idle}) {
    // The idler's own machine names its player "you", in its line and its notice alike.
    const std::string said = m == &idle ? "Turn 1 is waiting for you." : waiting;
    EXPECT_EQ(ConsoleCount(m->dir, said), 1) << m->dir;
    std::vector<std::string> notices;
    std::istringstream out(Read(m->dir + "/out.txt"));
    for (std::string l; std::getline(out, l);)
      if (l.rfind("notice ", 0) == 0) notices.push_back(l);
    // Shown once the idler's planning time was past, gone with its drop; no other wait. The
    // idler's own machine may end its match before it looks again.
    std::vector<std::string> expected;
    if (c.notice) expected = {"notice " + said, "notice none"};
    if (c.notice && m == &idle && notices.size() == 1) expected.pop_back();
    EXPECT_EQ(notices, expected) << m->dir;
  }
  const std::string log = Read(host.dir + "/Console.txt");
  EXPECT_LT(log.find(waiting), log.find(why)) << "said while the turn waited";
  EXPECT_EQ(ConsoleCount(host.dir, why), 2);
  EXPECT_EQ(ConsoleCount(other.dir, why), 1);
  EXPECT_EQ(ConsoleCount(idle.dir, "You were dropped from the match.\n" + why), 1);
  EXPECT_GT(TurnLines(host.dir).size(), 1u) << "the match went on past the drop";
}

INSTANTIATE_TEST_SUITE_P(
    StalledPlayer, IdleSandboxPlayer,
    ::testing::Values(IdleCase{"SaidOnTheChatLine", 12, 15, 0, false},
                      // The wait lasts several repeat periods (3 s): the line is still said once.
                      IdleCase{"ShownAsANoticeOnEveryMachine", 4, 20, 3, true}),
    [](const ::testing::TestParamInfo<IdleCase>& i) { return std::string(i.param.name); });

TEST(StalledPlayer, AClientWhoseMovesAreHeldBackIsDroppedOnceItsPlanningTimeAndGraceArePast) {
  Proc host = StartHost();
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proxy p;
  // From turn 4 on the client's moves go nowhere; its keep-alives and the rest go through.
  p.up = [](Proxy& proxy, const Match::Bytes& frame) {
    return frame[0] == Match::kMove && proxy.running >= 3 ? Proxy::kDrop : Proxy::kPass;
  };
  Proc held = JoinThrough(p, port, "held");
  Proc other = Spawn(Folder("other"), {"--join", "127.0.0.1:" + port});

  ExpectHonestMachinesAgree(host, {&other}, 1);
  EXPECT_EQ(Finish(held, 30.0), 0) << Read(held.dir + "/err.txt");
  StopProxy(p);
  const std::string why = p.ClientName() + " was dropped: its move for turn 4 did not come within 6 seconds.";
  EXPECT_EQ(ConsoleCount(host.dir, why), 2);
  // The player itself is told before its connection ends, and says it in a box as it ends.
  EXPECT_EQ(ConsoleCount(other.dir, why), 1);
  EXPECT_EQ(ConsoleCount(held.dir, why), 2);
  EXPECT_EQ(ConsoleCount(held.dir, "You were dropped from the match.\n" + why), 1);
  const std::vector<std::string> hostLines = TurnLines(host.dir), heldLines = TurnLines(held.dir);
  ASSERT_EQ(heldLines.size(), 3u);
  EXPECT_EQ(heldLines, std::vector<std::string>(hostLines.begin(), hostLines.begin() + 3));
  EXPECT_GT(hostLines.size(), 4u) << "the match went on past the drop";
}

}  // namespace

namespace {

// A link that goes silent in the wait room (cut without the host hearing of it, as when the
// player's network fails): the host drops it once the silence limit has passed (9 s with the
// small figures), and every seated machine is told who and why; the match then starts without
// it and plays equal.
TEST(StalledPlayer, ASilentLinkIsDroppedAndSaidOnEveryMachine) {
  std::vector<std::string> args = {"--host", "0", "--players", "2", "--ships", "4", "--seed", "9", "--turns", "8"};
  args.insert(args.end(), kSmallWait.begin(), kSmallWait.end());
  Proc host = Spawn(Folder("host"), args);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  // Both clients' ready is held back by their proxies: the host waits for them in its wait
  // room, the honest one's going on once the silent one is dropped.
  auto holdReady = [](Match::Bytes* kept) {
    return [kept](Proxy& proxy, const Match::Bytes& frame) {
      if (frame[0] != Match::kReady) return Proxy::kPass;
      std::lock_guard<std::mutex> hold(proxy.upWrite);
      *kept = frame;
      return Proxy::kDrop;
    };
  };
  Match::Bytes otherReady, silentReady;
  Proxy o, p;
  o.up = holdReady(&otherReady);
  p.up = holdReady(&silentReady);
  Proc other = JoinThrough(o, port, "other");
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") == 1; }));
  Proc silent = JoinThrough(p, port, "silent");
  // Seated: the host has said it logged in.
  ASSERT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") == 2; }));
  p.CutHalfOpen();
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged Off") == 1; }));
  // The player who went is the one whose link was cut: the second to log in.
  const std::string console = Read(host.dir + "/Console.txt");
  const size_t first = console.find(" : Logged in\n"), second = console.find(" : Logged in\n", first + 1);
  ASSERT_NE(second, std::string::npos) << console;
  const size_t start = console.rfind('\n', second) + 1;
  const std::string name = console.substr(start, second - start);
  EXPECT_EQ(ConsoleCount(host.dir, name + " : Logged Off"), 1) << console;
  const std::string why = name + " was dropped: nothing came from it for 9 seconds.";
  ASSERT_TRUE(WaitUntil(10.0 * kPatience, [&] {
    std::lock_guard<std::mutex> hold(o.upWrite);
    return !otherReady.empty();
  }));
  {
    std::lock_guard<std::mutex> hold(o.upWrite);
    ASSERT_TRUE(WriteFrame(o.host, otherReady));
  }

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(other, 30.0), 0) << Read(other.dir + "/err.txt");
  Finish(silent, 30.0);
  StopProxy(o);
  StopProxy(p);
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TurnLines(other.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(ConsoleCount(host.dir, "silent for 9 s, dropped as lost"), 1) << Read(host.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(host.dir, why), 1);
  EXPECT_EQ(ConsoleCount(other.dir, why), 1) << Read(other.dir + "/Console.txt");
}

}  // namespace
