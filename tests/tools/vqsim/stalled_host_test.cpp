// A vqsim joiner of a running match whose host, as its proxy in this process shows it, only
// keeps alive from some moment of the join on: before the seat, after the catch-up copy's
// first piece, after the whole copy (its own record never comes), after its record (the
// turn's phase never comes). In each stage the joiner waits for its host within a bound
// derived from the match's figures (its own, small here), then leaves, saying why, long before
// its host would have dropped it; the host and its other client play on, equal.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;

// The joiner's figures: a planning time of 1 s (none a ship), a grace of 3 s, a sandbox's 5 s.
// Its seat may wait for the longest turn of a match: 1 + 4 + 3 s for a move (the sandbox's 5
// less), 3 more, 2 + 3 for the turn's play, 3 and 3: 22 s. The copy may stop for 3 s, and its
// record and the phase may take 3 s each.
const std::vector<std::string> kJoinerWait = {"--planning-time", "1,0", "--wait-grace", "3", "--sandbox-wait", "5"};

enum class From { kTheStart, kTheCopysFirstPiece, kTheWholeCopy, kTheRecord };

struct StallCase {
  const char* name;
  From from;        // the host's last word but its keep-alives
  const char* why;  // what the joiner says, after "the host has kept the match waiting ("
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StalledHost : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledHost, TheJoinerLeavesWithinItsStagesBoundSayingWhy) {
  const StallCase& c = GetParam();
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", "25"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  Proc first = Spawn(Folder("first"), {"--join", "127.0.0.1:" + port});
  std::atomic<bool> stalled{c.from == From::kTheStart};
  Proxy p;
  p.down = [&](Proxy&, const Match::Bytes& frame) {
    // The transport's own frames and the host's keep-alives always go on.
    if (frame[0] == 0xFF || frame[0] == Match::kKeepAlive) return Proxy::kPass;
    if (stalled.load()) return Proxy::kDrop;
    switch (c.from) {
      case From::kTheCopysFirstPiece:
        stalled.store(frame[0] == Match::kCatchUpChunk);
        return Proxy::kPass;
      case From::kTheWholeCopy:
        stalled.store(frame[0] == Match::kCatchUpChunk && frame.size() > 1 && frame[1] == 2);
        return Proxy::kPass;
      case From::kTheRecord:
        stalled.store(frame[0] == Match::kPlayerList);
        return Proxy::kPass;
      default:
        return Proxy::kPass;
    }
  };
  StopAtTurn(host, first, 5);
  Proc joiner = JoinWhileRunning(host, first, [&] { return JoinThrough(p, port, "joiner", kJoinerWait); });

  EXPECT_NE(Finish(joiner, 60.0), -1) << Read(joiner.dir + "/err.txt");
  EXPECT_TRUE(stalled.load());
  const std::string said = std::string("the host has kept the match waiting (") + c.why;
  EXPECT_EQ(ConsoleCount(joiner.dir, said), 1) << Read(joiner.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(joiner.dir, "The host has kept the match waiting: " + std::string(c.why)), 1) << "in its box";
  EXPECT_EQ(Finish(host, 90.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(first, 30.0), 0) << Read(first.dir + "/err.txt");
  StopProxy(p);
  EXPECT_EQ(ConsoleCount(host.dir, "takes no part in the turn"), 0) << "the joiner left before its host dropped it";
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_EQ(TurnLines(first.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(first.dir)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StalledHost,
    ::testing::Values(StallCase{"NoSeat", From::kTheStart, "it did not seat this player within "},
                      StallCase{"NoMoreOfTheCopy", From::kTheCopysFirstPiece, "its catch-up copy stopped coming for "},
                      StallCase{"NoRecord", From::kTheWholeCopy, "its record of this player did not come within "},
                      StallCase{"NoPhase", From::kTheRecord, "the turn's phase did not come within "}),
    [](const ::testing::TestParamInfo<StallCase>& i) { return std::string(i.param.name); });

}  // namespace
