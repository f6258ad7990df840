#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/EndRequest.h"
#include "engine/core/FileSys.h"
#include "engine/core/Kernel.h"
#include "engine/core/Random.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "engine/core/WindowHooks.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "engine/core/Log.h"

namespace Window {

std::atomic<uint8_t> quitFlag{0};

namespace {

bool shutdownRegistered = false;
// Set by Shutdown, cleared by InitEngine: a program that shut its engine down at the end of its
// run leaves nothing for the handler at exit.
bool shutDown = false;

// Work queued for the main loop by other threads. The lock is a leaf: nothing is taken
// while it is held, and the jobs run after it is released.
std::mutex queueLock;
std::vector<std::function<void()>> queuedJobs;

void RunQueuedJobs() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard<std::mutex> hold(queueLock);
    jobs.swap(queuedJobs);
  }
  for (std::function<void()>& job : jobs) job();
}

void RegisterQuitFunction() {
  if (Console::theConsole == nullptr) return;
  Console::theConsole->RegisterFunction([](const Console::Argument*, int32_t) { QuitCommand(); }, 0, "quit");
}

// A request from outside to end (a signal): the quit flag set, so that the program ends by its
// ordinary road. True when one came.
bool NoticeEndRequest() {
  if (!Core::EndRequestNoticed()) return false;
  quitFlag = 1;
  return true;
}

// Offers every waiting message to the dialogs first, then to the window. The quit message
// ends this pump; the kernel pass of this iteration still runs.
void Pump() {
  Platform::DisplayEvent message;
  while (Platform::PollDisplayEvent(&message)) {
    bool consumed = false;
    for (Dialog*& slot : dialogSlots) {
      if (slot == nullptr) continue;
      if (!slot->IsAlive()) {
        slot = nullptr;
        continue;
      }
      if (slot->HandleMessage(message)) {
        consumed = true;
        break;
      }
    }
    if (consumed) continue;
    if (message.kind == Platform::DisplayEvent::Kind::Quit) {
      quitFlag = 1;
      return;
    }
    WindowProc(message);
  }
}

}  // namespace

void SetPixelFormatRequest(uint32_t colourBits, uint32_t depthBits, uint32_t stencilBits) {
  pixelFormatRequest[0] = colourBits;
  pixelFormatRequest[1] = depthBits;
  pixelFormatRequest[2] = stencilBits;
}

void QuitCommand() { quitFlag = 1; }

bool InitEngine(const void* instanceHandle, int32_t iconId, bool fullScreen_, int32_t width, int32_t height,
                const char* title) {
  shutDown = false;
  instance = instanceHandle != nullptr;
  fullScreen = fullScreen_ ? 1 : 0;
  screenWidth = width;
  screenHeight = height;
  Platform::SetMainThread();
  Platform::SetMessageBoxLog(&Core::LogLine);
  Core::WatchForEndRequest();

  Math::BuildTrigTables();
  Math::ReseedFromClock();
  for (Dialog*& slot : dialogSlots) slot = nullptr;
  RegisterQuitFunction();

  if (instance) {
    if (!CreateMainWindow(title, pixelFormatRequest[0], pixelFormatRequest[1])) return false;
    // The program carries no icon resources: the window keeps the desktop's default icon.
    (void)iconId;
  }
  if (InstalledHooks().createTooltipDrawer != nullptr) InstalledHooks().createTooltipDrawer();
  if (!shutdownRegistered) {
    shutdownRegistered = true;
    // The kernel's lock must outlive Shutdown, which removes the tasks under it: made
    // before the handler is registered, it is destroyed after the handler has run.
    Kernel::TheMutex();
    std::atexit(&Shutdown);
  }
  return true;
}

void MainLoop(const char* settingsFile) {
  if (Console::theConsole != nullptr) {
    if (settingsFile != nullptr) {
      std::string exec = "exec \"";
      exec += settingsFile;
      exec += '"';
      Console::theConsole->Execute(exec.c_str());
    }
    // Without a settings file nothing is written back at exit.
    Console::theConsole->SetSettingsFile(settingsFile);
  }
  for (int i = 0; i < 3; ++i) UpdateFrameTime();  // the first pass sees a near-zero frame
  while (quitFlag == 0) {
    if (NoticeEndRequest()) break;
    RunQueuedJobs();
    windowEvents = 0;
    // Boxes the network threads raised since the last pass are shown first.
    Platform::ShowQueuedMessageBoxes();
    Pump();
    Kernel::RunFrame();
    UpdateFrameTime();
  }
}

void QueueForMainLoop(std::function<void()> job) {
  if (!job) return;
  std::lock_guard<std::mutex> hold(queueLock);
  queuedJobs.push_back(std::move(job));
}

void ShowMessageBox(const char* caption, const char* text, unsigned flags) {
  // Off the main thread the platform queues the box for the next pass's ShowQueuedMessageBoxes.
  Platform::MessageBox(caption, text, flags);
}

void PumpMessages() {
  if (Platform::HasGameWindow() && !Platform::HasInputFocus()) windowActive = 0;
  windowEvents = 0;
  Platform::SetMainThread();
  // A wait inside a task ends with the quit flag.
  if (NoticeEndRequest()) return;
  Platform::ShowQueuedMessageBoxes();
  Pump();
  UpdateFrameTime();
}

void Shutdown() {
  if (shutDown) return;
  shutDown = true;
  Core::Log("Shutting down Engine\n");
  Console::DestroyConsole();
  // Protected tasks go too; tasks still pending stay where they are. A task whose Run is on
  // the stack (an exit from inside a pass) is only flagged by the removal: it is passed over,
  // as the pass it is in never resumes.
  Kernel::Thread* passedOver = nullptr;
  for (;;) {
    Kernel::Thread* task = passedOver != nullptr ? passedOver->GetNext() : Kernel::RunningHead();
    if (task == nullptr) break;
    task->SetProtected(false);
    Kernel::RemoveThread(task);
    if ((passedOver != nullptr ? passedOver->GetNext() : Kernel::RunningHead()) == task) passedOver = task;
  }
  FileSys::UnmountAll();
  DestroyWindow();
  // The quit that ended this run is done with: a later run in this process starts afresh.
  quitFlag = 0;
}

}  // namespace Window
