#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

const std::string kGame = std::string(VQ_GAME_DIR) + "/Vorquill.exe";

// Waits until the game has opened its console log, which it does once its window is made:
// from then on the interrupt asks the main loop to end the game at its next pass.
bool LogOpened(const TempDir& dir) {
  return WaitUntil(60, [&] { return std::filesystem::exists(dir.File("Console.txt")); });
}

// Nowhere to open a window: the player is told, and the game ends instead of drawing
// into nothing, whether the display is named and gone, or none is named (the media layer
// would otherwise fall back to drawing into memory and the game run on unseen).
TEST(GameProgram, EndsWithAMessageWhenNoWindowCanBeMade) {
  struct Place {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Place places[] = {
      {"a display that is gone, the X driver asked for", {{"DISPLAY", ":987"}, {"SDL_VIDEODRIVER", "x11"}}},
      {"a display that is gone", {{"DISPLAY", ":987"}, {"-SDL_VIDEODRIVER", ""}, {"-WAYLAND_DISPLAY", ""}}},
      {"no display named", {{"-DISPLAY", ""}, {"-SDL_VIDEODRIVER", ""}, {"-WAYLAND_DISPLAY", ""}}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> env = place.env;
    env.push_back({"VQ_MSGBOX", "log"});
    // A game that runs on unseen never ends by itself: it is stopped, and the status is -1.
    const int status = WaitProgramFor(StartProgram(kGame, dir.path(), env, dir.File("out.txt")), 60);
    const std::string out = ReadBytes(dir.File("out.txt"));
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("[Fullscreen] Fullscreen mode?"), std::string::npos) << out;
    EXPECT_NE(out.find("[Error!] Could not register window class!"), std::string::npos) << out;
    EXPECT_EQ(out.find("Shutting down Engine"), std::string::npos) << out;
  }
}

// Windowed (the headless answer to "Fullscreen mode?" is No), the game runs until it is asked
// to end (here by the interrupt signal) and shuts down cleanly, its status naming the signal.
TEST(GameProgram, RunsUntilAskedToEndAndShutsDown) {
  TempDir dir;
  const pid_t game = StartProgram(kGame, dir.path(), {{"VQ_MSGBOX", "log"}}, dir.File("out.txt"));
  ASSERT_GT(game, 0);
  EXPECT_TRUE(LogOpened(dir)) << ReadBytes(dir.File("out.txt"));
  kill(game, SIGINT);
  EXPECT_EQ(WaitProgram(game), 128 + SIGINT);
  const std::string out = ReadBytes(dir.File("out.txt"));
  EXPECT_NE(out.find("Making window Vorquill...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Shutting down Engine\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Closing window\n"), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(dir.File("Console.txt")).rfind("Log Cleaned\n", 0), 0u);
}

// No sound device is no error: the game runs silent and says so once.
TEST(GameProgram, RunsSilentWithoutASoundDevice) {
  TempDir dir;
  const pid_t game = StartProgram(kGame, dir.path(), {{"VQ_MSGBOX", "log"}, {"ALSOFT_DRIVERS", "nosuch"}}, dir.File("out.txt"));
  ASSERT_GT(game, 0);
  EXPECT_TRUE(LogOpened(dir)) << ReadBytes(dir.File("out.txt"));
  kill(game, SIGINT);
  EXPECT_EQ(WaitProgram(game), 128 + SIGINT);
  const std::string log = ReadBytes(dir.File("Console.txt"));
  size_t count = 0;
  for (size_t at = log.find("No sound device"); at != std::string::npos; at = log.find("No sound device", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << log;
}

}  // namespace
