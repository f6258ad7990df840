// vqsim plays real turns headless; equal options give equal output, and a fixed run gives a
// recorded result in every build.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Runs vqsim with the arguments and returns its standard output; status in *status.
std::string RunVqsim(const std::string& args, int* status) {
  return RunCommand(std::string(VQSIM_PROGRAM) + " " + args + " 2>&1", status);
}

std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(Vqsim, EqualOptionsGiveEqualOutput) {
  int status = 0;
  const std::string args = "--players 3 --ships 4 --turns 6 --seed 99 --hash-every-step";
  const std::string first = RunVqsim(args, &status);
  ASSERT_EQ(status, 0) << first;
  EXPECT_EQ(RunVqsim(args, &status), first);
  EXPECT_NE(first.find("step 6.100 hash "), std::string::npos);
  EXPECT_NE(first.find("turn 6 hash "), std::string::npos);
  EXPECT_EQ(LastLine(first).rfind("end turns=6 steps=600 draws=", 0), 0u) << LastLine(first);
  // Another seed is another game.
  EXPECT_NE(RunVqsim("--players 3 --ships 4 --turns 6 --seed 100 --hash-every-step", &status), first);
  // A run leaves no console settings behind: it never asked for a settings file.
  TempDir dir;
  RunCommand("cd '" + dir.path() + "' && " + VQSIM_PROGRAM + " " + args + " > /dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("ConSettings.txt")));
}

// The state after these turns, as the -O2 build computes it. Every build (sanitizers
// included) must reproduce it. When the simulation changes on purpose (collisions, weapons
// or a new record in the hash), run the command below and put its last turn line here.
constexpr const char* kRecordedArgs = "--players 4 --ships 5 --turns 20 --seed 2024";
constexpr const char* kRecordedTurn = "turn 20 hash fbe172a4b0a916d2 ships=5 upgrades=9 pickups=7 kills=10 damage=2507";

TEST(Vqsim, AFixedRunReproducesTheRecordedHash) {
  int status = 0;
  const std::string out = RunVqsim(kRecordedArgs, &status);
  ASSERT_EQ(status, 0) << out;
  const size_t at = out.find("turn 20 ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  EXPECT_EQ(line, kRecordedTurn) << "vqsim " << kRecordedArgs
                                 << " no longer gives the recorded state. If the simulation was changed on purpose, "
                                    "update kRecordedTurn in " __FILE__ " to the line above.";
}

// A battle played to its end: the same run twice gives the same lines; weapons did damage,
// destroyed ships and one team was left.
TEST(Vqsim, ABattleToItsEndRepeatsExactly) {
  int status = 0;
  const std::string args = "--players 4 --ships 5 --turns 200 --seed 7";
  const std::string first = RunVqsim(args, &status);
  ASSERT_EQ(status, 0) << first;
  EXPECT_EQ(RunVqsim(args, &status), first);
  const size_t at = first.rfind("\nturn ");
  ASSERT_NE(at, std::string::npos);
  const std::string line = first.substr(at + 1, first.find('\n', at + 1) - at - 1);
  const size_t kills = line.find(" kills="), damage = line.find(" damage=");
  ASSERT_NE(kills, std::string::npos) << line;
  ASSERT_NE(damage, std::string::npos) << line;
  EXPECT_LT(kills, damage);
  EXPECT_GT(std::stol(line.substr(damage + 8)), 0) << line;
  EXPECT_GT(std::stol(line.substr(kills + 7)), 0) << line;
  EXPECT_EQ(LastLine(first).find(" winner=none"), std::string::npos) << LastLine(first);
}

// --console adds the match's console lines (the chat a player reads: level-ups, items won)
// among the turn lines and changes nothing else.
TEST(Vqsim, TheConsoleOptionOnlyAddsTheMatchsLines) {
  int status = 0;
  const std::string plain = RunVqsim(kRecordedArgs, &status);
  ASSERT_EQ(status, 0) << plain;
  const std::string with = RunVqsim(std::string(kRecordedArgs) + " --console", &status);
  ASSERT_EQ(status, 0) << with;
  std::string rest;
  int consoleLines = 0;
  for (size_t at = 0; at < with.size();) {
    const size_t end = with.find('\n', at);
    const std::string line = with.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? with.size() : end + 1;
    if (line.rfind("console ", 0) == 0) {
      ++consoleLines;
      EXPECT_NE(line.find(" : "), std::string::npos) << line;  // "Player 2 : Levelled up!!"
    } else {
      rest += line;
    }
  }
  EXPECT_GT(consoleLines, 0) << with;
  EXPECT_EQ(rest, plain);
}

TEST(Vqsim, BadOptionsAreRefused) {
  int status = 0;
  for (const char* args :
       {"--players 1", "--players 9", "--ships 6", "--turns x", "--stock 41", "--bogus", "--replay none.rep --console",
        "--planning-time 30", "--planning-time 30,x", "--planning-time 30,10,5", "--planning-time -1,10",
        "--wait-grace 0", "--wait-grace 5s", "--wait-grace", "--sandbox-wait 0", "--sandbox-wait 3601",
        "--sandbox-wait", "--idle", "--stages", "--end-at-join", "--join 127.0.0.1:1 --end-at-join", "--next-mission", "--difficulty 55", "--difficulty 100",
        "--difficulty", "--host 0 --difficulty 10", "--ai --passive", "--join 127.0.0.1:1 --passive"}) {
    SCOPED_TRACE(args);
    RunVqsim(args, &status);
    EXPECT_EQ(status, 2);
  }
}

// Asked for its usage (--help or -h, anywhere among the options), vqsim prints the usage alone on
// standard output and succeeds: it once called --help an unknown option, on standard error, and
// failed. A refused option still says why on standard error, with the same usage after it.
TEST(Vqsim, HelpPrintsTheUsageAloneAndSucceeds) {
  int status = 0;
  const std::string refused = RunCommand(std::string(VQSIM_PROGRAM) + " --bogus 2>&1 >/dev/null", &status);
  ASSERT_EQ(status, 2);
  ASSERT_EQ(refused.rfind("vqsim: unknown option --bogus\n", 0), 0u) << refused;
  const std::string usage = refused.substr(refused.find('\n') + 1);
  ASSERT_EQ(usage.rfind("usage: vqsim ", 0), 0u) << usage;
  for (const char* args : {"--help", "-h", "--players 3 --help"}) {
    SCOPED_TRACE(args);
    const std::string out = RunCommand(std::string(VQSIM_PROGRAM) + " " + args + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, usage);
    EXPECT_EQ(RunCommand(std::string(VQSIM_PROGRAM) + " " + args + " 2>&1 >/dev/null", &status), "")
        << "nothing on standard error";
  }
}

}  // namespace
