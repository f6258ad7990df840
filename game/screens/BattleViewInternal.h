#pragma once
// What the battlefield view's files share: its fonts and textures, its own random
// generator, and small questions about ships. Only the view's sources include this.
#include <cstdint>

#include "game/screens/BattleViewArt.h"
#include "game/world/Fx.h"

namespace GUI { class Font; }
namespace Gfx { class GfxEngine; }
class Ship;

namespace BattleViewInternal {

extern GUI::Font* normalFont;
extern GUI::Font* bigFont;
extern GUI::Font* hugeFont;
extern BattleViewArt art;
// The particle kind of the sparks round invincible ships (made at the first match start).
extern int32_t sparkKind;

// The view's own draws, a + r (b - a) for r in [0, 1); integers in [lo, hi).
float ViewRand(float lo, float hi);
int32_t ViewRandInt(int32_t lo, int32_t hi);

GameFx::Colour TeamColour(int32_t team);
// The ship's team and team slot are the local player's.
bool IsOwn(const Ship* ship);
// `GameThread` sleeps: the players plan.
bool Planning();
// One of the game data's general sounds, at full volume, not positioned.
void PlayGeneralSound(int32_t entry);
// The ship of that id in the world, or null (held ids of ships that left are not found).
Ship* FindShip(uint32_t id);

// Render states of the world drawing: glow is light added over the plane without hiding
// what lies under it; standard is the usual blend with depth writes, in white.
void Glow(Gfx::GfxEngine* gfx);
void Standard(Gfx::GfxEngine* gfx);

// The armory grid's origin on the screen (the HUD's anchor).
constexpr float kArmoryX = 112.0f, kArmoryY = 511.0f;

}  // namespace BattleViewInternal
