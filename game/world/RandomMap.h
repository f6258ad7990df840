#pragma once
// The two generated maps the host can pick instead of a mission file: the random map scatters
// the players' side and hostile sides; the survival map rings the players with enemy waves.
// Both fill the world tables (game type 0, squads, random asteroid fields) and clear the
// mission's features and script. Inputs: a team draw (0 to 7), the player count (at least 1)
// and a strength of 100 minus the difficulty (10 to 100).
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/PlayerTable.h"

namespace Mission {

constexpr const char* kRandomMapName = "RANDOM_MAP_STUFF";
constexpr const char* kSurvivalMapName = "SURVIVAL_MAP_STUFF";

void BuildRandomMap(int32_t teamDraw, int32_t players, int32_t strength) VQ_REQUIRES(Match::PlayerDataLock());
void BuildSurvivalMap(int32_t teamDraw, int32_t players, int32_t strength) VQ_REQUIRES(Match::PlayerDataLock());

// Placement rule 0..2: accepts or refuses a candidate against the first `placed` squads of
// the table, and may change its facing.
bool PlacementRule(int32_t rule, int32_t placed, int32_t team, const Math::Vector3& position, Math::Vector3& facing) VQ_REQUIRES(Match::PlayerDataLock());

}  // namespace Mission
