// A vqsim host paused (stopped and continued) beside two vqsim clients, each through a proxy in
// this process, at one of three moments of a turn: its planning (the host's own move out),
// with the turn's run-turn on its way (one client has it, the other's proxy holds it until the
// host is continued), and the turn's play (both have it). A silent host has one bound in all of
// them, the same on every client whatever it has seen of the turn: woken within it, the host
// keeps both clients and the match plays on equal; past it, both leave it, saying so.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;

enum class Moment { kPlanning, kRunTurnOnItsWay, kPlay };

// A planning time of 10 s and 2 s a ship, a grace of 3 s, four ships: a player's move may take
// 10 + 8 + 4 (the start countdown) + 3 s, and a client lets its host say nothing that long
// and the grace, 28 s, in every moment of a turn (the silence limit alone is 9 s).
const std::vector<std::string> kFigures = {"--planning-time", "10,2", "--wait-grace", "3"};
constexpr int32_t kBoundSeconds = 28;

struct PauseCase {
  const char* name;
  Moment moment;
  double seconds;
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

constexpr int32_t kPauseTurn = 4;
constexpr int32_t kTurns = 10;

class PausedHost : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PausedHost, EveryClientHasTheSameOutcomeAndAHostWokenWithinTheBoundKeepsThem) {
  const PauseCase& c = GetParam();
  std::vector<std::string> hostArgs = {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns",
                                       std::to_string(kTurns)};
  hostArgs.insert(hostArgs.end(), kFigures.begin(), kFigures.end());
  Proc host = Spawn(Folder("host"), hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  std::atomic<bool> stopped{false}, woken{false};
  std::atomic<int32_t> runTurnsPassed{0};
  auto stopHost = [&] {
    if (!stopped.exchange(true)) kill(host.pid, SIGSTOP);
  };
  // The first client: the moment is seen on its link.
  Proxy a;
  a.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (stopped.load()) return Proxy::kPass;
    if (c.moment == Moment::kPlanning) {
      // The host's own move of the turn: it has planned, its clients wait for the turn.
      if (frame[0] == Match::kMove && frame.size() > 5 && frame[5] == 0 && proxy.running == kPauseTurn - 1) stopHost();
    } else if (frame[0] == Match::kRunTurn && proxy.running == kPauseTurn) {
      if (c.moment == Moment::kRunTurnOnItsWay || ++runTurnsPassed == 2) stopHost();
    }
    return Proxy::kPass;
  };
  // The second: with the run-turn on its way, it gets nothing from then until the host is
  // continued; in the turn's play it has the run-turn too before the host stops.
  Proxy b;
  std::vector<Match::Bytes> held;
  b.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (c.moment == Moment::kRunTurnOnItsWay && !woken.load() &&
        (!held.empty() || (frame[0] == Match::kRunTurn && proxy.running == kPauseTurn))) {
      held.push_back(frame);
      return Proxy::kDrop;
    }
    for (const Match::Bytes& h : held)
      if (!proxy.Inject(h)) return Proxy::kCut;
    held.clear();
    if (c.moment == Moment::kPlay && frame[0] == Match::kRunTurn && proxy.running == kPauseTurn && !stopped.load()) {
      if (!proxy.Inject(frame)) return Proxy::kCut;
      if (++runTurnsPassed == 2) stopHost();
      return Proxy::kDrop;
    }
    return Proxy::kPass;
  };
  Proc first = JoinThrough(a, port, "first", kFigures);
  Proc second = JoinThrough(b, port, "second", kFigures);
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return stopped.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(c.seconds * 1000)));
  woken.store(true);
  kill(host.pid, SIGCONT);
  // What the second's proxy held goes on with the host's next frame (its keep-alives come
  // every two seconds).

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* m : {&first, &second}) EXPECT_EQ(Finish(*m, 30.0), 0) << m->dir << Read(m->dir + "/err.txt");
  StopProxy(a);
  StopProxy(b);
  const std::vector<std::string> expected = TurnLines(host.dir);
  const bool kept = c.seconds < kBoundSeconds;
  // Woken within the bound, the host plays the match out with both; left alone past it, its
  // team may win at once.
  if (kept) ASSERT_EQ(expected.size(), size_t(kTurns));
  else ASSERT_GE(expected.size(), size_t(kPauseTurn));
  const std::string silent = "the host has been silent for " + std::to_string(kBoundSeconds) + " s";
  for (const Proc* m : {&first, &second}) {
    EXPECT_EQ(ConsoleCount(m->dir, "the host has kept the match waiting"), 0) << m->dir;
    EXPECT_EQ(ConsoleCount(m->dir, "the host is hostile"), 0) << m->dir;
    EXPECT_EQ(ConsoleCount(m->dir, "the host has been silent"), kept ? 0 : 1) << m->dir << Read(m->dir + "/Console.txt");
    const std::vector<std::string> lines = TurnLines(m->dir);
    if (kept) {
      EXPECT_EQ(lines, expected) << m->dir;
      EXPECT_EQ(TurnLines(Replayed(m->dir)), expected) << m->dir;
    } else {
      EXPECT_EQ(ConsoleCount(m->dir, silent), 1) << m->dir << Read(m->dir + "/Console.txt");
      ASSERT_LE(lines.size(), size_t(kPauseTurn)) << m->dir;
      EXPECT_EQ(lines, std::vector<std::string>(expected.begin(), expected.begin() + long(lines.size()))) << m->dir;
    }
  }
  EXPECT_EQ(ConsoleCount(host.dir, " was dropped: "), 0) << "nobody dropped for the host's own pause";
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PausedHost,
    ::testing::Values(PauseCase{"InPlanningWithinTheBound", Moment::kPlanning, 15.0},
                      PauseCase{"WithTheRunTurnOnItsWayWithinTheBound", Moment::kRunTurnOnItsWay, 15.0},
                      PauseCase{"InThePlayWithinTheBound", Moment::kPlay, 15.0},
                      PauseCase{"InPlanningPastTheBound", Moment::kPlanning, 36.0},
                      PauseCase{"WithTheRunTurnOnItsWayPastTheBound", Moment::kRunTurnOnItsWay, 36.0},
                      PauseCase{"InThePlayPastTheBound", Moment::kPlay, 36.0}),
    [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

}  // namespace
