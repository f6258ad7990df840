// The authored missions: each builds, prints back as its source, plays the game type it
// claims, has a script that compiles against the script API and whose event handlers name
// groups that exist (or none at all, for a match that is no sandbox), and is in "Maps.arch"
// as the build made it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Archive.h"
#include "game/world/MissionFile.h"
#include "script/ApiDeclarations.h"
#include "script/Compiler.h"
#include "support/TempDir.h"
#include "support/RunProgram.h"
#include "tests/support/Quiet.h"

namespace fs = std::filesystem;

namespace {

const std::string kMissionDir = std::string(VQ_SOURCE_DIR) + "/content/missions";

int Vqmission(const std::string& args, std::string* output = nullptr) {
  const std::string command = std::string(VQMISSION_PROGRAM) + " " + args + " 2>&1";
  int status = -1;
  const std::string text = RunCommand(command, &status);
  if (output != nullptr) *output = text;
  return status;
}

struct Authored {
  std::string name;    // "Crossfire"
  std::string source;  // the source text
  std::vector<uint8_t> bytes;
  MissionFile::Mission mission;
};

// Builds every source once for all the tests below.
class Missions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missions_ = new std::vector<Authored>;
    for (const auto& entry : fs::directory_iterator(kMissionDir)) {
      if (entry.path().extension() != ".json") continue;
      Authored a;
      a.name = entry.path().stem().string();
      a.source = ReadBytes(entry.path().string());
      const std::string out = dir_.File(a.name + ".mis");
      std::string output;
      EXPECT_EQ(Vqmission("build '" + entry.path().string() + "' '" + out + "'", &output), 0) << a.name << ": " << output;
      const std::string bytes = ReadBytes(out);
      a.bytes.assign(bytes.begin(), bytes.end());
      std::string error;
      EXPECT_TRUE(MissionFile::Read(a.bytes, a.mission, &error)) << a.name << ": " << error;
      missions_->push_back(std::move(a));
    }
    std::sort(missions_->begin(), missions_->end(),
              [](const Authored& x, const Authored& y) { return x.name < y.name; });
  }
  static void TearDownTestSuite() {
    delete missions_;
    missions_ = nullptr;
  }
  static const std::vector<Authored>& All() { return *missions_; }
  static TempDir dir_;
  static std::vector<Authored>* missions_;
};

TempDir Missions::dir_;
std::vector<Authored>* Missions::missions_ = nullptr;


// The text literal that opens each call of `function`.
std::vector<std::string> FirstTextArguments(const std::string& text, const std::string& function) {
  std::vector<std::string> out;
  for (size_t at = text.find(function + "("); at != std::string::npos; at = text.find(function + "(", at + 1)) {
    size_t q = text.find_first_not_of(" \t", at + function.size() + 1);
    if (q == std::string::npos || text[q] != '"') continue;
    const size_t end = text.find('"', q + 1);
    if (end != std::string::npos) out.push_back(text.substr(q + 1, end - q - 1));
  }
  return out;
}

// (event, group) of each event handler the script defines: a line that begins with On<event><group>(.
std::vector<std::pair<std::string, std::string>> Handlers(const std::string& text) {
  static const char* const kEvents[] = {"TrigEnter", "Trigger", "TrigExit", "Hit", "Damage", "Destroy", "Spawn", "Warp"};
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.rfind("On", 0) != 0) continue;
    for (const char* event : kEvents) {
      const std::string e = event;
      if (line.compare(2, e.size(), e) != 0) continue;
      size_t n = 2 + e.size();
      size_t g = n;
      while (g < line.size() && (std::isalnum(uint8_t(line[g])) || line[g] == '_')) ++g;
      const size_t paren = line.find_first_not_of(" \t", g);
      if (g > n && paren != std::string::npos && line[paren] == '(') {
        out.emplace_back(e, line.substr(n, g - n));
        break;
      }
    }
  }
  return out;
}

bool ReadMember(Archive::ArchiveReader& archive, const std::string& name, std::vector<uint8_t>& out) {
  Archive::MemberCursor cursor;
  uint32_t size = 0;
  if (!archive.OpenMember(name.c_str(), &size, &cursor)) return false;
  std::vector<uint8_t> block(archive.GetBlockSize());
  out.clear();
  for (int32_t n; (n = archive.ReadNextBlock(&cursor, block.data())) > 0;) out.insert(out.end(), block.begin(), block.begin() + n);
  return out.size() == size;
}

TEST_F(Missions, AtLeastTwoOfEachGameType) {
  std::map<int32_t, int> perType;
  for (const Authored& a : All()) ++perType[a.mission.gameType];
  EXPECT_GE(perType[MissionFile::kLastManStanding], 2);
  EXPECT_GE(perType[MissionFile::kCaptureThePod], 2);
  EXPECT_GE(perType[MissionFile::kDeathmatch], 2);
}

// A script makes a match a sandbox (its clock held, no rewards): each game type also has a
// mission without one, whose match is timed and rewarded. Such a mission names no script
// file at all, for a named file that cannot be read still joins a line into the text.
TEST_F(Missions, EachGameTypeHasAMissionWithoutAScript) {
  std::map<int32_t, int> unscripted;
  for (const Authored& a : All()) {
    if (!a.mission.scriptNames.empty()) continue;
    EXPECT_EQ(a.mission.scriptText, "") << a.name;
    ++unscripted[a.mission.gameType];
  }
  EXPECT_GE(unscripted[MissionFile::kLastManStanding], 1);
  EXPECT_GE(unscripted[MissionFile::kCaptureThePod], 1);
  EXPECT_GE(unscripted[MissionFile::kDeathmatch], 1);
}

// Base b belongs to team b: in a map with bases every team that plays needs its base, and a
// base without a team is a wasted corner. Every map has at least two sides.
TEST_F(Missions, TeamsAndBasesMatch) {
  for (const Authored& a : All()) {
    SCOPED_TRACE(a.name);
    std::set<int32_t> teams;
    for (const auto& s : a.mission.squads) teams.insert(s.team);
    EXPECT_GE(teams.size(), 2u);
    if (!MissionFile::HasPods(a.mission.gameType)) continue;
    EXPECT_EQ(teams.size(), size_t(a.mission.pods.baseCount));
    EXPECT_LT(*teams.rbegin(), int32_t(a.mission.pods.baseCount));
  }
}

TEST_F(Missions, DumpGivesTheSourceBackWithItsJoinedScripts) {
  for (const Authored& a : All()) {
    SCOPED_TRACE(a.name);
    std::string dumped;
    ASSERT_EQ(Vqmission("dump '" + dir_.File(a.name + ".mis") + "'", &dumped), 0) << dumped;
    // The source names its script files; the dump also shows the text joined from them.
    std::string expectedText;
    for (const MissionFile::ScriptName& name : a.mission.scriptNames) {
      std::string path = MissionFile::ScriptNameText(name);
      std::replace(path.begin(), path.end(), '\\', '/');
      const std::string contents = ReadBytes(kMissionDir + "/" + path);
      EXPECT_FALSE(contents.empty()) << path;
      expectedText += contents + "\r\n";
    }
    EXPECT_EQ(a.mission.scriptText, expectedText);
    const size_t at = dumped.find("  \"scriptText\": ");
    ASSERT_NE(at, std::string::npos);
    const std::string withoutText = dumped.substr(0, at) + dumped.substr(dumped.find('\n', at) + 1);
    EXPECT_EQ(withoutText, a.source);
  }
}

// Every handler the game calls by name must name a group the match will have, or it never
// runs: a squad's, field's, wormhole's, barrier's or trigger's ID, a team, "SHIPS",
// "TRIGGERS", or a group the script itself opens or warps in. Trigger events need a trigger.
TEST_F(Missions, ScriptsCompileAgainstTheApiAndTheirHandlersNameRealGroups) {
  Script::SetMessageBox(Quiet);
  for (const Authored& a : All()) {
    SCOPED_TRACE(a.name);
    if (a.mission.scriptNames.empty()) continue;  // timed and rewarded: nothing to compile
    Script::Compiler compiler;
    Script::DeclareApiForChecking(compiler);
    ASSERT_EQ(compiler.CompileText(a.mission.scriptText.data(), a.mission.scriptText.size()), 1);
    EXPECT_TRUE(compiler.Messages().empty()) << compiler.Messages().front();
    EXPECT_TRUE(compiler.HasProgram());

    std::set<std::string> groups = {"GREEN", "RED", "BLUE", "YELLOW", "PURPLE", "TURQ", "ORANGE", "GRAY",
                                    "SHIPS", "TRIGGERS"};
    std::set<std::string> triggers;
    for (const auto& s : a.mission.squads) groups.insert(MissionFile::IdText(s.id));
    for (const auto& f : a.mission.asteroidFields) groups.insert(MissionFile::IdText(f.id));
    for (const auto& w : a.mission.wormholes) groups.insert(MissionFile::IdText(w.id));
    for (const auto& b : a.mission.barriers) groups.insert(MissionFile::IdText(b.id));
    for (const auto& t : a.mission.triggers) triggers.insert(MissionFile::IdText(t.id));
    groups.insert(triggers.begin(), triggers.end());
    const std::string& text = a.mission.scriptText;
    for (const char* opener : {"OpenWormhole", "WarpinShips"})
      for (const std::string& name : FirstTextArguments(text, opener)) groups.insert(name.substr(0, 8));
    // A ship renamed "Word rest" joins the group WORD.
    for (std::string name : FirstTextArguments(text, "S_SetName")) {
      name = name.substr(0, std::min(name.find(' '), size_t(8)));
      for (char& c : name) c = char(std::toupper(uint8_t(c)));
      groups.insert(name);
    }

    int handlers = 0;
    for (const auto& [event, group] : Handlers(text)) {
      const bool trigger = event.rfind("Trig", 0) == 0;
      EXPECT_TRUE(trigger ? triggers.count(group) == 1 : groups.count(group) == 1)
          << "On" << event << group << " names no " << (trigger ? "trigger" : "group") << " of the mission";
      ++handlers;
    }
    EXPECT_GT(handlers, 0) << "a mission script reacts to the game's events";
  }
}

TEST_F(Missions, MapsArchiveHoldsEveryMissionAsBuilt) {
  Archive::ArcReaderCompressLZ77 archive;
  ASSERT_TRUE(archive.Open((std::string(VQ_GAME_DIR) + "/Maps.arch").c_str(), true)) << archive.LastError();
  for (const Authored& a : All()) {
    SCOPED_TRACE(a.name);
    std::vector<uint8_t> member;
    ASSERT_TRUE(ReadMember(archive, a.name + ".mis", member));
    EXPECT_EQ(member, a.bytes);
  }
}

}  // namespace
