#pragma once
#include "engine/core/Kernel.h"

namespace Gfx {
class GfxEngine;
}

// The rendering engine's task: sets the OpenGL state in the kernel's first pass, presents
// each finished frame at the start of the next pass (second in every pass, after input),
// follows window resizes, and deletes the engine when it is removed.
class GFXThread : public Kernel::Thread {
 public:
  static constexpr int32_t kPriority = 9900;

  explicit GFXThread(Gfx::GfxEngine* engine);

  bool Init() override;
  void Run() override;
  void OnExit() override;

 private:
  Gfx::GfxEngine* engine_;
};
