// Machines of other rules play no match together, between vqsim processes: a proxy in this
// process makes one side speak for a later version of the rules (it rewrites the version the
// joiner's fingerprint says, or the one the host's settings say). A joiner of other rules, in
// the host's wait room or its running match, is refused before its seat: its box says "Unable
// to connect!" with the host's line naming both versions, never its game data. A host of other
// rules is left by this build's joiner of its running match before the copy: its box and log
// say the same sentence, and no verdict on the host. Either way the joiner plays no turn, and
// the host plays its match with its honest players, equal turn for turn.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"
#include "game/world/RulesVersion.h"

namespace {

using namespace VqsimProcs;
using Match::Bytes;

constexpr uint32_t kLater = Game::kRulesVersion + 1;

// The frame with a later version of the rules in the three bytes after its type.
Bytes SpeakingFor(Bytes frame, uint32_t rules) {
  for (size_t i = 0; i < 3; ++i) frame[1 + i] = uint8_t(rules >> (8 * i));
  return frame;
}

struct RulesCase {
  const char* name;
  bool running;    // the joiner comes to the host's running match; else to its wait room
  bool hostLater;  // the host's settings speak for later rules; else the joiner's fingerprint
};

void PrintTo(const RulesCase& c, std::ostream* out) { *out << c.name; }

// The sentence both sides say, the host's version first.
std::string OtherRules(uint32_t hosts, uint32_t joiners) {
  return "The host plays by rules version " + std::to_string(hosts) + " of the game, the joining player by version " +
         std::to_string(joiners) + ": they cannot play a match together. Update the game on both.";
}

class OtherRulesJoin : public ::testing::TestWithParam<RulesCase> {};

TEST_P(OtherRulesJoin, TheJoinerPlaysNoTurnAndSaysWhyInBothVersions) {
  const RulesCase& c = GetParam();
  const std::string hostDir = Folder("host");
  WriteWalledInMission(hostDir + "/Walled.mis", 8);
  Proc host = Spawn(hostDir, {"--host", "0", "--players", "2", "--seed", "2", "--turns", "30", "--mission", "Walled.mis"});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");

  Proxy lp;
  if (c.hostLater) {
    lp.down = [](Proxy& p, const Bytes& frame) {
      if (frame[0] != Match::kSettings) return Proxy::kPass;
      return p.Inject(SpeakingFor(frame, kLater)) ? Proxy::kDrop : Proxy::kCut;
    };
  } else {
    lp.up = [](Proxy& p, const Bytes& frame) {
      if (frame[0] != Match::kFingerprint) return Proxy::kPass;
      return p.InjectUp(SpeakingFor(frame, kLater)) ? Proxy::kDrop : Proxy::kCut;
    };
  }
  const std::string hostsWords = "dismissed: ";
  const std::string words = c.hostLater ? OtherRules(kLater, Game::kRulesVersion) : OtherRules(Game::kRulesVersion, kLater);
  Proc late, honest;
  Proxy fp;
  MoveHold hold(AfterTurn(3));
  if (c.running) {
    // The honest client's moves are held from turn 4 until the host has taken the join: the
    // joiner comes to a running match.
    honest = JoinHeld(fp, hold, port, "honest");
    late = JoinWhileHeld(
        host, fp, hold, [&] { return JoinThrough(lp, port, "late"); }, nullptr,
        c.hostLater ? std::string() : hostsWords + words);
  } else {
    late = JoinThrough(lp, port, "late");
  }
  EXPECT_EQ(Finish(late, 30.0), 1) << Read(late.dir + "/err.txt");
  StopProxy(lp);
  if (!c.running) honest = Spawn(Folder("honest"), {"--join", "127.0.0.1:" + port});

  EXPECT_TRUE(TurnLines(late.dir).empty()) << "no turn played";
  EXPECT_NE(::access((late.dir + "/TempMissionReplayer").c_str(), F_OK), 0) << "no copy of the match";
  EXPECT_EQ(ConsoleCount(late.dir, "GameData.dat"), 0);
  EXPECT_EQ(ConsoleCount(late.dir, "hostile"), 0);
  if (c.hostLater) {
    EXPECT_EQ(ConsoleCount(late.dir, "Match: leaving the host: " + words), 1) << Read(late.dir + "/Console.txt");
    EXPECT_EQ(ConsoleCount(late.dir, "[Error] " + words + "\n"), 1) << Read(late.dir + "/Console.txt");
  } else {
    EXPECT_EQ(ConsoleCount(host.dir, hostsWords + words), 1) << Read(host.dir + "/Console.txt");
    // Its chat says whom it refused, and why, once.
    EXPECT_EQ(ConsoleCount(host.dir, " could not join. " + words), 1) << Read(host.dir + "/Console.txt");
    EXPECT_EQ(ConsoleCount(late.dir, "[Connect] Unable to connect!\n" + words + "\n"), 1)
        << Read(late.dir + "/Console.txt");
    EXPECT_EQ(ConsoleCount(late.dir, "Unable to connect!"), 1);
  }

  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(honest, 20.0), 0) << Read(honest.dir + "/err.txt");
  if (c.running) StopProxy(fp);
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TurnLines(honest.dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OtherRulesJoin,
                         ::testing::Values(RulesCase{"AJoinerOfLaterRulesInTheWaitRoom", false, false},
                                           RulesCase{"AJoinerOfLaterRulesInARunningMatch", true, false},
                                           RulesCase{"AHostOfLaterRulesJoinedInItsRunningMatch", true, true}),
                         [](const ::testing::TestParamInfo<RulesCase>& i) { return std::string(i.param.name); });

}  // namespace
