#pragma once
// A fingerprint of the whole simulated state, for comparing machines and builds: FNV-1a 64
// over a fixed little-endian serialisation of every object and the match records a turn
// changes. Later subsystems add their records to the serialisation.
#include <cstdint>
#include <vector>

#include "game/world/PlayerTable.h"

namespace World {

std::vector<uint8_t> SerialiseState() VQ_REQUIRES(Match::PlayerDataLock());
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes);
uint64_t StateHash() VQ_REQUIRES(Match::PlayerDataLock());

}  // namespace World
