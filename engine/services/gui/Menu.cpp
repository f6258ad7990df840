/*
 * Draws a pop-up list of entries at the mouse and reports the chosen row through its callback. The
 * entry table, font and anchor are file-level state shared by the free functions and the menu
 * task, so they serve one menu at a time. Once the table is filled, Open takes the font and starts
 * the task, whose constructor fixes the anchor. Each Run lifts the input suspension, draws and
 * tests the mouse, then suspends input again for the rest of the program.
 */
#include "engine/services/gui/Menu.h"

#include <cstdio>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"

namespace GUI {
namespace Menu {
namespace {

Entry entries[kMaxEntries];
int32_t count = 0;
Font* menuFont = nullptr;
Math::Vector3 position;

}  // namespace

void Clear() { count = 0; }

int32_t AddEntry(const char* label, Callback callback, intptr_t value) {
  if (count >= kMaxEntries) return count;
  Entry& e = entries[count];
  std::snprintf(e.label, sizeof e.label, "%s", label != nullptr ? label : "");
  e.callback = callback;
  e.value = value;
  return ++count;
}

int32_t Count() { return count; }

void Open() {
  menuFont = SecondFont();
  if (Kernel::Thread* open = Kernel::FindThread("GUI::Menu")) open->Kill();
  // Forgets earlier presses, so that a release still pending from the click that opened the menu
  // does not pass the release test in Run and close it at once.
  if (Input::InputSystem* in = Input::InputSystem::Get()) {
    in->SetMouseButtonWasDown(0, 0);
    in->SetMouseButtonWasDown(1, 0);
  }
  new DoMenu();
}

DoMenu::DoMenu() : Kernel::Thread("GUI::Menu", kPriority, false) {
  Input::InputSystem* in = Input::InputSystem::Get();
  position = in != nullptr ? Math::Vector3(in->MouseX(), in->MouseY(), 0.0f) : Math::Vector3();
}

void DoMenu::Run() {
  Input::InputSystem* in = Input::InputSystem::Get();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  // 1.
  if (in != nullptr) in->ResumeFor(kSuspendReason);
  age_ += Window::frameSeconds;
  const float alpha = age_ / 0.3f < 1.0f ? age_ / 0.3f : 1.0f;
  if (gfx != nullptr && menuFont != nullptr) {
    // 2.
    gfx->Begin2D(0, 0, Input::InputSystem::kLogicalWidth, Input::InputSystem::kLogicalHeight);
    const float textHeight = menuFont->TextHeight(1.0f);
    const float height = float(count) * textHeight;
    float w = kWidth, h = height;
    // The box opens right and down from the anchor and flips where it would leave the 800 by 600
    // screen: with x at 700, 860 is past the edge, so w becomes -160 and the box spans 540 to 700.
    // A flipped side that would pass zero flips back.
    if (position.x + w > 800.0f) w = -kWidth;
    if (position.x + w < 0.0f) w = kWidth;
    if (position.y + h > 600.0f) h = -height;
    if (position.y + h < 0.0f) h = height;
    gfx->SetDepthMode(0, false);
    // 3.
    gfx->Translate(position.x, position.y, 0.0f);
    const float aw = w < 0 ? -w : w, ah = h < 0 ? -h : h;
    gfx->Colour4(0.2f, 0.2f, 0.2f, 0.8f * alpha);
    gfx->DrawQuad(w / 2, h / 2, aw / 2, ah / 2);
    gfx->SetLineWidth(1.0f);
    gfx->SetLineSmooth(false);
    gfx->Colour4(1.0f, 1.0f, 1.0f, alpha);
    const Math::Vector3 c0(0, 0, 0), c1(w, 0, 0), c2(w, h, 0), c3(0, h, 0);
    gfx->DrawLine(c0, c1);
    gfx->DrawLine(c1, c2);
    gfx->DrawLine(c2, c3);
    gfx->DrawLine(c3, c0);
    // 4. Entries top-down from the box's top-left corner.
    const float left = position.x + (w < 0 ? w : 0.0f), top = position.y + (h < 0 ? h : 0.0f);
    gfx->Translate(w < 0 ? w : 0.0f, h < 0 ? h : 0.0f, 0.0f);
    gfx->Colour4(1.0f, 1.0f, 1.0f, alpha);
    float rowY = top + 2.0f;
    const float mx = in != nullptr ? in->MouseX() : -1.0f, my = in != nullptr ? in->MouseY() : -1.0f;
    const bool released = in != nullptr && in->MouseButtonWasDown(0) != 0 && in->MouseButtonDown(0) == 0;
    for (int32_t i = 0; i < count; ++i) {
      menuFont->DrawText(2.0f, 0.0f, 1.0f, false, entries[i].label);
      if (left <= mx && mx < left + kWidth && rowY <= my && my < rowY + textHeight) {
        gfx->Colour4(1.0f, 1.0f, 1.0f, alpha * 0.5f);
        gfx->DrawQuad(kWidth / 2, textHeight / 2, kWidth / 2, textHeight / 2);
        gfx->Colour4(1.0f, 1.0f, 1.0f, alpha);
        if (released) {
          if (entries[i].callback != nullptr) entries[i].callback(entries[i].value);
          Kill();
        }
      }
      // The translation adds up from row to row, so rowY takes the same step to keep the mouse
      // test, which is in screen coordinates, on the row being drawn.
      gfx->Translate(0.0f, textHeight, 0.0f);
      rowY += textHeight;
    }
    // 5.
    gfx->SetDepthMode(2, true);
    gfx->End2D();
  }
  // 6.
  if (in != nullptr) {
    const bool release0 = in->MouseButtonWasDown(0) != 0 && in->MouseButtonDown(0) == 0;
    const bool release1 = in->MouseButtonWasDown(1) != 0 && in->MouseButtonDown(1) == 0;
    if (release0 || release1) Kill();
    // 7.
    in->Suspend(kSuspendReason);
  }
}

void DoMenu::OnExit() {
  if (Input::InputSystem* in = Input::InputSystem::Get()) {
    in->ResumeFor(kSuspendReason);
    // Otherwise the release that closed the menu could still read as a left click to the code that
    // gets input back.
    in->SetMouseButtonWasDown(0, 0);
  }
}

}  // namespace Menu
}  // namespace GUI
