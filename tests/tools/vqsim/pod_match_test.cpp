// Capture the Pod on PodRun with computer players on both sides, as `vqsim --ai` plays it: the
// computer ships go for the enemy's pod and carry it home, no team ever carries or scores with
// its own pod, and no point is scored before a ship could have crossed the map and come back.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "ScriptedSolo.h"
#include "support/RunProgram.h"
#include "engine/core/PrintTarget.h"
#include "game/match/Session.h"
#include "game/ai/AI.h"
#include "game/world/CaptureThePod.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"

namespace {

// The match's console lines: the pod lines ("captured the Red Pod!") among them.
struct ConsoleLines final : Console::PrintTarget {
  std::vector<std::string> lines;
  void Print(const char* text) override {
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
};

int32_t Count(const std::vector<std::string>& lines, const std::string& text) {
  int32_t n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

using PodMatch = ScriptedSolo;

TEST_F(PodMatch, ComputerSidesScoreOnlyWithTheEnemysPodAndNotBeforeCrossingTheMap) {
  Sim::InstallLinks(true);
  ConsoleLines console;
  Console::SetPrintTarget(&console);
  const int32_t green = Items::FindGreenPod();
  const std::string podName[2] = {Items::Current().upgradeBase[green].name,
                                  Items::Current().upgradeBase[green + 1].name};
  ASSERT_EQ(podName[0], "Green Pod");
  ASSERT_EQ(podName[1], "Red Pod");
  int32_t captures = 0, scores = 0;
  // Seeds on which a point is scored within the turns played here (seen with
  // `vqsim --mission PodRun.mis --players 2 --ai --console --seed S`).
  for (const uint32_t seed : {10u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    AI::ResetForRun();
    AI::InitLaunchThreshold();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.difficulty = 50.0f;
    }
    Sim::SoloOptions solo;
    solo.players = 2;
    solo.seed = seed;
    solo.mission = VQ_MISSION_STAGE "/PodRun.mis";
    std::string error;
    ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
    // Nobody holds a squad: the computer plans both sides.
    Math::Vector3 home[2];
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      for (int32_t p = 0; p < Match::PlayerCount; ++p) Match::PlayerTable[p].squad = 255;
      ASSERT_EQ(Mission::GameType, 1);
      home[0] = Mission::PodHomes[0];
      home[1] = Mission::PodHomes[1];
    }
    // The soonest a point can come: a ship flies from where its team starts to the enemy's
    // pod and back to its own base, and no ship flies 300 in a turn.
    double trip[2] = {1e30, 1e30};
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      const Ship* s = dynamic_cast<const Ship*>(list[i]);
      if (s == nullptr || s->GetTeam() < 0 || s->GetTeam() > 1) continue;
      const int32_t t = s->GetTeam();
      const Math::Vector3 p = s->GetPosition(), pod = home[1 - t];
      const double d = std::hypot(pod.x - p.x, pod.y - p.y) + std::hypot(home[t].x - pod.x, home[t].y - pod.y);
      trip[t] = std::min(trip[t], d);
    }
    const int32_t soonest = int32_t(std::min(trip[0], trip[1]) / 300.0);
    ASSERT_GE(soonest, 10);

    for (int32_t turn = 1; turn <= 50 && Match::TurnCounter != -1; ++turn) {
      SCOPED_TRACE("turn " + std::to_string(turn));
      const int32_t before[2] = {Game::PodScore[0], Game::PodScore[1]};
      console.lines.clear();
      Sim::PlayTurn();
      // Each point is a pod of the other team's: the lines name the pods, the score says who.
      std::map<std::string, int32_t> named, expected;
      for (int32_t t = 0; t < 2; ++t) {
        named[podName[t]] = Count(console.lines, "scored with the " + podName[t] + "!");
        expected[podName[1 - t]] += Game::PodScore[t] - before[t];
      }
      EXPECT_EQ(named, expected);
      const int32_t scored = Game::PodScore[0] - before[0] + Game::PodScore[1] - before[1];
      if (scored > 0) {
        EXPECT_GE(turn, soonest);
      }
      scores += scored;
      captures += Count(console.lines, "captured the ");
      // No ship ever holds its own team's pod.
      list = Manager::TheObjectManager.GetObjects(&count);
      for (int32_t i = 0; i < count; ++i) {
        const Ship* s = dynamic_cast<const Ship*>(list[i]);
        if (s == nullptr || s->IsDead()) continue;
        for (int32_t k = 0; k < 5; ++k)
          EXPECT_NE(s->GetUpgradeItem(k).Base(), green + s->GetTeam()) << "a ship of team " << s->GetTeam();
      }
    }
    EXPECT_EQ(Game::WinnerTeam, -1);  // two points need longer than this
    if (Match::TurnCounter != -1) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
  }
  Console::SetPrintTarget(nullptr);
  // The computer players went for the enemy's pods and brought some home.
  EXPECT_GE(captures, 2);
  EXPECT_GE(scores, 1) << "no point on these seeds: if the planners or the simulation were changed on purpose, "
                          "choose seeds on which a point comes within the turns played";
}

// Computer sides end their matches: on each shipped Capture the Pod map, vqsim --ai decides
// its share of the seeds 1 to 32 within 200 turns (a team scores twice). Which seeds a match
// is decided on turns with any change to the planners, so a handful of seeds says as little as
// a coin. Over seeds 1 to 1024 (Crossroads) and 1 to 512 (the others) the rates are about 53%
// on PodRun, 80% on Crossroads and 61% on Salvage; each floor below lies two spreads of 32
// seeds under its rate, so only a planner that ends fewer matches falls below it. The matches
// run as vqsim runs them, four at a time.
TEST(PodMatches, ComputerSidesDecideMostMatchesOnTheShippedMapsWithin200Turns) {
  struct Map {
    const char* name;
    int32_t least;  // of 32 seeds
  };
  for (const Map& shipped : {Map{"PodRun", 12}, Map{"Crossroads", 21}, Map{"Salvage", 14}}) {
    const char* map = shipped.name;
    SCOPED_TRACE(map);
    const auto play = [map](int seed) {
      int status = 0;
      const std::string out = RunCommand(std::string(VQSIM_PROGRAM) + " --ai --players 2 --turns 200 --console --mission " +
                                             VQ_MISSION_STAGE "/" + map + ".mis --seed " + std::to_string(seed) + " 2>&1",
                                         &status);
      return status == 0 ? out : "status " + std::to_string(status) + "\n" + out;
    };
    std::string table;
    int32_t decided = 0;
    constexpr int kSeeds = 32;
    for (int first = 1; first <= kSeeds; first += 4) {
      std::vector<std::future<std::string>> runs;
      for (int seed = first; seed < first + 4; ++seed) runs.push_back(std::async(std::launch::async, play, seed));
      for (size_t i = 0; i < runs.size(); ++i) {
        const std::string out = runs[i].get();
        // "end turns=N ... winner=W"
        const size_t line = out.find("end turns=");
        ASSERT_NE(line, std::string::npos) << out;
        const std::string endLine = out.substr(line, out.find('\n', line) - line);
        const size_t winnerAt = endLine.find(" winner=");
        ASSERT_NE(winnerAt, std::string::npos) << out;
        const std::string turns = endLine.substr(10, endLine.find(' ', 10) - 10);
        const std::string winner = endLine.substr(winnerAt + 8, endLine.find(' ', winnerAt + 8) - winnerAt - 8);
        int32_t points = 0;
        for (size_t at = out.find("scored with the "); at != std::string::npos; at = out.find("scored with the ", at + 1)) ++points;
        decided += winner != "none" ? 1 : 0;
        table += "seed " + std::to_string(first + int(i)) + ": " + winner + " after " + turns + " turns, " +
                 std::to_string(points) + " points\n";
      }
    }
    EXPECT_GE(decided, shipped.least) << table;
  }
}

}  // namespace

