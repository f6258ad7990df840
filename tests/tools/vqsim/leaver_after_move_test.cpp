// A vqsim player that leaves right after its move (its link cut behind the move, by a proxy in
// this process), at each moment of its host's turn, with and without a newcomer coming in on the
// connection it left: its move stands for its squads on every machine, nobody moves them again
// in that turn, and no machine refuses a message of an honest peer. Every machine that stays,
// the newcomer and the recordings agree on every turn, and the host's recording shows where in
// its turn it took the leave.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;

// The host's turn as the leave reaches it: it plans (its own move not made, the other client's
// held), its own move is out (the other client's held), every player's move is in but its own,
// the leaver's move is the last of the turn and the leave comes before the host's turn engine
// has started the turn (that engine held meanwhile) or just after it has (the turn's run-turn
// has reached the leaver), or the turn runs (the other client's turn-finished held). Where the
// host waits for the other client's move, that client has sent it (its proxy holds it on its
// way): it may hold every squad's move as the leave comes, the leaver's among them.
enum class HostsTurn { kPlanning, kMoveSent, kOthersIn, kAllIn, kJustStarted, kRunning };

// Whether the host took the leave before the leave's turn started (its log-out recorded before
// that turn's snapshot) or at that turn's end.
bool TakenBeforeTheTurn(HostsTurn w) { return w != HostsTurn::kJustStarted && w != HostsTurn::kRunning; }

// The main thread of a program (its turn engine's, in vqsim) held still while its other threads
// run, as a loaded machine may leave it unscheduled: traced, and stopped only where it waits
// between its passes (asleep, holding no lock). Held and let go on one thread (the tracer is a
// thread, not the test's process).
class MainThreadHold {
 public:
  explicit MainThreadHold(pid_t pid) : pid_(pid) {}

  // Whether this system lets a test trace a program it started.
  static bool Allowed() {
    const pid_t child = fork();
    if (child == 0) {
      pause();
      _exit(0);
    }
    const bool traced = child > 0 && ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0;
    SignalProgram(child, SIGKILL);
    waitpid(child, nullptr, __WALL);
    return traced;
  }
  // True once the thread is stopped asleep.
  bool Hold(double seconds) {
    if (!traced_ && ptrace(PTRACE_SEIZE, pid_, nullptr, nullptr) != 0) return false;
    traced_ = true;
    return WaitUntil(seconds, [&] {
      int status = 0;
      if (ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr) != 0 || waitpid(pid_, &status, __WALL) != pid_ ||
          !WIFSTOPPED(status))
        return false;
      if (Asleep()) return true;
      ptrace(PTRACE_CONT, pid_, nullptr, nullptr);
      return false;
    });
  }
  void LetGo() {
    if (traced_) ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    traced_ = false;
  }

 private:
  // Stopped inside a sleep (nanosleep or clock_nanosleep, x86-64's numbers).
  bool Asleep() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/syscall");
    long call = -1;
    return (in >> call) && (call == 35 || call == 230);
  }
  pid_t pid_;
  bool traced_ = false;
};

struct LeaveCase {
  const char* name;
  HostsTurn when;
  bool newcomer;
};

void PrintTo(const LeaveCase& c, std::ostream* out) { *out << c.name; }

// Long enough for a newcomer to be seated while the match runs.
constexpr int32_t kTurns = 8;
constexpr int32_t kLeaveTurn = 3;

// What came down one client's link from the host, in order: the types, and for moves the
// mover's byte.
struct Stream {
  std::mutex lock;
  std::vector<std::pair<uint8_t, int8_t>> frames;
  void Note(const Match::Bytes& f) {
    std::lock_guard<std::mutex> hold(lock);
    frames.emplace_back(f[0], f[0] == Match::kMove && f.size() > 5 ? int8_t(f[5]) : int8_t(0));
  }
  // Where the first frame of `type` (with `mover`, for a move) after the `run`-th run-turn is.
  size_t At(uint8_t type, int32_t run, int8_t mover = 0) {
    std::lock_guard<std::mutex> hold(lock);
    int32_t runs = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (runs >= run && frames[i].first == type && (type != Match::kMove || frames[i].second == mover)) return i;
      if (frames[i].first == Match::kRunTurn) ++runs;
    }
    return frames.size();
  }
  bool Has(uint8_t type, int32_t count = 1) {
    std::lock_guard<std::mutex> hold(lock);
    return std::count_if(frames.begin(), frames.end(), [type](const auto& f) { return f.first == type; }) >= count;
  }
};

// No honest machine refuses a message, meets an event its stage does not expect, or leaves its
// host.
void ExpectNoRefusal(const Proc& p) {
  for (const char* said : {"Match: refused", "does not expect", "the host is hostile", "leaving the match"})
    EXPECT_EQ(ConsoleCount(p.dir, said), 0) << p.dir << ": " << said << "\n" << Read(p.dir + "/Console.txt");
  for (const std::string& l : {std::string(" hostile "), std::string(" refuse ")})
    EXPECT_EQ(Read(p.dir + "/out.txt").find(l), std::string::npos) << p.dir << Read(p.dir + "/out.txt");
}

class LeaverAfterItsMove : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(LeaverAfterItsMove, LeavesItsMoveStandingAndNoMachineRefusesAMessage) {
  const LeaveCase& c = GetParam();
  // Without the hold the case cannot show its ordering: CI, which must, fails it.
  if (c.when == HostsTurn::kAllIn && !MainThreadHold::Allowed()) {
    constexpr const char* kWhy = "this system lets the test trace no program: the host's turn engine cannot be held";
    if (std::getenv("CI") != nullptr) FAIL() << kWhy;
    GTEST_SKIP() << kWhy;
  }
  // An idle host hands its plan over when its planning clock has run out: the leave comes
  // while it still plans.
  const bool idle = c.when == HostsTurn::kPlanning || c.when == HostsTurn::kOthersIn;
  const std::vector<std::string> figures = {"--planning-time", "3,0"};
  std::vector<std::string> hostArgs = {"--host", "0", "--players", "3", "--seed", "2", "--turns",
                                       std::to_string(kTurns), "--stages"};
  hostArgs.insert(hostArgs.end(), figures.begin(), figures.end());
  if (idle) hostArgs.push_back("--idle");
  Proc host = Spawn(Folder("host"), hostArgs);
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  std::vector<std::string> clientArgs = {"--stages"};
  clientArgs.insert(clientArgs.end(), figures.begin(), figures.end());

  // The leaver joins first (player 1, the stayer 2): a newcomer after it takes its connection.
  // What the host passes on to it tells what the host has taken: the turn before the leave's
  // complete (the stayer's turn-finished passed on: the leaver's own came before its move), the
  // host's own move, the stayer's. Its move goes once the host is where the case leaves it,
  // not held by the host for a turn still running there. Where its move is the turn's last, the
  // link is cut with the host's turn engine held until the host has taken the leave (it comes
  // before the turn starts), or once the turn's run-turn has come (just after it has started).
  // What the stayer hears (below) tells that the host has taken the leave.
  Stream stream;
  Proxy lp;
  std::atomic<bool> left{false}, turnBeforeDone{false}, hostMoved{false}, stayerMoved{false}, held{false};
  const bool lastMove = c.when == HostsTurn::kAllIn || c.when == HostsTurn::kJustStarted;
  lp.up = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (c.when == HostsTurn::kRunning || left.load() || frame[0] != Match::kMove || proxy.running.load() < kLeaveTurn - 1)
      return Proxy::kPass;
    EXPECT_TRUE(WaitUntil(30.0 * kPatience, [&] {
      return turnBeforeDone.load() && (hostMoved.load() || (c.when != HostsTurn::kMoveSent && !lastMove)) &&
             (stayerMoved.load() || (c.when != HostsTurn::kOthersIn && !lastMove));
    }));
    if (c.when == HostsTurn::kAllIn) {
      MainThreadHold engine(host.pid);
      held = engine.Hold(30.0 * kPatience);
      EXPECT_TRUE(held.load()) << "the host's turn engine held";
      proxy.InjectUp(frame);
      ::shutdown(proxy.host, SHUT_RDWR);
      EXPECT_TRUE(WaitUntil(30.0 * kPatience, [&] { return stream.Has(Match::kPlayerLeft); }))
          << "the host took the leave with its turn engine held";
      engine.LetGo();
      left = true;
      return Proxy::kCut;
    }
    proxy.InjectUp(frame);
    if (c.when == HostsTurn::kJustStarted) {
      EXPECT_TRUE(WaitUntil(30.0 * kPatience, [&] { return proxy.running.load() >= kLeaveTurn; }))
          << "the turn the leaver's move completed started";
    }
    left = true;
    return Proxy::kCut;
  };
  lp.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (proxy.running.load() == kLeaveTurn - 1) {
      if (frame[0] == Match::kTurnFinished && frame.size() > 1 && frame[1] == 2) turnBeforeDone = true;
      if (frame[0] == Match::kMove && frame.size() > 5 && frame[5] == 0) hostMoved = true;
      if (frame[0] == Match::kMove && frame.size() > 5 && frame[5] == 2) stayerMoved = true;
    }
    if (c.when != HostsTurn::kRunning || frame[0] != Match::kRunTurn || proxy.running.load() != kLeaveTurn)
      return Proxy::kPass;
    left = true;
    return Proxy::kCut;
  };
  Proc leaver = JoinThrough(lp, port, "leaver", clientArgs);
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") == 1; }));

  // The client that stays: what its host sends it is noted. Its move of the leave's turn (or
  // its turn-finished while that turn runs) is held until the host has taken the leave; where a
  // newcomer comes, its next move is held until the newcomer is seated, so that it finds the
  // match running (loopback turns take well under a millisecond).
  Proxy sp;
  MoveHold hold;
  if (c.when == HostsTurn::kPlanning || c.when == HostsTurn::kMoveSent) {
    hold.from = AfterTurn(kLeaveTurn - 1);
  } else if (c.when == HostsTurn::kRunning) {
    hold.from = AfterTurn(kLeaveTurn);
    hold.startsAt = Match::kTurnFinished;
  } else if (c.newcomer) {
    hold.from = AfterTurn(kLeaveTurn);
  }
  sp.up = [&](Proxy& proxy, const Match::Bytes& frame) { return hold.Up(proxy, frame); };
  sp.down = [&](Proxy&, const Match::Bytes& frame) {
    stream.Note(frame);
    return Proxy::kPass;
  };
  Proc stayer = JoinThrough(sp, port, "stayer", clientArgs);

  ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return left.load(); })) << Read(host.dir + "/Console.txt");
  Finish(leaver, 10.0);
  Proc newcomer;
  if (c.newcomer) {
    std::vector<std::string> args = {"--join", "127.0.0.1:" + port};
    args.insert(args.end(), clientArgs.begin(), clientArgs.end());
    newcomer = Spawn(Folder("newcomer"), args);
  }
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged Off") > 0; }))
      << Read(host.dir + "/Console.txt");
  // The host takes the leave before the stayer's held part of the turn goes on.
  ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return stream.Has(Match::kPlayerLeft); }));
  if (c.when == HostsTurn::kRunning) {
    ASSERT_TRUE(hold.LetGo(sp, c.newcomer ? AfterTurn(kLeaveTurn) : nullptr));
  }
  if (c.newcomer) {
    ASSERT_TRUE(WaitUntil(30.0 * kPatience, [&] { return ConsoleCount(host.dir, "Logged in") == 3; }))
        << Read(host.dir + "/Console.txt");
    // While the host plans, the newcomer is seated in the turn the leaver moved in.
    if (c.when == HostsTurn::kPlanning || c.when == HostsTurn::kMoveSent) {
      EXPECT_FALSE(stream.Has(Match::kRunTurn, kLeaveTurn)) << "seated before the turn started";
    }
  }
  ASSERT_TRUE(hold.LetGo(sp));

  EXPECT_EQ(Finish(host, 90.0), 0) << Read(host.dir + "/err.txt");
  std::vector<Proc*> stayed = {&stayer};
  if (c.newcomer) stayed.push_back(&newcomer);
  for (Proc* p : stayed) EXPECT_EQ(Finish(*p, 30.0), 0) << p->dir << Read(p->dir + "/err.txt");
  StopProxy(lp);
  StopProxy(sp);

  // The ordering: where the leave came in the host's turn, as the stayer heard it.
  const int32_t runsBefore = kLeaveTurn - 1;
  const size_t leave = stream.At(Match::kPlayerLeft, 0);
  const size_t hostsMove = stream.At(Match::kMove, runsBefore, 0);
  const size_t runTurn = stream.At(Match::kRunTurn, runsBefore);
  ASSERT_TRUE(stream.Has(Match::kPlayerLeft)) << "the stayer heard of the leave";
  // The leaver joined first: player 1.
  EXPECT_LT(stream.At(Match::kMove, runsBefore, 1), std::min(leave, runTurn)) << "its move came before the leave";
  switch (c.when) {
    case HostsTurn::kPlanning:
    case HostsTurn::kOthersIn:
      EXPECT_LT(leave, hostsMove) << "the leave came before the host's own move";
      break;
    case HostsTurn::kMoveSent:
      EXPECT_LT(hostsMove, leave) << "the host's own move came before the leave";
      EXPECT_LT(leave, runTurn) << "and the leave before the turn";
      break;
    case HostsTurn::kAllIn:
      EXPECT_TRUE(held.load());
      EXPECT_LT(hostsMove, leave) << "the host's own move came before the leave";
      EXPECT_LT(leave, runTurn) << "and the leave before the turn started";
      break;
    case HostsTurn::kJustStarted:
    case HostsTurn::kRunning:
      EXPECT_LT(runTurn, leave) << "the turn had started as the leave came";
      EXPECT_LT(leave, stream.At(Match::kRunTurn, kLeaveTurn)) << "and the leave before the next turn";
      break;
  }
  // Where the host took the leave, as it recorded it: before the leave's turn started (before
  // that turn's snapshot), or at that turn's end.
  EXPECT_EQ(RecordsOf(Read(host.dir + "/TempRep.rep")).snapshotsBeforeLogOut,
            TakenBeforeTheTurn(c.when) ? kLeaveTurn - 1 : kLeaveTurn);

  const std::vector<std::string> expected = TurnLines(host.dir);
  EXPECT_EQ(expected.size(), size_t(kTurns));
  for (const Proc* p : stayed) EXPECT_EQ(TurnLines(p->dir), expected) << p->dir;
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(stayer.dir)), expected);
  ExpectNoRefusal(host);
  for (const Proc* p : stayed) ExpectNoRefusal(*p);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LeaverAfterItsMove,
    ::testing::Values(LeaveCase{"WhileTheHostPlans", HostsTurn::kPlanning, false},
                      LeaveCase{"AfterTheHostsOwnMove", HostsTurn::kMoveSent, false},
                      LeaveCase{"WithOnlyTheHostsOwnMoveMissing", HostsTurn::kOthersIn, false},
                      LeaveCase{"WithEveryMoveInBeforeTheTurnStarts", HostsTurn::kAllIn, false},
                      LeaveCase{"JustAfterTheTurnStarts", HostsTurn::kJustStarted, false},
                      LeaveCase{"WhileTheTurnRuns", HostsTurn::kRunning, false},
                      LeaveCase{"WhileTheHostPlansWithANewcomer", HostsTurn::kPlanning, true},
                      LeaveCase{"AfterTheHostsOwnMoveWithANewcomer", HostsTurn::kMoveSent, true},
                      LeaveCase{"WithOnlyTheHostsOwnMoveMissingWithANewcomer", HostsTurn::kOthersIn, true},
                      LeaveCase{"WithEveryMoveInBeforeTheTurnStartsWithANewcomer", HostsTurn::kAllIn, true},
                      LeaveCase{"JustAfterTheTurnStartsWithANewcomer", HostsTurn::kJustStarted, true},
                      LeaveCase{"WhileTheTurnRunsWithANewcomer", HostsTurn::kRunning, true}),
    [](const ::testing::TestParamInfo<LeaveCase>& i) { return std::string(i.param.name); });

}  // namespace
