#pragma once
// A battlefield for the computer players: the hand-made tables of the world tests with
// figures the planners read (health, missile speeds, types and Power), ships placed by hand.
#include <gtest/gtest.h>

#include "engine/core/Random.h"
#include "engine/core/Window.h"
#include "game/world/Curves.h"
#include "game/world/Ship.h"
#include "game/ai/AI.h"
#include "game/world/WorldFixture.h"

namespace AiTest {

// Engine health 10, Core health 100; Dart: type 1, speed 300, Power 10; Torpedo: type 1,
// speed 180, Power 40, need 2; a second Rack makes four launchers.
inline std::unique_ptr<Items::Tables> BattleTables() {
  auto t = WorldTest::HandTables();
  t->componentBase[2].health = 100;
  Items::MissileSpec* m = t->missileBase;
  m[0].byte23 = 1;
  m[0].speed = 300.0f;
  m[0].power = 10;
  m[1].byte23 = 1;
  m[1].speed = 180.0f;
  m[1].power = 40;
  t->designs[0].components[2][1] = Items::ItemCode(3);
  return t;
}

// Capture the Pod's two pods in the tables: upgrade 2 the Green Pod, 3 the Red Pod, each
// taken by other teams only.
inline void InstallPods(Items::Tables& t) {
  for (int32_t team = 0; team < 2; ++team) {
    Items::UpgradeSpec& pod = t.upgradeBase[2 + team];
    WorldTest::Name(pod.name, team == 0 ? "Green Pod" : "Red Pod");
    pod.missionCritical = 1;
    pod.ownerTeam = int8_t(team + 1);
    pod.pickupRule = 2;
  }
}

class AiFixture : public WorldTest::WorldFixture {
 protected:
  // The planners see no missile or rock unless a test installs a view that does.
  AI::NoViews noViews_;
  void SetUp() override {
    WorldFixture::SetUp();
    Items::Install(BattleTables());
    AI::ResetForRun();
    AI::Difficulty = 0.0f;
    AI::LaunchThreshold = 20.0f;
    AI::InstallViews(&noViews_);
    Mission::SquadCount = 0;
    Mission::GameType = 0;
    Match::TurnCounter = 1;
    Math::SeedRandom(1234);
  }
  void TearDown() override {
    AI::InstallViews(nullptr);
    WorldFixture::TearDown();
  }
  // A ship of team `team` at p, flying `velocity` per turn, its destination one turn ahead.
  static Ship* Place(int8_t team, Math::Vector3 p, Math::Vector3 velocity) {
    Ship* s = new Ship(0);
    s->SetTeam(team);
    s->PlaceAt(p);
    // Turned first, along the velocity (a facing is a direction: turning sets the velocity
    // along it at the ship's speed), then given the velocity itself.
    const Math::Vector3 facing = Math::Vector3::Normalized(velocity);
    s->Orient(facing.x, facing.y, facing.z);
    s->ApplyVelocity(velocity);
    s->SetSpeedValue(Math::Length(velocity.x, velocity.y, velocity.z));
    s->SetCurvePoint(p.x + velocity.x, p.y + velocity.y, p.z + velocity.z, 2, true);
    return s;
  }
};

}  // namespace AiTest
