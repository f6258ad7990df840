/*
 * Credits money and experience to a player's record and passes the result to two optional hooks.
 * Rewards are not reported during replay playback, and a player index outside the table is
 * ignored.
 */
#include "game/match/Awards.h"

#include "game/match/PlayerTable.h"

namespace Match {

void (*reportRewards)(uint32_t, int32_t, int32_t) = nullptr;
void (*showLevelUp)(int32_t) = nullptr;

int32_t MerchantPercent(int32_t level) {
  const float l = float(level);
  return int32_t(100.0f + 10.0f * l * (1.0f + 0.025f * l));
}

void AwardMoney(int32_t player, int32_t amount) {
  if (player < 0 || player >= kPlayers) return;
  PlayerRecord& r = PlayerTable[player];
  // Losses are scaled as well as gains. At merchant level 4 the percentage is 144, so 50 becomes
  // 72 and -50 becomes -72.
  const int32_t gain = int32_t(int64_t(MerchantPercent(r.skills[kMerchant])) * amount / 100);
  // A loss never takes the balance below zero, nor a gain past the top.
  const int64_t money = int64_t(r.money) + gain;
  r.money = money < 0 ? 0u : (money > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(money));
  if (ReplayPlayback == 0 && reportRewards != nullptr) reportRewards(r.networkId, gain, 0);
}

void AwardExperience(int32_t player, int32_t amount) {
  if (player < 0 || player >= kPlayers) return;
  PlayerRecord& r = PlayerTable[player];
  r.experience += uint32_t(amount);
  if (ReplayPlayback == 0 && reportRewards != nullptr) reportRewards(r.networkId, 0, amount);
  // Compares whole hundreds after and before the award: 95 plus 10 goes from 0 to 1 and calls the
  // hook, in a replay too.
  if (r.experience / 100 > (r.experience - uint32_t(amount)) / 100 && showLevelUp != nullptr) showLevelUp(player);
}

}  // namespace Match
