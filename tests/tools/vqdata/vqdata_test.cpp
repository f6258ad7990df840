// vqdata against the game's own source: build then dump gives the source back, and a damaged
// file makes both commands fail with the loader's message.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

#include "support/TempDir.h"

namespace {

// Runs vqdata with the arguments; its standard output and error go to the files given.
int RunVqdata(const std::string& args, const std::string& out, const std::string& err) {
  const std::string command = std::string(VQDATA_PROGRAM) + " " + args + " >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Vqdata, BuildThenDumpGivesTheSourceBack) {
  TempDir dir;
  const std::string source = std::string(VQ_SOURCE_DIR) + "/content/gamedata/GameData.json";
  ASSERT_EQ(RunVqdata("build " + source + " " + dir.File("g.dat"), dir.File("o"), dir.File("e")), 0) << ReadBytes(dir.File("e"));
  ASSERT_EQ(RunVqdata("dump " + dir.File("g.dat"), dir.File("dump.json"), dir.File("e")), 0) << ReadBytes(dir.File("e"));
  EXPECT_EQ(ReadBytes(dir.File("dump.json")), ReadBytes(source));
  // The build's own copy is the same file.
  EXPECT_EQ(ReadBytes(dir.File("g.dat")), ReadBytes(std::string(VQ_GAME_DIR) + "/GameData.dat"));
}

TEST(Vqdata, DamagedInputFailsWithAMessage) {
  TempDir dir;
  const std::string good = ReadBytes(std::string(VQ_GAME_DIR) + "/GameData.dat");
  ASSERT_FALSE(good.empty());
  {
    std::ofstream(dir.File("short.dat"), std::ios::binary) << good.substr(0, good.size() / 2);
  }
  EXPECT_EQ(RunVqdata("dump " + dir.File("short.dat"), dir.File("o"), dir.File("e")), 1);
  EXPECT_NE(ReadBytes(dir.File("e")).find("the file ends inside"), std::string::npos) << ReadBytes(dir.File("e"));

  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {R"({"components": [{"name": "A", "nosuchfield": 1}]})", "no field \"nosuchfield\""},
      {R"({"components": [{"name": "A", "critical": 300}]})", "does not fit"},
      {R"({"designs": [{"name": "D", "armory": [5]}]})", "needs 40 values"},
      {R"({"designs": [{"name": "D", "upgrades": [3, -1, -1, -1, -1]}]})", "does not exist"},
      {R"({"missiles": [)", "parse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    {
      std::ofstream(dir.File("bad.json")) << c.source;
    }
    EXPECT_EQ(RunVqdata("build " + dir.File("bad.json") + " " + dir.File("bad.dat"), dir.File("o"), dir.File("e")), 1);
    EXPECT_NE(ReadBytes(dir.File("e")).find(c.message), std::string::npos) << ReadBytes(dir.File("e"));
  }
}

}  // namespace
