#pragma once
// What the battlefield view's files share: its fonts and textures, its own random
// generator, and small questions about ships. Only the view's sources include this.
#include <cstdint>

#include "engine/core/Vector3.h"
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

// A reach drawn as a ring of that radius round a point of the field (the view's shift sx, sy):
// round a pod or a base, where a ship's centre touches it (white where the ship's planned path
// comes that near, grey where the ship could not hold the pod), and round a dragged ship whose
// reach would hide under its picture.
void DrawReach(const Math::Vector3& at, float radius, GameFx::Colour c, float sx, float sy);

// The armory grid's origin on the screen (the HUD's anchor).
constexpr float kArmoryX = 112.0f, kArmoryY = 511.0f;

// Where the HUD writes over the field, each text on a ground of its own and clear of the
// page's plates (content/gui/VQDefault.txt: the player plate down to y 40, the clock plate
// from x 344 to 456 down to y 70, the skills plate from x 642 and y 46, the item belts from
// y 410): the match's event lines at the left under the top plates, and the notice of whom a
// turn waits for at the top right, beside the clock.
struct ScreenBox {
  float x0, y0, x1, y1;
};
constexpr ScreenBox kEventLines{4.0f, 76.0f, 636.0f, 404.0f};
constexpr ScreenBox kWaitingNotice{462.0f, 2.0f, 798.0f, 44.0f};
// While F2 shows the chat's history, which reaches up to this, the event lines end above it.
constexpr float kChatHistoryTop = 179.0f;

// The ground of text written over the field, from (x0, y0) to (x1, y1): its corners as drawn,
// its edges and middle stretched; `alpha` fades it with its text. `lit`: the one whose edge is
// in the accent.
void DrawGround(float x0, float y0, float x1, float y1, float alpha = 1.0f, bool lit = false);

}  // namespace BattleViewInternal
