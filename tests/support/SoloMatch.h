#pragma once
// A solo match in this process, as the running game plays one: the game's own start-up
// (archives, physics world, engine objects, long-lived screens, sounds and art, network
// hooks) in a folder that shows the built game folder, a mission read from "Maps.arch",
// then `Match::StartMatch` for one local player, which wakes the battlefield view. Each
// Frame pumps the window's events (injected input among them) and runs one kernel pass on
// a frame clock the test drives; the back buffer then holds what the pass drew.
//
// Needs a display (the tests run under Xvfb) and a test target that links the game's main
// module. One SoloMatch at a time.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/Kernel.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/main/Game.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/BattleView.h"
#include "game/world/GameThread.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "platform/Clock.h"
#include "platform/InputDevices.h"
#include "script/Runtime.h"
#include "support/GlContext.h"
#include "support/TempDir.h"
#include "support/TestGuest.h"

class SoloMatch {
 public:
  // `mission` names a member of "Maps.arch" ("Crossfire.mis"); empty plays the built-in
  // default map.
  explicit SoloMatch(const std::string& mission = "Crossfire.mis", uint32_t seed = 7) : dir_(TempDir::kEnter) {
    if (!window_.ok() || dir_.path().empty()) return;
    for (const auto& entry : std::filesystem::directory_iterator(VQ_GAME_DIR)) {
      std::error_code ignored;
      std::filesystem::create_symlink(entry.path(), dir_.File(entry.path().filename().string()), ignored);
    }
    setenv("VQ_MSGBOX", "log", 1);
    setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
    // The real pointer is parked outside every window (see InputFrames).
    Platform::WarpMouse(4000, 4000);
    Window::clock = &Now;
    Window::UpdateFrameTime();
    Math::BuildTrigTables();
    // The start-up of WinMain: the links first, then after its window, in its order.
    Game::InstallLinks();
    Game::MountArchives();
    Game::ConfigureObjectManager();
    Game::CreateEngineObjects();
    Game::CreateScreens();
    Script::CreateScriptObjects(TestGuest());
    Game::LoadSoundsAndArt();
    Game::InstallNetwork();
    Frame();
    // The splash screen would hand over to the main menu; a match needs neither.
    if (Kernel::Thread* splash = Kernel::FindThread("Splash Screen")) splash->Kill();
    Frame();
    // The map's own draws (a file's random fields) come from the seeded generator.
    Game::TheGameThread->SetSeed(seed);
    Seat();
    if (!LoadMission(mission)) return;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.sandbox = 0;  // as the host page leaves it
    }
    Match::StartGameFromWaitRoom(seed);
    ok_ = Match::TurnCounter == 1 && view() != nullptr && !view()->IsSleeping();
  }
  ~SoloMatch() {
    if (Match::TurnCounter != -1) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
    // The program's own end of a run: a later match in this process starts afresh.
    Game::DestroyEngineObjects();
    while (Kernel::Thread* task = Kernel::RunningHead()) {
      task->SetProtected(false);
      Kernel::RemoveThread(task);
    }
    Manager::TheObjectManager.RemoveAll();
    Game::TheGameThread = nullptr;
    Window::clock = &Platform::Milliseconds;
  }
  SoloMatch(const SoloMatch&) = delete;
  SoloMatch& operator=(const SoloMatch&) = delete;

  bool ok() const { return ok_; }
  RenderGameThread* view() const { return TheRenderGameThread; }

  void Frame(uint32_t milliseconds = 16) {
    now += milliseconds;
    Window::PumpMessages();
    Kernel::RunFrame();
  }
  // Frames of 100 ms until the planning clock has come down to its limit, or six seconds of
  // them: the start's grace is over, and what the clock shows from now on is the turn's own.
  void FramesToPlanningLimit() {
    for (int i = 0; i < 60 && view()->planningLeft > view()->planningLimit; ++i) Frame(100);
  }
  static std::array<uint8_t, 4> PixelAt(int x, int yFromTop) { return GlContext::PixelAt(x, yFromTop); }

  static inline uint32_t now = 1000;

 private:
  static uint32_t Now() { return now; }

  // The mission browser's load of a map by name; no name is the built-in default map.
  static bool LoadMission(const std::string& name) {
    std::string error;
    return Mission::Load(name.empty() ? nullptr : name.c_str(), &error);
  }

  // One local player who chose no squad (the match start deals him one after the seed); the
  // wait room's Start Game starts the match. The records start as a fresh run of the game has
  // them: the game keeps a player's money and items from one match to the next (the components
  // his ships bring back at a match's end among them), and an earlier match in this process is
  // not this one's past.
  static void Seat() {
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      for (Match::PlayerRecord& r : Match::PlayerTable) r = Match::PlayerRecord{};
      Match::InitPlayerTable();
      Match::PlayerCount = 1;
      Match::ActivePlayerCount = 1;
      Match::LocalPlayer = 0;
      Match::SetNetworkMode(0);
      Match::PlayerTable[0].squad = 255;
    }
  }

  GlContext window_;
  TempDir dir_;
  bool ok_ = false;
};
