// A vqsim host paused (stopped and continued) beside two vqsim clients, each through a proxy in
// this process, at one of four moments of a turn: its planning (the host's own move out), its
// planning with the end of the turn before it on its way to one client (the other has it and has
// moved; the slow one's proxy holds the turn-finished messages until the host, continued, has
// said it saw its own stop, so that its planning begins only once the host runs again), with the
// turn's run-turn on its way (one client has it, the other's proxy holds it as long), and the
// turn's play (both have it).
// A silent host has one bound in all of them, the same on every client whatever it has seen of
// the turn: woken within it, the host keeps both clients and the match plays on equal; past it,
// both leave it, saying so. The host holds no client to the time it did not run itself: a
// pause past every bound it keeps for a client's part (a move 21 s, a turn's end 5 s) and
// within the clients' own bound of its silence drops nobody. The same bound holds for a host
// stopped as its match's end goes out (PausedHostAtItsEnd).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FrameProxy.h"
#include "StoppedHost.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;

enum class Moment { kPlanning, kTurnsEndOnItsWay, kRunTurnOnItsWay, kPlay };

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
  std::atomic<bool> woken{false};
  std::atomic<int32_t> runTurnsPassed{0};
  // The slow client's frames held back, and its move of the turn after the pause made once the
  // host was continued (its planning began then).
  std::atomic<size_t> mostHeld{0};
  std::atomic<bool> slowMovedAfterWaking{false};
  std::mutex heldLock;  // the frames held and their release
  std::vector<Match::Bytes> held;
  bool released = false;
  // Declared after what their hooks use, so that a test ended early ends them first.
  Proxy proxies[2];
  StoppedHost s;
  // The first client: the moment is seen on its link.
  Proxy& a = proxies[0];
  a.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (s.Stopped()) return Proxy::kPass;
    if (c.moment == Moment::kPlanning || c.moment == Moment::kTurnsEndOnItsWay) {
      // The host's own move of the turn: it has planned, its clients wait for the turn.
      if (frame[0] == Match::kMove && frame.size() > 5 && frame[5] == 0 && proxy.running == kPauseTurn - 1) s.Stop();
    } else if (frame[0] == Match::kRunTurn && proxy.running == kPauseTurn) {
      if (c.moment == Moment::kRunTurnOnItsWay || ++runTurnsPassed == 2) s.Stop();
    }
    return Proxy::kPass;
  };
  // The second: with the run-turn (or the turn's end before the pause) on its way, it gets
  // nothing from then until the host, continued, runs again; in the turn's play it has the
  // run-turn too before the host stops.
  Proxy& b = proxies[1];
  auto release = [&] {
    for (const Match::Bytes& h : held)
      if (!b.Inject(h)) return false;
    held.clear();
    released = true;
    return true;
  };
  b.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    std::lock_guard<std::mutex> hold(heldLock);
    const bool holdFrom =
        (c.moment == Moment::kRunTurnOnItsWay && frame[0] == Match::kRunTurn && proxy.running == kPauseTurn) ||
        (c.moment == Moment::kTurnsEndOnItsWay && frame[0] == Match::kTurnFinished && proxy.running == kPauseTurn - 1);
    if (!released && (!held.empty() || holdFrom)) {
      held.push_back(frame);
      mostHeld = std::max(mostHeld.load(), held.size());
      return Proxy::kDrop;
    }
    if (c.moment == Moment::kPlay && frame[0] == Match::kRunTurn && proxy.running == kPauseTurn && !s.Stopped()) {
      if (!proxy.Inject(frame)) return Proxy::kCut;
      if (++runTurnsPassed == 2) s.Stop();
      return Proxy::kDrop;
    }
    return Proxy::kPass;
  };
  b.up = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (frame[0] == Match::kMove && proxy.running == kPauseTurn - 1 && woken.load()) slowMovedAfterWaking = true;
    return Proxy::kPass;
  };
  ASSERT_NO_FATAL_FAILURE(s.Start(kTurns, 1, proxies));
  Proc& host = s.host;
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return s.Stopped(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(c.seconds * 1000)));
  woken.store(true);
  // What the second's proxy held goes on once the continued host runs again.
  s.ContinueAndSeeItRun();
  if (c.moment == Moment::kTurnsEndOnItsWay || c.moment == Moment::kRunTurnOnItsWay) {
    std::lock_guard<std::mutex> hold(heldLock);
    // A client that left its host meanwhile (past the bound) takes nothing more.
    const bool taken = release();
    if (c.seconds < kMatchBound) {
      EXPECT_TRUE(taken);
    }
  }

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  for (Proc* m : {&s.first, &s.second}) EXPECT_EQ(Finish(*m, 30.0), 0) << m->dir << Read(m->dir + "/err.txt");
  for (Proxy& p : proxies) StopProxy(p);
  const std::vector<std::string> expected = TurnLines(host.dir);
  const bool kept = c.seconds < kMatchBound;
  // Woken within the bound, the host plays the match out with both; left alone past it, its
  // team may win at once.
  if (kept) ASSERT_EQ(expected.size(), size_t(kTurns));
  else ASSERT_GE(expected.size(), size_t(kPauseTurn));
  const std::string silent = "the host has been silent for " + std::to_string(kMatchBound) + " s";
  for (const Proc* m : {&s.first, &s.second}) {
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
  if (!kept) return;
  // The host saw its own pause (it said so before the slow client's held frames went on).
  EXPECT_GE(ConsoleCount(host.dir, kSawItsStop), 1) << Read(host.dir + "/Console.txt");
  if (c.moment == Moment::kTurnsEndOnItsWay || c.moment == Moment::kRunTurnOnItsWay) {
    EXPECT_GT(mostHeld.load(), 0u);
  }
  if (c.moment == Moment::kTurnsEndOnItsWay) {
    EXPECT_TRUE(slowMovedAfterWaking.load());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PausedHost,
    ::testing::Values(PauseCase{"InPlanningWithinTheBound", Moment::kPlanning, 15.0},
                      PauseCase{"WithTheTurnsEndOnItsWayPastTheMoveBound", Moment::kTurnsEndOnItsWay, 23.0},
                      PauseCase{"WithTheRunTurnOnItsWayWithinTheBound", Moment::kRunTurnOnItsWay, 15.0},
                      PauseCase{"InThePlayWithinTheBound", Moment::kPlay, 15.0},
                      PauseCase{"InPlanningPastTheBound", Moment::kPlanning, 36.0},
                      PauseCase{"WithTheRunTurnOnItsWayPastTheBound", Moment::kRunTurnOnItsWay, 36.0},
                      PauseCase{"InThePlayPastTheBound", Moment::kPlay, 36.0}),
    [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

// The host stopped as its match's end goes out, with two matches to play: as the end comes to
// one of its clients (the other client's proxy holds everything from the end on until the host,
// continued, has said it saw its stop, so that the other still plays its match as the stop
// begins), or once it has come to both. Whatever each client has seen of the end, the host is
// allowed the match's bound: stopped within it, it keeps both clients, who play the next match
// with it; past it, both leave it with the same words.
enum class EndMoment { kOneHasIt, kBothHaveIt };

struct EndPauseCase {
  const char* name;
  EndMoment moment;
  double seconds;
};

void PrintTo(const EndPauseCase& c, std::ostream* out) { *out << c.name; }

class PausedHostAtItsEnd : public ::testing::TestWithParam<EndPauseCase> {};

TEST_P(PausedHostAtItsEnd, EveryClientHasTheSameOutcome) {
  const EndPauseCase& c = GetParam();
  constexpr int32_t kMatchTurns = 6;
  // The clients' proxies, alike: the end reaches one of them first, whichever the host's sends
  // and the proxies' threads make it.
  std::atomic<int32_t> reached{0};    // proxies the first match's end has come to
  std::atomic<int32_t> atTheStop{0};  // ... as the host was stopped
  struct Held {
    std::mutex lock;
    bool endCame = false, holding = false, released = false;
    std::vector<Match::Bytes> frames;
  };
  Held held[2];
  Proxy proxies[2];
  StoppedHost s;
  for (int i = 0; i < 2; ++i)
    proxies[i].down = [&, i](Proxy&, const Match::Bytes& frame) {
      Held& h = held[i];
      std::lock_guard<std::mutex> hold(h.lock);
      if (frame[0] == Match::kEndOfMatch && !h.endCame) {
        h.endCame = true;
        const int32_t n = ++reached;
        if (n == (c.moment == EndMoment::kOneHasIt ? 1 : 2)) {
          atTheStop = n;
          s.Stop();
        } else if (c.moment == EndMoment::kOneHasIt) {
          h.holding = true;
        }
      }
      if (!h.holding || h.released) return Proxy::kPass;
      h.frames.push_back(frame);
      return Proxy::kDrop;
    };
  ASSERT_NO_FATAL_FAILURE(s.Start(kMatchTurns, 2, proxies));
  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return s.Stopped(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(c.seconds * 1000)));
  s.ContinueAndSeeItRun();
  const bool kept = c.seconds < kMatchBound;
  // The ordering: as the host was stopped, the end had come to one client (the other's proxy
  // holds it from then on, if the host sent it before the stop), or to both.
  EXPECT_EQ(atTheStop.load(), c.moment == EndMoment::kOneHasIt ? 1 : 2);
  if (c.moment == EndMoment::kOneHasIt) {
    for (int i = 0; i < 2; ++i) {
      std::lock_guard<std::mutex> hold(held[i].lock);
      held[i].released = true;
      bool taken = true;
      for (const Match::Bytes& f : held[i].frames) taken = taken && proxies[i].Inject(f);
      // A client that left its host meanwhile (past the bound) takes nothing more.
      if (kept) {
        EXPECT_TRUE(taken);
      }
    }
  }

  EXPECT_EQ(Finish(s.host, 120.0), 0) << Read(s.host.dir + "/err.txt");
  ExpectBothKeptOrBothGone(s.host, s.first, s.second, kept, kMatchBound);
  for (Proxy& p : proxies) StopProxy(p);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PausedHostAtItsEnd,
    ::testing::Values(EndPauseCase{"AsItsEndReachesOneClientWithinTheBound", EndMoment::kOneHasIt, 15.0},
                      EndPauseCase{"OnceItsEndHasReachedBothClientsWithinTheBound", EndMoment::kBothHaveIt, 15.0},
                      EndPauseCase{"AsItsEndReachesOneClientPastTheBound", EndMoment::kOneHasIt, 36.0}),
    [](const ::testing::TestParamInfo<EndPauseCase>& i) { return std::string(i.param.name); });

}  // namespace
