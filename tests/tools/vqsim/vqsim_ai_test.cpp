// vqsim --ai: computer players plan every squad; their battles repeat exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include "support/RunProgram.h"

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
// build (sanitizers included) must reproduce it. When the planners or the simulation change
// on purpose, run the command and put its last turn line here.
constexpr const char* kRecordedArgs = "--players 4 --ships 5 --turns 6 --seed 2024";
constexpr const char* kRecordedTurn = "turn 6 hash fa3139bf76fc5838 ships=20 upgrades=24 pickups=0 kills=0 damage=1086";

TEST(VqsimAi, AFixedComputerBattleReproducesTheRecordedHash) {
  int status = 0;
  const std::string out = RunAi(kRecordedArgs, &status);
  ASSERT_EQ(status, 0) << out;
  const size_t at = out.find("turn 6 ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.substr(at, out.find('\n', at) - at), kRecordedTurn)
      << "vqsim --ai " << kRecordedArgs << " no longer gives the recorded state. If the planners or the "
      << "simulation were changed on purpose, update kRecordedTurn in " __FILE__ " to the line above.";
}

}  // namespace
