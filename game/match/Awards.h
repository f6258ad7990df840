#pragma once
// Money and experience credited to a player: money raised by the Merchant skill; both
// reported to the lobby unless a recorded match plays back.
#include <cstdint>

namespace Match {

// The money gain in per cent for a Merchant level.
int32_t MerchantPercent(int32_t level);
void AwardMoney(int32_t player, int32_t amount);
void AwardExperience(int32_t player, int32_t amount);

// The lobby's reward report (lobby id, money, experience) and the level-up line; set by the
// lobby client and the match protocol, empty in tools and tests.
extern void (*reportRewards)(uint32_t playerId, int32_t money, int32_t experience);
extern void (*showLevelUp)(int32_t player);

}  // namespace Match
