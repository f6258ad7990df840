/*
 * Credits players by changing their record under the player data lock, copying out what the lobby
 * needs, and calling the lobby once the lock is released.
 */
#include "game/world/Awards.h"

#include "game/world/Links.h"
#include "game/world/PlayerTable.h"

namespace Match {

// Level 10 gives 100 + 100 * 1.25 = 225 per cent.
int32_t MerchantPercent(int32_t level) {
  const float l = float(level);
  return int32_t(100.0f + 10.0f * l * (1.0f + 0.025f * l));
}

void AwardMoney(int32_t player, int32_t amount) {
  if (player < 0 || player >= kPlayers) return;
  int32_t gain = 0;
  uint32_t networkId = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    PlayerRecord& r = PlayerTable[player];
    // Losses are scaled as well: at 225 per cent, 40 becomes 90 and -40 becomes -90. The 64-bit
    // product cannot overflow.
    gain = int32_t(int64_t(MerchantPercent(r.skills[kMerchant])) * amount / 100);
    // A loss never takes the balance below zero, nor a gain past the top.
    const int64_t money = int64_t(r.money) + gain;
    r.money = money < 0 ? 0u : (money > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(money));
    networkId = r.networkId;
  }
  if (ReplayPlayback == 0) World::ToLobby().ReportRewards(networkId, gain, 0);
}

void AwardExperience(int32_t player, int32_t amount) {
  if (player < 0 || player >= kPlayers) return;
  uint32_t networkId = 0, experience = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    PlayerRecord& r = PlayerTable[player];
    r.experience += uint32_t(amount);
    networkId = r.networkId;
    experience = r.experience;
  }
  if (ReplayPlayback == 0) World::ToLobby().ReportRewards(networkId, 0, amount);
  // Each full 100 experience is a level: 250 plus 60 makes 310, and 3 > 2 shows the notice, during
  // playback too.
  if (experience / 100 > (experience - uint32_t(amount)) / 100) World::ToLobby().ShowLevelUp(player);
}

}  // namespace Match
