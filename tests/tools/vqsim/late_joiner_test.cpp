// Joiners of a running match beside a vqsim host and its first client, every machine with
// small figures of the turn's wait: one or two joiners, seated in either order, the slow one's
// catch-up copy coming at 3 kB/s or its process paused at its first piece of the copy (within
// its own bound at the host, past the time a turn of the others takes). The host waits for
// the slow one's catch-up, and every client allows it that, whatever it was doing when it
// heard of the join (a joiner seated after the slow one hears of it only in its own copy): no
// machine gives a verdict on its host, and every machine and the replays agree on every turn.
// Each joiner is told that it watches the match.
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

// A planning time of 1 s and 0.5 s a ship, a grace of 3 s: with 5 ships a turn's moves are
// due within 10 s of its planning, while a joiner of turn 5 may take 4 s a turn of its copy's
// and 2000 bytes a second (some 40 s) before its own 4 s.
const std::vector<std::string> kSmallWait = {"--planning-time", "1,0.5", "--wait-grace", "3"};

enum class Slow { kCopy, kPaused };

struct JoinCase {
  const char* name;
  Slow slow;
  int32_t joiners;       // 1: the slow one alone; 2: another one beside it
  bool slowSeatedFirst;  // with two: the slow one seated before the other
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

class LateJoiners : public ::testing::TestWithParam<JoinCase> {};

TEST_P(LateJoiners, NoVerdictOnAHostWaitingForItsJoinersAndEveryMachineAgrees) {
  const JoinCase& c = GetParam();
  // A battle that stays undecided: the joins come well inside the match.
  constexpr size_t kTurns = 60;
  const std::string hostDir = Folder("host");
  WriteWalledInMission(hostDir + "/Walled.mis", 8);
  std::vector<std::string> hostArgs = {"--host", "0", "--players", "2", "--seed", "2", "--turns", std::to_string(kTurns),
                                       "--mission", "Walled.mis"};
  hostArgs.insert(hostArgs.end(), kSmallWait.begin(), kSmallWait.end());
  Proc host = Spawn(hostDir, hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  std::vector<std::string> joinArgs = {"--join", "127.0.0.1:" + port};
  joinArgs.insert(joinArgs.end(), kSmallWait.begin(), kSmallWait.end());
  // The first client's moves are held at its proxy while each joiner comes in, so that the
  // joiner finds the match running (loopback turns take well under a millisecond).
  Proxy fp;
  MoveHold hold(AfterTurn(5));
  Proc first = JoinHeld(fp, hold, port, "first", kSmallWait);

  // The slow joiner's link: its copy at 3 kB/s, or its process stopped at the copy's first
  // piece for 20 s.
  std::atomic<pid_t> slowPid{-1};
  std::atomic<bool> copyDone{false}, stopped{false}, woken{false};
  std::jthread wake;
  Proxy p;
  p.down = [&](Proxy&, const Match::Bytes& frame) {
    if (frame[0] != Match::kCatchUpChunk || copyDone.load()) return Proxy::kPass;
    if (c.slow == Slow::kCopy) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * int64_t(frame.size()) / 300));
    } else if (!stopped.load()) {
      // Until the joiner's pid is known, the next piece tries again.
      if (!WaitUntil(10.0 * kPatience, [&] { return slowPid.load() > 0; }) || !SignalProgram(slowPid.load(), SIGSTOP))
        return Proxy::kPass;
      stopped.store(true);
      wake = std::jthread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        woken.store(true);
        SignalProgram(slowPid.load(), SIGCONT);
      });
    }
    if (frame.size() > 1 && frame[1] == 2) copyDone.store(true);
    return Proxy::kPass;
  };
  auto joinSlow = [&] {
    return JoinWhileHeld(host, fp, hold, [&] {
      Proc slow = JoinThrough(p, port, "slow", kSmallWait);
      slowPid.store(slow.pid);
      return slow;
    }, nullptr);
  };
  auto joinOther = [&] {
    return JoinWhileHeld(host, fp, hold, [&] { return Spawn(Folder("other"), joinArgs); }, nullptr);
  };

  // The joins come after turn 5, each while the first client's next move is held.
  std::vector<Proc> joiners;
  if (c.joiners == 1 || c.slowSeatedFirst) {
    joiners.push_back(joinSlow());
    if (c.joiners == 2) {
      // The match waits for the slow one's first move meanwhile: the other comes in at once.
      const int32_t joined = ConsoleCount(host.dir, "Logged in");
      joiners.push_back(Spawn(Folder("other"), joinArgs));
      EXPECT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") > joined; }));
      // The ordering: the other was seated while the slow one was still catching up.
      EXPECT_TRUE(c.slow == Slow::kCopy ? !copyDone.load() : stopped.load() && !woken.load())
          << "seated during the slow one's catch-up";
    }
  } else {
    joiners.push_back(joinOther());
    hold.HoldNext();
    joiners.push_back(joinSlow());
  }

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(first, 60.0), 0) << Read(first.dir + "/err.txt");
  for (Proc& j : joiners) EXPECT_EQ(Finish(j, 60.0), 0) << j.dir << Read(j.dir + "/err.txt");
  StopProxy(p);
  StopProxy(fp);
  EXPECT_TRUE(copyDone.load());
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_EQ(expected.size(), kTurns);
  std::vector<const Proc*> all = {&host, &first};
  for (const Proc& j : joiners) all.push_back(&j);
  for (const Proc* m : all) {
    EXPECT_EQ(TurnLines(m->dir), expected) << m->dir;
    for (const char* verdict : {"The host has kept the match waiting", "The host is hostile", "the host has been silent",
                                " was dropped: "})
      EXPECT_EQ(ConsoleCount(m->dir, verdict), 0) << m->dir << ": " << verdict << Read(m->dir + "/Console.txt");
  }
  EXPECT_EQ(ConsoleCount(host.dir, "Logged in"), 1 + c.joiners);
  // Each joiner, seated without a squad, is told once that it watches; no other machine is.
  const std::string watching = "You joined a match under way: you watch it until it ends, and play in the next one.";
  for (const Proc* m : all) EXPECT_EQ(ConsoleCount(m->dir, watching), m == &host || m == &first ? 0 : 1) << m->dir;
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(joiners.back().dir)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Joins, LateJoiners,
    ::testing::Values(JoinCase{"OneWithASlowCopy", Slow::kCopy, 1, true},
                      JoinCase{"OnePausedAtItsCopy", Slow::kPaused, 1, true},
                      JoinCase{"TwoTheSlowCopySeatedFirst", Slow::kCopy, 2, true},
                      JoinCase{"TwoTheSlowCopySeatedSecond", Slow::kCopy, 2, false},
                      JoinCase{"TwoThePausedOneSeatedFirst", Slow::kPaused, 2, true},
                      JoinCase{"TwoThePausedOneSeatedSecond", Slow::kPaused, 2, false}),
    [](const ::testing::TestParamInfo<JoinCase>& i) { return std::string(i.param.name); });

}  // namespace
