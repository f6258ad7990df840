// Settings that no settings screen gives come from no honest host: a vqsim joiner of a running
// match, through a proxy in this process that puts such values into the settings its host sends
// it, says so once and leaves, as for the host's other impossible messages; it never plays a
// match that differs from every other machine's. The host and its other client play on, equal.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FrameProxy.h"
#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace {

using namespace VqsimProcs;

struct SettingsCase {
  const char* name;
  std::function<void(Match::GameSettings&)> spoil;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class JoinerSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(JoinerSettings, TheJoinerLeavesSayingSoOnceAndTheOthersPlayOnEqual) {
  const SettingsCase& c = GetParam();
  constexpr size_t kTurns = 40;
  // Without the joiner this battle is decided at turn 29; its join and leave may change it.
  Proc host = Spawn(Folder("host"), {"--host", "0", "--players", "2", "--seed", "2", "--turns", std::to_string(kTurns)});
  const std::string port = HostPort(host);
  ASSERT_FALSE(port.empty()) << Read(host.dir + "/err.txt");
  // The client's moves are held from the sixth turn on until the host has seated the joiner,
  // so that the joiner finds the match running.
  Proxy cp;
  MoveHold hold(AfterTurn(5));
  Proc client = JoinHeld(cp, hold, port, "client");
  int32_t settingsSeen = 0;
  Proxy p;
  p.down = [&](Proxy& proxy, const Match::Bytes& frame) {
    if (frame[0] != Match::kSettings) return Proxy::kPass;
    ++settingsSeen;
    Match::GameSettings s;
    EXPECT_TRUE(Match::ParseSettings(frame.data(), int32_t(frame.size()), &s)) << "the host's own are honest";
    c.spoil(s);
    return proxy.Inject(Match::BuildSettings(s)) ? Proxy::kDrop : Proxy::kCut;
  };
  Proc joiner = JoinWhileHeld(host, cp, hold, [&] { return JoinThrough(p, port, "joiner"); }, nullptr);

  EXPECT_EQ(Finish(host, 60.0), 0) << Read(host.dir + "/err.txt");
  EXPECT_EQ(Finish(client, 30.0), 0) << Read(client.dir + "/err.txt");
  EXPECT_NE(Finish(joiner, 30.0), -1) << "the joiner ends";
  StopProxy(p);
  EXPECT_EQ(settingsSeen, 1);
  const std::vector<std::string> expected = TurnLines(host.dir);
  ASSERT_GT(expected.size(), 5u);
  ASSERT_LE(expected.size(), kTurns);
  EXPECT_EQ(TurnLines(client.dir), expected);
  EXPECT_EQ(TurnLines(Replayed(host.dir)), expected);
  EXPECT_EQ(ConsoleCount(joiner.dir, "the host is hostile (it sent settings that no settings screen gives)"), 1)
      << Read(joiner.dir + "/Console.txt");
  EXPECT_EQ(ConsoleCount(joiner.dir, "The host is hostile"), 1) << "said in one box";
  EXPECT_TRUE(TurnLines(joiner.dir).empty()) << "no match played here";
  EXPECT_EQ(ConsoleCount(client.dir, "the host is hostile"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    NoScreenGivesThem, JoinerSettings,
    ::testing::Values(SettingsCase{"GameType9", [](Match::GameSettings& s) { s.endType = 9; }},
                      SettingsCase{"FrameRate0", [](Match::GameSettings& s) { s.frameRate = 0; }},
                      SettingsCase{"FrameRate255", [](Match::GameSettings& s) { s.frameRate = 255; }},
                      SettingsCase{"SquadEditsFlag200", [](Match::GameSettings& s) { s.squadEdits = 200; }},
                      SettingsCase{"SandboxFlag200", [](Match::GameSettings& s) { s.sandbox = 200; }},
                      SettingsCase{"CommanderFlag200", [](Match::GameSettings& s) { s.commander = 200; }}),
    [](const ::testing::TestParamInfo<SettingsCase>& i) { return std::string(i.param.name); });

}  // namespace
