#pragma once
#include <cstdint>

// The textures the battlefield view draws with, loaded by start-up (0 where a picture is
// missing).
struct BattleViewArt {
  uint32_t ring = 0, target = 0, scanner = 0, gradient = 0, selectorColour = 0, selectorBorder = 0;
  uint32_t base = 0, baseBorder = 0, spawn = 0, spawnMask = 0, spawnGlow = 0, randomShip = 0;
  uint32_t shading = 0, pilots = 0, spark = 0, cursor = 0;
  // The ground of text written over the field: a small plate stretched between its corners,
  // and the same with its edge lit.
  uint32_t ground = 0, groundLit = 0;
};
