// The game program. For now it brings up the console and the task kernel, runs a few
// kernel passes with one start-up task, and shuts down; the window and screens come later.
#include <cstdio>

#include "engine/core/Console.h"
#include "engine/core/Kernel.h"
#include "engine/core/Random.h"
#include "engine/core/TrigTables.h"
#include "platform/Clock.h"

namespace {

bool quitRequested = false;

// Runs a few frames, then asks the main loop to end and removes itself.
class StartupThread : public Kernel::Thread {
 public:
  StartupThread() : Kernel::Thread("StartupThread", 1000, false) {}

  void Run() override {
    if (++frames_ < kFrames) return;
    Console::Printf("Kernel ran %d passes\n", frames_);
    quitRequested = true;
    Kill();
  }

 private:
  static constexpr int kFrames = 3;
  int frames_ = 0;
};

}  // namespace

int main() {
  Console::CreateConsole();
  Math::BuildTrigTables();
  Math::ReseedFromClock();
  new StartupThread();

  uint32_t last = Platform::Milliseconds();
  while (!quitRequested) {
    Kernel::RunFrame();
    uint32_t now = Platform::Milliseconds();
    Kernel::frameMilliseconds = int32_t(now - last);
    last = now;
  }

  std::printf("Shutting down Engine\n");
  while (Kernel::Thread* task = Kernel::RunningHead()) {
    task->SetProtected(false);
    Kernel::RemoveThread(task);
  }
  if (const char* line = Console::theConsole->GetLine(0)) std::printf("%s", line);
  Console::DestroyConsole();
  return 0;
}
