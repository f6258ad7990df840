/*
 * Decides what happens when two objects of the world touch. OnCollision is the entry: trigger
 * zones take the contact for themselves, otherwise the script event goes out, then wormholes,
 * barriers, pods, bases and spawns are handled, and last the pairs of ships, missiles and
 * asteroids. Ship damage runs from ImpactSide through TakeDamage to DestroyShip once no component
 * with value is left. Objects handed to RemoveObject are still used afterwards, so the rules mark
 * them, a missile as spent and an upgrade as empty, and a repeated contact finds the mark and does
 * nothing.
 */
#include "game/world/Collision.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/world/PlayerTable.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Fx.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/Links.h"
#include "script/GameEvents.h"
#include "game/world/Ship.h"
#include "game/world/ShipDestruction.h"
#include "game/world/Stats.h"
#include "game/world/Triggers.h"
#include "game/world/Upgrade.h"
#include "game/world/Wave.h"
#include "game/world/WorldTables.h"
#include "game/world/Wormholes.h"

namespace Game {

int64_t DamageDealt = 0;

// ownerTeam counts from 1, so 0 gives owner -1, which matches no team. Rule 1 admits only the
// owner's team, rule 2 only the others, and other values admit everyone. With ownerTeam 3 and rule
// 2, team 2 is refused and team 5 may take it.
bool MayPickUp(int32_t team, const Items::UpgradeSpec& spec) {
  const int32_t owner = spec.ownerTeam - 1;
  return (team == owner && spec.pickupRule != 2) || (team != owner && spec.pickupRule != 1);
}

}  // namespace Game

namespace {

using Math::Matrix4;
using Math::Vector3;

int32_t ImpactSound() { return Items::Current().generalSounds[9]; }
const Items::MissileSpec& BaseOf(int32_t index) {
  // The cast turns a negative index into a positive one, -1 into 255, before the remainder brings
  // it into the table.
  return Items::Current().missileBase[uint8_t(index) % Items::kBaseRecords];
}

int32_t PlayerOf(const Ship* s) { return Match::FindPlayerSlot(s->GetTeam(), s->GetTeamSlot()); }

// The home of a team's pod: base t's first point; none for a team outside the table.
bool PodHome(int32_t team, Vector3* out) {
  if (team < 0 || team >= 8) return false;
  *out = Mission::PodHomes[team];
  return true;
}

// The chat texts are built in 128 bytes; a long upgrade name is cut to fit.
void ChatFrom(const Ship* s, const char* format, const char* name) {
  // The zeroed buffer keeps its last byte, so the cut name is always terminated. The longest text,
  // the scoring one, then needs at most 16 + 99 + 1 characters, which fits the line.
  char cut[100] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  char line[128];
  std::snprintf(line, sizeof line, format, cut);
  World::ToMatch().ShowChatLine(PlayerOf(s), line, 1.0f, 1.0f, 1.0f);
}

// A missile that dies on a ship or an asteroid may leave a child behind.
void MakeChild(Missile* m, Manager::BasicObj* struck, bool onShip) {
  const Items::MissileSpec& s = m->GetSpec();
  // launchCount works only as a switch here: 0 leaves nothing behind, another value leaves one
  // child.
  if (s.launchCount == 0) return;
  Items::ItemCode child = m->GetItem();
  child.b[0] = int8_t(s.launchKind);
  if (BaseOf(s.launchKind).kind == 0) {
    Manager::BasicObj* firstShooter = Manager::TheObjectManager.FindById(m->GetShooterRef());
    Missile* c = new Missile(child, m, 1, 1, m->GetOwnerId(), firstShooter, onShip ? 1 : 0);
    // The struck object becomes the child's shooter, so the own-shot test in MissileShip lets the
    // child leave a struck ship without hitting it at once.
    c->SetShooterRef(struck->GetId());
    // On a ship the child flies on through it, on an asteroid it turns back. With the missile 10
    // units below the struck object, the child goes up in the first case and down in the second.
    // Only the direction changes; the speed is the one the constructor gave.
    const Vector3 from = onShip ? Vector3::Subtract(struck->GetPosition(), m->GetPosition())
                                : Vector3::Subtract(m->GetPosition(), struck->GetPosition());
    const Vector3 cv = c->GetVelocity();
    const Vector3 d = Vector3::Normalized(from);
    const Vector3 v = Vector3::Scale(d, Math::Length(cv.x, cv.y, cv.z));
    c->ApplyVelocity(v);
    c->SetLaunchVelocity(v);
    // The child's y axis points against its flight. For flight along (0, 1, 0), y is (0, -1, 0)
    // and x is (-1, 0, 0), with z staying upright.
    const Vector3 y = Vector3::Negate(d), x = Vector3::Cross(y, Vector3(0.0f, 0.0f, 1.0f));
    c->SetRotation(Matrix4::FromAxes(Vector3(x.x, y.x, 0.0f), Vector3(x.y, y.y, 0.0f), Vector3(x.z, y.z, 1.0f)));
    return;
  }
  Wave* w = Wave::Fire(child, m, m->GetOwnerId(), m->GetOrigin());
  if (w == nullptr) return;
  // The missile has already struck this object, so its wave must spare it.
  w->AddImmune(struck);
  if (onShip) w->SetScored();
}

void ShieldFlash(Ship* s, int32_t side, int32_t r) {
  // A result of 0 shows nothing; others count from 1, so 3 selects effect 2.
  if (r != 0) GameFx::AddObjectEffect(s, side, r - 1);
}

void UpgradeRule(Ship* s, Upgrade* u, bool* stop) VQ_REQUIRES(Match::PlayerDataLock()) {
  if (Game::WinnerTeam >= 0 || s->CountsOnlyDesignComponents()) {
    *stop = true;
    return;
  }
  const Items::UpgradeSpec& spec = u->GetSpec();
  const int32_t owner = spec.ownerTeam - 1;
  const bool mayTake = Game::MayPickUp(s->GetTeam(), spec);
  Vector3 home;
  // A live ship that is barred from taking a pod sends it home instead, as a team does with its
  // own pod under pickup rule 2.
  if (!mayTake && !s->IsDead() && spec.missionCritical != 0 && Mission::GameType == 1 && PodHome(owner, &home)) {
    const Vector3 p = u->GetPosition();
    // The exact comparison works because PlaceAt stores these same coordinates. It keeps a pod
    // resting at home from being returned and announced again at every touch.
    if (!(p.x == home.x && p.y == home.y && p.z == home.z)) {
      u->PlaceAt(home);
      u->SetVelocity(0.0f, 0.0f, 0.0f);
      ChatFrom(s, "returned the %s!", spec.name);
      if (owner == Match::LocalTeam) World::ToScreens().PlaySound(Items::Current().generalSounds[13], 255, nullptr);
    }
  }
  if (s->IsDead()) return;
  // A ship cannot take back the upgrade it dropped itself until the pickup delay has run down to
  // 0.
  if (u->GetSourceId() == s->GetId() && u->GetPickupDelay() != 0.0f) return;
  if (!mayTake || u->GetDeletionCountdown() != 0 || u->GetItem().IsEmpty()) return;
  int32_t slot = -1;
  for (int32_t i = 0; i < 5 && slot < 0; ++i)
    if (s->GetUpgradeItem(i).Base() < 0) slot = i;
  // With all five slots taken the upgrade stays in the world for another ship.
  if (slot < 0) return;
  s->SetUpgradeItem(slot, u->GetItem());
  if (spec.missionCritical != 0 && Mission::GameType == 1) {
    ChatFrom(s, "captured the %s!", spec.name);
    if (s->GetTeam() == Match::LocalTeam) World::ToScreens().PlaySound(Items::Current().generalSounds[10], 255, nullptr);
    else if (owner == Match::LocalTeam) World::ToScreens().PlaySound(Items::Current().generalSounds[12], 255, nullptr);
  }
  Manager::TheObjectManager.RemoveObject(u, 0);
  // Emptying the item makes the test above refuse a second contact, so two ships cannot both take
  // the same upgrade.
  u->SetItem(Items::ItemCode());
  *stop = true;
}

// A ship at its own base scores with every pod it carries.
void BaseRule(Ship* s, const Mission::CTP::Base* base, bool* stop) VQ_REQUIRES(Match::PlayerDataLock()) {
  if (Game::WinnerTeam >= 0) {
    *stop = true;
    return;
  }
  if (Mission::GameType != 1 || base->GetBaseIndex() != s->GetTeam()) return;
  const Items::Tables& t = Items::Current();
  const int32_t g = Items::FindGreenPod();
  for (int32_t slot = 0; slot < 5 && Game::WinnerTeam < 0; ++slot) {
    const Items::ItemCode item = s->GetUpgradeItem(slot);
    if (item.IsEmpty()) continue;
    const Items::UpgradeSpec& record = t.upgradeBase[uint8_t(item.Base()) % Items::kBaseRecords];
    if (record.missionCritical == 0) continue;
    ChatFrom(s, "scored with the %s!", record.name);
    if (s->GetTeam() == Match::LocalTeam) World::ToScreens().PlaySound(t.generalSounds[11], 255, nullptr);
    // The score table has eight entries; a team outside it scores nothing but its pod is still
    // sent back.
    if (s->GetTeam() >= 0 && s->GetTeam() < 8) ++Game::PodScore[s->GetTeam()];
    // The pod goes back to its owner's home; a pod of no team's goes to this base.
    Vector3 home;
    // The inverse of the numbering in CreateAll: with g = 12, record 14 belongs to team 2.
    if (!PodHome(item.Base() - g, &home)) home = base->GetPosition();
    new Upgrade(nullptr, home.x, home.y, home.z, item);
    s->SetUpgradeItem(slot, Items::ItemCode());
  }
}

void MissileAsteroid(Missile* m, Asteroids::Asteroid* r, const Vector3& point) {
  if (m->IsSpent()) return;
  const Items::MissileSpec& spec = m->GetSpec();
  const Vector3 toRock = Vector3::Normalized(Vector3::Subtract(r->GetPosition(), m->GetPosition()));
  // The push is 2500 per point of power, so power 4 gives 10000. It acts at the contact point, so
  // a hit off the centre also turns the asteroid.
  const Vector3 i = Vector3::Scale(toRock, float(spec.power) * 250.0f * 10.0f);
  r->ApplyImpulse(i.x, i.y, i.z, point.x, point.y, point.z);
  m->SetSpent();
  Manager::TheObjectManager.RemoveObject(m, 0);
  // The child is made before Damage runs, while the asteroid is still as the missile met it.
  MakeChild(m, r, false);
  Asteroids::Damage(r, spec.power);
  GameFx::PlayAt(ImpactSound(), 200, point);
  GameFx::SparkBurst(point, Vector3::Negate(toRock), spec.power * 4, -40.0f, 40.0f, 120.0f, 80.0f);
}

// toRock: the contact normal turned to point from the ship toward the asteroid.
void ShipAsteroid(Ship* s, Asteroids::Asteroid* r, const Vector3& point, const Vector3& toRock) {
  if (s->IsDead()) return;
  s->SetDriftTurns(1);
  // Read before Damage, so the picture of a kill does not depend on what the damage does to the
  // asteroid.
  const int32_t look = r->GetLook() & 1;
  Asteroids::Damage(r, 3);
  const int32_t side = Game::ImpactSide(s, toRock);
  GameFx::PlayAt(ImpactSound(), 200, point);
  ShieldFlash(s, side, s->TakeDamage(s->GetDesign().asteroidDamage, side, 0));
  if (s->CountComponentsWithValue() == 0 && !s->IsDead()) {
    Game::Kill k;
    k.picture = Asteroids::Looks[look].texture;
    Game::DestroyShip(s, k);
  }
  GameFx::SparkBurst(point, toRock, 10, -20.0f, 20.0f, 80.0f, 40.0f);
}

void ShipShip(Ship* a, Ship* b, const Vector3& point, const Vector3& n) {
  if (a->IsDead() || b->IsDead()) return;
  a->SetDriftTurns(1);
  b->SetDriftTurns(1);
  // Motion out of the plane and spin about other axes than z are removed, so a ram cannot tip the
  // ships out of the flat field.
  for (Ship* s : {a, b}) {
    const Vector3 v = s->GetVelocity();
    s->SetVelocity(v.x, v.y, 0.0f);
    s->SetAngularMomentum(0.0f, 0.0f, s->GetAngularMomentum().z);
  }
  GameFx::PlayAt(ImpactSound(), 200, point);
  // Only the lighter ship is thrown back, by six times its offset from the other: 10 units to the
  // right adds 60 to its velocity that way. Equal masses add nothing to either.
  if (b->GetMass() < a->GetMass()) {
    b->ApplyVelocity(Vector3::Add(b->GetVelocity(), Vector3::Scale(Vector3::Subtract(b->GetPosition(), a->GetPosition()), 6.0f)));
  } else if (a->GetMass() < b->GetMass()) {
    a->ApplyVelocity(Vector3::Add(a->GetVelocity(), Vector3::Scale(Vector3::Subtract(a->GetPosition(), b->GetPosition()), 6.0f)));
  }
  const int32_t sideA = Game::ImpactSide(a, n), sideB = Game::ImpactSide(b, Vector3::Negate(n));
  // Both amounts are worked out before either hit lands, so the loss of components on a does not
  // weaken what b receives. Both ships can die in one ram.
  const int32_t damageA = Game::RamDamage(a, b, sideB), damageB = Game::RamDamage(b, a, sideA);
  auto hit = [&](Ship* victim, Ship* killer, int32_t amount, int32_t side) {
    ShieldFlash(victim, side, victim->TakeDamage(amount, side, 0));
    if (victim->CountComponentsWithValue() != 0 || victim->IsDead()) return;
    Game::Kill k;
    k.killerShipId = killer->GetId();
    k.killerTeam = killer->GetTeam();
    k.picture = killer->GetDesign().picture;
    k.reason = killer->GetId();
    Game::DestroyShip(victim, k);
  };
  hit(a, b, damageA, sideA);
  hit(b, a, damageB, sideB);
  a->SetLastAttacker(uint8_t(PlayerOf(b)), b->GetTeam());
  b->SetLastAttacker(uint8_t(PlayerOf(a)), a->GetTeam());
  GameFx::SparkBurst(point, Vector3(0.0f, 1.0f, 0.0f), 15, 0.0f, 360.0f, 40.0f, 40.0f);
}

void MissileShip(Ship* s, Missile* m, const Vector3& point) {
  if (s->IsDead()) return;
  // A fresh missile passes through its own shooter. Touching it sets the countdown to 2 again, so
  // the missile cannot strike that ship while the contact goes on.
  const bool ownShot = m->GetShooterRef() == s->GetId() && m->GetTurnCountdown() > 0;
  if (ownShot) m->SetTurnCountdown(2);
  if (m->IsSpent() || ownShot) return;
  Manager::TheObjectManager.RemoveObject(m, 0);
  m->SetSpent();
  MakeChild(m, s, true);
  const Vector3 toMissile = Vector3::Normalized(Vector3::Subtract(m->GetPosition(), s->GetPosition()));
  const int32_t side = Game::ImpactSide(s, toMissile);
  const Items::MissileSpec& spec = m->GetSpec();
  // The team comes from the statistics by ship id, not from a live ship object, so the shooter
  // need not be in the world any more.
  const int32_t shooterTeam = Stats::GetShipTeam(m->GetOwnerId());
  // Accuracy counts only shots with an origin and some power that strike another team.
  if (m->GetOrigin() != kNoOrigin && spec.power > 0 && shooterTeam != s->GetTeam()) {
    Stats::CountShotHit(m->GetOwnerId());
    Waves::SetShotScored(m->GetOrigin());
  }
  GameFx::PlayAt(ImpactSound(), 200, point);
  if (spec.disables != 0) {
    s->SetDriftTurns(1);
    s->DisableLaunchers(spec.disables);
    if (spec.push != 0) {
      const Vector3 i = Vector3::Scale(Vector3::Negate(toMissile), float(spec.push));
      s->ApplyImpulse(i.x, i.y, i.z, point.x, point.y, point.z);
    }
  }
  if (spec.refillsMissiles != 0) {
    for (int32_t slot = 0; slot < 40; ++slot) {
      const Items::ItemCode start = s->GetStartMissileSlot(slot);
      // Only an empty slot is refilled, with the item the ship started with there, and only if
      // that item's record allows replenishing.
      if (!s->GetMissileSlot(slot).IsEmpty() || start.IsEmpty() || BaseOf(start.Base()).replenish == 0) continue;
      s->SetMissileSlot(slot, start, false);
    }
  }
  ShieldFlash(s, side, s->TakeDamage(spec.power, side, int8_t(spec.piercing & 0xFF)));
  if (s->CountComponentsWithValue() == 0 && !s->IsDead()) {
    Game::Kill k;
    k.killerShipId = m->GetOwnerId();
    k.killerTeam = shooterTeam;
    k.picture = BaseOf(m->GetItem().Base()).image;
    k.width = 8.0f;
    k.reason = m->GetOwnerId();
    k.byStatsOwner = true;
    Game::DestroyShip(s, k);
  }
  const int32_t owner = Stats::GetShipOwner(m->GetOwnerId());
  s->SetLastAttacker(uint8_t(owner), shooterTeam);
  GameFx::SparkBurst(point, toMissile, spec.power * 4, -40.0f, 40.0f, 120.0f, 80.0f);
}

}  // namespace

namespace Game {

int32_t RamDamage(const Ship* victim, Ship* rammer, int32_t rammerSide) {
  int32_t damage = 1;
  // Each full 50 of extra mass adds a point, plus one for being heavier at all. A victim of 100
  // rammed by 260 takes 1 + 3 + 1 = 5 before the rammer's own ram damage; an equal or heavier
  // victim starts from 1.
  if (victim->GetMass() < rammer->GetMass()) damage += int32_t((rammer->GetMass() - victim->GetMass()) / 50.0f) + 1;
  return damage + rammer->SumRamDamage(rammerSide);
}

// The direction is turned into the ship's own frame and the larger axis decides: 0 for negative y,
// 1 for positive x, 2 for positive y, 3 for negative x. (0.6, -0.8) gives side 0; a tie between
// the axes goes to y.
int32_t ImpactSide(const Ship* ship, const Vector3& direction) {
  const Vector3 d = Matrix4::InverseRotate(Vector3::Normalized(direction), ship->GetRotation());
  if (std::fabs(d.y) >= std::fabs(d.x)) return d.y <= 0.0f ? 0 : 2;
  return d.x > 0.0f ? 1 : 3;
}

// The normal points from a to b, so it is negated wherever a rule takes the objects in the other
// order.
void OnCollision(Manager::BasicObj* a, Manager::BasicObj* b, const Vector3& point, const Vector3& normal) {
  if (a == nullptr || b == nullptr) return;
  // Trigger zones only report; they raise no hit event.
  if (Triggers::MissTrigger* zone = Manager::As<Triggers::MissTrigger>(a)) {
    zone->OnContact(b, point, normal);
    return;
  }
  if (Triggers::MissTrigger* zone = Manager::As<Triggers::MissTrigger>(b)) {
    zone->OnContact(a, point, Vector3::Negate(normal));
    return;
  }
  // Raised before the rules run, so a script sees a pod not yet picked up and a ship not yet
  // damaged by this contact.
  Script::RaiseOnHit(a, b, point, normal);

  Ship* sa = Manager::As<Ship>(a);
  Ship* sb = Manager::As<Ship>(b);
  Missile* ma = Manager::As<Missile>(a);
  Missile* mb = Manager::As<Missile>(b);
  Asteroids::Asteroid* ra = Manager::As<Asteroids::Asteroid>(a);
  Asteroids::Asteroid* rb = Manager::As<Asteroids::Asteroid>(b);
  Ship* ship = sa != nullptr ? sa : sb;
  Manager::BasicObj* other = sa != nullptr ? b : a;
  Wormholes::Wormhole* wa = Manager::As<Wormholes::Wormhole>(a);
  Wormholes::Wormhole* wb = Manager::As<Wormholes::Wormhole>(b);
  Barriers::Barrier* ba = Manager::As<Barriers::Barrier>(a);
  Barriers::Barrier* bb = Manager::As<Barriers::Barrier>(b);
  if (wa != nullptr) {
    Wormholes::Warp(wa, b);
  } else if (wb != nullptr) {
    Wormholes::Warp(wb, a);
  } else if (ba != nullptr) {
    // Barriers ignore asteroids.
    if (rb == nullptr) ba->OnContact(b, point, normal);
  } else if (bb != nullptr) {
    if (ra == nullptr) bb->OnContact(a, point, Vector3::Negate(normal));
  } else if (ship != nullptr && Manager::As<Upgrade>(other) != nullptr) {
    bool stop = false;
    UpgradeRule(ship, static_cast<Upgrade*>(other), &stop);
    if (stop) return;
  } else if (ship != nullptr && Manager::As<Mission::CTP::Base>(other) != nullptr) {
    bool stop = false;
    BaseRule(ship, static_cast<Mission::CTP::Base*>(other), &stop);
    if (stop) return;
  } else if (ship != nullptr && Manager::As<Mission::CTP::Spawn>(other) != nullptr) {
    ship->SetDriftTurns(1);
  }

  // These pairs are tested apart from the chain above, which has no case for them. The handlers
  // take the ship or the missile first, whichever way round the contact came.
  if (sa != nullptr && sb != nullptr) {
    ShipShip(sa, sb, point, normal);
  } else if (sa != nullptr && mb != nullptr) {
    MissileShip(sa, mb, point);
  } else if (ma != nullptr && sb != nullptr) {
    MissileShip(sb, ma, point);
  } else if (ma != nullptr && rb != nullptr) {
    MissileAsteroid(ma, rb, point);
  } else if (ra != nullptr && mb != nullptr) {
    MissileAsteroid(mb, ra, point);
  } else if (sa != nullptr && rb != nullptr) {
    ShipAsteroid(sa, rb, point, normal);
  } else if (ra != nullptr && sb != nullptr) {
    ShipAsteroid(sb, ra, point, Vector3::Negate(normal));
  } else if (ma != nullptr && mb != nullptr) {
    // One spent missile is enough to cancel the contact, so a missile that has already hit
    // something cannot destroy another.
    if (ma->IsSpent() || mb->IsSpent()) return;
    Manager::TheObjectManager.RemoveObject(ma, 0);
    Manager::TheObjectManager.RemoveObject(mb, 0);
    ma->SetSpent();
    mb->SetSpent();
    GameFx::PlayAt(ImpactSound(), 200, point);
    GameFx::SparkBurst(point, Vector3::Negate(normal), 15, -360.0f, 0.0f, 80.0f, 40.0f);
  }
}

}  // namespace Game
