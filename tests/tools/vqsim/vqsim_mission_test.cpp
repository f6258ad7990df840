// vqsim plays mission files: the authored missions run without fault, a decided match names
// its winner on the end line, and a damaged file is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/world/MissionFile.h"
#include "support/RunProgram.h"

namespace {

// These tests run the vqsim program as a child process and judge it by its exit status and printed
// text, with standard error folded into standard output. The end line is the main evidence: its
// turn count and winner field tell how a match finished. Tests that need a mission file of their
// own write it to the temporary folder, run vqsim on it and delete it before checking, so a failed
// check leaves nothing behind.
std::string RunVqsim(const std::string& args, int* status) {
  return RunCommand(std::string(VQSIM_PROGRAM) + " " + args + " 2>&1", status);
}

// Takes the last match and stops before the newline; without a newline, substr clamps the huge
// length to the end of the text. An empty result means that the run printed no end line.
std::string EndLine(const std::string& text) {
  const size_t at = text.rfind("end turns=");
  return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

// The process id keeps test processes running side by side off each other's files. The caller
// deletes the file.
std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* name) {
  const std::string path = ::testing::TempDir() + name + std::to_string(getpid()) + ".mis";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

MissionFile::SquadRecord Squad(float x, float y, int32_t team) {
  MissionFile::SquadRecord s;
  s.position = Math::Vector3(x, y, 0.0f);
  // Turns the squad towards y = 0: y = 300 faces -1, y = -300 faces +1.
  s.facing = Math::Vector3(0.0f, y > 0.0f ? -1.0f : 1.0f, 0.0f);
  s.shipCount = 2;
  for (auto& t : s.shipTypes) std::snprintf(t.data(), t.size(), "Random");
  s.team = team;
  s.link = -1;
  s.offsets[1] = {60.0f, 60.0f};
  return s;
}

// The elimination missions are fought to a decided end; the pod missions play 400 turns.
TEST(VqsimMission, AuthoredMissionsPlayWithoutFault) {
  const struct {
    const char* name;
    bool elimination;
  } missions[] = {{"Crossfire", true}, {"Fourfold", true},   {"Furnace", true}, {"Fourways", true}, {"Meridian", true},
                  {"Triad", true},     {"PodRun", false},    {"Crossroads", false}, {"Salvage", false}};
  for (const auto& m : missions) {
    for (const char* seed : {"5", "2"}) {
      SCOPED_TRACE(std::string(m.name) + " seed " + seed);
      int status = -1;
      const std::string args =
          std::string("--mission ") + VQ_MISSION_STAGE + "/" + m.name + ".mis --players 4 --turns 400 --seed " + seed;
      const std::string out = RunVqsim(args, &status);
      EXPECT_EQ(status, 0) << out.substr(0, 400);
      const std::string end = EndLine(out);
      // An empty end line would pass the "no winner=none" check below, so it has to stop the test
      // here.
      ASSERT_FALSE(end.empty()) << out.substr(0, 400);
      if (m.elimination) {
        // " winner=" also matches " winner=none", so a decided match needs both checks.
        EXPECT_EQ(end.find(" winner=none"), std::string::npos) << end;
        EXPECT_NE(end.find(" winner="), std::string::npos) << end;
      } else {
        // rfind from position 0 is a prefix test. The space after 400 keeps a longer number such
        // as 4000 from matching.
        EXPECT_EQ(end.rfind("end turns=400 ", 0), 0u) << end;
      }
    }
  }
}

TEST(VqsimMission, GeneratedMapsPlayAndRepeatForASeed) {
  for (const char* name : {"RANDOM_MAP_STUFF", "SURVIVAL_MAP_STUFF"}) {
    SCOPED_TRACE(name);
    int status = -1;
    const std::string args = std::string("--mission ") + name + " --players 3 --turns 60 --seed 9";
    const std::string out = RunVqsim(args, &status);
    EXPECT_EQ(status, 0) << out.substr(0, 400);
    EXPECT_FALSE(EndLine(out).empty()) << out.substr(0, 400);
    // The whole output must repeat, not just the end line.
    EXPECT_EQ(RunVqsim(args, &status), out);
  }
}

TEST(VqsimMission, ALoneTeamWinsAndTheEndLineNamesIt) {
  // Only RED (team 1) is on the map: the first turn's end decides it.
  MissionFile::Mission m;
  m.squads = {Squad(0.0f, 300.0f, 1), Squad(0.0f, -300.0f, 1)};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  const std::string path = WriteTemp(bytes, "lone");
  int status = -1;
  const std::string out = RunVqsim("--mission " + path + " --players 2 --turns 50", &status);
  std::remove(path.c_str());
  EXPECT_EQ(status, 0) << out;
  // The decision and its closing turns run within the first planned turn.
  EXPECT_EQ(EndLine(out).substr(0, 13), "end turns=1 s") << out;
  EXPECT_NE(EndLine(out).find(" winner=RED"), std::string::npos) << out;
}

TEST(VqsimMission, UndecidedRunsEndWithWinnerNone) {
  int status = -1;
  const std::string out = RunVqsim("--players 2 --turns 1 --seed 2", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(EndLine(out).find(" winner=none"), std::string::npos) << out;
}

TEST(VqsimMission, DamagedOrMissingFilesAreRefused) {
  int status = -1;
  const std::string missing = RunVqsim("--mission /nonexistent/file.mis", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(missing.find("vqsim: /nonexistent/file.mis:"), std::string::npos) << missing;
  // This file exists, so vqsim has to refuse it for its contents, and before any match reaches an
  // end line.
  const std::string path = WriteTemp({0x05, 0x00, 0x00, 0x00}, "badtype");
  const std::string out = RunVqsim("--mission " + path, &status);
  std::remove(path.c_str());
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.find("end turns="), std::string::npos) << out;
}

}  // namespace
