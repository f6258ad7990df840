#pragma once
// The ring scene: squads of five ships set round a ring inside the map, every one facing its
// centre, the teams dealt round. The speed bench of the turn and the recorded computer
// battles at 20 to 160 ships play it through `vqsim --ai --mission`.
#include <cstdint>

#include "game/world/MissionFile.h"

namespace Sim {

// A Last Man Standing map of `squads` squads (1 to 256) of five "Random" ships; squad i on team
// i mod 8. No asteroid fields of its own, so the game lays its random ones.
MissionFile::Mission RingMission(int32_t squads);

}  // namespace Sim
