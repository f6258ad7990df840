// The CPU time of a vqsim turn as the battle grows: the ring scene (squads of five computer
// ships set round a ring on the board, teams dealt round) at 20, 40, 80 and 160 ships, set up
// as `vqsim --ai --mission RING --players 2 --seed 7` sets it up, 8 turns from the start.
// The figure per size is the process's CPU time (user and system) over the turns alone,
// divided by the turns: what the run spends beyond its start-up. Each run is a child process
// of its own, so every run starts from the state a fresh vqsim has.
//
// The goal line is the growth exponent fitted to the medians of the sizes (least squares on
// the logarithms), from repeats in which the sizes run in turn.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/Goal.h"
#include "bench/world/SimStartup.h"
#include "engine/core/FileSys.h"
#include "engine/core/TrigTables.h"
#include "game/ai/AI.h"
#include "game/match/Session.h"
#include "game/world/Collision.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/world/MissionFile.h"
#include "game/world/PlayerTable.h"
#include "game/world/Removal.h"
#include "game/world/ScriptApi.h"
#include "platform/Guest.h"
#include "script/Runtime.h"
#include "script/TextureCache.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/RingMission.h"
#include "tools/vqsim/Solo.h"

namespace {

constexpr int kTurns = 8;
constexpr uint32_t kSeed = 7;
constexpr int kSizes[] = {20, 40, 80, 160};

// vqsim's start-up, once, in the process every run is forked from.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  BenchWorld::StartSimWorld("ring_turn_bench");
  Match::Settings.difficulty = 50.0f;
}

// The ring missions, written once into a folder of their own.
class Missions {
 public:
  Missions() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ring_turn_bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::exit(1);
    folder_ = pattern;
    for (const int ships : kSizes) {
      std::vector<uint8_t> bytes;
      std::string error;
      if (!MissionFile::Write(Sim::RingMission(ships / 5), bytes, &error)) {
        std::fprintf(stderr, "ring_turn_bench: %s\n", error.c_str());
        std::exit(1);
      }
      FILE* f = std::fopen(File(ships).c_str(), "wb");
      if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        std::exit(1);
    }
  }
  ~Missions() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string File(int ships) const { return folder_ + "/ring" + std::to_string(ships) + ".mis"; }

 private:
  std::string folder_;
};

const Missions& TheMissions() {
  static const Missions missions;
  return missions;
}

double CpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// One run in a child process: the match started as vqsim starts it, then the CPU time of its
// turns, in milliseconds a turn. Negative when the run failed.
double RunChild(int ships) {
  Setup();
  const std::string mission = TheMissions().File(ships);
  int out[2];
  if (pipe(out) != 0) return -1.0;
  const pid_t pid = fork();
  if (pid < 0) return -1.0;
  if (pid == 0) {
    close(out[0]);
    Sim::SoloOptions solo;
    solo.players = 2;
    solo.seed = kSeed;
    solo.mission = mission;
    std::string error;
    double figure = -1.0;
    if (Sim::StartSolo(solo, &error)) {
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        for (int32_t p = 0; p < Match::PlayerCount; ++p) Match::PlayerTable[p].squad = 255;
      }
      const double before = CpuMilliseconds();
      int played = 0;
      for (; played < kTurns && Match::TurnCounter != -1; ++played) Sim::PlayTurn();
      if (played == kTurns) figure = (CpuMilliseconds() - before) / kTurns;
    } else {
      std::fprintf(stderr, "ring_turn_bench: %s\n", error.c_str());
    }
    const bool sent = write(out[1], &figure, sizeof figure) == ssize_t(sizeof figure);
    _exit(sent ? 0 : 1);
  }
  close(out[1]);
  double figure = -1.0;
  if (read(out[0], &figure, sizeof figure) != ssize_t(sizeof figure)) figure = -1.0;
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? figure : -1.0;
}

void BM_RingTurn(benchmark::State& state) {
  const int ships = int(state.range(0));
  for (auto _ : state) {
    const double ms = RunChild(ships);
    if (ms < 0.0) {
      state.SkipWithError("the run failed");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
  }
}
BENCHMARK(BM_RingTurn)->Arg(20)->Arg(40)->Arg(80)->Arg(160)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void PrintGoals(int repeats) {
  const int sizes = int(std::size(kSizes));
  std::vector<std::vector<double>> figures(static_cast<size_t>(sizes));
  for (int r = 0; r < repeats; ++r)
    for (int k = 0; k < sizes; ++k) {
      // Each repeat starts from another size, so no size always runs first.
      const int i = (k + r) % sizes;
      const double ms = RunChild(kSizes[i]);
      if (ms < 0.0) {
        std::printf("goal: vqsim turn CPU growth, 20 to 160 ships | failed (ring of %d ships) | | | -\n", kSizes[i]);
        return;
      }
      figures[size_t(i)].push_back(ms);
    }
  // Least squares of log(time) on log(ships).
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  std::string detail;
  for (int i = 0; i < sizes; ++i) {
    const double ms = Bench::Median(figures[size_t(i)]);
    const double x = std::log(double(kSizes[i])), y = std::log(ms);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    detail += (i > 0 ? ", " : "") + std::to_string(kSizes[i]) + ": " + Bench::Format("%.3g", ms);
    std::printf("goal: vqsim turn CPU, ring of %d ships (%d turns) | %s ms a turn | - | - | see the growth\n",
                kSizes[i], kTurns, Bench::Format("%.3g", ms).c_str());
  }
  const double exponent = (sizes * sxy - sx * sy) / (sizes * sxx - sx * sx);
  std::printf("goal: vqsim turn CPU growth, 20 to 160 ships (ring scene) | ships^%.2f (%s ms a turn) | at most 1.15 | "
              "1.3 | %s\n",
              exponent, detail.c_str(), Bench::Verdict(exponent, 1.15, 1.3));
  std::fflush(stdout);
}

}  // namespace

// --goal_repeats=N: repeats of every size for the goal lines (0: none).
int main(int argc, char** argv) {
  int repeats = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--goal_repeats=", 0) == 0) {
      repeats = std::atoi(a.c_str() + 15);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (repeats > 0) PrintGoals(repeats);
  return 0;
}
