// A solo match and the replay of its recording print the same line for every turn, the turn
// that decided the match included, and make the same draws over the same steps: with the
// players' own plans or the computer players', on the default map or a mission's.
#include "VqsimProcs.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace VqsimProcs;

struct SoloCase {
  const char* name;
  std::vector<std::string> args;
  bool decided;  // the battle ends before the turn limit
};
void PrintTo(const SoloCase& c, std::ostream* os) { *os << c.name; }

// The end line's fields before the networked modes' "sent=".
std::string EndFields(const std::string& dir) {
  const std::string out = Read(dir + "/out.txt");
  const size_t at = out.rfind("end turns=");
  if (at == std::string::npos) return "";
  const std::string line = out.substr(at, out.find('\n', at) - at);
  return line.substr(0, line.find(" sent="));
}

class SoloReplay : public ::testing::TestWithParam<SoloCase> {};

TEST_P(SoloReplay, TheReplayPrintsEveryTurnOfTheMatchAndMakesItsDraws) {
  const SoloCase& c = GetParam();
  Proc live = Spawn(Folder("live"), c.args);
  ASSERT_EQ(Finish(live, 60.0), 0) << Read(live.dir + "/err.txt");
  const std::vector<std::string> expected = TurnLines(live.dir);
  ASSERT_FALSE(expected.empty());
  const std::string end = EndFields(live.dir);
  ASSERT_EQ(end.rfind("end turns=" + std::to_string(expected.size()) + " ", 0), 0u) << end;
  EXPECT_EQ(end.find(" winner=none") == std::string::npos, c.decided) << end;

  const std::string replay = Replayed(live.dir);
  // A recording of this build's rules: nothing said of another version.
  EXPECT_EQ(Read(replay + "/out.txt").find("warning "), std::string::npos);
  EXPECT_EQ(TurnLines(replay), expected);
  EXPECT_EQ(EndFields(replay), end);
}

const SoloCase kCases[] = {
    {"TwoPlayers", {"--players", "2", "--ships", "3", "--seed", "11", "--turns", "100"}, true},
    {"ThreePlayers", {"--players", "3", "--ships", "2", "--seed", "5", "--turns", "100"}, true},
    {"FourPlayersAtTheTurnLimit", {"--players", "4", "--ships", "5", "--seed", "2024", "--turns", "12"}, false},
    {"ComputerPlayers", {"--players", "2", "--ships", "3", "--seed", "6", "--turns", "100", "--ai"}, true},
    {"ThreeComputerSquads", {"--players", "3", "--ships", "4", "--seed", "6", "--turns", "100", "--ai"}, true},
    {"Mission",
     {"--players", "2", "--seed", "4", "--turns", "100", "--mission", std::string(VQ_MISSION_STAGE) + "/Fourfold.mis"},
     true},
};

INSTANTIATE_TEST_SUITE_P(Matches, SoloReplay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SoloCase>& i) { return std::string(i.param.name); });

}  // namespace
