// A recording names the version of the rules it was made by, and a playback of other rules
// says so, once, before its first turn, and plays on.
//
// fixtures/EarlierBuild.rep is the recording of the last build before recordings named their
// rules (vqsim --players 2 --ships 2 --turns 6 --seed 3): its header holds zero there.
//
// fixtures/RulesFourways.rep, fixtures/RulesCrossfire.rep and fixtures/RulesBlastwall.rep were
// recorded under the rules version kPinnedRules, each by vqsim in a folder of its own, its
// TempRep.rep kept:
//   vqsim --players 2 --seed 4 --turns 60 --ai --mission Maps/Fourways.mis
//   vqsim --players 2 --seed 4 --turns 60 --ai --mission Maps/Crossfire.mis
//   vqsim --players 2 --seed 4 --turns 30 --ai --mission Blastwall.mis
// Between the two maps they meet every kind of object a map holds. Blastwall.mis is built from
// fixtures/Blastwall.json (its script in fixtures/Scripts) by `vqmission build`; it meets what
// the maps do not: bodies without mass (rocks' blasts and Light Darts striking rocks, ships and
// a turning, bouncing wall) and squads and spawns whose facings are of other lengths than 1, or
// of none. A change to the turn engine that plays them to other turns raises
// Game::kRulesVersion, records them again with the new build and pins their new lines and
// number here.
#include <sstream>
#include <string>
#include <vector>

#include "VqsimProcs.h"
#include "game/world/RulesVersion.h"

namespace {

using namespace VqsimProcs;

constexpr uint32_t kPinnedRules = 2;
const std::string kFixtures = std::string(VQ_SOURCE_DIR) + "/tests/tools/vqsim/fixtures/";
const std::string kWarning =
    "warning This replay was made by another version of the game and may not show what was played.";

std::vector<std::string> OutLines(const std::string& dir) {
  std::vector<std::string> lines;
  std::istringstream in(Read(dir + "/out.txt"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The kept file played back in the folder: its output lines.
std::vector<std::string> Played(const std::string& dir, const std::string& fixture) {
  const std::string bytes = Read(kFixtures + fixture);
  EXPECT_FALSE(bytes.empty()) << fixture;
  std::ofstream(dir + "/Kept.rep", std::ios::binary) << bytes;
  Proc p = Spawn(dir, {"--replay", "Kept.rep"});
  EXPECT_EQ(Finish(p, 30.0), 0) << Read(dir + "/err.txt");
  return OutLines(dir);
}

int32_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  int32_t n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// The end line's fields before the networked modes' "sent=".
std::string EndFields(const std::vector<std::string>& lines) {
  for (const std::string& l : lines)
    if (l.rfind("end turns=", 0) == 0) return l.substr(0, l.find(" sent="));
  return "";
}

// Players keep their replays through updates: an earlier build's plays to its end, the line
// first and once, in the console's log too.
TEST(RulesVersion, AnEarlierBuildsRecordingPlaysWithOneLineSayingSo) {
  const std::string dir = Folder("earlier");
  const std::vector<std::string> lines = Played(dir, "EarlierBuild.rep");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], kWarning);
  EXPECT_EQ(Count(lines, "warning "), 1);
  EXPECT_EQ(Count(lines, "turn "), 6);
  EXPECT_EQ(EndFields(lines), "end turns=6 steps=600 draws=456 winner=none");
  const std::string console = Read(dir + "/Console.txt");
  EXPECT_NE(console.find(kWarning.substr(std::string("warning ").size())), std::string::npos) << console;
}

// This build's rules play the kept recordings of them to the turns they were pinned with, and
// say nothing of another version.
TEST(RulesVersion, RecordingsOfTheseRulesPlayToTheirPinnedTurnsWithoutTheLine) {
  ASSERT_EQ(Game::kRulesVersion, kPinnedRules)
      << "the rules version was raised: record the fixtures again with this build and pin their lines here";
  const struct {
    const char* fixture;
    const char* lastTurn;
    const char* end;
  } table[] = {
      {"RulesFourways.rep", "turn 60 hash a9d0c1b7be76c63d ships=7 upgrades=9 pickups=10 kills=25 damage=5848",
       "end turns=60 steps=6000 draws=119856 winner=none"},
      {"RulesCrossfire.rep", "turn 48 hash a99ad70ba4f46636 ships=7 upgrades=6 pickups=7 kills=7 damage=2150",
       "end turns=48 steps=5000 draws=155134 winner=GREEN"},
      {"RulesBlastwall.rep", "turn 30 hash 88167aaf23a74982 ships=9 upgrades=9 pickups=4 kills=4 damage=1659",
       "end turns=30 steps=3000 draws=36113 winner=none"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.fixture);
    const std::vector<std::string> lines = Played(Folder(c.fixture), c.fixture);
    EXPECT_EQ(Count(lines, "warning "), 0);
    std::string last;
    for (const std::string& l : lines)
      if (l.rfind("turn ", 0) == 0) last = l;
    const char* raise =
        "the turn engine plays a recording of these rules to other turns: raise Game::kRulesVersion "
        "(game/world/RulesVersion.h)";
    EXPECT_EQ(last, c.lastTurn) << raise;
    EXPECT_EQ(EndFields(lines), c.end) << raise;
  }
}

}  // namespace
