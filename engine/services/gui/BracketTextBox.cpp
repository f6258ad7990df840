/*
 * Draws and edits a one-line text field in one call per frame, and keeps the table of bracket
 * images it uses. A call lifts the input suspension, draws text, brackets and caret, applies the
 * keys to the caller's buffer, then works out the next state and suspends input again while
 * editing goes on. The caret phase and backspace timer are shared by all boxes, so they suit one
 * editing box at a time.
 */
#include "engine/services/gui/BracketTextBox.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/gui/TextBox.h"
#include "engine/services/input/InputSystem.h"

namespace GUI {

namespace {
constexpr int32_t kEnter = 28, kBackspace = 14, kTab = 15, kLeftCtrl = 29, kKeyV = 47, kKeyC = 46;

// The position is the skin's index. A pointer from GetBracketSkin lasts until the next
// registration, which may move the entries.
std::vector<BracketSkin> skins;
float blink = 0.5f;
// Seconds until the next deletion; -2 means the key is up.
float backspaceRepeat = -2.0f;

// Appends at most what fits in size - 1 characters.
bool Append(char* text, uint32_t size, const char* more) {
  if (more == nullptr || *more == '\0' || size == 0) return false;
  size_t length = std::strlen(text);
  bool any = false;
  // With size 4 and "ab" one more character fits: 3 < 4 passes, 4 < 4 stops, and index 3 takes the
  // terminator.
  for (; *more != '\0' && length + 1 < size; ++more, any = true) text[length++] = *more;
  text[length] = '\0';
  return any;
}
}  // namespace

int32_t AddTextBoxSkin(int32_t width, int32_t height, const char* left, const char* right, const char* active) {
  if (skins.size() >= size_t(kMaxSkins)) return -1;
  BracketSkin skin;
  int32_t w = 0, h = 0;
  skin.left = LoadImageTexture(left, &w, &h);
  skin.right = LoadImageTexture(right, nullptr, nullptr);
  skin.active = LoadImageTexture(active, nullptr, nullptr);
  // A 16 wide bracket in a 64 wide image gives u = 0.25. The left image's size sets the share for
  // all three.
  skin.u = w > 0 ? float(width) / float(w) : 1.0f;
  skin.v = h > 0 ? float(height) / float(h) : 1.0f;
  skin.halfWidth = float(width) * 0.5f;
  skin.halfHeight = float(height) * 0.5f;
  skins.push_back(skin);
  return int32_t(skins.size() - 1);
}

void ClearBracketSkins() {
  for (const BracketSkin& skin : skins) {
    for (uint32_t texture : {skin.left, skin.right, skin.active})
      if (texture != 0) Gfx::DeleteTexture(texture);
  }
  skins.clear();
}

const BracketSkin* GetBracketSkin(int32_t index) {
  return index >= 0 && size_t(index) < skins.size() ? &skins[size_t(index)] : nullptr;
}

uint8_t DoTextBox(const Font* font, float x, float y, float width, int32_t skinIndex, uint8_t state, uint8_t* leave,
                  char* text, uint32_t size, bool password) {
  static const BracketSkin kNone;
  // An unknown index gives brackets of zero size, so the text can still be edited.
  const BracketSkin& skin = GetBracketSkin(skinIndex) != nullptr ? *GetBracketSkin(skinIndex) : kNone;
  Input::InputSystem* in = Input::InputSystem::Get();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (size == 0 || text == nullptr) return 0;
  // Ends the text inside the buffer before the strlen calls below read it.
  text[size - 1] = '\0';
  // 1. The box lifts its own suspension of the previous frame.
  if (state != 0 && in != nullptr) in->ResumeFor(kTextBoxSuspendReason);
  const float hw = skin.halfWidth, hh = skin.halfHeight, W = hw * 2.0f, H = hh * 2.0f;
  // 2-3.
  const std::string shown = password ? std::string(std::strlen(text), '*') : std::string(text);
  if (font != nullptr && gfx != nullptr) font->DrawText(x + W, y, 1.0f, false, shown.c_str());
  float w = font != nullptr ? font->TextWidth(1.0f, shown.c_str()) : 0.0f;
  // An idle empty box keeps some width to click on.
  if (w < 10.0f && state == 0) w = 10.0f;
  // 4-7.
  if (gfx != nullptr) {
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    gfx->DrawTexturedQuadUV(x + hw, y + hh, hw, hh, skin.left, 0.0f, 0.0f, skin.u, skin.v);
  }
  // Centre of the right bracket: x 100, width 200 and halfWidth 8 give 100 + 16 + 200 + 8 = 324.
  float right = x + W + (width > 0.0f ? width : w) + hw;
  if (state != 0) {
    if (blink > 0.0f && gfx != nullptr) {
      gfx->DrawTexturedQuadUV(x + W + w + hw, y + hh, hw, hh, skin.active, 0.0f, 0.0f, skin.u, skin.v);
    }
    // A box as wide as its text makes room for the caret image.
    if (width <= 0.0f) right += W;
    blink -= Window::frameSeconds;
    if (blink < -0.5f) blink = 0.5f;
  }
  if (gfx != nullptr) gfx->DrawTexturedQuadUV(right, y + hh, hw, hh, skin.right, 0.0f, 0.0f, skin.u, skin.v);
  // 8.
  if (state != 0 && in != nullptr) {
    if (std::strlen(text) + 1 < size) {
      if (Append(text, size, in->GetTypedText())) blink = 0.5f;
      if (in->KeyDown(kLeftCtrl) != 0 && in->KeyPressed(kKeyV) != 0 &&
          Append(text, size, Window::GetClipboardText())) {
        blink = 0.5f;
      }
    }
    if (in->KeyDown(kBackspace) != 0) {
      if (backspaceRepeat >= 0.0f) {
        backspaceRepeat -= Window::frameSeconds;
      } else {
        const size_t length = std::strlen(text);
        if (length > 0) text[length - 1] = '\0';
        // The first deletion comes at once, the second after half a second, later ones every 0.05
        // seconds.
        backspaceRepeat = backspaceRepeat == -2.0f ? 0.5f : 0.05f;
      }
    } else {
      backspaceRepeat = -2.0f;
    }
    if (in->KeyDown(kLeftCtrl) != 0 && in->KeyPressed(kKeyC) != 0) Window::SetClipboardText(text);
  }
  // 9.
  if (in != nullptr) {
    const float mx = in->MouseX(), my = in->MouseY();
    const bool inside = x <= mx && mx <= right + hw && y <= my && my <= y + H;
    // A press ends editing even inside the box; its release there starts it again.
    if (inside && in->MouseButtonDown(0) == 0 && in->MouseButtonWasDown(0) != 0) {
      state = 1;
    } else if (state != 0 && (in->KeyPressed(kEnter) != 0 ||
                              (in->MouseButtonDown(0) != 0 && in->MouseButtonWasDown(0) == 0))) {
      state = 0;
      // Records Enter as already down, so the key that ended editing does not count as a new
      // press.
      in->SetKeyWasDown(kEnter, true);
    } else if (state != 0 && in->KeyPressed(kTab) != 0 && state != 2) {
      // State 2 skips this branch, so the Tab that handed over the focus cannot leave the new box
      // in the same call. Returning here also skips the suspension.
      if (leave != nullptr) *leave = 2;
      blink = 0.5f;
      return 0;
    } else if (state == 2) {
      state = 1;
    }
    // 10.
    if (state != 0) in->Suspend(kTextBoxSuspendReason);
  }
  return state;
}

}  // namespace GUI
