#pragma once
#include <cstdint>

#include "engine/services/gui/Font.h"
#include "engine/services/gui/Shape.h"
#include "engine/services/gui/Tooltip.h"

// Immediate-mode skinned buttons: drawn and tested in one call per frame. A click is a
// release of mouse button 0 over a button that showed its pressed image; it is consumed
// (the button's state is cleared in the input system), so no other control sees it.
namespace GUI {

// Centred at (x, y, z) with the skin's size. True when clicked this frame. A press must
// start over a skinned button to click (the press latch, shared by all of them).
bool DoButton(float x, float y, float z, int32_t skin, const Tooltip* tooltip, bool enabled, bool keepColour);
// Over a shape: its hit test decides hovering and no press latch is needed.
bool DoButtonAtPoint(gShape& shape, int32_t skin, const Tooltip* tooltip, bool enabled, bool keepColour);

// A blinking caret behind the last line of a text drawn from (x, y) with the font.
void DrawTextCursor(const Font& font, float x, float y, const char* text, uint32_t texture);

// A filled rectangle between two corners with a one-pixel outline on the pixel centres.
void DrawFramedBox(float x1, float y1, float z1, float x2, float y2, float z2, const float line[3],
                   const float fill[4]);

// For tests: the shared press latch.
bool PressLatch();

}  // namespace GUI
