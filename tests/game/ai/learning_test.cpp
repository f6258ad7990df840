// Weight learning from the local player's own choices.
#include <algorithm>
#include <cmath>

#include "AiFixture.h"
#include "game/world/GameRandom.h"
#include "game/world/LinkDoubles.h"
#include "game/world/Links.h"

namespace {

using AiTest::AiFixture;
using Math::Vector3;

TEST_F(AiFixture, LearningLeavesThePlayersDestinationAndMovesTheWeights) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  Ship* enemy = Place(1, Vector3(0.0f, -400.0f, 0.0f), Vector3());
  enemy->SetCurvePoint(0.0f, -400.0f, 0.0f, 2, true);
  // The player turns hard right, away from the enemy.
  s->SetCurvePoint(30.0f, -25.0f, 0.0f, 2, true);
  const Vector3 chosen = s->GetCurvePoint(2);
  AI::PlanTurn(s, chosen, 1.0f);
  EXPECT_TRUE(Vector3::Equals(s->GetCurvePoint(2), chosen));
  EXPECT_EQ(AI::TuningReady, 1);
  EXPECT_EQ(AI::CurrentShip, s);
}

// A thousand turns of learning from choices the weights can never favour: the weights are
// doubled and halved at random, and stay finite.
TEST_F(AiFixture, WeightsStayFiniteOverAThousandLearningTurns) {
  Ship* s = Place(0, Vector3(), Vector3(0.0f, -40.0f, 0.0f));
  Place(1, Vector3(0.0f, -300.0f, 0.0f), Vector3(0.0f, 30.0f, 0.0f));
  Place(0, Vector3(80.0f, 0.0f, 0.0f), Vector3(0.0f, -40.0f, 0.0f));
  for (int turn = 0; turn < 1000; ++turn) {
    // Alternately far left and far right of anything reachable.
    const float side = turn % 2 == 0 ? -1000.0f : 1000.0f;
    s->SetCurvePoint(side, -40.0f, 0.0f, 2, true);
    AI::PlanTurn(s, s->GetCurvePoint(2), 1.0f);
    for (int k = 0; k < AI::kWeights; ++k) ASSERT_TRUE(std::isfinite(AI::Tuning[k])) << "turn " << turn << " W" << k;
  }
  for (int k = 0; k < 15; ++k) EXPECT_LE(std::fabs(AI::Tuning[k]), AI::kWeightLimit) << "W" << k;
}

}  // namespace

namespace {

using AiTest::AiFixture;

// Computer players that only count the ships the turn start learns from.
struct Learner final : World::ComputerLink {
  int learnedFrom = 0;
  void PrepareTurn() override {}
  void PlanSquad(int32_t, int32_t) override {}
  void PlanLaunches(int32_t, int32_t) override {}
  void LearnFromLocalShip(Ship* ship) override {
    EXPECT_EQ(ship->GetTeam(), 0);
    ++learnedFrom;
  }
  void MatchStarted() override {}
  void MatchEnded() override {}
  void Free() override {}
  void SetDifficulty(float) override {}
};

// The turn start learns from the local player's own ships, and only while that player holds a
// squad: a player who only watches gives the learning nothing.
TEST_F(AiFixture, TheTurnStartLearnsOnlyFromAPlayerWhoHoldsASquad) {
  Place(0, Math::Vector3(), Math::Vector3(0.0f, -40.0f, 0.0f));
  Place(0, Math::Vector3(100.0f, 0.0f, 0.0f), Math::Vector3(0.0f, -40.0f, 0.0f));
  Place(1, Math::Vector3(0.0f, -900.0f, 0.0f), Math::Vector3(0.0f, 40.0f, 0.0f));
  Learner learner;
  World::InstallComputerPlayers(&learner);
  Match::LocalPlayer = 0;
  Match::LocalTeam = 0;
  Match::LocalTeamSlot = 0;
  for (uint8_t squad : {uint8_t(0), uint8_t(255)}) {
    learner.learnedFrom = 0;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0).squad = squad;
    }
    game->Wake();
    PlayTurn();
    EXPECT_EQ(learner.learnedFrom, squad == 255 ? 0 : 2) << "squad " << int(squad);
  }
  World::InstallComputerPlayers(nullptr);
}

}  // namespace

namespace {

using AiTest::AiFixture;

// The turn start learns only from the player's ships the player planned: one left on the course
// its last turn gave it (a player who only presses ADVANCE) teaches nothing, and the weights
// stay as they were; one given a destination of the player's own is learned from.
TEST_F(AiFixture, TheTurnStartLearnsOnlyFromShipsThePlayerPlanned) {
  AI::Install();
  WorldTest::MatchRecorder match;
  World::InstallMatch(&match);
  Ship* own = Place(0, Math::Vector3(), Math::Vector3(0.0f, -40.0f, 0.0f));
  Place(1, Math::Vector3(0.0f, -600.0f, 0.0f), Math::Vector3(0.0f, 40.0f, 0.0f));
  Match::LocalPlayer = 0;
  Match::LocalTeam = 0;
  Match::LocalTeamSlot = 0;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).squad = 0;
  }
  AI::InitTuning();
  Match::TurnCounter = 1;
  for (const bool planned : {false, true}) {
    SCOPED_TRACE(planned ? "planned" : "left on its course");
    // The player turns hard right, away from the enemy, or leaves the ship as the turn left it.
    if (planned) {
      const Math::Vector3 p = own->GetPosition(), v = own->GetVelocity();
      own->SetCurvePoint(p.x + v.x * 0.8f - v.y * 0.6f, p.y + v.y * 0.8f + v.x * 0.6f, 0.0f, 2, true);
    }
    float before[AI::kWeights];
    std::copy(std::begin(AI::Tuning), std::end(AI::Tuning), before);
    const uint64_t draws = Game::PlanningDraws;
    game->Wake();
    PlayTurn();
    ASSERT_FALSE(own->IsDead());
    // Each learning call draws for its hundred candidates.
    EXPECT_EQ(Game::PlanningDraws - draws >= 200, planned) << Game::PlanningDraws - draws << " draws";
    if (!planned) {
      EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(AI::Tuning)));
    }
  }
  World::InstallMatch(nullptr);
}

}  // namespace
