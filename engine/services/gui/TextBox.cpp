/*
 * Runs one text box per call: it fixes the rectangle, wraps the text into the shared display
 * string, draws it, edits the caller's buffer and finally settles focus and caret keys. Because
 * drawing comes before editing, a typed character shows in the next call. Layout leaves the
 * wrapped text and the caret's place in file-level variables, which the drawing and
 * LastTextBoxLayout read. The blink and repeat timers are shared by the boxes too. A focused box
 * ends its call by suspending input and resumes it at the start of its next call.
 */
#include "engine/services/gui/TextBox.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"

namespace GUI {
namespace {

constexpr int kBackspace = 14, kTab = 15, kEnter = 28, kLeftCtrl = 29, kC = 46, kV = 47;
constexpr int kUp = 200, kLeft = 203, kRight = 205, kHome = 199, kEnd = 207, kDown = 208, kDelete = 211;
// Resting values of the repeat timers, chosen outside the range a countdown starts from (0.5 or
// 0.05), so that a first press can be told from a repeat.
constexpr float kDeleteIdle = -2.0f, kArrowIdle = 1.5f;

// Shared by every text box: they run one after the other.
float blinkTimer = 0.5f;
float deleteRepeat = kDeleteIdle;
float arrowRepeat = kArrowIdle;
std::string display;
float lastCaretX = 0.0f, lastCaretY = 0.0f;

// The cast matters for bytes above 127: a signed char would turn them into wrong character codes.
float WidthOf(const Font& font, const std::string& s, size_t from, size_t to) {
  float w = 0.0f;
  for (size_t i = from; i < to; ++i) w += font.GetCharacter(uint8_t(s[i])).width;
  return w;
}

// Counts the line feeds plus one, so an empty text is one line and a text ending in a feed has an
// empty last line.
int LineCount(const char* s) {
  int n = 1;
  for (; *s != '\0'; ++s) n += *s == '\n' ? 1 : 0;
  return n;
}

// Draws the box's frame from the skin's 3 x 3 cells, edges and inside tiled in border-sized
// pieces, the last piece of a run shortened with its texture rectangle.
void DrawFrame(Gfx::GfxEngine& gfx, const TextBoxSkin& skin, float x0, float y0, float x1, float y1) {
  const float b = skin.border;
  // Also protects the loop in run below, which would never advance with a border of 0.
  if (b <= 0.0f) return;
  // The texture rectangle shrinks with the piece, so the image is cut and not squeezed: with a
  // border of 8, a piece 3 wide takes 3/8 of its cell.
  auto piece = [&](int column, int row, float x, float y, float w, float h) {
    const float s0 = float(column) * skin.uBorder, t0 = float(row) * skin.vBorder;
    gfx.DrawTexturedQuadUV(x + w * 0.5f, y + h * 0.5f, w * 0.5f, h * 0.5f, skin.texture, s0, t0,
                           s0 + skin.uBorder * (w / b), t0 + skin.vBorder * (h / b));
  };
  // Pieces of at most b from `from` up to `to`.
  auto run = [b](float from, float to, auto&& each) {
    // From 8 to 27 with a border of 8 this gives pieces at 8, 16 and 24, of widths 8, 8 and 3.
    for (float at = from; at < to; at += b) each(at, to - at < b ? to - at : b);
  };
  piece(0, 0, x0, y0, b, b);
  piece(2, 0, x1 - b, y0, b, b);
  piece(0, 2, x0, y1 - b, b, b);
  piece(2, 2, x1 - b, y1 - b, b, b);
  // At exactly two borders the corners already meet and nothing is left to tile between them.
  const bool wide = x1 - x0 > 2.0f * b, high = y1 - y0 > 2.0f * b;
  if (wide) {
    run(x0 + b, x1 - b, [&](float x, float w) {
      piece(1, 0, x, y0, w, b);
      piece(1, 2, x, y1 - b, w, b);
    });
  }
  if (high) {
    run(y0 + b, y1 - b, [&](float y, float h) {
      piece(0, 1, x0, y, b, h);
      piece(2, 1, x1 - b, y, b, h);
    });
  }
  if (wide && high) {
    run(y0 + b, y1 - b, [&](float y, float h) { run(x0 + b, x1 - b, [&](float x, float w) { piece(1, 1, x, y, w, h); }); });
  }
}

// Step 6: the part of the text that fits, wrapped into display lines, and the caret's place
// in them.
void Layout(const Font& font, const std::string& shown, float boxWidth, float boxHeight, float b, float h,
            uint32_t caret, bool hasCaret) {
  const float textHeight = std::trunc(font.TextHeight(1.0f));
  const float innerLimit = boxWidth - 2.0f * b;
  const float innerWidth = std::trunc(innerLimit);
  // The first line takes h and each further one the text height: a box 60 high with h 20 and text
  // height 16 gives 40 / 16 + 1 = 3.5, so 3 lines. At an inner width of 100 the capacity is then
  // 300 pixels of text. Characters are dropped from the front until the rest fits, which keeps the
  // end of the text in view.
  const float lines = textHeight > 0.0f ? std::trunc((boxHeight - h) / textHeight + 1.0f) : 1.0f;
  float capacity = lines * innerWidth;
  if (capacity < 1.0f) capacity = 1.0f;
  float lineLimit = innerLimit > 0.0f ? std::trunc(capacity / innerLimit) : 1.0f;
  if (lineLimit < 1.0f) lineLimit = 1.0f;
  // 6.1
  size_t start = 0;
  while (start < shown.size() && font.TextWidth(1.0f, shown.c_str() + start) > capacity) ++start;
  while (start < shown.size() && float(LineCount(shown.c_str() + start)) > lineLimit) ++start;
  // 6.2
  display.clear();
  // Display and text indices drift apart once the front is dropped or a feed is inserted. Dropped
  // characters keep npos, which the caret lookup below tests for.
  std::vector<size_t> placed(shown.size() + 1, std::string::npos);  // display index of each character
  size_t lineStart = start;
  for (size_t i = start; i < shown.size();) {
    // Measures what the line already holds, without character i. The loop relies on innerLimit not
    // being negative: an empty line measures 0 and so takes at least one character.
    if (WidthOf(font, shown, lineStart, i) <= innerLimit) {
      placed[i] = display.size();
      display += shown[i];
      if (shown[i] == '\n') lineStart = i + 1;
      ++i;
      continue;
    }
    size_t blank = std::string::npos;
    for (size_t k = lineStart; k < i; ++k) {
      if (shown[k] == ' ') blank = k;
    }
    if (blank != std::string::npos) {
      // Overwriting the blank keeps the display's length, so the indices already in placed stay
      // right.
      display[placed[blank]] = '\n';
      lineStart = blank + 1;
    } else {
      // A word with no blank to break at is split before character i, making the display one
      // character longer than the text.
      display += '\n';
      lineStart = i;
    }
  }
  // 6.3
  const float lineHeight = font.TextHeight(1.0f);
  // The end of the display serves for a caret behind the last character, for a box without a caret
  // and for a caret in the part dropped from the front.
  size_t at = display.size();
  if (hasCaret && caret >= start && caret < shown.size() && placed[caret] != std::string::npos) at = placed[caret];
  size_t lineBegin = 0;
  int line = 0;
  for (size_t k = 0; k < at; ++k) {
    if (display[k] == '\n') {
      ++line;
      lineBegin = k + 1;
    }
  }
  lastCaretX = WidthOf(font, display, lineBegin, at);
  lastCaretY = float(line) * lineHeight;
}

// A position already at the start of a line is returned unchanged.
size_t LineStartBefore(const char* text, size_t p) {
  while (p > 0 && text[p - 1] != '\n') --p;
  return p;
}

}  // namespace

// The text pointer refers to the shared display string, so it holds only until the next box is
// laid out.
void LastTextBoxLayout(float* caretX, float* caretY, const char** shown) {
  *caretX = lastCaretX;
  *caretY = lastCaretY;
  *shown = display.c_str();
}

bool EditTextBox(const Font* font, Math::Vector3 corner, Math::Vector3 opposite, int32_t skinIndex, uint8_t* focus,
                 uint8_t* nextFocus, uint32_t* caret, char* text, uint32_t maxLength, bool password) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (font == nullptr || focus == nullptr || text == nullptr || maxLength == 0) return false;
  const TextBoxSkin* skin = GetTextBoxSkin(skinIndex);
  const float b = skin != nullptr ? skin->border : 0.0f;
  const float h = skin != nullptr ? skin->height : font->TextHeight(1.0f);
  Input::InputSystem* in = Input::InputSystem::Get();
  // 1.
  if (opposite.x - corner.x < 2.0f * b) opposite.x = corner.x + 2.0f * b;
  // With the box at least h high, the line count in Layout cannot fall below one.
  if (opposite.y - corner.y < h) opposite.y = corner.y + h;
  const float boxWidth = opposite.x - corner.x, boxHeight = opposite.y - corner.y;
  // 2.
  if (*focus != 0 && in != nullptr) in->ResumeFor(kTextBoxSuspendReason);
  // 3. The text is kept within its buffer whatever the caller left in it.
  const size_t usable = maxLength - 1;
  text[usable] = '\0';
  size_t length = std::strlen(text);
  std::string shown = password ? std::string(length, '*') : std::string(text, length);
  // 4.
  if (gfx != nullptr) {
    gfx->PushMatrix();
    gfx->Translate(0.0f, 0.0f, corner.z);
    gfx->PushColour();
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    if (skin != nullptr) DrawFrame(*gfx, *skin, corner.x, corner.y, opposite.x, opposite.y);
  }
  // 5.
  if (caret != nullptr && *caret > shown.size()) *caret = uint32_t(shown.size());
  // 6.
  Layout(*font, shown, boxWidth, boxHeight, b, h, caret != nullptr ? *caret : 0, caret != nullptr);
  // 7.
  const float textX = corner.x + b, textY = corner.y + h / 4.0f - b / 2.0f;
  if (gfx != nullptr) {
    // The frame was drawn in white; the caret and the text take the colour that was set before the
    // call.
    gfx->PopColour();
    // The timer runs from 0.5 down to -0.5, so the caret is visible for half of each second.
    if (*focus != 0 && blinkTimer > 0.0f && skin != nullptr) {
      gfx->DrawTexturedQuadUV(textX + lastCaretX + b / 2.0f, textY + lastCaretY + font->TextHeight(0.5f), b / 2.0f,
                              h / 2.0f, skin->texture, 3.0f * skin->uBorder, 0.0f, 4.0f * skin->uBorder, skin->vHeight);
    }
    font->DrawText(textX, textY, 1.0f, false, display.c_str());
    gfx->PopMatrix();
  }
  if (*focus != 0) {
    blinkTimer -= Window::frameSeconds;
    if (blinkTimer < -0.5f) blinkTimer = 0.5f;
  }
  // 8. Editing.
  if (*focus != 0 && in != nullptr) {
    // 8.1 This frame's input, cut to what the text can still take.
    if (length < usable) {
      std::string collected = in->GetTypedText();
      // Only a box higher than one line takes a feed; in a single-line box Enter gives up the
      // focus in step 9.
      if (boxHeight > h && in->KeyPressed(kEnter) != 0) collected += '\n';
      if (in->KeyDown(kLeftCtrl) != 0 && in->KeyPressed(kV) != 0) {
        if (const char* pasted = Window::GetClipboardText()) collected += pasted;
      }
      if (!collected.empty()) {
        blinkTimer = 0.5f;
        const size_t room = usable - length;
        // The surplus is cut from the end: with maxLength 16 and 13 characters present, room is 2
        // and a pasted "hello" adds "he".
        if (collected.size() > room) collected.resize(room);
        const size_t at = caret != nullptr ? *caret : length;
        // The extra byte moves the terminator along. Step 5 has already limited the caret to the
        // length, so the count cannot go below one.
        std::memmove(text + at + collected.size(), text + at, length - at + 1);
        std::memcpy(text + at, collected.data(), collected.size());
        length += collected.size();
        if (caret != nullptr) *caret += uint32_t(collected.size());
      }
    }
    // 8.2 Backspace (first) or Delete, acting at once, after 0.5 s and then every 0.05 s.
    const bool backspace = in->KeyDown(kBackspace) != 0, del = !backspace && in->KeyDown(kDelete) != 0;
    if (backspace || del) {
      if (deleteRepeat < 0.0f) {
        if (backspace && length > 0) {
          const size_t at = caret == nullptr || *caret >= length ? length : *caret;
          if (at > 0) {
            std::memmove(text + at - 1, text + at, length - at + 1);
            --length;
            if (caret != nullptr && *caret > 0) --*caret;
          }
        } else if (del && caret != nullptr && *caret < length) {
          // The count includes the terminator: in "abcd" with the caret at 1, three bytes move
          // down and leave "acd".
          std::memmove(text + *caret, text + *caret + 1, length - *caret);
          --length;
        }
        // The exact comparison works because the idle value is assigned, not computed. The first
        // action sets 0.5, later ones 0.05.
        deleteRepeat = deleteRepeat == kDeleteIdle ? 0.5f : 0.05f;
      } else {
        deleteRepeat -= Window::frameSeconds;
      }
    } else {
      deleteRepeat = kDeleteIdle;
    }
    // 8.3
    if (length > usable) text[usable] = '\0';
    // 8.4
    if (in->KeyDown(kLeftCtrl) != 0 && in->KeyPressed(kC) != 0) Window::SetClipboardText(text);
  }
  // 9. Focus, first matching rule only.
  const bool wasFocused = *focus != 0;
  if (in != nullptr) {
    const float mx = in->MouseX(), my = in->MouseY();
    const bool released = in->MouseButtonWasDown(0) != 0 && in->MouseButtonDown(0) == 0;
    const bool pressed = in->MouseButtonDown(0) != 0 && in->MouseButtonWasDown(0) == 0;
    const bool inside = corner.x <= mx && mx <= opposite.x && corner.y <= my && my <= opposite.y;
    // A press drops the focus even inside the box, through a later rule; letting the button go
    // inside brings it back here.
    if (released && inside) {
      *focus = 1;
    } else if (*focus != 0 && boxHeight <= h && in->KeyPressed(kEnter) != 0) {
      // Marks Enter as already down, so that code comparing the two key states later in the frame
      // does not take this press as a new one.
      in->SetKeyWasDown(kEnter, true);
      *focus = 0;
    } else if (*focus != 0 && pressed) {
      in->SetKeyWasDown(kEnter, true);
      *focus = 0;
    } else if (*focus != 0 && *focus != 2 && in->KeyPressed(kTab) != 0) {
      *focus = 0;
      // The value 2 stops a box that runs later in the same frame from passing the focus on with
      // the same Tab press; its own call turns 2 into 1.
      if (nextFocus != nullptr) {
        *nextFocus = 2;
        blinkTimer = 0.5f;
      }
    } else if (*focus == 2) {
      *focus = 1;
    }
  }
  // 10. Caret keys.
  if (*focus != 0 && caret != nullptr && in != nullptr) {
    length = std::strlen(text);
    int held = 0;
    // With several arrows held, the first in this order wins.
    for (int key : {kLeft, kRight, kUp, kDown}) {
      if (in->KeyDown(key) != 0) {
        held = key;
        break;
      }
    }
    if (held != 0) {
      blinkTimer = 0.5f;
      // Above 1 is the idle value and means a new press; 0 or less means the wait is over.
      // Anything between counts down.
      if (arrowRepeat <= 0.0f || arrowRepeat > 1.0f) {
        size_t p = *caret;
        if (held == kLeft && p > 0) --p;
        if (held == kRight && p < length) ++p;
        // Starting from p - 1 steps over the feed when the caret is at a line start, reaching the
        // previous line's start; from inside a line it reaches that line's own start.
        if (held == kUp) p = p > 0 ? LineStartBefore(text, p - 1) : 0;
        if (held == kDown) {
          const char* feed = std::strchr(text + p, '\n');
          p = feed != nullptr ? size_t(feed - text) + 1 : length;
        }
        *caret = uint32_t(p);
        arrowRepeat = arrowRepeat > 0.0f ? 0.5f : 0.05f;
      } else {
        arrowRepeat -= Window::frameSeconds;
      }
    } else {
      arrowRepeat = kArrowIdle;
    }
    if (in->KeyPressed(kEnd) != 0) {
      const char* feed = std::strchr(text + *caret, '\n');
      *caret = uint32_t(feed != nullptr ? size_t(feed - text) : length);
      blinkTimer = 0.5f;
    }
    if (in->KeyPressed(kHome) != 0) {
      *caret = uint32_t(LineStartBefore(text, *caret));
      blinkTimer = 0.5f;
    }
  }
  // 11.
  if (!wasFocused && *focus != 0 && caret != nullptr) *caret = uint32_t(std::strlen(text));
  // 12.
  if (*focus != 0) {
    if (in != nullptr) in->Suspend(kTextBoxSuspendReason);
    return false;
  }
  return wasFocused;
}

}  // namespace GUI
