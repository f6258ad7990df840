#pragma once
#include <cstdint>

#include "engine/core/Vector3.h"
#include "engine/services/gui/Font.h"

// One skinned text box, drawn and (while it has the focus) edited in one call per frame:
// typing, pasting (left Ctrl+V), copying (left Ctrl+C), Backspace and Delete with key
// repeat, caret keys, word wrapping and scrolling, password masking, and focus by mouse,
// Enter and Tab. While a box has the focus the rest of the program sees no input (input is
// suspended with reason 120 from one frame to the next).
namespace GUI {

constexpr uint8_t kTextBoxSuspendReason = 120;

// corner and opposite: top-left and bottom-right (the first corner's z is the depth).
// focus: 0 no, 1 yes, 2 focused by Tab this frame; nextFocus: the box Tab moves to, or null.
// caret: a character index kept between frames, or null (typing appends, no caret keys).
// text: the caller's buffer of maxLength bytes (terminator included); nothing is ever
// written past maxLength - 1 characters. True only in the call in which the box lost the
// focus.
bool EditTextBox(const Font* font, Math::Vector3 corner, Math::Vector3 opposite, int32_t skin, uint8_t* focus,
                 uint8_t* nextFocus, uint32_t* caret, char* text, uint32_t maxLength, bool password);

// Where the last call put the caret in its display (x from the text's left edge, y from its
// top, in pixels), and the text it displayed after wrapping: for tests.
void LastTextBoxLayout(float* caretX, float* caretY, const char** display);

}  // namespace GUI
