#pragma once
#include <cstdint>

#include "engine/core/Kernel.h"

// Tooltips: code that notices the mouse over something queues a tooltip in every frame it
// should stay up; the drawer shows it on top of everything once the same tooltip has been
// asked for continuously for 0.2 s, fading in over 0.3 s at the place where the hover began.
namespace GUI {

// Mode 0: the height the content needs; mode 1: draw it at the current origin.
using TooltipContent = float (*)(int32_t mode);

struct Tooltip {
  char title[256] = {};
  TooltipContent content = nullptr;
  char text[516] = {};
};

// Fills the one shared record (null texts become empty; longer texts are cut to the record).
Tooltip* MakeTooltip(const char* title, TooltipContent content, const char* text);
// MakeTooltip, then queues it on the drawer.
void ShowTooltip(const char* title, TooltipContent content, const char* text);
// The engine's window start-up creates the drawer.
void CreateTooltipDrawer();

class TooltipDrawer : public Kernel::Thread {
 public:
  static constexpr int32_t kPriority = 10;
  static constexpr int kCompared = 30;  // two tooltips agreeing this far are the same one

  TooltipDrawer();
  ~TooltipDrawer() override;
  static TooltipDrawer* Get() { return drawer; }

  void Queue(const Tooltip& tooltip);
  void Run() override;

  // For tests: the delay left (negative while fading in), the anchor and the box drawn last.
  float Delay() const { return delay_; }
  float AnchorX() const { return anchorX_; }
  float AnchorY() const { return anchorY_; }
  bool Queued() const { return queued_ != 0; }
  // The last tooltip queued (what the next Run draws while Queued()).
  const char* Title() const { return title_; }
  const char* Text() const { return text_; }
  TooltipContent Content() const { return content_; }
  void LastBox(float* dx, float* dy) const {
    *dx = lastDx_;
    *dy = lastDy_;
  }

 private:
  void StartHover(double now);

  static TooltipDrawer* drawer;

  uint8_t queued_ = 0;
  char title_[1024] = {};
  char text_[1024] = {};
  TooltipContent content_ = nullptr;
  float delay_ = 0.1f;
  char lastTitle_[kCompared + 1] = {};
  char lastText_[kCompared + 1] = {};
  double lastTime_ = 0.0;
  float anchorX_ = 0.0f;
  float anchorY_ = 0.0f;
  float lastDx_ = 0.0f;
  float lastDy_ = 0.0f;
};

}  // namespace GUI
