#pragma once
#include <GL/gl.h>
#include <unistd.h>

#include <string>

#include "engine/core/Kernel.h"
#include "engine/services/gfx/GfxEngine.h"
#include "support/GlContext.h"

// A window with the rendering engine set up for drawing in the 2D mode of the screens, for
// tests that draw and read back pixels. The engine's task stays pending and is never run; it
// goes with the engine, so that no later kernel pass starts it on a deleted engine.
class Drawing {
 public:
  Drawing() {
    if (!window_.ok()) return;
    engine_ = new Gfx::GfxEngine();
    task_ = Kernel::PendingHead();  // the engine's task, just made
    engine_->Init();
    engine_->Resize(800, 600);
  }
  ~Drawing() {
    if (engine_ == nullptr) return;
    for (Kernel::Thread* head : {Kernel::PendingHead(), Kernel::RunningHead()}) {
      for (Kernel::Thread* t = head; t != nullptr; t = t->GetNext()) {
        if (t != task_) continue;
        t->SetProtected(false);
        Kernel::RemoveThread(t);  // deletes the engine
        return;
      }
    }
    // The task was removed already, and the engine with it.
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  bool ok() const { return window_.ok() && engine_ != nullptr; }
  Gfx::GfxEngine& gfx() { return *engine_; }

  // Clears to black and enters the 800 x 600 2D mode with the depth test off.
  void Begin() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    engine_->Begin2D(0, 0, 800, 600);
    engine_->SetDepthMode(0, false);
  }
  void End() { engine_->End2D(); }

  static bool Lit(int x, int y) {
    const auto p = GlContext::PixelAt(x, y);
    return p[0] > 128 || p[1] > 128 || p[2] > 128;
  }

 private:
  GlContext window_;
  Gfx::GfxEngine* engine_ = nullptr;
  Kernel::Thread* task_ = nullptr;
};

// Runs a scope in another working directory (the game folder, a scratch folder).
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) != nullptr) previous_ = buffer;
    ok_ = chdir(dir.c_str()) == 0;
  }
  ~InDirectory() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) previous_.clear();
  }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};
