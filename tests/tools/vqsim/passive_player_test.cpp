// Computer sides against a player who only presses ADVANCE (vqsim --passive): on every shipped
// Last Man Standing and Deathmatch mission the player's squad is destroyed and the match is
// decided within kBound turns. The seeds are fixed and the simulation repeats exactly, so each
// case plays the same matches every run; each mission is a case of its own, its seeds played
// side by side.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace {

// The turns within which the matches below end: the longest of them takes 637 (Fourfold,
// seed 24). Over seeds 1 to 32 at difficulties 0 and 50, 378 of the 384 matches are decided,
// the longest by turn 920; the other 6 stay open for good. In each of them no ship of any
// side has a launcher left, and no ship's ram can break its enemies' last critical parts, so
// none is worth a ram and the damage dealt stands still for hundreds of turns. So this is a
// bound for these seeds, not a promise for every match.
constexpr int kBound = 920;
constexpr int kSeeds[] = {9, 18, 19, 20, 24, 30};

struct Outcome {
  std::string output;
  int turns = -1;
  std::string winner;
  // The turn the player's squad was first without a living ship; -1 when it never was.
  int squadGone = -1;
};

std::string Field(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 2;
  return line.substr(from, line.find(' ', from) - from);
}

Outcome Play(const std::string& mission, int seed) {
  Outcome o;
  int status = 0;
  o.output = RunCommand(std::string(VQSIM_PROGRAM) + " --passive --players 2 --turns " + std::to_string(kBound) +
                            " --mission " VQ_MISSION_STAGE "/" + mission + ".mis --seed " + std::to_string(seed) + " 2>&1",
                        &status);
  if (status != 0) return o;
  size_t from = 0;
  while (from < o.output.size()) {
    const size_t end = o.output.find('\n', from);
    const std::string line = o.output.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? o.output.size() : end + 1;
    if (line.rfind("turn ", 0) == 0 && o.squadGone < 0 && Field(line, "own") == "0") {
      o.squadGone = std::stoi(line.substr(5));
    } else if (line.rfind("end ", 0) == 0) {
      o.turns = std::stoi(Field(line, "turns"));
      o.winner = Field(line, "winner");
    }
  }
  return o;
}

class PassivePlayer : public ::testing::TestWithParam<const char*> {};

TEST_P(PassivePlayer, HisSquadIsDestroyedAndTheMatchDecidedWithinTheBound) {
  const std::string mission = GetParam();
  std::vector<std::future<Outcome>> runs;
  for (const int seed : kSeeds) runs.push_back(std::async(std::launch::async, Play, mission, seed));
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("vqsim --passive --players 2 --mission " + mission + ".mis --seed " + std::to_string(kSeeds[i]));
    const Outcome o = runs[i].get();
    ASSERT_GE(o.turns, 0) << o.output;
    EXPECT_NE(o.winner, "none") << "undecided after " << o.turns << " turns";
    EXPECT_LE(o.turns, kBound);
    // The passive player sits on the map's first team (GREEN on every shipped mission). Where
    // computer squads share that team, they may win the match with his squad still flying.
    if (o.winner != "GREEN") {
      EXPECT_GE(o.squadGone, 1) << "his squad still flies; won by " << o.winner;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ShippedMissions, PassivePlayer,
                         ::testing::Values("Meridian", "Crossfire", "Fourfold", "Triad", "Fourways", "Furnace"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
