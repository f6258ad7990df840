// vqsim told to end from outside (a hang-up, a termination, an interrupt) ends by the road the
// game takes, whatever it plays: the status 128 + the signal, why said once on standard error
// and in its console's log, no end line, its recording whole (a solo run's too: it plays back
// the turns the machine played, hash for hash, to an undecided end), and its match left as a
// player leaves one, not fallen silent.
#include "VqsimProcs.h"

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace VqsimProcs;

struct Way {
  int signal;
  const char* said;
};
const Way kHangUp = {SIGHUP, "The terminal hung up (SIGHUP): ending.\n"};
const Way kTerminate = {SIGTERM, "Asked to terminate (SIGTERM): ending.\n"};
const Way kInterrupt = {SIGINT, "Interrupted (SIGINT): ending.\n"};

int32_t CountOf(const std::string& text, const std::string& what) {
  int32_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A battle that stays undecided for as long as a test waits, a player gone or not: each squad
// walled in, and squads of nobody's on both teams.
std::vector<std::string> WalledIn(const std::string& dir) {
  WriteWalledInMission(dir + "/Walled.mis", 8);
  return {"--players", "2", "--seed", "3", "--turns", "1000000", "--mission", "Walled.mis"};
}

bool Played(const Proc& p, size_t turns) {
  return WaitUntil(60.0 * kPatience, [&] { return TurnLines(p.dir).size() >= turns; });
}

// Signalled once it has played two turns.
void EndAfterTwoTurns(const Proc& p, const Way& way) {
  ASSERT_TRUE(Played(p, 2)) << Read(p.dir + "/err.txt");
  ASSERT_TRUE(SignalProgram(p.pid, way.signal));
}

void ExpectEndedBy(Proc& p, const Way& way, bool networked) {
  const std::string dir = p.dir;
  EXPECT_EQ(Finish(p, 30.0), 128 + way.signal) << Read(dir + "/err.txt");
  const std::string err = Read(dir + "/err.txt");
  EXPECT_EQ(CountOf(err, way.said), 1) << err;
  EXPECT_EQ(CountOf(err, "did not end within"), 0) << "its ordinary end was cut short: " << err;
  EXPECT_EQ(CountOf(Read(dir + "/out.txt"), "end turns="), 0) << "a match it did not finish has no end line";
  if (networked) {
    const std::string log = Read(dir + "/Console.txt");
    EXPECT_EQ(CountOf(log, way.said), 1) << log;
    EXPECT_TRUE(!log.empty() && log.back() == '\n') << "the log ends in the middle of a line";
  }
  // The recording, played back, reaches every turn played with the same hashes (and the turn the
  // signal cut, whose start it holds, at most), and ends there undecided as the match was.
  const std::vector<std::string> played = TurnLines(dir);
  const std::string replay = Replayed(dir);
  const std::vector<std::string> replayed = TurnLines(replay);
  ASSERT_GE(played.size(), 2u);
  EXPECT_GE(replayed.size(), played.size()) << "the recording holds every turn played";
  EXPECT_LE(replayed.size(), played.size() + 1) << "the recording holds no turn that was not begun";
  const size_t both = std::min(played.size(), replayed.size());
  EXPECT_TRUE(std::equal(played.begin(), played.begin() + std::ptrdiff_t(both), replayed.begin()))
      << "the recording plays back what was played";
  const std::string out = Read(replay + "/out.txt");
  EXPECT_EQ(CountOf(out, "end turns=" + std::to_string(replayed.size()) + " "), 1) << out;
  EXPECT_EQ(CountOf(out, " winner=none"), 1) << out;
}

TEST(VqsimEnds, ASoloRunEndsOnEachSignalSayingWhy) {
  for (const Way& way : {kHangUp, kTerminate, kInterrupt}) {
    SCOPED_TRACE(way.said);
    const std::string dir = Folder("solo" + std::to_string(way.signal));
    std::vector<std::string> args = WalledIn(dir);
    args.push_back("--console");
    Proc solo = Spawn(dir, args);
    EndAfterTwoTurns(solo, way);
    ExpectEndedBy(solo, way, false);
    EXPECT_EQ(CountOf(Read(dir + "/out.txt"), std::string("console ") + way.said), 1) << "said on its console too";
  }
}

// The machine told to end leaves its match as a player leaves: a host's client sees the host
// gone, a client's host logs it off; neither drops the other for silence.
TEST(VqsimEnds, AMachineOfAMatchEndsOnEachSignalAndTheOtherSeesItLeave) {
  const struct {
    const char* name;
    Way way;
    bool hostFirst;  // else the client, then the host left alone
  } cases[] = {
      {"host_hangup", kHangUp, true},
      {"client_terminate", kTerminate, false},
      {"host_interrupt", kInterrupt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hostDir = Folder(std::string(c.name) + "_host");
    std::vector<std::string> hostArgs = {"--host", "0"};
    for (const std::string& a : WalledIn(hostDir)) hostArgs.push_back(a);
    Proc host = Spawn(hostDir, hostArgs);
    const std::string port = HostPort(host);
    ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
    Proc client = Spawn(Folder(std::string(c.name) + "_client"), {"--join", "127.0.0.1:" + port});
    const std::string clientDir = client.dir;
    if (c.hostFirst) {
      EndAfterTwoTurns(host, c.way);
      ExpectEndedBy(host, c.way, true);
      EXPECT_EQ(Finish(client, 30.0), 0) << Read(clientDir + "/err.txt");
      EXPECT_EQ(CountOf(Read(clientDir + "/err.txt"), "vqsim: the host is gone"), 1) << Read(clientDir + "/err.txt");
    } else {
      EndAfterTwoTurns(client, c.way);
      ExpectEndedBy(client, c.way, true);
      EXPECT_TRUE(WaitUntil(20.0 * kPatience, [&] { return ConsoleCount(hostDir, " : Logged Off") == 1; }))
          << Read(hostDir + "/Console.txt");
      ASSERT_TRUE(SignalProgram(host.pid, c.way.signal));
      ExpectEndedBy(host, c.way, true);
    }
    for (const std::string& dir : {hostDir, clientDir}) {
      const std::string log = Read(dir + "/Console.txt");
      EXPECT_EQ(CountOf(log, " was dropped: ") + CountOf(log, "silent") + CountOf(log, "kept the match waiting"), 0)
          << dir << ": " << log;
    }
  }
}

}  // namespace
