// A client whose machine is paused (stopped and continued), beside a vqsim host and an honest
// vqsim client, at two moments of a turn: in planning (its turn played, a moment after it last
// said anything, its next move not yet made) and as the turn's play begins (its run-turn on
// the way). With the real figures of the turn's wait, a pause just under the grace costs it
// nothing: nobody drops it, and the match finishes equal on every machine and in the replays.
// With small figures, a pause past its bound gets it dropped, once, with the reason said on
// every machine; waking, it reads what came while it slept (the others' chat, its host's word)
// before it judges anything: it shows the host's reason and gives no verdict on its host.
// In planning a pause is judged by the player's own move bound, not by the silence limit (the
// grace and three keep-alives): with a bound longer than that limit, a client or the host
// that wakes within its bound keeps its place.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;
using Clock = std::chrono::steady_clock;

enum class Moment { kPlanning, kPlay };

// The figures of the turn's wait: the real ones; a planning time of 1 s and 0.5 s a ship and a
// grace of 3 s; or a planning time of 10 s and 2 s a ship with that grace, whose move bound
// (15 s with one ship, 21 s with four) is past the silence limit (9 s).
enum class Figures { kReal, kSmall, kLongerThanTheSilence };

struct PauseCase {
  const char* name;
  Moment moment;
  Figures figures;
  double seconds;     // the pause
  const char* reason;  // the host's reason for the drop (null: none), after "NAME was dropped: "
  int32_t ships = 4;
  bool hostPaused = false;  // the host is paused in planning, its own move out, rather than the client
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

constexpr int32_t kPauseTurn = 4;
constexpr int32_t kTurns = 10;

// One outcome on every machine of a match whose `paused` client was stopped: the host's turns,
// `turns` of them, on the honest client and in the host's recording, and no verdict on the host
// from either client. With no `reason`, nobody is dropped and the paused client plays and
// records the same turns; else it is dropped once, said alike by the host, on the honest
// client, and on the paused one's chat line and in its box, having played the same turns up
// to then.
void ExpectOneOutcome(const Proc& host, const Proc& honest, const Proc& paused, const std::string& name,
                      const char* reason, size_t turns) {
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_EQ(expected.size(), turns);
  EXPECT_EQ(TurnLines(honest.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  for (const Proc* client : {&paused, &honest})
    for (const char* verdict : {"The host has kept the match waiting", "The host is hostile", "the host has been silent"})
      EXPECT_EQ(ConsoleCount(client->dir, verdict), 0) << client->dir << verdict;
  ASSERT_FALSE(name.empty());
  if (reason == nullptr) {
    for (const Proc* m : {&host, &honest, &paused}) EXPECT_EQ(ConsoleCount(m->dir, " was dropped: "), 0) << m->dir;
    EXPECT_EQ(TurnLines(paused.dir), expected);
    EXPECT_EQ(TurnLines(Replayed(paused.dir)), expected);
    return;
  }
  const std::string why = name + " was dropped: " + reason;
  EXPECT_EQ(ConsoleCount(host.dir, "takes no part in the turn: " + why), 1) << Read(host.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(honest.dir, why), 1);
  // Its chat line, and the box it shows on waking.
  EXPECT_EQ(ConsoleCount(paused.dir, why), 2) << Read(paused.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(paused.dir, "You were dropped from the match.\n" + why), 1);
  const std::vector<std::string> lines = TurnLines(paused.dir);
  ASSERT_LE(lines.size(), expected.size());
  EXPECT_EQ(lines, std::vector<std::string>(expected.begin(), expected.begin() + long(lines.size())));
}

class PausedClient : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PausedClient, KeepsItsSeatWithinTheGraceAndWhenDroppedPastItShowsTheHostsReasonAndNoVerdict) {
  const PauseCase& c = GetParam();
  std::vector<std::string> args = {"--host", "0", "--players", "3", "--ships", std::to_string(c.ships), "--seed", "9",
                                   "--turns", std::to_string(kTurns)};
  // With small figures a move is overdue 6 s into its planning (4 ships), a turn-finished
  // message 5 s into the turn's play, a silent link after 9 s. With the real ones: 100 s, 32 s
  // and 36 s.
  if (c.figures == Figures::kSmall) args.insert(args.end(), {"--planning-time", "1,0.5", "--wait-grace", "3"});
  if (c.figures == Figures::kLongerThanTheSilence)
    args.insert(args.end(), {"--planning-time", "10,2", "--wait-grace", "3"});
  Proc host = Spawn(Folder("host"), args);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  std::atomic<pid_t> pausedPid{-1};
  std::atomic<bool> stopped{false};
  std::atomic<int64_t> lastUpMs{0};
  std::atomic<int32_t> finishedUp{0};
  auto nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  };
  // The others chat while it is paused: it wakes with much to read before the host's word.
  auto stop = [&](Proxy& proxy) {
    SignalProgram(pausedPid.load(), SIGSTOP);
    for (int32_t i = 0; i < 1000; ++i) proxy.Inject(Match::BuildChat({0, "while it slept " + std::to_string(i)}));
    stopped.store(true);
  };
  Proxy p;
  p.up = [&](Proxy&, const Match::Bytes& frame) {
    lastUpMs.store(nowMs());
    if (frame[0] == Match::kTurnFinished) ++finishedUp;
    return Proxy::kPass;
  };
  p.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (stopped.load() || proxy.running != kPauseTurn) return Proxy::kPass;
    if (c.hostPaused) {
      // The host's own move of the next turn: it is planning, and its clients wait for it.
      if (frame[0] == Match::kMove && frame.size() > 5 && frame[5] == 0) stop(proxy);
    } else if (c.moment == Moment::kPlay && frame[0] == Match::kRunTurn) {
      stop(proxy);
    } else if (c.moment == Moment::kPlanning && frame[0] == Match::kTurnFinished) {
      // The others' turn-finished messages complete its turn: held back until it has played the
      // turn itself and said nothing for a moment (the host plans the next turn meanwhile).
      EXPECT_TRUE(
          WaitUntil(10.0 * kPatience, [&] { return finishedUp.load() >= kPauseTurn && nowMs() - lastUpMs.load() >= 1500; }))
          << "its turn played and a moment of quiet before the stop";
      stop(proxy);
    }
    return Proxy::kPass;
  };
  Proc paused = JoinThrough(p, port, "paused");
  pausedPid.store(c.hostPaused ? host.pid : paused.pid);
  Proc honest = Spawn(Folder("honest"), {"--join", "127.0.0.1:" + port});
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return stopped.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(c.seconds * 1000)));
  SignalProgram(pausedPid.load(), SIGCONT);

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 30.0), 0) << Read(honest.dir + "/err.txt");
  EXPECT_EQ(Finish(paused, 30.0), 0) << Read(paused.dir + "/err.txt");
  StopProxy(p);
  EXPECT_EQ(TurnLines(Replayed(honest.dir)), TurnLines(host.dir));
  EXPECT_EQ(ConsoleCount(host.dir, "silent for"), 0) << "nothing dropped for a silence within the grace";
  ExpectOneOutcome(host, honest, paused, p.ClientName(), c.reason, size_t(kTurns));
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PausedClient,
    ::testing::Values(PauseCase{"InPlanningJustUnderTheGrace", Moment::kPlanning, Figures::kReal, 29.0, nullptr},
                      PauseCase{"AsThePlayBeginsJustUnderTheGrace", Moment::kPlay, Figures::kReal, 29.0, nullptr},
                      PauseCase{"InPlanningPastItsBound", Moment::kPlanning, Figures::kSmall, 12.0,
                                "its move for turn 5 did not come within 6 seconds."},
                      PauseCase{"AsThePlayBeginsPastItsBound", Moment::kPlay, Figures::kSmall, 12.0,
                                "it did not finish turn 4 within 5 seconds."},
                      PauseCase{"InPlanningPastTheSilenceLimitWithinItsBound", Moment::kPlanning,
                                Figures::kLongerThanTheSilence, 15.0, nullptr},
                      PauseCase{"InPlanningPastItsBoundWithOneShip", Moment::kPlanning, Figures::kLongerThanTheSilence,
                                20.0, "its move for turn 5 did not come within 15 seconds.", 1},
                      PauseCase{"TheHostInPlanningPastTheSilenceLimitWithinItsBound", Moment::kPlanning,
                                Figures::kLongerThanTheSilence, 15.0, nullptr, 4, true}),
    [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

using namespace VqsimProcs;

// An idle client (it hands its plan over as its planning clock runs out, as a person who takes
// all the time the screen shows) stopped as its planning begins: as the match starts, and as
// the turn before ends (the others' turn-finished messages come during the stop, its own went
// out before it); and stopped in the middle of its planning. Its host's bound for its move runs
// from the host's own planning start, which the stop hid from it: the clock it starts with after
// such a stop is what that bound leaves, less a plan's transit (5 s), so that the move it hands
// over as its clock runs out comes in time, and nobody is dropped. A stop in the middle of its
// planning runs its clock down as it went. Past the bound, it is dropped, said alike on every
// machine. A planning time of 6 s (10 s with the first turn's countdown) and a grace of 6 s: a
// move bound of 16 s on the first turn and of 12 s after it; a full clock would hand the move
// over 19 s after the host's planning began after a 9 s stop as the match starts, and 13 s
// after a 7 s stop as a turn ends. The stops leave the shortened clock 7 s and 5 s of its
// bound for a loaded machine's late wake and the plan's way to the host.
enum class When { kMatchStart, kTurnsEnd, kMidPlanning };

struct IdleCase {
  const char* name;
  When when;
  double seconds;      // the stop
  bool shortened;      // its planning clock starts short
  const char* reason;  // the host's reason for the drop (null: none), after "NAME was dropped: "
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kIdleFigures = {"--planning-time", "6,0", "--wait-grace", "6"};
constexpr int32_t kIdleTurns = 3;
constexpr int32_t kIdlePauseTurn = 1;  // the turn whose end it is stopped at

class StoppedIdleClient : public ::testing::TestWithParam<IdleCase> {};

TEST_P(StoppedIdleClient, MovesWithinTheClockItsScreenShowsAndEveryMachineHasOneOutcome) {
  const IdleCase& c = GetParam();
  std::vector<std::string> args = {"--host", "0", "--players", "3", "--ships", "1", "--seed", "9",
                                   "--turns", std::to_string(kIdleTurns)};
  args.insert(args.end(), kIdleFigures.begin(), kIdleFigures.end());
  Proc host = Spawn(Folder("host"), args);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  std::atomic<pid_t> pausedPid{-1};
  std::atomic<bool> stopped{false};
  std::atomic<int32_t> finishedUp{0}, finishesDown{0};
  std::atomic<int64_t> planningFrom{0};
  auto nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  };
  auto stop = [&] {
    SignalProgram(pausedPid.load(), SIGSTOP);
    stopped.store(true);
  };
  Proxy p;
  p.up = [&](Proxy&, const Match::Bytes& frame) {
    if (frame[0] == Match::kTurnFinished) ++finishedUp;
    return Proxy::kPass;
  };
  p.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (stopped.load()) return Proxy::kPass;
    if (c.when == When::kMatchStart && frame[0] == Match::kStartMatch) {
      stop();
    } else if (frame[0] == Match::kTurnFinished && proxy.running == kIdlePauseTurn) {
      // Its own turn-finished message has gone out; the others' complete its turn.
      EXPECT_TRUE(WaitUntil(10.0 * kPatience, [&] { return finishedUp.load() >= kIdlePauseTurn; }))
          << "its own turn-finished message went out first";
      if (c.when == When::kTurnsEnd) stop();
      if (++finishesDown == 2) planningFrom.store(nowMs());
    }
    return Proxy::kPass;
  };
  Proc paused = JoinThrough(p, port, "paused", [&] {
    std::vector<std::string> a = kIdleFigures;
    a.push_back("--idle");
    return a;
  }());
  pausedPid.store(paused.pid);
  std::vector<std::string> honestArgs = {"--join", "127.0.0.1:" + port};
  honestArgs.insert(honestArgs.end(), kIdleFigures.begin(), kIdleFigures.end());
  Proc honest = Spawn(Folder("honest"), honestArgs);
  if (c.when == When::kMidPlanning) {
    // Two seconds into its planning of the turn after.
    ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return planningFrom.load() != 0 && nowMs() - planningFrom.load() >= 2000; }));
    stop();
  }
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return stopped.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(c.seconds * 1000)));
  SignalProgram(pausedPid.load(), SIGCONT);

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 30.0), 0) << Read(honest.dir + "/err.txt");
  EXPECT_EQ(Finish(paused, 30.0), 0) << Read(paused.dir + "/err.txt");
  StopProxy(p);
  EXPECT_GE(ConsoleCount(paused.dir, "This machine did not run for "), 1) << "it saw its own stop";
  // Its clock started short only where the stop hid its planning's start.
  if (c.reason == nullptr) {
    EXPECT_EQ(ConsoleCount(paused.dir, "its planning clock is "), c.shortened ? 1 : 0) << Read(paused.dir + "/Console.txt");
  }
  ExpectOneOutcome(host, honest, paused, p.ClientName(), c.reason, size_t(kIdleTurns));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedIdleClient,
    ::testing::Values(IdleCase{"AsTheMatchStarts", When::kMatchStart, 9.0, true, nullptr},
                      IdleCase{"AsTheTurnBeforeEnds", When::kTurnsEnd, 7.0, true, nullptr},
                      IdleCase{"InTheMiddleOfItsPlanning", When::kMidPlanning, 7.0, false, nullptr},
                      IdleCase{"AsTheMatchStartsPastItsBound", When::kMatchStart, 20.0, false,
                               "its move for turn 1 did not come within 16 seconds."}),
    [](const ::testing::TestParamInfo<IdleCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

using namespace VqsimProcs;

// A machine stopped before it has played a turn of its own, and dropped by its host meanwhile:
// a client in the wait room, its ready still on its way (the host drops it once nothing has
// come from it for the silence limit), and a joiner of the running match stopped at the first
// piece of its catch-up copy (dropped once it has not caught up and moved within its bound).
// The host's line is the last thing its link carries; woken, the stopped machine reads it
// before it takes the link's end (the joiner plays its copy first, as its battlefield would),
// and says the host's words, the same as every other machine's, on its chat line and in its
// box. A planning time of 1 s and 0.5 s a ship, a grace of 3 s: a silence limit of 9 s.
enum class StoppedIn { kWaitRoom, kCatchUp };

struct DropCase {
  const char* name;
  StoppedIn where;
  const char* reason;  // how the host's reason starts, after "NAME was dropped: "
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kDropFigures = {"--planning-time", "1,0.5", "--wait-grace", "3"};

class StoppedWhenDropped : public ::testing::TestWithParam<DropCase> {};

TEST_P(StoppedWhenDropped, SaysTheHostsReasonInTheWordsEveryMachineSays) {
  const DropCase& c = GetParam();
  const std::string hostDir = Folder("host");
  std::vector<std::string> hostArgs = {"--host", "0", "--players", "2", "--seed", "2", "--turns", "6"};
  if (c.where == StoppedIn::kCatchUp) {
    WriteWalledInMission(hostDir + "/Walled.mis", 8);
    hostArgs.insert(hostArgs.end(), {"--mission", "Walled.mis"});
  }
  hostArgs.insert(hostArgs.end(), kDropFigures.begin(), kDropFigures.end());
  Proc host = Spawn(hostDir, hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  std::vector<std::string> joinArgs = {"--join", "127.0.0.1:" + port};
  joinArgs.insert(joinArgs.end(), kDropFigures.begin(), kDropFigures.end());

  std::atomic<pid_t> stoppedPid{-1};
  std::atomic<bool> stopped{false};
  auto stop = [&] {
    if (!WaitUntil(10.0 * kPatience, [&] { return stoppedPid.load() > 0; })) return;
    stopped.store(SignalProgram(stoppedPid.load(), SIGSTOP));
  };
  // A case that stops early leaves no machine stopped.
  struct GoOn {
    std::atomic<pid_t>& pid;
    ~GoOn() { SignalProgram(pid.load(), SIGCONT); }
  } goOn{stoppedPid};
  Proxy p;
  Proxy fp;
  MoveHold hold(AfterTurn(1));
  Match::Bytes honestReady;
  Proc honest, dropped;
  if (c.where == StoppedIn::kWaitRoom) {
    // Both clients' ready is held back: the host waits in its wait room for them. The other
    // one's goes on once the stopped one is dropped.
    fp.up = [&](Proxy& proxy, const Match::Bytes& frame) {
      if (frame[0] != Match::kReady) return Proxy::kPass;
      std::lock_guard<std::mutex> guard(proxy.upWrite);
      honestReady = frame;
      return Proxy::kDrop;
    };
    honest = JoinThrough(fp, port, "honest", kDropFigures);
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] {
      std::lock_guard<std::mutex> guard(fp.upWrite);
      return !honestReady.empty();
    }));
    p.up = [&](Proxy&, const Match::Bytes& frame) {
      if (frame[0] != Match::kReady) return Proxy::kPass;
      stop();
      return Proxy::kDrop;
    };
    dropped = JoinThrough(p, port, "dropped", kDropFigures);
    stoppedPid.store(dropped.pid);
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return stopped.load(); }));
  } else {
    // The first client's move after turn 1 is held while the joiner comes in: it finds the
    // match running.
    honest = JoinHeld(fp, hold, port, "honest", kDropFigures);
    p.down = [&](Proxy&, const Match::Bytes& frame) {
      if (frame[0] == Match::kCatchUpChunk && !stopped.load()) stop();
      return Proxy::kPass;
    };
    dropped = JoinWhileHeld(host, fp, hold, [&] {
      Proc j = JoinThrough(p, port, "dropped", kDropFigures);
      stoppedPid.store(j.pid);
      return j;
    }, nullptr);
    // Seated; the proxy stops it as the copy's first piece comes by.
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return stopped.load(); }));
  }
  // Woken once its host has dropped it.
  const bool droppedWhileStopped =
      WaitUntil(120.0 * kPatience, [&] { return ConsoleCount(host.dir, " : Logged Off") >= 1; });
  SignalProgram(dropped.pid, SIGCONT);
  stoppedPid.store(-1);
  ASSERT_TRUE(droppedWhileStopped) << Read(host.dir + "/Console.txt");
  if (c.where == StoppedIn::kWaitRoom) {
    std::lock_guard<std::mutex> guard(fp.upWrite);
    ASSERT_TRUE(WriteFrame(fp.host, honestReady));
  }

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 60.0), 0) << Read(honest.dir + "/err.txt");
  Finish(dropped, 60.0);
  StopProxy(p);
  StopProxy(fp);
  const std::string name = p.ClientName();
  ASSERT_FALSE(name.empty());
  // The host's line, whole, as the host said it.
  const std::string hostConsole = Read(host.dir + "/Console.txt");
  const std::string start = name + " was dropped: " + c.reason;
  const size_t at = hostConsole.find("\n" + start);
  ASSERT_NE(at, std::string::npos) << hostConsole;
  const std::string why = hostConsole.substr(at + 1, hostConsole.find('\n', at + 1) - at - 1);
  EXPECT_EQ(ConsoleCount(host.dir, "\n" + why + "\n"), 1) << hostConsole;
  // The other client was seated before the drop: it says the line too.
  EXPECT_EQ(ConsoleCount(honest.dir, why), 1) << Read(honest.dir + "/Console.txt");
  // The stopped machine: its chat line and its box, and no verdict of its own on its host.
  const std::string console = Read(dropped.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(dropped.dir, "\n" + why + "\n"), 2) << console;
  EXPECT_EQ(ConsoleCount(dropped.dir, "You were dropped from the match.\n" + why + "\n"), 1) << console;
  for (const char* verdict : {"The host has kept the match waiting", "The host is hostile", "the host has been silent"})
    EXPECT_EQ(ConsoleCount(dropped.dir, verdict), 0) << verdict << console;
  EXPECT_GE(ConsoleCount(dropped.dir, "This machine did not run for "), 1) << "it saw its own stop";
  // The match went on without it, equal on the host, the other client and the recording.
  const std::vector<std::string> expected = TurnLines(host.dir);
  EXPECT_EQ(expected.size(), 6u);
  EXPECT_EQ(TurnLines(honest.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, StoppedWhenDropped,
    ::testing::Values(DropCase{"InTheWaitRoom", StoppedIn::kWaitRoom, "nothing came from it for 9 seconds."},
                      DropCase{"InItsCatchUp", StoppedIn::kCatchUp,
                               "it did not catch up with the match and move within "}),
    [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

}  // namespace
