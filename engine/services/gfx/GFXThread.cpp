/*
 * Ties the rendering engine to a kernel task: Init prepares it or ends the program, Run presents
 * the frame and then follows a resize, and OnExit deletes it.
 */
#include "engine/services/gfx/GFXThread.h"

#include <cstdlib>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "platform/MessageBox.h"

GFXThread::GFXThread(Gfx::GfxEngine* engine) : Kernel::Thread("GfxThread", kPriority, true), engine_(engine) {}

bool GFXThread::Init() {
  if (!engine_->Init()) {
    Platform::MessageBox("Error", "Graphics Initialization failed!", Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
    std::exit(0);
  }
  // Run resizes only on a window event, so the first viewport and projection are set here.
  engine_->Resize(Window::screenWidth, Window::screenHeight);
  return true;
}

void GFXThread::Run() {
  engine_->EndFrame();
  if ((Window::windowEvents & Window::kEventResized) != 0) {
    Console::Print("Scene Resized");
    engine_->Resize(Window::screenWidth, Window::screenHeight);
  }
}

void GFXThread::OnExit() {
  delete engine_;
  engine_ = nullptr;
  Gfx::GfxEngine::ClearEngine();
}
