#include <SDL2/SDL.h>
#include <cstdio>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "engine/core/WindowHooks.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "support/GlContext.h"

namespace {

// Counts its passes and, at a chosen pass, does something to the loop.
class PassCounter : public Kernel::Thread {
 public:
  PassCounter(int at, void (*action)()) : Kernel::Thread("PassCounter", 100, false), at_(at), action_(action) {}
  void Run() override {
    ++runs;
    if (runs == at_) action_();
  }
  void OnExit() override { exited = true; }
  static inline int runs = 0;
  static inline bool exited = false;

 private:
  int at_;
  void (*action_)();
};

void PostClose() {
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = Platform::GameWindowId();
  SDL_PushEvent(&close);
}

void RemoveCounter() {
  if (Kernel::Thread* t = Kernel::FindThread("PassCounter")) {
    t->Kill();
    Kernel::RemoveThread(t);
  }
}

TEST(MainLoop, EndsAfterThePassInWhichQuitWasAsked) {
  Window::quitFlag = 0;
  PassCounter::runs = 0;
  new PassCounter(3, &Window::QuitCommand);
  Window::MainLoop(nullptr);
  EXPECT_EQ(PassCounter::runs, 3);
  RemoveCounter();
}

// Closing the window posts the quit message; the pass of the pump that sees it still runs.
TEST(MainLoop, EndsWhenTheWindowIsClosed) {
  GlContext window;
  ASSERT_TRUE(window.ok());
  Window::quitFlag = 0;
  PassCounter::runs = 0;
  new PassCounter(2, &PostClose);
  Window::MainLoop(nullptr);
  EXPECT_EQ(PassCounter::runs, 3);
  RemoveCounter();
}

// A message box raised on another thread is shown by the main thread at the start of the
// next pass.
std::thread::id shownOn;
int shownAtPass = 0;
void NoteShown(const char*) {
  shownOn = std::this_thread::get_id();
  shownAtPass = PassCounter::runs;
}
void RaiseOnAnotherThread() {
  std::thread([] { Platform::MessageBox("Connect", "Unable to connect!", Platform::kMessageBoxOk); }).join();
}
class QuitAfterThreePasses : public Kernel::Thread {
 public:
  QuitAfterThreePasses() : Kernel::Thread("QuitAfterThreePasses", 50, false) {}
  void Run() override {
    if (PassCounter::runs >= 3) Window::QuitCommand();
  }
};

TEST(MainLoop, ShowsMessageBoxesOfOtherThreadsAtTheStartOfTheNextPass) {
  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMainThread();
  Platform::SetMessageBoxLog(&NoteShown);
  Window::quitFlag = 0;
  PassCounter::runs = 0;
  shownAtPass = 0;
  new PassCounter(2, &RaiseOnAnotherThread);
  new QuitAfterThreePasses();
  Window::MainLoop(nullptr);
  Platform::SetMessageBoxLog(nullptr);
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  EXPECT_EQ(shownAtPass, 2) << "raised in the second pass, shown before the third";
  RemoveCounter();
  if (Kernel::Thread* t = Kernel::FindThread("QuitAfterThreePasses")) {
    t->Kill();
    Kernel::RemoveThread(t);
  }
}

class SwallowingDialog : public Window::Dialog {
 public:
  bool IsAlive() const override { return alive; }
  bool HandleMessage(const Platform::DisplayEvent&) override {
    ++handled;
    return true;
  }
  bool alive = true;
  int handled = 0;
};

TEST(MainLoop, DialogsSeeMessagesFirstAndDeadOnesLoseTheirSlot) {
  GlContext window;
  ASSERT_TRUE(window.ok());
  Window::quitFlag = 0;
  SwallowingDialog dead, live;
  dead.alive = false;
  Window::OpenModelessDialog(&dead);
  Window::OpenModelessDialog(&live);
  EXPECT_EQ(Window::dialogSlots[0], &dead);
  EXPECT_EQ(Window::dialogSlots[1], &live);
  Platform::PostQuit();
  Window::PumpMessages();
  // The live dialog consumed the quit message, so nothing ends; the dead one's slot is free.
  EXPECT_EQ(Window::quitFlag, 0);
  EXPECT_GE(live.handled, 1);
  EXPECT_EQ(Window::dialogSlots[0], nullptr);
  live.alive = false;
  Platform::PostQuit();
  Window::PumpMessages();
  EXPECT_EQ(Window::quitFlag, 1);
  EXPECT_EQ(Window::dialogSlots[1], nullptr);
}

class Plain : public Kernel::Thread {
 public:
  Plain(const char* name, bool isProtected) : Kernel::Thread(name, 50, isProtected) {}
  void Run() override {}
  void OnExit() override { exits.push_back(GetName()); }
  static inline std::vector<std::string> exits;
};

TEST(Shutdown, RemovesEveryRunningTaskButLeavesPendingOnes) {
  // A repeated run counts this run's exits alone.
  Plain::exits.clear();
  Console::CreateConsole();
  new Plain("Kept", true);
  new Plain("Ordinary", false);
  Kernel::RunFrame();
  Plain* pending = new Plain("Pending", false);
  Window::Shutdown();
  EXPECT_EQ(Console::theConsole, nullptr);
  EXPECT_EQ(Kernel::RunningHead(), nullptr);
  EXPECT_EQ(Plain::exits.size(), 2u);
  EXPECT_EQ(Kernel::PendingHead(), pending);
  // Leave the kernel empty for the rest of the process.
  Kernel::RunFrame();
  pending->Kill();
  Kernel::RemoveThread(pending);
}

TEST(InitEngine, WithoutAnInstanceMakesNoWindow) {
  const Window::Hooks before = Window::InstalledHooks();
  Window::Hooks hooks = before;
  hooks.createTooltipDrawer = [] { Window::quitFlag = 7; };  // observable stand-in
  Window::InstallHooks(hooks);
  Window::quitFlag = 0;
  EXPECT_TRUE(Window::InitEngine(nullptr, -1, false, 640, 480, "Vorquill"));
  EXPECT_FALSE(Platform::HasGameWindow());
  EXPECT_EQ(Window::screenWidth, 640);
  EXPECT_EQ(Window::screenHeight, 480);
  EXPECT_EQ(Window::quitFlag, 7);
  Window::InstallHooks(before);
}

}  // namespace

namespace {

TEST(InitEngine, RegistersTheQuitFunction) {
  Console::CreateConsole();
  Window::quitFlag = 0;
  ASSERT_TRUE(Window::InitEngine(nullptr, -1, false, 800, 600, "Vorquill"));
  Console::theConsole->Execute("QUIT");  // names match without regard to case
  EXPECT_EQ(Window::quitFlag, 1);
  Console::DestroyConsole();
}

// A settings file runs before the first pass and is remembered; none clears the name so
// nothing is written back at exit.
TEST(MainLoop, RunsAndRemembersTheSettingsFileItIsGiven) {
  Console::CreateConsole();
  ASSERT_TRUE(Window::InitEngine(nullptr, -1, false, 800, 600, "Vorquill"));
  const std::string name = std::string(::testing::TempDir()) + "vq_settings_quit.txt";
  FILE* f = std::fopen(name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("quit;\n", f);  // statements end with ";", as the console writes them
  std::fclose(f);
  Window::quitFlag = 0;
  PassCounter::runs = 0;
  new PassCounter(100, &Window::QuitCommand);
  Window::MainLoop(name.c_str());
  EXPECT_EQ(PassCounter::runs, 0);  // the quit came from the file, before the first pass
  EXPECT_EQ(Console::theConsole->SettingsFile(), name);
  Window::quitFlag = 0;
  PassCounter::runs = 0;
  Console::theConsole->Execute("quit");
  Window::MainLoop(nullptr);
  EXPECT_EQ(Console::theConsole->SettingsFile(), "");
  RemoveCounter();
  std::remove(name.c_str());
  Console::DestroyConsole();
}

}  // namespace
