// A player who floods the match with chat gets nobody else dropped: a vqsim host, a victim and
// a flooder, both clients through proxies in this process. The flooder's proxy slips a flood
// of 250-byte chat lines in toward the host while the victim is paused (its link takes nothing)
// or sits behind a slow link, with the system's socket buffers or small ones. The host passes
// on what a person might type and refuses the rest, telling the flooder once; the victim keeps
// its seat, and every machine and the replays play the same turns. Chat at a person's pace
// reaches every machine whole.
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

enum class Victim { kPaused, kSlowLink };

struct FloodCase {
  const char* name;
  int32_t lines;      // the flood
  Victim victim;
  double pause;       // seconds the victim is stopped (kPaused)
  bool smallBuffers;  // the victim's link holds little between the host and it
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

constexpr int32_t kFloodTurn = 4;
constexpr int32_t kTurns = 10;
constexpr int32_t kPaced = 5;
const char* const kToldOnce = "they come faster than anyone types";

std::string FloodLine(int32_t i) { return "flood " + std::to_string(i) + " " + std::string(200, 'x'); }

class ChatFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(ChatFlood, TheVictimKeepsItsSeatEveryMachineAgreesAndTheFlooderIsToldOnce) {
  const FloodCase& c = GetParam();
  // The real figures of the turn's wait: a player's move within 30 s and 10 s a ship and the
  // grace of 30 s, a silent link after 36 s.
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns",
                                     std::to_string(kTurns)});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  std::atomic<pid_t> victimPid{-1};
  std::atomic<bool> stopped{false};
  Proxy v;
  if (c.smallBuffers) v.hostReceiveBuffer = 4096;
  v.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    // 20 kB a second.
    if (c.victim == Victim::kSlowLink)
      std::this_thread::sleep_for(std::chrono::microseconds(int64_t(frame.size() + 2) * 50));
    if (c.victim == Victim::kPaused && !stopped.load() && frame[0] == Match::kRunTurn && proxy.running == kFloodTurn) {
      SignalProgram(victimPid.load(), SIGSTOP);
      stopped.store(true);
    }
    return Proxy::kPass;
  };
  Proc victim = JoinThrough(v, port, "victim");
  victimPid.store(victim.pid);
  // The flooder's run-turn messages wait while its proxy speaks for it (the match waits for
  // its turn to end): at turn 2 a person's chat, a line every half second; at the flood's turn,
  // with the victim on a slow link, the flood.
  std::atomic<bool> flooded{false};
  auto flood = [&](Proxy& proxy) {
    for (int32_t i = 0; i < c.lines; ++i)
      if (!proxy.InjectUp(Match::BuildChat({0, FloodLine(i)}))) return;
    flooded.store(true);
  };
  Proxy f;
  f.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (frame[0] != Match::kRunTurn) return Proxy::kPass;
    if (proxy.running == 2) {
      for (int32_t i = 0; i < kPaced; ++i) {
        proxy.InjectUp(Match::BuildChat({0, "paced " + std::to_string(i)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    }
    if (proxy.running == kFloodTurn && c.victim == Victim::kSlowLink) flood(proxy);
    return Proxy::kPass;
  };
  Proc flooder = JoinThrough(f, port, "flooder");
  if (c.victim == Victim::kPaused) {
    ASSERT_TRUE(WaitUntil(60.0 * kPatience, [&] { return stopped.load(); }));
    flood(f);
    std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(c.pause * 1000)));
    SignalProgram(victim.pid, SIGCONT);
  }

  EXPECT_EQ(Finish(host, 120.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(victim, 60.0), 0) << Read(victim.dir + "/err.txt");
  EXPECT_EQ(Finish(flooder, 30.0), 0) << Read(flooder.dir + "/err.txt");
  StopProxy(v);
  StopProxy(f);
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_EQ(expected.size(), size_t(kTurns));
  EXPECT_TRUE(flooded.load());
  for (const Proc* m : {&victim, &flooder}) EXPECT_EQ(TurnLines(m->dir), expected) << m->dir;
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(TurnLines(Replayed(victim.dir)), expected);
  for (const Proc* m : {&host, &victim, &flooder}) {
    EXPECT_EQ(ConsoleCount(m->dir, " was dropped: "), 0) << m->dir << Read(m->dir + "/Console.txt");
  }
  EXPECT_EQ(ConsoleCount(flooder.dir, kToldOnce), 1);
  EXPECT_GE(RefusalCount(host.dir, "a chat line past the relay budget"), c.lines / 2);
  // The person's lines, each once on the others; of the flood, what a burst of typing holds.
  const std::string name = f.ClientName();
  ASSERT_FALSE(name.empty());
  for (const Proc* m : {&host, &victim}) {
    for (int32_t i = 0; i < kPaced; ++i)
      EXPECT_EQ(ConsoleCount(m->dir, name + " : paced " + std::to_string(i) + "\n"), 1) << m->dir << i;
    EXPECT_EQ(ConsoleCount(m->dir, name + " : " + FloodLine(0)), 1) << m->dir;
    EXPECT_EQ(ConsoleCount(m->dir, name + " : " + FloodLine(c.lines - 1)), 0) << m->dir;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ChatFlood,
    ::testing::Values(FloodCase{"MegabytesWhileTheVictimIsPaused", 30000, Victim::kPaused, 8.0, false},
                      // Past the transport's old stall limit (20 s), well within the grace.
                      FloodCase{"AThousandLinesWhileTheVictimIsPausedBehindSmallBuffers", 1000, Victim::kPaused, 23.0,
                                true},
                      FloodCase{"MegabytesToAVictimOnASlowLink", 30000, Victim::kSlowLink, 0.0, false}),
    [](const ::testing::TestParamInfo<FloodCase>& i) { return std::string(i.param.name); });

}  // namespace
