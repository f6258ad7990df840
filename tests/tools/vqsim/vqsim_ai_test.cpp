// vqsim --ai: computer players plan every squad; their battles repeat exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/world/MissionFile.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tools/vqsim/RingMission.h"

namespace {

std::string RunAi(const std::string& args, int* status) {
  return RunCommand(std::string(VQSIM_PROGRAM) + " --ai " + args + " 2>&1", status);
}

TEST(VqsimAi, ComputerBattlesRepeatAndDifferFromMovesOfTheGenerator) {
  int status = 0;
  const std::string args = "--players 3 --ships 2 --turns 4 --seed 11 --hash-every-step";
  const std::string first = RunAi(args, &status);
  ASSERT_EQ(status, 0) << first;
  EXPECT_EQ(RunAi(args, &status), first);
  EXPECT_NE(first.find("turn 4 hash "), std::string::npos);
  // Without --ai the move generator plays the same match differently.
  FILE* pipe = popen((std::string(VQSIM_PROGRAM) + " " + args).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string plain;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) plain.append(buffer, n);
  pclose(pipe);
  EXPECT_NE(plain, first);
}

// The state after these turns of a computer battle, as the -O2 build computes it; every
// build (sanitizers included) must reproduce it. The same battle at two difficulties: the
// computer players plan at the match's difficulty (fewer paths tried at 50 than at 0), so the
// two differ. When the planners or the simulation change on purpose, run the commands and put
// their last turn lines here.
constexpr const char* kRecordedArgs = "--players 4 --ships 5 --turns 6 --seed 2024";

TEST(VqsimAi, AFixedComputerBattleReproducesTheRecordedHash) {
  const struct {
    const char* difficulty;
    const char* line;
  } recorded[] = {
      {"0", "turn 6 hash 774207acfb15a7ef ships=11 upgrades=13 pickups=7 kills=6 damage=2368"},
      {"50", "turn 6 hash 938d5e30dffaca79 ships=14 upgrades=16 pickups=6 kills=6 damage=1983"},
  };
  for (const auto& r : recorded) {
    const std::string args = std::string(kRecordedArgs) + " --difficulty " + r.difficulty;
    SCOPED_TRACE("vqsim --ai " + args);
    int status = 0;
    const std::string out = RunAi(args, &status);
    ASSERT_EQ(status, 0) << out;
    const size_t at = out.find("turn 6 ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at, out.find('\n', at) - at), r.line)
        << "no longer gives the recorded state. If the planners or the simulation were changed on purpose, "
        << "update the table in " __FILE__ " to the line above.";
  }
}

// Computer battles on the ring scene from 20 to 160 ships, as the -O2 build computes them: the
// planners' reach tests and the missiles' target search must choose exactly what looking at
// every object would. Each runs a few turns, past the first hits.
TEST(VqsimAi, RingBattlesFrom20To160ShipsReproduceTheirRecordedHashes) {
  const struct {
    int32_t squads;
    int turns;
    const char* line;
  } rings[] = {
      {4, 6, "turn 6 hash 8e7bc6aa4ced0a92 ships=18 upgrades=24 pickups=2 kills=2 damage=544"},
      {8, 4, "turn 4 hash 4d7f98d0348856cb ships=34 upgrades=50 pickups=4 kills=5 damage=2432"},
      {16, 3, "turn 3 hash a85115e5b08e18df ships=72 upgrades=105 pickups=7 kills=8 damage=4166"},
      {32, 3, "turn 3 hash c67cc175cb5c6d18 ships=144 upgrades=194 pickups=11 kills=12 damage=8720"},
  };
  TempDir dir;
  for (const auto& r : rings) {
    SCOPED_TRACE(std::to_string(r.squads * 5) + " ships");
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MissionFile::Write(Sim::RingMission(r.squads), bytes, &error)) << error;
    const std::string name = "ring" + std::to_string(r.squads) + ".mis";
    ASSERT_TRUE(dir.Write(name, bytes));
    const std::string args =
        "--mission " + dir.File(name) + " --players 2 --seed 7 --turns " + std::to_string(r.turns);
    int status = 0;
    const std::string out = RunAi(args, &status);
    ASSERT_EQ(status, 0) << out;
    const std::string want = std::string(r.line);
    const size_t at = out.find(want.substr(0, want.find(" hash")) + " ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at, out.find('\n', at) - at), want)
        << "vqsim --ai " << args << " no longer gives the recorded state.";
  }
}

}  // namespace
