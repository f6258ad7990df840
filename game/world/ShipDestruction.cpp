// What follows the death of a ship: the announcements, the components returned to the
// owner, the dropped upgrade and the explosion; and the rewards of a kill.
#include "game/world/ShipDestruction.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "game/world/Awards.h"
#include "game/world/PlayerTable.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Events.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Links.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/TurnSeed.h"
#include "game/world/Upgrade.h"
#include "game/world/WorldTables.h"

namespace {

using Math::Vector3;

// FillTaunt expands these rather than printf, so a pattern may hold any number of "%s", or none.
// AwardKill picks with tauntCounter % 6, so a change in the number of entries must be made there
// too.
const char* const kTaunts[6] = {
    "Man, %s was owned!",
    "%s... Way to stop that missile with your ass.",
    "DRAGON KICK!",
    "%s %s %s.  You idiot.",
    "Better get a bandaid for that, %s.",
    "If you had only of turned like 3 degrees more...",
};
uint32_t tauntCounter = 0;

// Every "%s" of a taunt filled with the name, cut to the line's 128 bytes.
void FillTaunt(const char* pattern, const char* name, char* out, size_t size) {
  size_t n = 0;
  for (const char* p = pattern; *p != '\0' && n + 1 < size; ++p) {
    // A '%' before any other character is copied as it stands. The extra step lands on the 's' and
    // the loop's own step then passes it.
    if (p[0] == '%' && p[1] == 's') {
      for (const char* q = name; *q != '\0' && n + 1 < size; ++q) out[n++] = *q;
      ++p;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
}

bool AnotherRealTeamSurvives(int32_t killer) { return Stats::EnemyShipsRemain(killer); }

std::unique_ptr<Events::Text> NameText(int32_t player, int32_t team) {
  const GameFx::Colour c = GameFx::TeamColour(team);
  return std::make_unique<Events::Text>(Match::PlayerCopy(player).name, c.r, c.g, c.b);
}

}  // namespace

// Work that needs the ship as it was, such as the survivor search and the return of components,
// comes before dead_ is set in step 7. While dead_ stays set, a second call returns at once, so
// nothing is recorded, returned or dropped twice.
void Ship::OnRemove(uint32_t reason) {
  // 1.
  if (dead_ != 0) return;
  // 2.
  Stats::RecordKill(reason, GetId());
  // 3.
  bool playerLives = false, teamLives = false;
  {
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    // This ship is not yet marked dead, so it is left out by pointer. The scan may stop at the
    // player's own surviving ship, because teamLives is set just before playerLives.
    for (int32_t i = 0; i < count && !playerLives; ++i) {
      const Ship* s = dynamic_cast<const Ship*>(list[i]);
      if (s == nullptr || s == this || s->IsDead() || s->GetTeam() != team_) continue;
      teamLives = true;
      if (s->GetTeamSlot() == teamSlot_) playerLives = true;
    }
  }
  // 4.
  if (!playerLives) {
    const int32_t player = Match::FindPlayerSlot(team_, teamSlot_);
    if (player != Match::kComputer) {
      const GameFx::Colour c = GameFx::TeamColour(team_);
      Events::Add(std::make_unique<Events::Record>(
          10.0f, std::make_unique<Events::Text>(Match::PlayerCopy(player).name, c.r, c.g, c.b),
          std::make_unique<Events::Text>(" has been destroyed", 1.0f, 1.0f, 1.0f)));
    }
    // Nested without loss: a team with no ship left has none for this player either. It stands
    // outside the kComputer test, so a computer team's elimination is announced as well.
    if (!teamLives) {
      const GameFx::Colour c = GameFx::TeamColour(team_);
      char line[64];
      std::snprintf(line, sizeof line, "%s was eliminated", GameFx::TeamName(team_));
      Events::Add(std::make_unique<Events::Record>(10.0f, std::make_unique<Events::Text>(line, c.r, c.g, c.b)));
    }
  }
  // 5. Under "Obj_Action" (RemoveObject holds it), as every change of the seed: "GamePhase"
  // comes before it and cannot be taken here.
  Game::AdvanceTurnSeed();
  RecomputeStats();
  // With pay set, components come from the starting copies, so destroyed ones can return too. It
  // must precede step 8, which may queue this same ship to come back.
  Game::ReturnComponentsToInventory(this, 0, 1);
  // 6.
  int32_t upgrades = 0, critical = -1;
  const Items::Tables& t = Items::Current();
  for (int32_t u = 0; u < 5; ++u) {
    if (upgrades_[u].Base() < 0) continue;
    ++upgrades;
    if (t.upgradeBase[uint8_t(upgrades_[u].Base()) % Items::kBaseRecords].missionCritical != 0) critical = u;
  }
  // 7.
  dead_ = 1;
  // 8. Capture the Pod and Deathmatch bring the ship back through a spawn of its team.
  // A removal reaches here through the object list, from whichever thread removes the ship:
  // the map's tables are read under their lock, taken after "Obj_Action" as the order has it.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    if (Mission::GameType == 1 || Mission::GameType == 2)
      if (Mission::CTP::Spawn* spawn = Mission::CTP::NextSpawnOf(team_)) Mission::CTP::Spawn::QueueRespawn(spawn, this);
  }
  // 9.
  int32_t k = Game::RandInt(0, upgrades);
  if (critical >= 0) k = critical;
  // A drawn k counts filled slots, not slot numbers. With upgrades in slots 1 and 4 and k = 1,
  // slot 1 lowers k to 0 and slot 4 takes it to -1 and is dropped. With no upgrades the loop drops
  // nothing.
  for (int32_t u = 0; u < 5; ++u) {
    if (upgrades_[u].Base() < 0) continue;
    if (--k < 0) {
      const Vector3 p = GetPosition();
      new Upgrade(this, p.x, p.y, p.z, upgrades_[u]);
      break;
    }
  }
  // 10.
  const GameFx::Colour team = GameFx::TeamColour(team_);
  const int32_t first = GameFx::NewKind();
  GameFx::DefineKind(first, GameFx::ExhaustTexture, 0.6f, 100.0f, 0.0f, GameFx::Colour{team.r, team.g, team.b, 1.0f},
                     GameFx::Colour{team.r, team.g, team.b, 0.0f}, 10.0f);
  const Vector3 p = GetPosition();
  // Forty particles 9 degrees apart, from 0 to 351, close an even ring in the team's colour; the
  // sparks below fly at random angles instead.
  for (int32_t i = 0; i < 40; ++i) GameFx::Spawn(p, GameFx::TurnedZ(Vector3(0.0f, 1.0f, 0.0f), float(i * 9)), first);
  const int32_t second = GameFx::SparkKind(0.8f, 40.0f, 40.0f);
  for (int32_t i = 0; i < 30; ++i) GameFx::Spawn(p, GameFx::TurnedZ(Vector3(0.0f, 1.0f, 0.0f), Rand(0.0f, 360.0f)), second);
  // 11.
  GameFx::PlayAt(t.generalSounds[3], 255, p);
}

// Moves installed components that still match their starting copies to the escape craft. The first
// "keep" entries stay behind: ReturnComponentsToInventory works out its capacity from the same
// componentsSaved maximum and walks the list from the front, so those are the ones it can hand
// back.
void Ship::TransferToEscape(Ship* escape) {
  if (escape == nullptr || escape == this) return;
  // 1.
  int32_t keep = 0;
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t i = 0; i < 10; ++i) {
      const Items::ComponentSpec* s = GetStartComponentSpec(k, i);
      if (s != nullptr && int8_t(s->componentsSaved) > keep) keep = int8_t(s->componentsSaved);
    }
  // 2.
  int32_t side = 0;
  // j advances only past an entry that stays. A moved entry is replaced by the last one, which
  // must be looked at next: with keep = 2 and five entries, moving entry 2 puts entry 4 in its
  // place, and index 2 is tested again.
  for (int32_t j = keep; j < installCount_ && j < 20;) {
    const int32_t k = installSide_[j] & 3, i = Slot10(installSlot_[j]);
    if (!Items::SameItem(components_[k][i], startComponents_[k][i])) {
      ++j;
      continue;
    }
    // Takes the first empty slot on the craft's current side. The installation must be added
    // before SetComponent, which with its flag set writes side and slot into the last entry of the
    // list.
    for (int32_t free = 0; free < 10; ++free) {
      if (!escape->GetComponentItem(side, free).IsEmpty()) continue;
      // Counted only where it lands: an installation without its component would give the
      // craft's own component back at its end.
      if (escape->TryAddInstallation(side, free)) escape->SetComponent(side, free, components_[k][i], true);
      break;
    }
    // Sides are used in turn, 0, 1, 2, 3 and again 0, which spreads the components round the
    // craft.
    side = (side + 1) % 4;
    // Only the list entry goes; this ship's component arrays keep the item.
    // ReturnComponentsToInventory walks the entries, so it will not hand back what the craft now
    // carries.
    installSide_[j] = installSide_[installCount_ - 1];
    installSlot_[j] = installSlot_[installCount_ - 1];
    --installCount_;
  }
  // 3.
  escape->RecomputeStats();
}

namespace Game {

// Set to 1.5 by AwardKill when the local player is the killer.
float KillTimer = 0.0f;
int32_t DropValue = 0;

// The text follows the name directly, so callers begin it with a space, as in " died".
void AnnouncePlayer(int32_t player, int32_t team, const char* text) {
  Events::Add(std::make_unique<Events::Record>(10.0f, NameText(player, team),
                                               std::make_unique<Events::Text>(text, 1.0f, 1.0f, 1.0f)));
}

void AnnounceShipOwner(const Ship* ship, const char* text) {
  AnnouncePlayer(Stats::GetShipOwner(ship->GetId()), Stats::GetShipTeam(ship->GetId()), text);
}

// A death with no killer and no reward. The announcements look the owner up by the ship's id and
// come before the removal, after which the ship is not touched.
void ShipDied(Ship* ship) {
  if (ship == nullptr || ship->IsDead()) return;
  AnnounceShipOwner(ship, " died");
  World::ToMatch().AnnouncePilotsLost(Stats::GetShipOwner(ship->GetId()));
  Manager::TheObjectManager.RemoveObject(ship, 0);
}

// Whatever is needed of the victim is read before RemoveObject, and nothing afterwards uses the
// pointer. The reward comes last, once the removal has run.
void DestroyShip(Ship* victim, const Kill& kill) {
  const int32_t victimPlayer = Stats::GetShipOwner(victim->GetId());
  const int32_t victimTeam = Stats::GetShipTeam(victim->GetId());
  auto record = std::make_unique<Events::Record>(10.0f);
  if (kill.killerShipId != 0) {
    const int32_t killerPlayer = Stats::GetShipOwner(kill.killerShipId);
    record->Append(NameText(killerPlayer, Stats::GetShipTeam(kill.killerShipId)));
    record->Append(std::make_unique<Events::Graphic>(kill.picture, kill.width, kill.height, kill.angle));
  } else {
    record->Append(std::make_unique<Events::Graphic>(kill.picture, 16.0f, 16.0f, 0.0f));
  }
  record->Append(NameText(victimPlayer, victimTeam));
  Events::Add(std::move(record));
  World::ToMatch().AnnouncePilotsLost(victimPlayer);
  const int32_t victimTeamNow = victim->GetTeam();
  const int32_t victimSlot = Match::FindPlayerSlot(victim->GetTeam(), victim->GetTeamSlot());
  Manager::TheObjectManager.RemoveObject(victim, kill.reason);
  if (kill.killerShipId == 0) return;
  // With byStatsOwner the killer is found by ship id in Stats, so its ship need not exist any
  // more. Otherwise the killer's ship must still be in the object list, or no reward is given.
  if (kill.byStatsOwner) {
    if (kill.killerTeam != victimTeamNow) AwardKill(Stats::GetShipOwner(kill.killerShipId), victimSlot);
    return;
  }
  if (kill.killerTeam != victimTeamNow) {
    const Ship* killer = dynamic_cast<const Ship*>(Manager::TheObjectManager.FindById(kill.killerShipId));
    if (killer != nullptr) AwardKill(Match::FindPlayerSlot(killer->GetTeam(), killer->GetTeamSlot()), victimSlot);
  }
}

// Rewards a kill with experience, money and perhaps an item. The player lock is held to the end
// because k and v refer straight into the shared table.
void AwardKill(int32_t killer, int32_t victim) {
  // 1. Tested before any record is read: -1 and other indices outside the table are no one.
  if (killer == victim) return;
  if (killer < 0 || killer >= Match::kPlayers) return;
  if (victim < 0 || victim >= Match::kPlayers) return;
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::PlayerRecord& k = Match::PlayerTable[killer];
  const Match::PlayerRecord& v = Match::PlayerTable[victim];
  // Killing a teammate earns nothing, but a computer victim counts even when its record names the
  // killer's team.
  if (k.team == v.team && victim != Match::kComputer) return;
  // 2.
  if (killer == Match::kComputer) {
    if (victim == Match::LocalPlayer) {
      char line[128];
      FillTaunt(kTaunts[tauntCounter % 6], v.name, line, sizeof line);
      ++tauntCounter;
      World::ToMatch().ShowChatLine(Match::kComputer, line, 1.0f, 1.0f, 1.0f);
    }
    return;
  }
  // 3.
  const int32_t d = int32_t(v.experience / 100 + 1) - int32_t(k.experience / 100 + 1);
  // A level is experience / 100 + 1, and d is the victim's level less the killer's. A victim 9
  // levels above gives 40 + 4 = 44; one 9 below gives 40 + floor(-2.25) = 37, since floor rounds
  // away from zero here.
  int32_t gain = d >= 0 ? 40 + d / 2 : 40 + int32_t(std::floor(float(d) / 4.0f));
  const bool commander = Match::IsCommanderMode();
  // The gain is held to 20 to 120, except that in commander mode a computer victim may give less:
  // d = -100 gives 15, which stays 15 there and becomes 20 elsewhere.
  if (gain >= 20) {
    if (gain > 120) gain = 120;
  } else if (!(commander && victim == Match::kComputer)) {
    gain = 20;
  }
  if (gain < 0) gain = 0;
  const bool enemies = AnotherRealTeamSurvives(killer);
  // Halved after the limits, so a gain of 20 can end as 10.
  if (!enemies && commander) gain /= 2;
  // 4.
  int32_t money = gain * 100 / 40;
  // A gain of 40 pays 100. The floor matters for gains below 8, such as 7, which would pay 17.
  if (money < 20) money = 20;
  // 5.
  if (killer == Match::LocalPlayer) Game::KillTimer = 1.5f;
  // 6.
  if (Match::NetworkModeNow() == 2 && !Match::ReplayPlayback) World::ToLobby().ReportExperience(killer, gain);
  // 7.
  Match::AwardMoney(killer, money);
  // Kept to see whether a hundred is crossed: 1290 + 37 = 1327 goes from 12 to 13 and is
  // announced. A gain that crosses two hundreds still shows one line.
  const uint32_t before = k.experience;
  k.experience += uint32_t(gain);
  if (k.experience / 100 > before / 100) World::ToMatch().ShowChatLine(killer, "Levelled up!!", 0.4f, 0.8f, 0.4f);
  // 8.
  int32_t q = (int32_t(v.experience / 100 + 1) - int32_t(k.experience / 100 + 1)) / 5;
  // A stronger victim does not raise the chance, and a weaker one lowers it by 10 at most. Killer
  // level 14 against victim level 4 gives q = -2 and a chance of 31, or 43 in commander mode,
  // halved to 15 or 21 when no enemies remain. The killer's level already includes this kill's
  // gain.
  if (q > 0) q = 0;
  if (q < -10) q = -10;
  int32_t chance = q + 33;
  if (commander) chance += 12;
  if (!enemies) chance /= 2;
  if (Game::RandInt(0, 100) >= chance) return;
  // 9.
  if (int32_t(k.componentCount) + k.missileCount + k.upgradeCount >= Match::kItemPlaces) {
    // Only the item is lost to a full inventory; experience and money were credited above.
    World::ToMatch().ShowChatLine(killer, "Has max items (120)!", 0.8f, 0.4f, 0.4f);
    return;
  }
  // 10.
  const Items::Tables& t = Items::Current();
  int32_t total = 0;
  for (int32_t i = 0; i < Items::kBaseRecords; ++i) total += t.componentBase[i].weight;
  for (int32_t i = 0; i < Items::kBaseRecords; ++i) total += t.missileBase[i].weight;
  for (int32_t i = 0; i < Items::kBaseRecords; ++i) total += t.upgradeBase[i].weight;
  // Keeps the range of the draw from being empty. With no positive weight in the tables, kind
  // stays -1 and the function returns below.
  if (total == 0) total = 1;
  int32_t r = Game::RandInt(0, total);
  int32_t kind = -1, base = -1;
  // One weighted draw over the three tables laid end to end. With weights 5, 3, 2 and r = 6, the
  // first leaves 1 and the second takes it to -2, so the second wins. The break leaves only the
  // inner loop; the test of kind ends the outer one.
  for (int32_t pass = 0; pass < 3 && kind < 0; ++pass)
    for (int32_t i = 0; i < Items::kBaseRecords; ++i) {
      const int32_t w = pass == 0 ? t.componentBase[i].weight : (pass == 1 ? t.missileBase[i].weight : t.upgradeBase[i].weight);
      if (w <= 0) continue;
      r -= w;
      if (r < 0) {
        kind = pass;
        base = i;
        break;
      }
    }
  if (kind < 0) return;
  // 11.
  float p[6] = {0.0f, 0.4f, 0.4f, 0.4f, 0.3f, 0.3f};
  const float l = k.skills[Match::kGambler];
  float b[7] = {0.0f, l * 0.04f * (1.0f + l * 0.025f), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // Turns the skill into the chance of each affix and keeps each at 1 or below. A skill of 10
  // gives b[1] = 0.4 * 1.25 = 0.5. A skill of 20 gives 1.2, so p[1] becomes 1 and half the excess,
  // 0.1, lifts p[2] to 0.5. The carry must be worked out before b[i] is overwritten.
  for (int32_t i = 1; i <= 5; ++i) {
    if (p[i] + b[i] >= 1.0f) {
      if (i < 5) b[i + 1] = (b[i] - (1.0f - p[i])) * 0.5f;
      b[i] = 1.0f - p[i];
    } else if (i < 5) {
      b[i + 1] = 0.0f;
    }
    p[i] += b[i];
  }
  // 12.
  Items::ItemCode item{int8_t(base)};
  // Affixes form a chain: the first failed roll or empty pick ends it, so a later one never
  // appears without those before it. For a missile with p[1] = 0.5 and p[2] = 0.4, the rolls allow
  // a second affix in 0.2 of cases. Components roll against 0.8 of each chance.
  for (int32_t i = 1; i <= 5; ++i) {
    int8_t affix = -1;
    if (kind == 0) {
      if (Rand(0.0f, 1.0f) <= 0.8f * p[i]) affix = Items::PickWeightedComponent(i - 1, item);
    } else if (kind == 1) {
      if (Rand(0.0f, 1.0f) < p[i]) affix = Items::PickWeightedMissile(i - 1, base);
    } else if (Rand(0.0f, 1.0f) < p[i]) {
      affix = Items::PickWeightedUpgrade(i - 1);
    }
    if (affix < 0) break;
    item.b[i] = affix;
  }
  // 13.
  if (kind == 0) k.AddComponent(item);
  else if (kind == 1) k.AddMissile(item);
  else k.AddUpgrade(item);
  if (killer == Match::LocalPlayer) World::ToLobby().ReportItemGained(uint8_t(kind + 1), item, 0);
  const char* name = kind == 0 ? t.componentBase[base].name : (kind == 1 ? t.missileBase[base].name : t.upgradeBase[base].name);
  char line[128];
  std::snprintf(line, sizeof line, "Was given %s!", name);
  World::ToMatch().ShowChatLine(killer, line, 0.8f, 0.8f, 0.4f);
}

// Takes installed components off the ship and credits them to its owner. With pay set, each one
// uses capacity and has a cost; without it, a component equal to its starting copy comes off free,
// and one that differs needs capacity.
void ReturnComponentsToInventory(Ship* ship, int32_t returnAll, int32_t pay) {
  if (ship == nullptr) return;
  const int32_t player = Match::FindPlayerSlot(ship->GetTeam(), ship->GetTeamSlot());
  if (player < 0 || player >= Match::kPlayers) return;
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::PlayerRecord& owner = Match::PlayerTable[player];
  // 1.
  int32_t capacity = 0, divisor = 1;
  // Capacity is the largest componentsSaved, and the divisor comes from the components that have
  // it, the larger on a tie. Pairs (2, 4), (3, 1) and (3, 2) give capacity 3 and divisor 2.
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t i = 0; i < 10; ++i) {
      const Items::ComponentSpec* s = ship->GetStartComponentSpec(k, i);
      if (s == nullptr) continue;
      if (s->componentsSaved > capacity) {
        capacity = s->componentsSaved;
        divisor = s->saveCostDivisor;
      } else if (s->componentsSaved == capacity && s->saveCostDivisor > divisor) {
        divisor = s->saveCostDivisor;
      }
    }
  if (divisor <= 0) divisor = 1;
  // 2. The list shrinks as components come off, so it is walked from a copy.
  int32_t sides[20], slots[20];
  // TryAddInstallation refuses a twenty-first entry, which is what lets these arrays hold the
  // list.
  const int32_t entries = ship->GetInstallationCount();
  for (int32_t e = 0; e < entries; ++e) ship->GetInstallation(e, &sides[e], &slots[e]);
  bool returned[4][10] = {};
  for (int32_t e = 0; e < entries; ++e) {
    const int32_t k = sides[e] & 3, i = slots[e] < 0 ? 0 : (slots[e] > 9 ? 9 : slots[e]);
    // Entries naming one slot twice return its component once.
    if (returned[k][i]) continue;
    returned[k][i] = true;
    bool give = returnAll != 0;
    int32_t cost = 0;
    Items::ItemCode taken;
    const Items::ItemCode start = ship->GetStartComponent(k, i);
    // Priced and returned from the starting copy, so a wreck comes back whole. Cost is negative,
    // half the price over the divisor: price 1000 with divisor 2 gives -250. Capacity is spent
    // here, before the tests of room and money below.
    auto takeOut = [&]() {
      Items::ComponentSpec spec;
      Items::ComposeComponent(spec, start);
      taken = start;
      ship->SetComponent(k, i, Items::ItemCode(), false);
      --capacity;
      cost = -int32_t((spec.price / 2) / uint32_t(divisor));
      give = true;
    };
    if (start.IsEmpty()) continue;
    if (pay != 0) {
      if (capacity >= 1) takeOut();
    } else if (Items::SameItem(ship->GetComponentItem(k, i), start)) {
      taken = start;
      ship->SetComponent(k, i, Items::ItemCode(), false);
    } else if (capacity > 0) {
      takeOut();
    }
    // 3. A return costs what it costs; the balance never goes below zero.
    const int32_t items = int32_t(owner.componentCount) + owner.missileCount + owner.upgradeCount;
    const uint32_t price = uint32_t(-cost);
    // The balance must exceed the price: for 250, a balance of 250 is refused and 251 leaves 1.
    // The test must come before the subtraction.
    if (give && !taken.IsEmpty() && items < Match::kItemPlaces && owner.money > price) {
      if (player == Match::LocalPlayer) World::ToLobby().ReportItemGained(1, taken, cost);
      owner.money -= price;
      owner.AddComponent(taken);
    }
  }
}

}  // namespace Game
