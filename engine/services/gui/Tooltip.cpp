#include "engine/services/gui/Tooltip.h"

#include <cstdio>
#include <cstring>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"

namespace GUI {

TooltipDrawer* TooltipDrawer::drawer = nullptr;

namespace {

Tooltip shared;

// The shared record is often filled from itself (a skinned button queues the record the GUI
// set made for it): copying a text onto itself is left out.
void CopyText(char* out, size_t capacity, const char* text) {
  if (text == out) return;
  std::snprintf(out, capacity, "%s", text != nullptr ? text : "");
}

// The first 30 characters of a and b agree (the drawer keeps no more of the last ones).
bool SamePrefix(const char* a, const char* kept) { return std::strncmp(a, kept, TooltipDrawer::kCompared) == 0; }

}  // namespace

Tooltip* MakeTooltip(const char* title, TooltipContent content, const char* text) {
  CopyText(shared.title, sizeof shared.title, title);
  CopyText(shared.text, sizeof shared.text, text);
  shared.content = content;
  return &shared;
}

void ShowTooltip(const char* title, TooltipContent content, const char* text) {
  Tooltip* tooltip = MakeTooltip(title, content, text);
  if (TooltipDrawer::Get() != nullptr) TooltipDrawer::Get()->Queue(*tooltip);
}

void CreateTooltipDrawer() { new TooltipDrawer(); }

TooltipDrawer::TooltipDrawer() : Kernel::Thread("TooltipDrawer", kPriority, true) { drawer = this; }

TooltipDrawer::~TooltipDrawer() {
  if (drawer == this) drawer = nullptr;
}

void TooltipDrawer::StartHover(double now) {
  delay_ = 0.2f;
  lastTime_ = now;
  std::snprintf(lastTitle_, sizeof lastTitle_, "%.*s", kCompared, title_);
  std::snprintf(lastText_, sizeof lastText_, "%.*s", kCompared, text_);
  Input::InputSystem* input = Input::InputSystem::Get();
  anchorX_ = input != nullptr ? input->MouseX() : 0.0f;
  anchorY_ = input != nullptr ? input->MouseY() : 0.0f;
}

void TooltipDrawer::Queue(const Tooltip& tooltip) {
  const double now = Window::runningSeconds;
  Input::InputSystem* input = Input::InputSystem::Get();
  // 1.
  if (input != nullptr && (input->MouseButtonDown(0) != 0 || input->MouseButtonDown(1) != 0)) {
    delay_ = 0.2f;
    lastTime_ = now;
    return;
  }
  // 2.
  CopyText(title_, sizeof title_, tooltip.title);
  CopyText(text_, sizeof text_, tooltip.text);
  content_ = tooltip.content;
  queued_ = 1;
  // 3-4.
  if (now - lastTime_ > 0.1) {
    StartHover(now);
    return;
  }
  if (now == lastTime_) return;
  if (!SamePrefix(title_, lastTitle_) || !SamePrefix(text_, lastText_)) {
    StartHover(now);
    return;
  }
  delay_ -= Window::frameSeconds;
  lastTime_ = now;
}

void TooltipDrawer::Run() {
  // 1.
  if ((title_[0] == '\0' && text_[0] == '\0') || queued_ == 0) return;
  queued_ = 0;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Font* titleFont = FirstFont();
  Font* textFont = SecondFont();
  if (gfx == nullptr || titleFont == nullptr || textFont == nullptr) return;
  // 2.
  const float titleWidth = titleFont->TextWidth(1.0f, title_), textWidth = textFont->TextWidth(1.0f, text_);
  const float width = (titleWidth > textWidth ? titleWidth : textWidth) + 8.0f;
  // 3.
  if (delay_ > 0.0f) return;
  float alpha = delay_ / -0.3f;
  if (alpha > 1.0f) alpha = 1.0f;
  // 4.
  float height = 0.0f;
  if (content_ != nullptr) height += content_(0);
  if (title_[0] != '\0') height += titleFont->TextBlockHeight(1.0f, title_) + 4.0f;
  if (text_[0] != '\0') height += textFont->TextBlockHeight(1.0f, text_) + 2.0f;
  // 5. The GUI's frame is the logical 800 x 600 of the input system.
  const float screenWidth = Input::InputSystem::kLogicalWidth, screenHeight = Input::InputSystem::kLogicalHeight;
  gfx->PushColour();
  gfx->Begin2D(0, 0, screenWidth, screenHeight);
  gfx->SetDepthMode(0, false);
  // The box is untextured and alpha-blended, whatever state the screen drawn before left
  // on (a texture left bound and enabled keys the whole box away).
  gfx->SetTexturing(false);
  gfx->SetBlendMode(6, 7);
  gfx->Translate(anchorX_, anchorY_, 0.0f);
  float dx = width, dy = -height;
  if (anchorX_ + dx > screenWidth) dx = -width;
  if (anchorX_ + dx < 0.0f) dx = width;
  if (anchorY_ + dy > screenHeight) dy = -height;
  if (anchorY_ + dy < 0.0f) dy = height;
  lastDx_ = dx;
  lastDy_ = dy;
  // 6.
  gfx->Colour4(0.2f, 0.2f, 0.2f, 0.8f * alpha);
  gfx->DrawQuad(dx * 0.5f, dy * 0.5f, (dx < 0 ? -dx : dx) * 0.5f, (dy < 0 ? -dy : dy) * 0.5f);
  gfx->SetLineWidth(1.0f);
  gfx->SetLineSmooth(false);
  gfx->Colour4(1.0f, 1.0f, 1.0f, alpha);
  const Math::Vector3 c0(0, 0, 0), c1(dx, 0, 0), c2(dx, dy, 0), c3(0, dy, 0);
  gfx->DrawLine(c0, c1);
  gfx->DrawLine(c1, c2);
  gfx->DrawLine(c2, c3);
  gfx->DrawLine(c3, c0);
  // 7. The origin runs down the box's middle: title, content, text. A content callback may
  // move the origin down by what it drew; the text follows wherever it leaves it. Every line
  // is centred on its own, so that all of them stay inside the box.
  float originY = dy < 0.0f ? dy : 0.0f;
  if (title_[0] != '\0') {
    const float half = titleFont->TextBlockHeight(0.5f, title_);
    titleFont->DrawCentredLines(dx * 0.5f, originY + 1.0f + half, 1.0f, title_);
    originY += 1.0f + half + half + 2.0f;
  }
  gfx->Translate(dx * 0.5f, originY, 0.0f);
  if (content_ != nullptr) content_(1);
  if (text_[0] != '\0') {
    gfx->Colour4(1.0f, 1.0f, 1.0f, alpha);
    textFont->DrawCentredLines(0.0f, textFont->TextBlockHeight(0.5f, text_), 1.0f, text_);
  }
  // 8.
  gfx->SetDepthMode(2, true);
  gfx->End2D();
  gfx->PopColour();
}

}  // namespace GUI
