/*
 * Prepares the object manager's physics settings and wipes the state left by the previous match.
 * The configuration step hands the response table to the manager pair by pair and stops early if
 * initialisation fails.
 */
#include "game/world/LocalMatch.h"

#include "game/world/CaptureThePod.h"
#include "game/world/Collision.h"
#include "game/world/Events.h"
#include "game/world/GameThread.h"
#include "game/world/Stats.h"
#include "game/world/Wave.h"

namespace World {

const int32_t kCollisionResponses[8][8] = {
    {3, 2, 2, 0, 0, 2, 3, 2}, {2, 0, 2, 2, 2, 2, 3, 2}, {2, 2, 0, 0, 0, 2, 3, 2}, {0, 2, 0, 3, 0, 2, 3, 2},
    {0, 2, 0, 0, 0, 0, 3, 2}, {2, 2, 2, 2, 0, 0, 0, 2}, {3, 3, 3, 3, 3, 0, 0, 2}, {2, 2, 2, 2, 2, 2, 2, 0},
};

bool ConfigureObjectManager(Manager::ObjectManager::CollisionCallback collision,
                            Manager::ObjectManager::ObjectCallback removal) {
  Manager::ObjectManager& objects = Manager::TheObjectManager;
  objects.SetRigidBodyCount(1000);
  objects.SetAnimatedBodyCount(0);
  objects.SetSizeEntry3(0);
  objects.SetGravity(0.0f, 0.0f, 0.0f);
  // On failure the material, both callbacks and the responses stay unset.
  if (!objects.Init()) return false;
  objects.SetMaterial(0, 1.0f, 0.7f);
  objects.SetCollisionCallback(collision);
  // Passes just the pairs with b <= a, 36 in all, so an entry edited above the diagonal has no
  // effect here.
  for (int32_t a = 0; a < 8; ++a)
    for (int32_t b = 0; b <= a; ++b) objects.SetCollisionResponse(a, b, kCollisionResponses[a][b]);
  objects.SetObjectCallback(removal);
  return true;
}

void ResetMatchState() {
  // -1 means no winner, since 0 is a real team.
  Game::WinnerTeam = -1;
  Game::TurnsAfterWin = -1;
  // The last turn of the match before counted its steps here.
  Game::StepsThisTurn = 0;
  Stats::Clear();
  Events::ClearAll();
  Waves::Forget();
  for (int32_t& score : Game::PodScore) score = 0;
  Game::DamageDealt = 0;
}

}  // namespace World
