/*
 * Keeps the background pictures and star positions and draws them shifted by a fraction or
 * multiple of the pan, which gives the impression of depth. LoadAll fills the picture slots,
 * Scatter then picks pictures and places everything from a seed, and Draw reads both each frame.
 * LoadAll has to come before Scatter, because pictures are chosen among those counted so far.
 */
#include "game/screens/Decals.h"

#include "engine/core/FileSys.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/screens/OwnRandom.h"
#include "game/world/KeyedTexture.h"

namespace Decals {

namespace {

constexpr float kMin = -1000.0f, kMax = 1000.0f;
constexpr int32_t kTotalStars = 40 + 70 + 100 + 180;

Image images[kMaxImages];
int32_t imageCount = 0;
Decal decals[kDecals];
Math::Vector3 stars[kTotalStars];
// Scratch for one layer's points, so each layer is one draw call.
float layerXyz[180 * 3];
uint32_t layerIndices[180];

// The layers lie one after another in a single array: layer 2 starts at 40 + 70 = 110.
int32_t LayerStart(int32_t layer) {
  int32_t start = 0;
  for (int32_t l = 0; l < layer; ++l) start += kStarsPerLayer[l];
  return start;
}

// The placement's own generator: the background is drawing only.
Screens::OwnRandom placement(1);

// A point of depth d over the map widened by the screen at that depth; y is drawn first.
Math::Vector3 Place(float d) {
  // At depth 0.2 the margin is 320 / 0.2 = 1600, so x falls within 2600 * 0.2 = 520 either side of
  // zero: the 200 that the layer shifts for a pan of 1000, plus 320.
  const float mx = 320.0f / d, my = 240.0f / d;
  // The generator is sequential, so swapping these two draws would change the whole background for
  // a given seed.
  const float y = placement.Between(kMin - my, kMax + my) * d;
  const float x = placement.Between(kMin - mx, kMax + mx) * d;
  return Math::Vector3(x, y, 0.0f);
}

int LoadFound(const char* name) {
  LoadOne(name);
  return 0;
}

}  // namespace

void LoadAll() {
  // An empty slot 0 keeps its texture at 0, so Draw shows no decal from it if no picture is found.
  images[0] = Image();
  imageCount = 0;
  FileSys::ForEachFile("BackgroundDecals\\*.jpg", &LoadFound);
}

bool LoadOne(const char* name) {
  // More pictures than slots: the first twenty are kept.
  if (imageCount >= kMaxImages) return false;
  uint32_t w = 0, h = 0;
  const uint32_t texture = Gfx::LoadKeyedTexture(name, &w, &h);
  // A picture that fails to load still uses up its slot, with texture 0, and Draw passes over
  // decals that chose it.
  images[imageCount].texture = texture;
  images[imageCount].width = int32_t(w);
  images[imageCount].height = int32_t(h);
  ++imageCount;
  return texture != 0;
}

void Scatter(uint32_t seed) {
  placement.Seed(seed ^ 0x2545F491u);
  for (Decal& d : decals) {
    d.image = placement.Below(imageCount);
    d.position = Place(kLayerDepth[0]);
  }
  for (int32_t layer = 0; layer < kLayers; ++layer) {
    const int32_t start = LayerStart(layer);
    for (int32_t i = 0; i < kStarsPerLayer[layer]; ++i) stars[start + i] = Place(kLayerDepth[layer]);
  }
}

void Draw(const Math::Vector3& pan, float zoom) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  gfx->SetBlendMode(1, 1);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  // 1440000 is 1200 squared, so a decal is skipped once its centre is 1200 screen pixels from the
  // middle: 2400 units at zoom 0.5.
  const float cull = 1440000.0f / (zoom * zoom);
  for (const Decal& d : decals) {
    const float px = d.position.x + pan.x * kLayerDepth[0], py = d.position.y + pan.y * kLayerDepth[0];
    if (px * px + py * py >= cull) continue;
    const Image& image = images[d.image >= 0 && d.image < kMaxImages ? d.image : 0];
    if (image.texture == 0) continue;
    gfx->DrawTexturedQuad(px, py, float(image.width) / 2.0f, float(image.height) / 2.0f, image.texture);
  }
  gfx->SetBlendMode(6, 7);
  gfx->SetPointSmooth(true);
  gfx->SetTexturing(false);
  static bool indexed = false;
  if (!indexed) {
    // The indices simply count up from 0 and never change, so one filling serves all layers; 180
    // is the largest layer's size.
    for (uint32_t i = 0; i < 180; ++i) layerIndices[i] = i;
    indexed = true;
  }
  for (int32_t layer = 0; layer < kLayers; ++layer) {
    const float depth = kLayerDepth[layer];
    gfx->SetPointSize((layer < 2 ? 2.0f : 3.0f) * zoom);
    const float qx = pan.x * depth, qy = pan.y * depth;
    const int32_t start = LayerStart(layer);
    for (int32_t i = 0; i < kStarsPerLayer[layer]; ++i) {
      const Math::Vector3& s = stars[start + i];
      // Each layer is copied to the front of the scratch array, which lets it use the same indices
      // from 0.
      layerXyz[i * 3 + 0] = s.x + qx;
      layerXyz[i * 3 + 1] = s.y + qy;
      layerXyz[i * 3 + 2] = 0.0f;
    }
    gfx->SetVertexArray(layerXyz);
    gfx->SetIndexArray(layerIndices);
    gfx->DrawIndexed(3, kStarsPerLayer[layer]);
  }
  gfx->ClearIndexArray();
  gfx->DisableVertexArray();
  gfx->SetPointSmooth(false);
}

int32_t ImageCount() { return imageCount; }
const Image& ImageAt(int32_t slot) { return images[slot >= 0 && slot < kMaxImages ? slot : 0]; }
const Decal& DecalAt(int32_t i) { return decals[i >= 0 && i < kDecals ? i : 0]; }
const Math::Vector3& StarAt(int32_t layer, int32_t i) {
  // The layer is corrected first because the limit for i depends on it.
  if (layer < 0 || layer >= kLayers) layer = 0;
  if (i < 0 || i >= kStarsPerLayer[layer]) i = 0;
  return stars[LayerStart(layer) + i];
}

}  // namespace Decals
