#pragma once
// Drives the real game in this process: a task that runs last in every kernel pass and works
// through a list of steps (injected clicks, keys and text, waits for a screen, checks and
// screenshots), then quits. Screenshots go beside the test's build as BMP files. The run starts
// as a new process's does (FreshRun.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "FreshRun.h"
#include "engine/core/Bmp.h"
#include "engine/core/Console.h"
#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "engine/services/gui/GuiSet.h"
#include "game/world/GameThread.h"
#include "platform/InputDevices.h"

class ScreenScript : public Kernel::Thread {
 public:
  using Step = std::function<bool()>;
  // How long one step may wait: it only ends a step that failed. A machine busy with other
  // tests has taken more than a minute to show the splash screen.
  static constexpr std::chrono::seconds kStepLimit{180};

  explicit ScreenScript(const std::string& shotPrefix)
      : Kernel::Thread("ScreenScript", -1, false),
        shotPrefix_((std::filesystem::current_path() / shotPrefix).string()) {
    StartAsAFreshRun();
  }

  void Add(const Step& step) { steps_.push_back(step); }
  void Wait(int passes) {
    auto left = std::make_shared<int>(passes);
    Add([left] { return --*left <= 0; });
  }
  void Until(const std::function<bool()>& condition, const std::string& what) {
    Add([this, condition, what] {
      current_ = what;
      return condition();
    });
  }
  void Do(const std::function<void()>& action) {
    Add([action] {
      action();
      return true;
    });
  }
  void Move(int x, int y) {
    Do([x, y] { Platform::PushMouseMotion(x, y); });
    Wait(2);
  }
  void Click(int x, int y, int button = 0) {
    Move(x, y);
    Do([x, y, button] { Platform::PushMouseButton(button, true, x, y); });
    Wait(2);
    Do([x, y, button] { Platform::PushMouseButton(button, false, x, y); });
    Wait(3);
  }
  // A click at a point a step worked out while the script ran.
  void ClickAt(std::shared_ptr<std::pair<int, int>> p) {
    Do([p] { Platform::PushMouseMotion(p->first, p->second); });
    Wait(2);
    Do([p] { Platform::PushMouseButton(0, true, p->first, p->second); });
    Wait(2);
    Do([p] { Platform::PushMouseButton(0, false, p->first, p->second); });
    Wait(3);
  }
  void Key(int scanCode) {
    Do([scanCode] { Platform::PushKeyEvent(scanCode, true); });
    Wait(2);
    Do([scanCode] { Platform::PushKeyEvent(scanCode, false); });
    Wait(2);
  }
  void Type(const std::string& text) {
    Do([text] { Platform::PushTextEvent(text.c_str()); });
    Wait(3);
  }
  void Shot(const std::string& name) {
    Add([this, name] {
      int w = 0, h = 0;
      const uint8_t* rgb = Window::CaptureWindow(&w, &h);
      if (rgb != nullptr) {
        Core::WriteBmp((shotPrefix_ + "-" + name + ".bmp").c_str(), rgb, w, h);
        shot_.assign(rgb, rgb + size_t(w) * size_t(h) * 3);
        width_ = w;
        height_ = h;
      }
      return true;
    });
  }
  // The last screenshot's pixel at (x, y) from the top left.
  const uint8_t* At(int x, int y) const {
    static const uint8_t kNone[3] = {0, 0, 0};
    if (shot_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return kNone;
    return &shot_[(size_t(height_ - 1 - y) * size_t(width_) + size_t(x)) * 3];
  }

  void Run() override {
    ++pass_;
    // The real pointer is parked outside the window first; its crossing events arrive within
    // a few passes, and only then the script's own.
    if (pass_ == 1) Platform::WarpMouse(4000, 4000);
    if (pass_ < 8 || done_) return;
    if (at_ >= steps_.size()) {
      done_ = true;
      Window::QuitCommand();
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (stepStart_ == std::chrono::steady_clock::time_point()) stepStart_ = now;
    if (steps_[at_]()) {
      ++at_;
      stepStart_ = std::chrono::steady_clock::time_point();
      current_.clear();
    } else if (now - stepStart_ > kStepLimit) {
      ADD_FAILURE() << "step " << at_ << " never came true: " << current_;
      done_ = true;
      Window::QuitCommand();
    }
  }

  bool Finished() const { return at_ >= steps_.size(); }

 private:
  std::string shotPrefix_;
  std::vector<Step> steps_;
  size_t at_ = 0;
  int pass_ = 0;
  std::chrono::steady_clock::time_point stepStart_;
  bool done_ = false;
  std::string current_;
  std::vector<uint8_t> shot_;
  int width_ = 0, height_ = 0;
};

// A folder that holds the built game's data, for the game to start in: every entry of the
// game folder but the programs and what a game writes itself.
// How many lines of the console's history read exactly so (a message box the game showed is
// there as "[caption] text").
inline int ConsoleLines(const std::string& text) {
  int n = 0;
  for (int i = 0; Console::theConsole != nullptr && Console::theConsole->GetLine(i) != nullptr; ++i)
    n += text == Console::theConsole->GetLine(i) ? 1 : 0;
  return n;
}

// A screen task of that name exists and is awake.
inline bool Awake(const char* name) {
  Kernel::Thread* t = Kernel::FindThread(name);
  return t != nullptr && !t->IsSleeping();
}

// A console line that begins with the text, among the lines the console keeps.
inline bool ConsoleSaid(const std::string& start) {
  for (int i = 0; Console::theConsole != nullptr && Console::theConsole->GetLine(i) != nullptr; ++i)
    if (std::string(Console::theConsole->GetLine(i)).rfind(start, 0) == 0) return true;
  return false;
}

// From the splash, clicked away, to the main menu.
inline void ToMainMenu(ScreenScript* s) {
  s->Until([] { return Kernel::FindThread("Splash Screen") != nullptr; }, "the splash");
  s->Wait(5);
  s->Click(600, 420);
  s->Until([] { return Awake("MenuScreenThread"); }, "the main menu");
}

// From the splash through the login screen: the saved name, the typed password "secret",
// and the login pressed.
inline void LogIn(ScreenScript* s) {
  ToMainMenu(s);
  s->Wait(10);
  s->Click(400, 340);
  s->Until([] { return Awake("ConnectScreen"); }, "the login screen");
  s->Wait(10);
  s->Click(410, 240);
  s->Type("secret");
  s->Click(700, 520);
  s->Click(308, 278);
  s->Click(460, 330);
}

// Logged in, into the lobby room.
inline void ToLobbyRoom(ScreenScript* s) {
  LogIn(s);
  s->Until([] { return Awake("LobbyWaitThread"); }, "the lobby room");
}

// A click at (x, y), made again every so often until the condition holds: a busy machine
// may miss a click on a screen that has only just woken. Only for clicks that do nothing
// once they have taken effect.
inline void ClickUntil(ScreenScript* s, int x, int y, const std::function<bool()>& condition, const std::string& what) {
  auto pass = std::make_shared<int>(0);
  s->Until(
      [x, y, condition, pass] {
        if (*pass == 0 && condition()) return true;
        const int step = (*pass)++;
        if (step == 0) Platform::PushMouseMotion(x, y);
        if (step == 2) Platform::PushMouseButton(0, true, x, y);
        if (step == 4) Platform::PushMouseButton(0, false, x, y);
        if (step == 120) *pass = 0;
        return false;
      },
      what);
}

// The battlefield waiting for this machine's plan: the game thread asleep, ADVANCE shown.
inline bool Planning() {
  if (Game::TheGameThread == nullptr || !Game::TheGameThread->IsSleeping() || GUI::theGuiSet == nullptr) return false;
  const GUI::PageButton* advance = GUI::theGuiSet->GetCheckBox("ADVANCE");
  return advance != nullptr && advance->hidden == 0;
}

inline void LinkGameFolder(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(VQ_GAME_DIR)) {
    const std::string name = entry.path().filename().string();
    // What a program writes there (a run of the game or vqsim in the game folder) is no part of it.
    if (entry.path().extension() == ".exe" || name == "Console.txt" || name == "LoginData.dat" || name == "TempRep.rep")
      continue;
    if (entry.is_directory()) std::filesystem::create_directory_symlink(entry.path(), dir + "/" + name);
    else std::filesystem::create_symlink(entry.path(), dir + "/" + name);
  }
}
