// Capture the Pod as the computer ships play it: what each ship goes for, room for a pod,
// and the wormholes that shorten the way.
#include <cmath>

#include "engine/core/Kernel.h"
#include "game/ai/Internal.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Collision.h"
#include "game/world/MissionLoad.h"
#include "game/world/Upgrade.h"
#include "game/world/WorldTables.h"

namespace AI::Detail {

namespace {

// How far a ship looks for an enemy carrying its team's pod away: the range of its launches.
constexpr float kInterceptRange = 300.0f;

// The team whose pod the ship carries, -1 when it carries none.
int32_t CarriedPodOwner(const Ship* s) {
  Items::UpgradeSpec u;
  for (int32_t k = 0; k < 5; ++k) {
    const Items::ItemCode item = s->GetUpgradeItem(k);
    if (item.Base() >= 0 && Items::ComposeUpgrade(u, item).missionCritical != 0) return u.ownerTeam - 1;
  }
  return -1;
}

// An upgrade slot the ship can hold a pod in: an empty one, or else one whose upgrade is spent
// once switched on (neither a pod nor one it throws); -1 when there is none.
int32_t RoomForPod(const Ship* s, bool* spend) {
  *spend = false;
  for (int32_t k = 0; k < 5; ++k)
    if (s->GetUpgradeItem(k).Base() < 0) return k;
  Items::UpgradeSpec u;
  for (int32_t k = 0; k < 5; ++k) {
    Items::ComposeUpgrade(u, s->GetUpgradeItem(k));
    if (u.missionCritical == 0 && !(u.throwable > 0.0f)) {
      *spend = true;
      return k;
    }
  }
  return -1;
}

// A pod the ship wants: one it may take by the pick-up rule (an enemy's) and has room for, or
// its team's own lying away from home, which its touch sends back.
bool WantedPod(Upgrade* u, const Ship* s) {
  if (u->GetItem().IsEmpty() || Manager::TheObjectManager.IsQueued(u)) return false;
  const Items::UpgradeSpec& spec = u->GetSpec();
  if (spec.missionCritical == 0) return false;
  const int32_t team = s->GetTeam();
  bool spend = false;
  if (Game::MayPickUp(team, spec)) return RoomForPod(s, &spend) >= 0;
  const int32_t owner = spec.ownerTeam - 1;
  if (owner != team || owner < 0 || owner >= 8) return false;
  const Vector3 home = Mission::PodHomes[owner], p = u->GetPosition();
  return !(p.x == home.x && p.y == home.y && p.z == home.z);
}

// An enemy carrying the ship's team's pod that the ship can cut off: within the range of its
// launches, and the ship nearer the carrier's base than the carrier is. One it would only
// follow it cannot catch: as fast as it, the carrier keeps its lead.
bool CutsOff(const Ship* s, const Ship* carrier) {
  if (carrier->IsDead() || carrier->GetTeam() == s->GetTeam() || CarriedPodOwner(carrier) != s->GetTeam()) return false;
  const Vector3 p = s->GetPosition(), c = carrier->GetPosition();
  if (Len2(Sub(c, p)) > kInterceptRange * kInterceptRange) return false;
  const Vector3 base = Mission::PodHomes[carrier->GetTeam() & 7];
  return Len2(Sub(base, p)) < Len2(Sub(base, c));
}

}  // namespace

bool CarriesPod(const Ship* s) { return CarriedPodOwner(s) >= 0; }

PodGoal PodObjective(const Ship* s, Manager::BasicObj* const* list, int32_t count) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    if (Mission::GameType != 1) return PodGoal();
  }
  const int32_t team = s->GetTeam();
  PodGoal goal;
  if (CarriesPod(s)) {
    for (int32_t j = 0; j < count; ++j) {
      Mission::CTP::Base* base = Manager::As<Mission::CTP::Base>(list[j]);
      if (base != nullptr && base->GetBaseIndex() == team) {
        goal.target = base;
        goal.passRadius = s->BodyRadius() + Mission::CTP::Base::kRadius;
      }
    }
    return goal;
  }
  // The nearest of the pods the ship wants and the carriers of its team's pod it can cut off:
  // near its own side it defends, near the enemy's it attacks.
  float nearest = 0.0f;
  for (int32_t j = 0; j < count; ++j) {
    Manager::BasicObj* o = list[j];
    float passRadius = 0.0f;
    if (Upgrade* u = Manager::As<Upgrade>(o)) {
      if (!WantedPod(u, s)) continue;
      passRadius = s->BodyRadius() + Upgrade::kRadius;
    } else if (const Ship* carrier = Manager::As<Ship>(o)) {
      if (!CutsOff(s, carrier)) continue;
    } else {
      continue;
    }
    const float d2 = Len2(Sub(o->GetPosition(), s->GetPosition()));
    if (goal.target == nullptr || d2 < nearest) {
      goal.target = o;
      goal.passRadius = passRadius;
      nearest = d2;
    }
  }
  if (goal.target != nullptr) return goal;
  // Nothing to take or bring back: the ship escorts a team mate carrying a pod home, going
  // for the enemy nearest to it.
  for (int32_t i = 0; i < count; ++i) {
    const Ship* mate = Manager::As<Ship>(list[i]);
    if (mate == nullptr || mate == s || mate->IsDead() || mate->GetTeam() != team || !CarriesPod(mate)) continue;
    for (int32_t j = 0; j < count; ++j) {
      Ship* enemy = Manager::As<Ship>(list[j]);
      if (enemy == nullptr || enemy->IsDead() || enemy->GetTeam() == team || enemy->GetInvincibleTurns() > 0) continue;
      const float d2 = Len2(Sub(enemy->GetPosition(), mate->GetPosition()));
      if (goal.target == nullptr || d2 < nearest) {
        goal.target = enemy;
        nearest = d2;
      }
    }
  }
  return goal;
}

void MakeRoomForPod(Ship* s, const PodGoal& goal) {
  Upgrade* u = Manager::As<Upgrade>(goal.target);
  if (u == nullptr || !Game::MayPickUp(s->GetTeam(), u->GetSpec())) return;
  bool spend = false;
  const int32_t k = RoomForPod(s, &spend);
  if (spend && !s->IsUpgradeActive(k)) s->ToggleUpgrade(k);
}

Wormholes::Wormhole* WormholeShortcut(const Ship* s, const Manager::BasicObj* target) {
  if (target == nullptr || s->GetFadeTurns() > 0) return nullptr;
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  const Vector3 p = s->GetPosition(), t = target->GetPosition();
  float best = std::sqrt(Len2(Sub(t, p)));
  Wormholes::Wormhole* shortcut = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    Wormholes::Wormhole* w = Manager::As<Wormholes::Wormhole>(list[i]);
    if (w == nullptr) continue;
    const Vector3 mouth = w->GetPosition(), q = PredictWarp(w, p, Sub(mouth, p));
    if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f) continue;
    // The predicted warp carries the ship's offset from the mouth through the exit, mirrored:
    // the exit itself lies that offset back. The way is to the mouth, then on from the exit.
    const Vector3 exit = Add(Add(p, q), Sub(p, mouth));
    const float way = std::sqrt(Len2(Sub(mouth, p))) + std::sqrt(Len2(Sub(t, exit)));
    if (way < best) {
      best = way;
      shortcut = w;
    }
  }
  return shortcut;
}

}  // namespace AI::Detail
