// How a program on the engine ends when told to from outside: a signal ends the main loop at
// its next pass, by the ordinary road; a lost display, a window destroyed from outside and an
// ordinary end that overruns its bound end the process at once, after the last words; an X
// error that leaves the window whole is logged and the program goes on. A request lasts for
// the rest of a process, so each case runs its part in a fresh process of the test binary.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/ConsoleVar.h"
#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "engine/core/WindowHooks.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/EndWatch.h"
#include "support/ChildProcess.h"
#include "support/DisplayConnection.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// Only ends a wait that failed.
constexpr double kChildSeconds = 120.0;

int CountOf(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// In a child: when the signal was raised, and the abrupt-end hook noting in "kept.txt" on
// which thread it ran and how many milliseconds after the signal.
int64_t raisedAt = 0;
void NoteKept(bool onMainThread) {
  std::ofstream out("kept.txt");
  out << (onMainThread ? "main" : "other");
  if (raisedAt != 0) out << " " << (Platform::Counter() - raisedAt) / (Platform::CounterFrequency() / 1000);
}

// In a child: its console logging to "Console.txt" line by line, and the hook above.
void StartChild() {
  Console::CreateConsole();
  Console::theConsole->StartLog(true, "Console.txt", 1, true);
  Window::Hooks hooks;
  hooks.endAbruptly = &NoteKept;
  Window::InstallHooks(hooks);
}

// A task that does `action` in its pass number `at`.
class AtPass : public Kernel::Thread {
 public:
  AtPass(int at, void (*action)()) : Kernel::Thread("AtPass", 100, false), at_(at), action_(action) {}
  void Run() override {
    if (++passes == at_) action_();
  }
  static inline int passes = 0;

 private:
  int at_;
  void (*action_)();
};

TEST(EndRequest, ASignalEndsTheMainLoopAtItsNextPassSaidOnce) {
  if (IsCaseChild()) {
    StartChild();
    ASSERT_TRUE(Window::InitEngine(nullptr, -1, false, 800, 600, "Vorquill"));
    new AtPass(3, [] {
      raise(SIGTERM);
      // A wait inside a task, which pumps, ends with the quit flag.
      Window::PumpMessages();
      EXPECT_EQ(Window::quitFlag, 1);
    });
    Window::MainLoop(nullptr);
    EXPECT_EQ(AtPass::passes, 3) << "no pass after the one the signal came in";
    const std::string log = ReadBytes("Console.txt");
    EXPECT_EQ(CountOf(log, "Asked to terminate (SIGTERM): ending.\n"), 1) << log;
    Window::Shutdown();
    EXPECT_FALSE(std::ifstream("kept.txt").good()) << "an ordinary end keeps what it keeps itself";
    EndCaseChild(Platform::EndExitStatus());
  }
  TempDir dir;
  EXPECT_EQ(RunCaseInChild(dir.path(), {}, kChildSeconds), 128 + SIGTERM);
}

// The display library's own reaction to a lost display was exit() from the middle of a pass:
// the exit handler's shutdown then spun on the task whose Run was on the stack.
TEST(EndRequest, AnExitFromInsideAPassEndsTheProcess) {
  if (IsCaseChild()) {
    StartChild();
    ASSERT_TRUE(Window::InitEngine(nullptr, -1, false, 800, 600, "Vorquill"));
    new AtPass(2, [] { std::exit(5); });
    Window::MainLoop(nullptr);
    EndCaseChild(1);
  }
  TempDir dir;
  EXPECT_EQ(RunCaseInChild(dir.path(), {}, kChildSeconds), 5);
}

// The display's connection broken in the middle of a pass, as a dead server breaks it, or the
// window destroyed by another client, as a window manager or a "close window" tool may (the
// program's next requests naming it fail with X errors, which the display library's own
// handler answered by exit() with the program's threads still running): the pass never
// resumes; the last words are said on the main thread at once, the settings file written
// whole with the value of that moment.
TEST(EndRequest, ALostDisplayOrWindowEndsTheProcessAfterTheLastWordsOnTheMainThread) {
  struct Case {
    const char* name;
    bool (*cut)();
    const char* line;
  };
  static const Case cases[] = {
      {"display lost", &BreakDisplayConnection, "The connection to the display was lost: ending at once.\n"},
      {"window destroyed", &DestroyWindowFromOutside, "The window was destroyed: ending at once.\n"},
  };
  static int32_t speed = 0;
  static const Case* current = nullptr;
  if (IsCaseChild()) {
    current = &cases[std::atoi(std::getenv("VQ_END_CASE"))];
    StartChild();
    Console::theConsole->RegisterVariable(&speed, Console::kIntVar, "speed");
    static const int instance = 0;
    Window::SetPixelFormatRequest(32, 8, 1);
    ASSERT_TRUE(Window::InitEngine(&instance, -1, false, 800, 600, "Vorquill"));
    new AtPass(2, [] {
      speed = 7;
      ASSERT_TRUE(current->cut());
      // Frames go on as a screen draws them, until what reaches the display next ends the
      // process.
      const int64_t until = Platform::Counter() + Platform::CounterFrequency() * 30;
      while (Platform::Counter() < until) {
        Platform::SwapGameWindow();
        Window::PumpMessages();
      }
      ADD_FAILURE() << "the program went on";
    });
    Window::MainLoop("Settings.txt");
    EndCaseChild(2);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    TempDir dir;
    ASSERT_TRUE(dir.Write("Settings.txt", {'s', 'p', 'e', 'e', 'd', ' ', '3', ';', '\n'}));
    EXPECT_EQ(RunCaseInChild(dir.path(), {{"VQ_MSGBOX", "log"}, {"VQ_END_CASE", std::to_string(i)}}, kChildSeconds),
              1);
    const std::string log = ReadBytes(dir.File("Console.txt"));
    EXPECT_EQ(CountOf(log, cases[i].line), 1) << log;
    EXPECT_EQ(ReadBytes(dir.File("kept.txt")), "main");
    EXPECT_EQ(ReadBytes(dir.File("Settings.txt")), "speed 7;\n");
  }
}

// A stray request (the media layer's, say) meets a BadWindow while the program's own window
// stands: the program goes on, the error in its log, and a run of them does not fill the log.
TEST(EndRequest, AnXErrorThatLeavesTheWindowWholeIsLoggedAndTheProgramGoesOn) {
  constexpr int kErrors = 25;
  constexpr int kLogged = 20;
  if (IsCaseChild()) {
    StartChild();
    static const int instance = 0;
    Window::SetPixelFormatRequest(32, 8, 1);
    ASSERT_TRUE(Window::InitEngine(&instance, -1, false, 800, 600, "Vorquill"));
    new AtPass(2, [] {
      for (int i = 0; i < kErrors; ++i) {
        ASSERT_TRUE(MakeStrayXError());
        Window::PumpMessages();
      }
      Window::QuitCommand();
    });
    Window::MainLoop(nullptr);
    EXPECT_EQ(Platform::EndRequested().cause, Platform::EndRequest::Cause::kNone);
    EXPECT_TRUE(Platform::HasGameWindow());
    Window::Shutdown();
    EndCaseChild(0);
  }
  TempDir dir;
  EXPECT_EQ(RunCaseInChild(dir.path(), {{"VQ_MSGBOX", "log"}}, kChildSeconds), 0);
  const std::string log = ReadBytes(dir.File("Console.txt"));
  EXPECT_EQ(CountOf(log, "X error BadWindow (invalid Window parameter) on request "), kLogged) << log;
  EXPECT_EQ(CountOf(log, ": the window is whole, going on\n"), kLogged - 1) << log;
  EXPECT_EQ(CountOf(log, ": the window is whole, going on (later ones are not logged)\n"), 1) << log;
  EXPECT_FALSE(std::ifstream(dir.File("kept.txt")).good()) << "an abrupt end";
}

// A main thread that never comes back to its loop: the watch's own thread says the last words
// once the bound has passed, and ends the process.
TEST(EndRequest, AnOrdinaryEndThatOverrunsItsBoundIsCutAfterTheLastWords) {
  if (IsCaseChild()) {
    StartChild();
    ASSERT_TRUE(Window::InitEngine(nullptr, -1, false, 800, 600, "Vorquill"));
    raisedAt = Platform::Counter();
    raise(SIGHUP);
    for (;;) Platform::SleepMilliseconds(100);
  }
  TempDir dir;
  EXPECT_EQ(RunCaseInChild(dir.path(), {}, kChildSeconds), 128 + SIGHUP);
  const std::string log = ReadBytes(dir.File("Console.txt"));
  EXPECT_EQ(CountOf(log, "The terminal hung up (SIGHUP), and the program did not end within 4 seconds: ending at once.\n"),
            1)
      << log;
  std::istringstream kept(ReadBytes(dir.File("kept.txt")));
  std::string thread;
  int64_t afterMs = -1;
  kept >> thread >> afterMs;
  EXPECT_EQ(thread, "other");
  EXPECT_GE(afterMs, int64_t(Platform::kOrdinaryEndMs)) << "the words came before the bound";
}

}  // namespace
