#pragma once
// Money and experience credited to a player: money raised by the Merchant skill; both
// reported to the lobby (World::ToLobby) unless a recorded match plays back.
#include <cstdint>

namespace Match {

// The money gain in per cent for a Merchant level.
int32_t MerchantPercent(int32_t level);
void AwardMoney(int32_t player, int32_t amount);
void AwardExperience(int32_t player, int32_t amount);

}  // namespace Match
