// The launcher program run in folders of its own, with stub game programs that write down how
// they were started: it waits for a live game, puts the download in place, starts it, and
// comes through each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/KilledWriter.h"
#include "support/RunProgram.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A game that writes its name and its argument count into "ran.txt" in the working folder.
void WriteGame(const fs::path& file, const std::string& name, bool executable = true) {
  std::ofstream(file) << "#!/bin/sh\necho " << name << " $# > ran.txt\n";
  fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

std::string Read(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  return text;
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& folder, const std::string& path) {
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The signals that end a program as they are at a shell's prompt, whatever the test was run
  // under (a background job ignores the interrupt, nohup the hang-up).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t ends;
  sigemptyset(&ends);
  for (const int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&ends, s);
  posix_spawnattr_setsigdefault(&attributes, &ends);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = {"PATH=" + path};
  std::vector<char*> envp = {env[0].data(), nullptr};
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class LauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("launcher_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path Folder(const std::string& name) {
    fs::create_directories(root / name);
    return root / name;
  }
  fs::path root;
};

struct Case {
  const char* name;
  std::vector<std::string> arguments;  // after the program's own name
  bool game, packed, finished;         // files present before the run
  const char* ran;                     // what the started game wrote, or "" for nothing
  bool packedAfter, finishedAfter;
};

// Every case runs at once: each waits the launcher's fixed pause.
TEST_F(LauncherRun, PutsTheDownloadInPlaceAndStartsTheGame) {
  const Case cases[] = {
      // No handle and no version: the old-version path promotes the packed download.
      {"empty", {}, true, true, false, "new 0", false, false},
      {"empty_no_download", {}, true, false, false, "old 0", false, false},
      // What the game itself passes at start-up: an empty handle, so the text is " 0.56" and
      // reads as handle 0 with no version.
      {"from_game_start", {"", "0.56"}, true, true, false, "new 0", false, false},
      {"current_with_pac", {"0", "0.56"}, true, true, false, "old 0", true, false},
      {"at_threshold", {"0", "0.44"}, true, true, false, "old 0", true, false},
      {"below_threshold", {"0", "0.43"}, true, true, false, "new 0", false, false},
      {"current_with_fin", {"0", "0.56"}, true, false, true, "new 0", false, false},
      {"not_a_number", {"0", "abc"}, true, true, false, "new 0", false, false},
      // A finished download already there: the packed one cannot take its name and stays.
      {"both", {"0", "0.10"}, true, true, true, "new 0", true, false},
      // A handle that is no process, and one that would name a process group.
      {"gone_game", {"999999999", "0.56"}, true, false, true, "new 0", false, false},
      {"negative", {"-1", "0.56"}, true, false, false, "old 0", false, false},
      // No game at all, none along PATH: the launcher ends quietly.
      {"no_game", {"0", "0.56"}, false, false, false, "", false, false},
  };
  std::vector<pid_t> runs;
  // A save at work in one folder of missions, which keeps its file.
  FileSys::File live;
  for (const Case& c : cases) {
    const fs::path folder = Folder(c.name);
    if (c.game) WriteGame(folder / "Vorquill.exe", "old");
    if (c.packed) WriteGame(folder / "VQUpdate.pac", "new", false);
    if (c.finished) WriteGame(folder / "VQUpdate.fin", "new", false);
    // What a game killed while it saved its login left, and an editor killed while it saved a
    // mission in a folder below; the launcher clears both.
    std::ofstream(folder / "LoginData.dat.vqtmpab12cd") << "half";
    fs::create_directory(folder / "Missions");
    KilledWhileWriting((folder / "Missions" / "Kept.mis").c_str());
    if (!live.IsOpen()) {
      ASSERT_TRUE(live.Open((folder / "Missions" / "Live.mis").c_str(), FileSys::File::kWrite, false));
      live.Write("live", 4);
    }
    std::vector<std::string> args = {LAUNCHER_PROGRAM};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    runs.push_back(Spawn(args, folder, (root / "empty_path").string()));
    ASSERT_GT(runs.back(), 0);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const fs::path folder = root / c.name;
    EXPECT_EQ(WaitProgramFor(runs[i], 10), 0) << c.name;
    EXPECT_EQ(Read(folder / "ran.txt"), c.ran) << c.name;
    EXPECT_EQ(fs::exists(folder / "VQUpdate.pac"), c.packedAfter) << c.name;
    EXPECT_EQ(fs::exists(folder / "VQUpdate.fin"), c.finishedAfter) << c.name;
    EXPECT_FALSE(fs::exists(folder / "VQUpdate.bad")) << c.name;
    EXPECT_FALSE(fs::exists(folder / "LoginData.dat.vqtmpab12cd")) << c.name;
    EXPECT_EQ(WritersFilesBeside((folder / "Missions").string(), "Kept.mis"), 0) << c.name;
    EXPECT_EQ(Read(folder / "stderr.txt"), "") << c.name;
  }
  EXPECT_EQ(WritersFilesBeside((root / cases[0].name / "Missions").string(), "Live.mis"), 1)
      << "the live save's file stays";
  EXPECT_TRUE(live.Close()) << live.ErrorText();
}

TEST_F(LauncherRun, WaitsForTheGameToEndButNotForAnEndedOne) {
  // A live game, ended only by the test: the launcher starts the new program after it has
  // gone, and not before.
  const fs::path live = Folder("live");
  WriteGame(live / "Vorquill.exe", "old");
  WriteGame(live / "VQUpdate.fin", "new", false);
  const pid_t game = Spawn({"/bin/sleep", "60"}, live, "");
  ASSERT_GT(game, 0);
  // An ended game nobody waits for until the end of the test still has an id, but it is
  // gone: a launcher that waited for it would wait until it is killed.
  const fs::path ended = Folder("ended");
  WriteGame(ended / "Vorquill.exe", "old");
  WriteGame(ended / "VQUpdate.fin", "new", false);
  const pid_t zombie = Spawn({"/bin/true"}, ended, "");
  ASSERT_GT(zombie, 0);

  const pid_t waiting = Spawn({LAUNCHER_PROGRAM, std::to_string(game), "0.56"}, live, "");
  const pid_t notWaiting = Spawn({LAUNCHER_PROGRAM, std::to_string(zombie), "0.56"}, ended, "");
  EXPECT_EQ(WaitProgramFor(notWaiting, 20), 0);
  EXPECT_EQ(Read(ended / "ran.txt"), "new 0");
  // Still waiting for the live game, which has not been replaced.
  int status = 0;
  EXPECT_EQ(waitpid(waiting, &status, WNOHANG), 0);
  EXPECT_FALSE(fs::exists(live / "ran.txt"));
  EXPECT_TRUE(fs::exists(live / "VQUpdate.fin"));
  kill(game, SIGKILL);
  waitpid(game, &status, 0);
  EXPECT_EQ(WaitProgramFor(waiting, 20), 0);
  EXPECT_EQ(Read(live / "ran.txt"), "new 0");
  waitpid(zombie, &status, 0);
}

// Told to end from outside while it waits for the game, the launcher ends by the road the game
// takes: it says why, starts nothing, and leaves the folder as it was (the download still to be
// put in place at the next update), with the status 128 + the signal.
TEST_F(LauncherRun, EndsOnEachSignalSayingWhyWithItsFilesWhole) {
  const struct {
    int signal;
    const char* said;
  } cases[] = {
      {SIGHUP, "The terminal hung up (SIGHUP): ending."},
      {SIGTERM, "Asked to terminate (SIGTERM): ending."},
      {SIGINT, "Interrupted (SIGINT): ending."},
  };
  auto whole = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A live game the launchers wait for, gone with the test however it ends.
  struct Game {
    pid_t pid;
    ~Game() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } game{Spawn({"/bin/sleep", "600"}, Folder("game"), "")};
  ASSERT_GT(game.pid, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const fs::path folder = Folder("signal" + std::to_string(c.signal));
    WriteGame(folder / "Vorquill.exe", "old");
    WriteGame(folder / "VQUpdate.fin", "new", false);
    const pid_t run = Spawn({LAUNCHER_PROGRAM, std::to_string(game.pid), "0.56"}, folder, "");
    ASSERT_GT(run, 0);
    ASSERT_TRUE(WaitUntil(20, [&] { return CatchesSignal(run, c.signal); }));
    kill(run, c.signal);
    EXPECT_EQ(WaitProgramFor(run, 20), 128 + c.signal);
    // Said once, and nothing after: the ordinary end was not cut short.
    EXPECT_EQ(whole(folder / "stderr.txt"), std::string(c.said) + "\n");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"VQUpdate.fin", "Vorquill.exe", "stderr.txt"}));
    EXPECT_EQ(whole(folder / "Vorquill.exe"), "#!/bin/sh\necho old $# > ran.txt\n");
    EXPECT_EQ(whole(folder / "VQUpdate.fin"), "#!/bin/sh\necho new $# > ran.txt\n");
  }
}

TEST_F(LauncherRun, ADownloadThatCannotBePutInPlaceIsSetAside) {
  // Left in place, it would make the game and the launcher start each other forever; it is
  // renamed aside and the game that is there is started.
  const fs::path path = Folder("path");
  WriteGame(path / "Vorquill.exe", "path");
  struct SetAside {
    const char* name;
    bool gameIsFolder;  // the game cannot be deleted: looked for along PATH
    bool downloadIsFolder;
    const char* ran;
    const char* why;
  } cases[] = {
      {"stuck_game", true, false, "path 0", "Vorquill.exe is a folder, not a regular file"},
      {"folder_download", false, true, "old 0", "VQUpdate.fin is not a file"},
  };
  for (const SetAside& c : cases) {
    const fs::path folder = Folder(c.name);
    if (c.gameIsFolder) {
      fs::create_directories(folder / "Vorquill.exe" / "inside");
    } else {
      WriteGame(folder / "Vorquill.exe", "old");
    }
    if (c.downloadIsFolder) {
      fs::create_directories(folder / "VQUpdate.fin" / "inside");
    } else {
      WriteGame(folder / "VQUpdate.fin", "new", false);
    }
    const pid_t run = Spawn({LAUNCHER_PROGRAM, "0", "0.56"}, folder, path.string());
    EXPECT_EQ(WaitProgramFor(run, 10), 0) << c.name;
    EXPECT_EQ(Read(folder / "ran.txt"), c.ran) << c.name;
    EXPECT_FALSE(fs::exists(folder / "VQUpdate.fin")) << c.name;
    EXPECT_TRUE(fs::exists(folder / "VQUpdate.bad")) << c.name;
    EXPECT_EQ(Read(folder / "stderr.txt"),
              std::string("Launcher: VQUpdate.fin could not replace Vorquill.exe (") + c.why + "); kept as VQUpdate.bad")
        << c.name;
  }
}

// The launcher stopped at any moment around its hand-over: the game folder always has a
// program, the old one or the new one, whole (and the new one runnable). Twenty launchers run
// side by side, each killed at a moment spread around the hand-over of a first, unhurried
// run, while a watcher looks for a moment without a program in any of their folders.
TEST_F(LauncherRun, TheGameIsReplacedInOneStepWheneverTheLauncherStops) {
  // Programs of a megabyte, so that putting one on the disk takes a while.
  const std::string padding = "#" + std::string(1 << 20, 'x') + "\n";
  auto prepare = [&](const fs::path& folder) {
    std::ofstream(folder / "Vorquill.exe") << "#!/bin/sh\necho old $# > ran.txt\n" << padding;
    fs::permissions(folder / "Vorquill.exe", fs::perms::owner_all);
    std::ofstream(folder / "VQUpdate.fin") << "#!/bin/sh\necho new $# > ran.txt\n" << padding;
    fs::permissions(folder / "VQUpdate.fin", fs::perms::owner_read | fs::perms::owner_write);
  };
  auto program = [](const fs::path& folder) {
    std::ifstream in(folder / "Vorquill.exe", std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
  };
  const std::string oldGame = "#!/bin/sh\necho old $# > ran.txt\n" + padding;
  const std::string newGame = "#!/bin/sh\necho new $# > ran.txt\n" + padding;

  // When an undisturbed launcher puts the program in place.
  const fs::path first = Folder("first");
  prepare(first);
  const auto started = Clock::now();
  const pid_t run = Spawn({LAUNCHER_PROGRAM, "0", "0.56"}, first, (root / "empty_path").string());
  ASSERT_GT(run, 0);
  while (!fs::exists(first / "ran.txt") && Clock::now() - started < std::chrono::seconds(20)) {
    if (!fs::exists(first / "VQUpdate.fin")) break;
  }
  const auto handOver = Clock::now() - started;
  EXPECT_EQ(WaitProgramFor(run, 20), 0);
  ASSERT_EQ(program(first), newGame);

  constexpr int kRuns = 20;
  std::vector<fs::path> folders;
  for (int i = 0; i < kRuns; ++i) {
    folders.push_back(Folder("run" + std::to_string(i)));
    prepare(folders.back());
  }
  std::atomic<bool> watching{true};
  std::atomic<int> missing{0};
  std::thread watcher([&] {
    while (watching.load()) {
      for (const fs::path& f : folders) {
        std::error_code ignored;
        if (!fs::exists(f / "Vorquill.exe", ignored)) ++missing;
      }
    }
  });
  // From well before the undisturbed hand-over to well after it: side by side, the launchers
  // may take longer.
  std::mt19937 random(12345);
  const long span = long(std::chrono::duration_cast<std::chrono::microseconds>(handOver).count());
  std::uniform_int_distribution<long> jitter(-span / 5, span * 3 / 2);
  std::vector<std::pair<Clock::time_point, pid_t>> kills;
  for (const fs::path& f : folders) {
    const auto at = Clock::now();
    const pid_t pid = Spawn({LAUNCHER_PROGRAM, "0", "0.56"}, f, (root / "empty_path").string());
    ASSERT_GT(pid, 0);
    kills.emplace_back(at + handOver + std::chrono::microseconds(jitter(random)), pid);
  }
  std::sort(kills.begin(), kills.end());
  for (const auto& [when, pid] : kills) {
    std::this_thread::sleep_until(when);
    kill(pid, SIGKILL);
  }
  for (const auto& [when, pid] : kills) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  watching.store(false);
  watcher.join();

  EXPECT_EQ(missing.load(), 0) << "a moment without a program";
  int replaced = 0;
  for (const fs::path& f : folders) {
    const std::string now = program(f);
    EXPECT_TRUE(now == oldGame || now == newGame) << f << " holds " << now.size() << " bytes";
    if (now != newGame) continue;
    ++replaced;
    EXPECT_TRUE((fs::status(f / "Vorquill.exe").permissions() & fs::perms::owner_exec) != fs::perms::none) << f;
    EXPECT_FALSE(fs::exists(f / "VQUpdate.fin")) << f;
  }
  std::printf("%d of %d launchers, killed from %lld ms after their start, had put the new program in place\n", replaced,
              kRuns, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(handOver).count() * 4 / 5);
}

}  // namespace
