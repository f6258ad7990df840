#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioDevice.h"
#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

std::string LevelOrUnset(const char* level) { return level != nullptr ? level : "unset"; }

// The child's part: its standard error goes to terminal.txt; a thread writes numbered lines
// there all through the search for a device that does not exist; then the system's sound layer
// is asked for its device directly, and a program is started the way the game starts one.
void SearchWhileAThreadWrites(const std::string& dir) {
  const int terminal = open((dir + "/terminal.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(dup2(terminal, STDERR_FILENO), STDERR_FILENO);
  close(terminal);
  struct stat before = {}, after = {};
  ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
  const std::string userLevel = LevelOrUnset(std::getenv("ALSOFT_LOGLEVEL"));

  Platform::PrepareSoundLibrary();
  EXPECT_EQ(LevelOrUnset(std::getenv("ALSOFT_LOGLEVEL")), userLevel);

  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::atomic<bool> swapped{false};
  std::thread writer([&] {
    int n = 0;
    while (!stop) {
      std::fprintf(stderr, "writer line %d\n", n);
      written = ++n;
      struct stat now = {};
      if (fstat(STDERR_FILENO, &now) != 0 || now.st_dev != before.st_dev || now.st_ino != before.st_ino) swapped = true;
    }
    std::fprintf(stderr, "writer wrote %d\n", n);
  });
  EXPECT_TRUE(WaitUntil(30, [&] { return written > 0; }));
  // Searches until the writer wrote all through one of them.
  EXPECT_TRUE(WaitUntil(30, [&] {
    const int at = written;
    EXPECT_FALSE(Platform::OpenSoundDevice(44100, 8));
    return written > at + 1;
  }));
  stop = true;
  writer.join();
  EXPECT_FALSE(swapped) << "the error stream was another file while the device was looked for";
  ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
  EXPECT_TRUE(after.st_dev == before.st_dev && after.st_ino == before.st_ino);

  std::fprintf(stderr, "search over\n");
  snd_pcm_t* pcm = nullptr;
  EXPECT_LT(snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0), 0);

  const std::string inherited = dir + "/inherited.txt";
  ASSERT_TRUE(Platform::StartProgramDetached(
      "/bin/sh", {"sh", "-c", "printf '%s' \"${ALSOFT_LOGLEVEL-unset}\" > \"$0.part\" && mv \"$0.part\" \"$0\"",
                  inherited}));
  EXPECT_TRUE(WaitUntil(30, [&] { return std::filesystem::exists(inherited); }));
}

// The lines of text that hold mark.
std::string LinesWith(const std::string& text, const char* mark) {
  std::string found;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (line.find(mark) != std::string::npos) found += line + "\n";
    start = end + 1;
  }
  return found;
}

// Every "writer line N" from 0 on, in order, and the count the writer said it wrote. The
// lines are looked for anywhere: another line may have been cut by one of them.
void ExpectEveryWriterLine(const std::string& terminal) {
  int next = 0;
  for (size_t at = terminal.find("writer line "); at != std::string::npos; at = terminal.find("writer line ", at + 1)) {
    const int n = std::atoi(terminal.c_str() + at + 12);
    ASSERT_EQ(n, next) << "a line the writer wrote never arrived";
    ++next;
  }
  EXPECT_GT(next, 0);
  EXPECT_NE(terminal.find("writer wrote " + std::to_string(next) + "\n"), std::string::npos) << "lines were lost";
}

// Without a device the search says nothing on standard error unless the user asked for the
// sound library's log, and neither the error stream nor the environment that programs the
// game starts inherit is changed by it, while another thread writes on.
TEST(SoundLibrary, QuietSearchLeavesTheErrorStreamAndTheEnvironmentAlone) {
  if (IsCaseChild()) {
    SearchWhileAThreadWrites(std::filesystem::current_path().string());
    return;
  }
  struct Row {
    const char* userLevel;  // null: not set
    bool searchHeard;
  } rows[] = {{nullptr, false}, {"1", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(LevelOrUnset(row.userLevel));
    TempDir dir;
    ASSERT_TRUE(dir.Write("no-sound.conf", {}));
    // The system's sound layer with no configuration at all: no device to open.
    std::vector<std::pair<std::string, std::string>> env = {{"ALSOFT_DRIVERS", "alsa"},
                                                            {"ALSA_CONFIG_PATH", dir.File("no-sound.conf")}};
    env.emplace_back(row.userLevel != nullptr ? "ALSOFT_LOGLEVEL" : "-ALSOFT_LOGLEVEL",
                     row.userLevel != nullptr ? row.userLevel : "");
    EXPECT_EQ(RunCaseInChild(dir.path(), env, 120), 0);

    const std::string terminal = FileBytes(dir.File("terminal.txt"));
    ExpectEveryWriterLine(terminal);
    const size_t over = terminal.find("search over\n");
    ASSERT_NE(over, std::string::npos) << LinesWith(terminal, " lib");
    const std::string search = terminal.substr(0, over), later = terminal.substr(over);
    for (const char* mark : {"AL lib", "ALSA lib"})
      EXPECT_EQ(!LinesWith(search, mark).empty(), row.searchHeard) << LinesWith(search, mark);
    // Past the search the sound layer's complaints are its own again.
    EXPECT_NE(LinesWith(later, "ALSA lib"), "");
    EXPECT_EQ(FileBytes(dir.File("inherited.txt")), LevelOrUnset(row.userLevel));
  }
}

}  // namespace
