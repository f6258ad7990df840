#pragma once
// What the front-end screens, the wait room and the map previews share: the pictures and the
// button skin the program loads at start-up (handed over by the main module, which owns
// them), the bevelled box, the look-at frame and the drawing of a ship design's picture.
#include <cstdint>

#include "engine/core/Matrix4.h"
#include "engine/core/Vector3.h"

namespace GUI {
class Font;
class gShape;
}  // namespace GUI
namespace Items {
struct ShipDesign;
}

namespace Screens {

struct Art {
  int32_t wideButton = -1;  // the 100 x 32 button skin
  uint32_t randomShip = 0;  // "Ships\Random.bmp"
  uint32_t selectorColour = 0;  // "Misc\Selector_Color.bmp"
  uint32_t particle = 0;  // "Misc\Part.bmp"
  uint32_t base = 0;  // "Misc\Base.bmp"
  uint32_t spawnGradient = 0;  // "Misc\SpawnGradient.bmp"
  uint32_t spawnKeyed = 0;  // "Misc\Spawn.bmp", colour-keyed
  uint32_t scrollArrow = 0;  // "Misc\ScrollArrow.bmp"
  uint32_t shipArrow = 0;  // "Misc\ShipArrow.bmp"
  uint32_t stateIcons[4] = {};  // the wait room's player states, by state
  // Over the icon of a magic component, missile and upgrade.
  uint32_t magicOverlays[3] = {};
  float version = 0.0f;
  // The ship info panel's launcher orders ("Missiles\Timing.bmp", "Disabled", "Destructing")
  // and the installed-components gauge.
  uint32_t timing = 0, disabled = 0, destructing = 0, shipQuota = 0;
};
extern Art art;

// The screens' text font (the program's normal font); null before start-up made it.
GUI::Font* Font();

// The eight teams' colours (red, green, blue).
const float* TeamColour(int32_t team);

// The bevelled frame of the screens' boxes between corners a (top left) and b (bottom
// right); the current colour is left at the light shade.
void DrawBox(const Math::Vector3& a, const Math::Vector3& b, float r, float g, float bl);

// A frame whose Y axis is -d, X axis (-d) x (0, 0, 1) and Z axis (0, 0, 1): a picture drawn
// in it faces along d.
Math::Matrix4 LookAtMatrix(const Math::Vector3& d);

// A square ship picture of a design of the given size (0 or 32: the whole texture at 32 x
// 32; otherwise the central size x size texels of a 32, 64 or 128 square) at (x, y).
void DrawShipTexture(uint32_t texture, float size, float x, float y);

// Text centred on (x, y), each line on x (the font's own centring shifts the later lines by
// the first one's width).
void DrawCentred(float x, float y, const char* text);

// Controls a screen places itself, where no layout file says: the skinned 100 x 32 button
// centred on (x, y) with its label, and a box between its top-left and bottom-right corners.
// Screens keep them in tables, which the layout check holds against each other.
struct PlacedButton {
  const char* label;
  float x, y;
};
struct Box {
  float x0, y0, x1, y1;
};

// Draws a placed button (GUI::DoButton with the 100 x 32 skin, then its label in white);
// true when clicked.
bool PlacedButtonClicked(const PlacedButton& button, bool enabled = true);

// A skinned 100 x 32 button at a shape with its label centred on it; true when clicked.
bool LabelledButton(GUI::gShape& shape, const char* label, bool enabled, const float* labelColour = nullptr,
                    const char* tooltipTitle = nullptr, const char* tooltipText = nullptr);

}  // namespace Screens

// The bevelled box under the name the other screens call it by.
namespace Screen {
inline void DrawBox(const Math::Vector3& a, const Math::Vector3& b, float r, float g, float bl) {
  Screens::DrawBox(a, b, r, g, bl);
}
}  // namespace Screen
