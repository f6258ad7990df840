/*
 * Draws skinned buttons and tests them against the mouse in the same call, along with a blinking
 * caret and an outlined box. Call order within a frame matters, because a click clears mouse
 * button 0 for the controls that come later. DoButton tests a rectangle and needs the shared press
 * latch, while DoButtonAtPoint leaves the hit test to a shape and goes without the latch.
 */
#include "engine/services/gui/Button.h"

#include <cstring>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"

namespace GUI {
namespace {

// Set when a press begins over a DoButton button. It does not record which button that was.
uint8_t pressLatch = 0;
float caretTimer = 0.5f;

bool Released(const Input::InputSystem& in) { return in.MouseButtonWasDown(0) != 0 && in.MouseButtonDown(0) == 0; }

// Clears both the current and the previous state, so later tests find neither a press nor a
// release.
void ConsumeClick(Input::InputSystem& in) {
  in.SetMouseButton(0, 0);
  in.SetMouseButtonWasDown(0, 0);
}

}  // namespace

bool PressLatch() { return pressLatch != 0; }

bool DoButton(float x, float y, float z, int32_t skinIndex, const Tooltip* tooltip, bool enabled, bool keepColour) {
  const ButtonSkin* skin = GetButtonSkin(skinIndex);
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (skin == nullptr || gfx == nullptr) return false;
  // 1-2.
  if (!keepColour) gfx->Colour3(1.0f, 1.0f, 1.0f);
  uint32_t texture = skin->textures[kNormal];
  // 3.
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in != nullptr) {
    const float dx = in->MouseX() - x, dy = in->MouseY() - y;
    if (dx >= -skin->halfWidth && dx <= skin->halfWidth && dy >= -skin->halfHeight && dy <= skin->halfHeight) {
      texture = skin->textures[kHover];
      if (tooltip != nullptr) ShowTooltip(tooltip->title, tooltip->content, tooltip->text);
      // The previous state counts too, so the pressed image is still chosen on the release frame,
      // where the click test below needs it.
      if (in->MouseButtonDown(0) != 0 || in->MouseButtonWasDown(0) != 0) {
        texture = skin->textures[kPressed];
        // Down now but not last frame: the press began over this button.
        if (in->MouseButtonWasDown(0) == 0) pressLatch = 1;
      } else {
        // Hovering with the mouse button idle drops a latch left by a press that was released
        // elsewhere.
        pressLatch = 0;
      }
    }
  }
  // 4.
  if (!enabled) texture = skin->textures[kDisabled];
  // 5.
  gfx->PushMatrix();
  // The quad call takes no depth, so z goes in through the matrix.
  gfx->Translate(x, y, z);
  gfx->DrawTexturedQuadUV(0.0f, 0.0f, skin->halfWidth, skin->halfHeight, texture, 0.0f, 0.0f, skin->u, skin->v);
  gfx->PopMatrix();
  // 6.
  const uint32_t pressed = skin->textures[kPressed];
  // The chosen texture stands for the state: a disabled button had its image replaced above. The
  // zero test keeps a skin without a pressed image from clicking.
  if (in != nullptr && pressed != 0 && texture == pressed && Released(*in) && pressLatch != 0) {
    pressLatch = 0;
    ConsumeClick(*in);
    return true;
  }
  return false;
}

bool DoButtonAtPoint(gShape& shape, int32_t skinIndex, const Tooltip* tooltip, bool enabled, bool keepColour) {
  const ButtonSkin* skin = GetButtonSkin(skinIndex);
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (skin == nullptr || gfx == nullptr) return false;
  if (!keepColour) gfx->Colour3(1.0f, 1.0f, 1.0f);
  uint32_t texture = skin->textures[kNormal];
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in != nullptr && shape.HitTest(in->MouseX(), in->MouseY())) {
    texture = skin->textures[kHover];
    if (tooltip != nullptr) ShowTooltip(tooltip->title, tooltip->content, tooltip->text);
    if (in->MouseButtonDown(0) != 0 || in->MouseButtonWasDown(0) != 0) texture = skin->textures[kPressed];
  }
  if (!enabled) texture = skin->textures[kDisabled];
  // The shape gives the place and the hit area; the drawn size is still the skin's.
  const Math::Vector3 centre = shape.GetCentre();
  gfx->DrawTexturedQuadUV(centre.x, centre.y, skin->halfWidth, skin->halfHeight, texture, 0.0f, 0.0f, skin->u,
                          skin->v);
  const uint32_t pressed = skin->textures[kPressed];
  // A press begun outside the shape also clicks when it is released over it.
  if (in != nullptr && pressed != 0 && texture == pressed && Released(*in)) {
    ConsumeClick(*in);
    return true;
  }
  return false;
}

void DrawTextCursor(const Font& font, float x, float y, const char* text, uint32_t texture) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (text == nullptr || gfx == nullptr) return;
  // 1.
  const char* line = text;
  // Each newline moves y down one line: for "ab\ncd" line ends at "cd" and y has grown once.
  for (const char* feed = std::strchr(line, '\n'); feed != nullptr; feed = std::strchr(line, '\n')) {
    line = feed + 1;
    y += font.TextHeight(1.0f);
  }
  // 2.
  x += font.TextWidthOfLine(1.0f, line);
  // 3.
  Input::InputSystem* in = Input::InputSystem::Get();
  // Typing restarts the visible half second, so the caret stays lit while text comes in.
  if (in != nullptr && in->GetTypedText()[0] != '\0') caretTimer = 0.5f;
  caretTimer -= Window::frameSeconds;
  // 4.
  if (caretTimer > 0.0f) {
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    // Centre and half sizes put the 8 by 16 caret's top left corner at (x, y).
    gfx->DrawTexturedQuad(x + 4.0f, y + 8.0f, 4.0f, 8.0f, texture);
  }
  if (caretTimer < -0.5f) caretTimer = 0.5f;
}

void DrawFramedBox(float x1, float y1, float z1, float x2, float y2, float z2, const float line[3],
                   const float fill[4]) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  gfx->SetBlendMode(6, 7);
  gfx->SetLineWidth(1.0f);
  gfx->SetLineSmooth(false);
  gfx->Colour4v(fill);
  gfx->PushMatrix();
  gfx->Translate(0.0f, 0.0f, z1);
  // The corners may come in either order; the half sizes stay positive.
  gfx->DrawQuad((x1 + x2) * 0.5f, (y1 + y2) * 0.5f, (x2 > x1 ? x2 - x1 : x1 - x2) * 0.5f,
                (y2 > y1 ? y2 - y1 : y1 - y2) * 0.5f);
  gfx->PopMatrix();
  gfx->Colour3v(line);
  // Corners at 10 and 20 put the lines at 10.5 and 19.5, inside the filled area.
  const float left = (x1 < x2 ? x1 : x2) + 0.5f, right = (x1 < x2 ? x2 : x1) - 0.5f;
  const float top = (y1 < y2 ? y1 : y2) + 0.5f, bottom = (y1 < y2 ? y2 : y1) - 0.5f;
  const Math::Vector3 a(left, top, z1), b(right, top, z1), c(right, bottom, z2), d(left, bottom, z2);
  gfx->DrawLine(a, b);
  gfx->DrawLine(b, c);
  gfx->DrawLine(c, d);
  gfx->DrawLine(d, a);
}

}  // namespace GUI
