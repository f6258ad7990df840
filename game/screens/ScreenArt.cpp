/*
 * Draws the small shared pieces of the screens: shaded boxes, ship pictures, centred text and
 * labelled buttons. Both button functions draw the button from the shared art first and the label
 * over it, then return the click. Drawing goes through the one graphics engine, whose current
 * colour outlasts each call, so the order of colour changes matters.
 */
#include "game/screens/ScreenArt.h"

#include <string>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/gui/Tooltip.h"

namespace Screens {

Art art;

GUI::Font* Font() { return GUI::FirstFont(); }

const float* TeamColour(int32_t team) {
  static const float kTeams[8][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 0},
                                     {1, 0, 1}, {0, 1, 1}, {1, 0.37647f, 0}, {0.3f, 0.3f, 0.3f}};
  static const float kNone[3] = {1, 1, 1};
  // A team outside 0..7 gets white. The three floats are static, so the pointer stays good.
  return team >= 0 && team < 8 ? kTeams[team] : kNone;
}

void DrawBox(const Math::Vector3& a, const Math::Vector3& b, float r, float g, float bl) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  constexpr float kLight = 0.57438016f;
  constexpr float kDark = 0.34297520f;
  // The box shades from full colour at a, through kLight at the two side corners, to kDark at b: a
  // red of 1 becomes about 0.57, then 0.34.
  const Math::Vector3 topLeft(a.x, a.y, 0), topRight(b.x, a.y, 0), bottomLeft(a.x, b.y, 0), bottomRight(b.x, b.y, 0);
  // 1-2.
  gfx->Colour3(r, g, bl);
  gfx->SetLineWidth(2.0f);
  gfx->DrawLine2Colour(topLeft, topRight, r * kLight, g * kLight, bl * kLight, 1.0f);
  gfx->Colour3(r, g, bl);
  gfx->DrawLine2Colour(topLeft, bottomLeft, r * kLight, g * kLight, bl * kLight, 1.0f);
  // 3-4.
  gfx->Colour3(r * kLight, g * kLight, bl * kLight);
  gfx->DrawLine2Colour(topRight, bottomRight, r * kDark, g * kDark, bl * kDark, 1.0f);
  gfx->Colour3(r * kLight, g * kLight, bl * kLight);
  gfx->DrawLine2Colour(bottomLeft, bottomRight, r * kDark, g * kDark, bl * kDark, 1.0f);
  // 5.
  gfx->SetLineWidth(1.0f);
  // The light shade stays current afterwards, so a caller sets its own colour before drawing on.
  gfx->Colour3(r * kLight, g * kLight, bl * kLight);
}

// The rows are the turned axes: d = (0,-1,0) gives the identity. d is not normalised here, so its
// length scales x and y, and a d along Z leaves x zero.
Math::Matrix4 LookAtMatrix(const Math::Vector3& d) {
  const Math::Vector3 y(-d.x, -d.y, -d.z);
  const Math::Vector3 x = Math::Vector3::Cross(y, Math::Vector3(0, 0, 1));
  Math::Matrix4 m;
  m.m[0] = x.x, m.m[1] = x.y, m.m[2] = x.z;
  m.m[4] = y.x, m.m[5] = y.y, m.m[6] = y.z;
  m.m[8] = 0, m.m[9] = 0, m.m[10] = 1;
  return m;
}

void DrawShipTexture(uint32_t texture, float size, float x, float y) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  // A design whose picture is missing is left out rather than drawn as a blank square.
  if (gfx == nullptr || texture == 0) return;
  // Size 0 is drawn as 32; the quad calls take half sizes, hence 16.
  if (size == 0.0f || size == 32.0f) {
    gfx->DrawTexturedQuad(x, y, 16, 16, texture);
    return;
  }
  const float p = size <= 32.0f ? 32.0f : size <= 64.0f ? 64.0f : 128.0f;
  // The picture sits in the middle of a square p wide, and t is the margin cut from each side.
  // Size 48 gives p = 64 and t = 0.125, so 0.125 to 0.875 is shown.
  const float t = (p - size) * 0.5f / p;
  gfx->DrawTexturedQuadUV(x, y, size / 2, size / 2, texture, t, t, 1.0f - t, 1.0f - t);
}

void DrawCentred(float x, float y, const char* text) {
  GUI::Font* font = Font();
  if (font != nullptr && font->IsLoaded()) font->DrawCentredLines(x, y, 1.0f, text);
}

bool PlacedButtonClicked(const PlacedButton& b, bool enabled) {
  const bool clicked = GUI::DoButton(b.x, b.y, 0, art.wideButton, nullptr, enabled, false);
  if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) gfx->Colour3(1, 1, 1);
  if (GUI::Font* font = Font(); font != nullptr && font->IsLoaded()) font->DrawText(b.x, b.y, 1.0f, true, b.label);
  return clicked;
}

bool LabelledButton(GUI::gShape& shape, const char* label, bool enabled, const float* labelColour,
                    const char* tooltipTitle, const char* tooltipText) {
  const GUI::Tooltip* tip = nullptr;
  // Either string alone is enough for a tooltip; with neither, the button gets null.
  if (tooltipTitle != nullptr || tooltipText != nullptr) tip = GUI::MakeTooltip(tooltipTitle, nullptr, tooltipText);
  const bool clicked = GUI::DoButtonAtPoint(shape, art.wideButton, tip, enabled, false);
  const Math::Vector3 c = shape.GetCentre();
  if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) {
    if (labelColour != nullptr) gfx->Colour3(labelColour[0], labelColour[1], labelColour[2]);
    else gfx->Colour3(1, 1, 1);
  }
  // A label of two lines keeps both on the button.
  if (GUI::Font* font = Font(); font != nullptr && font->IsLoaded()) font->DrawCentredLines(c.x, c.y, 1.0f, label);
  // Back to white, so labelColour does not tint what is drawn next.
  if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) gfx->Colour3(1, 1, 1);
  return clicked;
}

}  // namespace Screens
