#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// A finished update waiting: the game becomes the launcher at once, with an empty window
// argument and its version, and opens no window and no log.
TEST(LauncherHandOver, AFinishedUpdateStartsTheLauncherInPlaceOfTheGame) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("VQUpdate.fin", {1, 2, 3}));
  {
    std::ofstream launcher(dir.File("Launcher.exe"));
    launcher << "#!/bin/sh\n"
                "echo \"$#|$0|$1|$2\" > args.txt\n"
                "echo $$ >> args.txt\n";
  }
  ASSERT_EQ(chmod(dir.File("Launcher.exe").c_str(), 0755), 0);
  pid_t game = 0;
  const int status = RunProgram(std::string(VQ_GAME_DIR) + "/Vorquill.exe", dir.path(),
                                {{"-DISPLAY", ""}, {"VQ_MSGBOX", "log"}}, dir.File("out.txt"), &game);
  EXPECT_EQ(status, 0);
  const std::string args = ReadBytes(dir.File("args.txt"));
  EXPECT_EQ(args.substr(0, args.find('\n')), "2|./Launcher.exe||0.56") << args;
  // The same process: the launcher replaced the game.
  EXPECT_EQ(args.substr(args.find('\n') + 1), std::to_string(game) + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("Console.txt")));
  EXPECT_EQ(ReadBytes(dir.File("out.txt")).find("Making window"), std::string::npos);
}

}  // namespace
