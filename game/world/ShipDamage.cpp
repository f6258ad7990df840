// The damage model: damage destroys components one by one, starting on the side hit;
// repairs restore destroyed ones from the starting copy.
#include <cmath>
#include <cstring>

#include "engine/core/Kernel.h"
#include "game/world/PlayerTable.h"
#include "game/world/Collision.h"
#include "game/world/GameRandom.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/Links.h"
#include "script/GameEvents.h"
#include "game/world/Ship.h"

namespace Game {

bool IsHostOrOffline() { return World::ToMatch().HostsOrOffline(); }

bool IsLocalAuthority() { return IsHostOrOffline() || Match::SettingsNow().GetFlag3() == 0; }

}  // namespace Game

namespace {

// The script's amount as whole points: taken down to the next integer and clamped to what a
// 32-bit integer holds (a script may hand back anything, NaN among it, which counts as none).
int32_t WholePoints(float amount) {
  if (!(amount == amount)) return 0;
  const double whole = std::floor(double(amount));
  if (whole >= 2147483647.0) return INT32_MAX;
  if (whole <= -2147483647.0) return -INT32_MAX;
  return int32_t(whole);
}

bool Intact(const Items::ItemCode& item) { return item.Base() >= 0 && item.Base() < Items::kDestroyedComponent; }
bool Destroyed(const Items::ItemCode& item) {
  return item.Base() == Items::kDestroyedComponent || item.Base() == Items::kDestroyedShield;
}

// The next untried index from r: upwards first, then down from the top.
int32_t NextUntried(const bool* tried, int32_t r, int32_t n) {
  for (int32_t i = r; i < n; ++i)
    if (!tried[i]) return i;
  for (int32_t i = n - 1; i >= 0; --i)
    if (!tried[i]) return i;
  return r;
}

}  // namespace

void Ship::GetInstallation(int32_t i, int32_t* side, int32_t* slot) const {
  const int32_t k = i < 0 ? 0 : (i > 19 ? 19 : i);
  if (side != nullptr) *side = installSide_[k];
  if (slot != nullptr) *slot = installSlot_[k];
}

bool Ship::HasInstallation(int32_t kind, int32_t slot) const {
  for (int32_t i = 0; i < installCount_ && i < 20; ++i) {
    if (installSide_[i] == kind && installSlot_[i] == slot) return true;
  }
  return false;
}

bool Ship::TryAddInstallation(int32_t side, int32_t slot) {
  if (installCount_ >= 20) return false;
  installSide_[installCount_] = side;
  installSlot_[installCount_] = slot;
  ++installCount_;
  return true;
}

void Ship::SetComponent(int32_t kind, int32_t slot, const Items::ItemCode& item, bool addFlag) {
  const int32_t k = kind & 3, i = Slot10(slot);
  components_[k][i] = item;
  if (item.Base() >= 0 && item.Base() < Items::kDestroyedComponent) {
    if (!Items::SameItem(item, startComponents_[k][i])) {
      startComponents_[k][i] = item;
      if (addFlag && installCount_ > 0) {
        installSide_[installCount_ - 1] = k;
        installSlot_[installCount_ - 1] = i;
      }
    }
  } else if (item.Base() < 0) {
    for (int32_t e = 0; e < installCount_; ++e) {
      if (installSide_[e] != k || installSlot_[e] != i) continue;
      for (int32_t j = e + 1; j < installCount_; ++j) {
        installSide_[j - 1] = installSide_[j];
        installSlot_[j - 1] = installSlot_[j];
      }
      --installCount_;
      break;
    }
    startComponents_[k][i] = Items::ItemCode();
  }
  RecomputeStats();
  const Kernel::Thread* game = Kernel::FindThread("GameThread");
  if (game != nullptr && game->IsSleeping() && GetSpeed() > GetTopSpeed()) SetSpeedSetting(GetTopSpeed());
}

int32_t Ship::PickHitComponent(int32_t& side, int8_t piercing) {
  // 1. Shields take hits first, the strongest of the side.
  if (piercing == 0) {
    int32_t best = -1, bestHealth = 0;
    for (int32_t i = 0; i < 10; ++i) {
      if (!Intact(components_[side & 3][i])) continue;
      const Items::ComponentSpec* s = GetComponentSpec(side, i);
      if (s == nullptr || s->shieldEffect == 0) continue;
      if (best < 0 || s->health > bestHealth) {
        best = i;
        bestHealth = s->health;
      }
    }
    if (best >= 0) return best;
  }
  auto searchSide = [&](int32_t k) -> int32_t {
    bool tried[10] = {};
    for (int32_t n = 0; n < 10; ++n) {
      const int32_t r = NextUntried(tried, Game::RandInt(0, 10), 10);
      if (Intact(components_[k & 3][r])) {
        const Items::ComponentSpec* s = GetComponentSpec(k, r);
        if (s != nullptr && s->shieldEffect == 0) return r;
      }
      tried[r] = true;
    }
    return -1;
  };
  // 2. A random ordinary component of the side.
  const int32_t found = searchSide(side);
  if (found >= 0) return found;
  // 3. The other sides in random order.
  bool sideTried[4] = {};
  sideTried[side & 3] = true;
  for (int32_t n = 0; n < 3; ++n) {
    const int32_t s = NextUntried(sideTried, Game::RandInt(0, 4), 4);
    side = s;
    const int32_t r = searchSide(s);
    if (r >= 0) return r;
    sideTried[s] = true;
  }
  return -1;
}

int32_t Ship::TakeDamage(int32_t amount, int32_t side, int8_t piercing) {
  if (Game::WinnerTeam >= 0) return 0;
  if (invincibleTurns_ != 0 && amount >= 0) return 0;
  float scripted = float(amount);
  Script::RaiseOnDamage(this, &scripted);
  // Wide, so neither the running total nor its negation can overflow.
  int64_t n = WholePoints(scripted);
  if (n == 0) return 0;
  side &= 3;
  if (n > 0) {
    for (;;) {
      int32_t hitSide = side;
      const int32_t slot = PickHitComponent(hitSide, piercing);
      if (slot < 0) return 0;
      const Items::ComponentSpec* s = GetComponentSpec(hitSide, slot);
      const int32_t health = s != nullptr ? s->health : 0;
      const int16_t shield = s != nullptr ? s->shieldEffect : 0;
      const int16_t critical = s != nullptr ? s->critical : 0;
      if (health > n) return shield;
      // What a component absorbs counts as damage dealt, never more than was left.
      Game::DamageDealt += health > 0 ? health : 0;
      n -= health;
      if (critical != 0 && !Game::IsLocalAuthority()) {
        // Kept, and picked again: one that absorbs nothing would be picked for ever.
        if (health <= 0) return 0;
        continue;
      }
      Items::ItemCode wreck(int8_t(shield != 0 ? Items::kDestroyedShield : Items::kDestroyedComponent));
      SetComponent(hitSide, slot, wreck, false);
    }
  }
  int64_t r = -n;
  auto sweep = [&](auto accept) {
    for (int32_t d = 0; d < 4; ++d) {
      const int32_t k = (side + d) & 3;
      for (int32_t i = 0; i < 10; ++i) {
        if (!Destroyed(components_[k][i]) || startComponents_[k][i].IsEmpty()) continue;
        const Items::ComponentSpec* start = GetStartComponentSpec(k, i);
        if (start == nullptr || !accept(*start) || start->health > r) continue;
        r -= start->health;
        components_[k][i] = startComponents_[k][i];
      }
    }
  };
  sweep([](const Items::ComponentSpec& s) { return s.accelerationChange > 0.0f; });
  sweep([](const Items::ComponentSpec& s) { return s.shieldEffect <= 0; });
  sweep([](const Items::ComponentSpec& s) { return s.shieldEffect <= 127; });
  return 0;
}
