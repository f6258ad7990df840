#pragma once
// The battlefield's parallax background: four large decal pictures and four layers of star
// points, each layer moving with the view's pan at its own depth. The pictures load once; the
// positions are scattered at every match start from the match's seed, alike on every machine
// of the match, by a generator of their own (the game's draws are the turn's).
#include <cstdint>

#include "engine/core/Vector3.h"

namespace Decals {

constexpr int32_t kMaxImages = 20;
constexpr int32_t kDecals = 4;
constexpr int32_t kLayers = 4;
constexpr int32_t kStarsPerLayer[kLayers] = {40, 70, 100, 180};
constexpr float kLayerDepth[kLayers] = {0.2f, 0.35f, 0.8f, 1.8f};

struct Image {
  uint32_t texture = 0;
  int32_t width = 0, height = 0;
};
struct Decal {
  Math::Vector3 position;
  int32_t image = 0;
};

// Slot 0 emptied, then every "BackgroundDecals\*.jpg" (archives included) into the next slot;
// files past the 20 slots are not loaded.
void LoadAll();
// One picture into the next free slot; false when the table is full or the file gave nothing.
bool LoadOne(const char* name);
// Decal pictures and stars placed for a match with this seed.
void Scatter(uint32_t seed);
// In the view's world projection (a point Q is drawn at the screen centre + Q x zoom): the
// decals added to the screen, then the stars. `pan` is the view's pan plus its offset.
void Draw(const Math::Vector3& pan, float zoom);

int32_t ImageCount();
const Image& ImageAt(int32_t slot);
const Decal& DecalAt(int32_t i);
const Math::Vector3& StarAt(int32_t layer, int32_t i);

}  // namespace Decals
