// The turn protocol's checks report what a peer's move holds and go on. A client's moves, as a
// proxy in this process alters them on their way to the host, order an upgrade on in a slot
// that holds none (no ship's design fills the last slot): the host and the other client, which
// apply the moves, each say so once in the match on the chat line and the console, never in a
// box that would stop its turn; the turn's start switches the empty slot off again, so every
// machine, the altered client's too, and the replays play the same turns.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;
using Match::Bytes;

TEST(PeerReports, AnUpgradeReportAPeersMovesRaiseIsSaidOnceAndStopsNoTurn) {
  constexpr size_t kTurns = 20;
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns",
                                     std::to_string(kTurns)});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  std::atomic<int32_t> altered{0};
  Proxy p;
  // From the second turn on, every move of the client orders the last upgrade slot on.
  p.up = [&altered](Proxy& proxy, const Bytes& frame) {
    Match::MoveMessage m;
    if (frame[0] != Match::kMove || proxy.running < 1 || !Match::ParseMove(frame.data(), int32_t(frame.size()), &m))
      return Proxy::kPass;
    for (Match::MoveEntry& e : m.entries) e.upgradeActive[4] = 1;
    if (!m.entries.empty()) ++altered;
    return WriteFrame(proxy.host, Match::BuildMove(m)) ? Proxy::kDrop : Proxy::kCut;
  };
  Proc client = JoinThrough(p, port, "client");
  Proc other = Spawn(Folder("other"), {"--join", "127.0.0.1:" + port});
  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(client, 20.0), 0) << Read(client.dir + "/err.txt");
  EXPECT_EQ(Finish(other, 20.0), 0) << Read(other.dir + "/err.txt");
  StopProxy(p);

  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_GE(expected.size(), 10u) << "the battle lasted";
  EXPECT_EQ(TurnLines(client.dir), expected);
  EXPECT_EQ(TurnLines(other.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(other.dir)), expected);
  EXPECT_GE(altered.load(), 8);
  EXPECT_EQ(ConsoleCount(host.dir, "UPGRADE NOT RECEIVED (Game will continue)"), 1) << Read(host.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(other.dir, "Upgrade not properly received! (Game will continue)"), 1)
      << Read(other.dir + "/Console.txt");
  for (const Proc* m : {&host, &client, &other}) {
    EXPECT_EQ(ConsoleCount(m->dir, "[Error]"), 0) << m->dir << ": no box";
    EXPECT_EQ(ConsoleCount(m->dir, "DESYNC"), 0) << m->dir;
  }
}

}  // namespace
