#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Particles.h"
#include "engine/services/gfx/Texture.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputThread.h"
#include "game/ai/AI.h"
#include "game/main/Game.h"
#include "game/main/SplashScreen.h"
#include "game/match/NamedCalls.h"
#include "game/replays/Replay.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "game/screens/BattleView.h"
#include "game/screens/Decals.h"
#include "game/screens/FrontEnd.h"
#include "game/screens/LobbyRoom.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/ShipDisplay.h"
#include "game/screens/WaitRoom.h"
#include "game/screens/GameParticles.h"
#include "game/screens/SoundFx.h"
#include "game/screens/StatsScreen.h"
#include "game/screens/BlackboardOverlay.h"
#include "game/world/PlayerTable.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/Collision.h"
#include "game/world/Fx.h"
#include "game/world/GameData.h"
#include "game/world/ScriptApi.h"
#include "game/world/GameRandom.h"
#include "game/world/GameThread.h"
#include "game/world/KeyedTexture.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/world/NamedCallTable.h"
#include "game/world/ObjectManager.h"
#include "game/world/Removal.h"
#include "game/world/Wormholes.h"
#include "platform/Display.h"
#include "platform/EndWatch.h"
#include "platform/Guest.h"
#include "platform/MessageBox.h"
#include "script/Runtime.h"

namespace Game {

int32_t mapsArchiveIndex = -1;
uint32_t startupArt[kStartupArtCount] = {};
uint32_t ringTexture = 0;
uint32_t shadingTexture = 0;
GUI::Font* normalFont = nullptr;
GUI::Font* bigFont = nullptr;
GUI::Font* hugeFont = nullptr;

namespace {

FILE* turnLog = nullptr;

enum class Loader { Texture20, Texture27, Keyed, Mask, Ring, Shading, GameArt, ButtonSkins, TextBox, Image, Icons };
enum class Filters { Keep, Nearest, Linear, LinearThenNearest };

struct ArtRow {
  const char* file;
  Loader loader;
  Filters filters;
  bool bind;  // bind the texture before setting its filters
};

constexpr ArtRow kArt[] = {
    {"Ships\\ShipWarp.bmp", Loader::Texture20, Filters::Keep, false},
    {"Ships\\Random.bmp", Loader::Keyed, Filters::Keep, false},
    {"Misc\\NoPick.bmp", Loader::Keyed, Filters::Keep, false},
    {"Missiles\\IonLaunch.bmp", Loader::Keyed, Filters::Keep, false},
    {"Misc\\Target.bmp", Loader::Keyed, Filters::Keep, false},
    {"Missiles\\Timing.bmp", Loader::Keyed, Filters::Keep, false},
    {"Missiles\\Disabled.bmp", Loader::Keyed, Filters::Keep, false},
    {"Missiles\\Destructing.bmp", Loader::Keyed, Filters::Keep, false},
    {nullptr, Loader::Ring, Filters::Keep, false},
    {"Misc\\ScannerPing.bmp", Loader::Texture20, Filters::Keep, false},
    {"Ships\\ShipQuota.bmp", Loader::Keyed, Filters::Nearest, true},
    {"Misc\\Gradient.bmp", Loader::Texture27, Filters::Keep, false},
    {nullptr, Loader::Shading, Filters::Keep, false},
    {nullptr, Loader::GameArt, Filters::Keep, false},
    {"Misc\\Part.bmp", Loader::Keyed, Filters::Nearest, false},
    {"Misc\\Cursor.bmp", Loader::Keyed, Filters::Nearest, false},
    {"Misc\\Selector_Border.bmp", Loader::Keyed, Filters::Linear, false},
    {"Misc\\Selector_Color.bmp", Loader::Keyed, Filters::LinearThenNearest, false},
    {"Misc\\ShipBracket.bmp", Loader::Keyed, Filters::Keep, false},
    {nullptr, Loader::ButtonSkins, Filters::Keep, false},
    {"TextBoxes\\TextBox.bmp", Loader::TextBox, Filters::Keep, false},
    {"Misc\\PlayerPilots.bmp", Loader::Image, Filters::Keep, false},
    {"Misc\\IngameMenu.bmp", Loader::Keyed, Filters::Keep, false},
    {"Misc\\ShipModOverlay.bmp", Loader::Keyed, Filters::Keep, false},
    {"Components\\MagicComp.bmp", Loader::Keyed, Filters::Keep, false},
    {"Missiles\\MagicMissile.bmp", Loader::Keyed, Filters::Keep, false},
    {"Upgrades\\MagicUpgrade.bmp", Loader::Keyed, Filters::Keep, false},
    {"Misc\\Base.bmp", Loader::Texture20, Filters::Keep, false},
    {"Misc\\BaseBorder.bmp", Loader::Texture20, Filters::Keep, false},
    {"Misc\\Spawn.bmp", Loader::Keyed, Filters::Keep, false},
    {"Misc\\Spawn.bmp", Loader::Mask, Filters::Keep, false},
    {"Misc\\SpawnGradient.bmp", Loader::Texture20, Filters::Keep, false},
    {"Misc\\HudGround.bmp", Loader::Keyed, Filters::Keep, false},
    {"Misc\\HudGroundLit.bmp", Loader::Keyed, Filters::Keep, false},
    {nullptr, Loader::Icons, Filters::Keep, false},
};

constexpr int CountFileRows() {
  int n = 0;
  for (const ArtRow& row : kArt) n += row.file != nullptr ? 1 : 0;
  return n;
}
static_assert(CountFileRows() == kStartupArtCount, "one slot per art file");

struct ButtonSkin {
  int32_t width, height;
  const char *normal, *hover, *disabled, *pressed;
};

constexpr ButtonSkin kButtonSkins[] = {
    {224, 54, "Buttons\\ShipSelectNorm.bmp", "Buttons\\ShipSelectHover.bmp", "Buttons\\ShipSelectNo.bmp",
     "Buttons\\ShipSelectPress.bmp"},
    {100, 32, "Buttons\\100WideNorm.bmp", "Buttons\\100WideHover.bmp", "Buttons\\100WideNo.bmp",
     "Buttons\\100WidePress.bmp"},
    {16, 16, "Buttons\\SD_Norm.bmp", "Buttons\\SD_Hover.bmp", "Buttons\\SD_Norm.bmp", "Buttons\\SD_Press.bmp"},
    {16, 16, "Buttons\\SDOff_Norm.bmp", "Buttons\\SDOff_Hover.bmp", "Buttons\\SDOff_No.bmp",
     "Buttons\\SDOff_Press.bmp"},
    {75, 16, "Buttons\\AdvanceNorm.bmp", "Buttons\\AdvanceHover.bmp", "Buttons\\AdvanceNo.bmp",
     "Buttons\\AdvancePress.bmp"},
    {16, 16, "Buttons\\TargetNorm.bmp", "Buttons\\TargetHover.bmp", nullptr, "Buttons\\TargetPress.bmp"},
    {16, 16, "Buttons\\TimingNorm.bmp", "Buttons\\TimingHover.bmp", nullptr, "Buttons\\TimingPress.bmp"},
    {16, 16, "Buttons\\UpgradeNorm.bmp", "buttons\\UpgradeHover.bmp", nullptr, "Buttons\\UpgradePress.bmp"},
    {16, 16, "Buttons\\NoUpgradeNorm.bmp", "buttons\\NoUpgradeHover.bmp", nullptr, "Buttons\\NoUpgradePress.bmp"},
    {150, 28, "Buttons\\LvlUpNorm.bmp", "Buttons\\LvlUpHover.bmp", nullptr, "Buttons\\LvlUpPress.bmp"},
    {16, 16, "Buttons\\CheckBoxOnNorm.bmp", "Buttons\\CheckBoxOnHover.bmp", nullptr,
     "Buttons\\CheckBoxOnPress.bmp"},
    {16, 16, "Buttons\\CheckBoxOffNorm.bmp", "Buttons\\CheckBoxOffHover.bmp", nullptr,
     "Buttons\\CheckBoxOffPress.bmp"},
};

void SetFilters(int32_t code) {
  Gfx::SetMagFilter(code);
  Gfx::SetMinFilter(code);
}

uint32_t LoadArtRow(const ArtRow& row) {
  switch (row.loader) {
    case Loader::Texture20: return Gfx::LoadTexture(row.file, nullptr, nullptr, 20, false);
    case Loader::Texture27: return Gfx::LoadTexture(row.file, nullptr, nullptr, 27, false);
    case Loader::Keyed: return Gfx::LoadKeyedTexture(row.file, nullptr, nullptr);
    case Loader::Mask: return Gfx::LoadMaskTexture(row.file, nullptr, nullptr);
    case Loader::Ring: return ringTexture = MakeRingTexture();
    case Loader::Shading: return shadingTexture = MakeShadingTexture();
    case Loader::Image: return GUI::LoadImageTexture(row.file, nullptr, nullptr);
    case Loader::TextBox: GUI::AddTextBoxSkin(8, 20, row.file); return 0;
    case Loader::GameArt:
      Asteroids::LoadTextures();
      Wormholes::LoadTexture();
      Barriers::LoadTextures();
      Script::RegisterApi();
      Match::InitPlayerTable();
      LoadStartupGameData();
      Effects::LoadArt();
      Stats::LoadArt();
      Decals::LoadAll();
      return 0;
    case Loader::ButtonSkins:
      for (const ButtonSkin& s : kButtonSkins) {
        const int32_t index = GUI::AddButtonSkin(s.width, s.height, s.normal, s.hover, s.disabled, s.pressed);
        if (s.width == 100) Screens::art.wideButton = index;
      }
      return 0;
    case Loader::Icons: WaitRoom::LoadPlayerStateIcons(); return 0;
  }
  return 0;
}

// The battlefield view's textures, by their art rows.
uint32_t ArtOf(const char* file, Loader loader) {
  int kept = 0;
  for (const ArtRow& row : kArt) {
    if (row.file == nullptr) continue;
    if (row.loader == loader && std::strcmp(row.file, file) == 0) return startupArt[kept];
    ++kept;
  }
  return 0;
}

void GiveViewItsArt() {
  RenderGameThread::Art art;
  art.ring = ringTexture;
  art.shading = shadingTexture;
  art.target = ArtOf("Misc\\Target.bmp", Loader::Keyed);
  art.scanner = ArtOf("Misc\\ScannerPing.bmp", Loader::Texture20);
  art.gradient = ArtOf("Misc\\Gradient.bmp", Loader::Texture27);
  art.selectorColour = ArtOf("Misc\\Selector_Color.bmp", Loader::Keyed);
  art.selectorBorder = ArtOf("Misc\\Selector_Border.bmp", Loader::Keyed);
  art.base = ArtOf("Misc\\Base.bmp", Loader::Texture20);
  art.baseBorder = ArtOf("Misc\\BaseBorder.bmp", Loader::Texture20);
  art.spawn = ArtOf("Misc\\Spawn.bmp", Loader::Keyed);
  art.spawnMask = ArtOf("Misc\\Spawn.bmp", Loader::Mask);
  art.spawnGlow = ArtOf("Misc\\SpawnGradient.bmp", Loader::Texture20);
  art.randomShip = ArtOf("Ships\\Random.bmp", Loader::Keyed);
  art.pilots = ArtOf("Misc\\PlayerPilots.bmp", Loader::Image);
  art.spark = ArtOf("Misc\\Part.bmp", Loader::Keyed);
  art.cursor = ArtOf("Misc\\Cursor.bmp", Loader::Keyed);
  art.ground = ArtOf("Misc\\HudGround.bmp", Loader::Keyed);
  art.groundLit = ArtOf("Misc\\HudGroundLit.bmp", Loader::Keyed);
  RenderGameThread::SetArt(art);
  ShipDisplay::Art belts;
  belts.sideHighlight = ArtOf("Misc\\ShipModOverlay.bmp", Loader::Keyed);
  ShipDisplay::SetArt(belts);
}

// What saves killed at work left: in the game folder and the folders below it, and beside the
// kept files that may be links to files elsewhere.
void RemoveStaleFiles() {
  FileSys::RemoveKilledSaves({LobbyLogin::kLoginFile, "GameData.dat", "BACKUP_GameData.dat", "Console.txt",
                              "ConSettings.txt", Replay::kTempFile, Replay::kCatchUpFile});
}

}  // namespace

uint32_t StartupTexture(const char* file) {
  int kept = 0;
  for (const ArtRow& row : kArt) {
    if (row.file == nullptr) continue;
    if (std::strcmp(row.file, file) == 0) return startupArt[kept];
    ++kept;
  }
  return 0;
}

bool CloseTurnLog() {
  if (turnLog != nullptr) std::fclose(turnLog);
  turnLog = nullptr;
  return true;
}

void ConfigureObjectManager() {
  World::ConfigureObjectManager(&OnCollision, &OnObjectRemoved);
  AI::InitLaunchThreshold();
}

void CreateEngineObjects() {
  new Gfx::GfxEngine();
  Input::InputThread::Start();
  normalFont = new GUI::Font("Misc\\Font.bmp", 0);
  bigFont = new GUI::Font("Misc\\FontBig.bmp", 0);
  hugeFont = new GUI::Font("Misc\\MASSIVEFREAKINGFONT.bmp", 0);
  // Effects draw from the turn's generator, so every machine counts the same draws.
  Particles::randomDraw = &Rand;
  GUI::theGuiSet = new GUI::GuiSet();  // lives until the end of the run
  GUI::theGuiSet->Load("GUIs\\VQDefault.gui");
  GUI::SetDefaultFonts(normalFont, normalFont);
  RenderGameThread::SetFonts(normalFont, bigFont, hugeFont);
}

void CreateScreens() {
  // Each sleeps until woken; its OnSleep runs before its Init.
  auto asleep = [](Kernel::Thread* task) { task->Sleep(-1); };
  asleep(new RenderGameThread());
  asleep(new BlackboardThread(1));
  asleep(new BlackboardThread(0));
  asleep(new Stats::StatsThread());
  Game::TheGameThread = new GameThread();
  asleep(Game::TheGameThread);
  asleep(new WaitRoomThread());
  asleep(new LobbyLogin::MenuScreenThread());
  asleep(new LobbyWait::LobbyWaitThread());
  new SplashScreen();
}

void LoadSoundsAndArt() {
  SoundFx::Init();
  const char* soundFiles[4] = {"Sounds\\SDActivated.wav", "Sounds\\SDDeactivated.wav", "Sounds\\ArmMissile.wav",
                               "Sounds\\DisarmMissile.wav"};
  for (int i = 0; i < 4; ++i) SoundFx::panelSounds[i] = SoundFx::Load(soundFiles[i], 1.0f, 0);
  int kept = 0;
  for (const ArtRow& row : kArt) {
    const uint32_t id = LoadArtRow(row);
    if (row.bind) Gfx::BindTexture(id);
    switch (row.filters) {
      case Filters::Keep: break;
      case Filters::Nearest: SetFilters(0); break;
      case Filters::Linear: SetFilters(1); break;
      case Filters::LinearThenNearest:
        SetFilters(1);
        SetFilters(0);
        break;
    }
    if (row.file != nullptr) startupArt[kept++] = id;
    if (row.file != nullptr && std::strcmp(row.file, "Misc\\Part.bmp") == 0) GameFx::SparkTexture = id;
  }
  GameFx::ExhaustTexture = Gfx::LoadKeyedTexture("Misc\\Exhaust.bmp", nullptr, nullptr);
  GameFx::WarpMoteTexture = Gfx::LoadKeyedTexture("Misc\\WarpMote.bmp", nullptr, nullptr);
  GiveViewItsArt();
  InstallScreenArt();
  new ASDFSDFSDF();
}

void InstallNetwork() {
  Match::InstallHostCallbacks();
  InstallLobby();
  // Keep-alives are paced by the frame timer, and a connect that waits keeps the window alive.
  Network::Network::SetFrameClock(&Window::SharedRunningSeconds);
  Network::Network::SetMessagePump(&Window::PumpMessages);
  if (Network::Network::Instance() == nullptr) new Network::Network(20536, kVersion, "Player");
  Match::RegisterNamedCalls();
}

void DestroyEngineObjects() {
  // A game quit while hosting or joined still has the match session's watchdog running: it
  // ends with the session, before the peer it watches.
  Match::EndSession();
  // The network's service thread prints and runs the game's callbacks: it ends first, before
  // anything it may touch (the console goes last, in the engine's shutdown).
  delete Network::Network::Instance();
  // The script objects hold guest memory and go before the guest.
  Script::DestroyScriptObjects();
  // The GUI's skins and the fonts go while the window that holds their textures is there;
  // nothing keeps pointing at them.
  delete GUI::theGuiSet;
  GUI::theGuiSet = nullptr;
  GUI::ClearButtonSkins();
  GUI::ClearTextBoxSkins();
  GUI::SetDefaultFonts(nullptr, nullptr);
  RenderGameThread::SetFonts(nullptr, nullptr, nullptr);
  delete normalFont;
  delete bigFont;
  delete hugeFont;
  normalFont = bigFont = hugeFont = nullptr;
  // And the dissolve's copy of the screen, a texture of this window.
  Backdrop::FreeTextures();
}

int WinMain() {
  if (HandOverToLauncher()) return 0;
  RemoveStaleFiles();
  Console::CreateConsole();

  // Mission scripts run in the guest; a game that could not run them would break at the first
  // match, so a guest that will not start ends the program here, having said why.
  std::string guestError;
  const std::unique_ptr<Platform::Guest> guest = Platform::Guest::Create(&guestError);
  if (!guest) {
    const std::string text = "Mission scripts cannot run on this machine (" + guestError + ").";
    Platform::MessageBox("Vorquill", text.c_str(), Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
    Console::DestroyConsole();
    return 1;
  }
  Script::CreateScriptObjects(*guest);
  // The layers' links first: everything after may reach through them.
  InstallLinks();
  if (!World::StartupCheck("Vorquill", EmptySlots())) {
    Script::DestroyScriptObjects();
    Console::DestroyConsole();
    return 1;
  }

  Window::SetPixelFormatRequest(32, 8, 1);
  const bool fullScreen =
      Platform::MessageBox("Fullscreen", "Fullscreen mode?", Platform::kMessageBoxYesNo | Platform::kMessageBoxIconInformation) ==
      Platform::kAnswerYes;
  static const int kInstance = 0;  // this program's instance: there is always one
  if (!Window::InitEngine(&kInstance, 101, fullScreen, 800, 600, "Vorquill")) {
    // The window or its GL context could not be made and the user has been told why;
    // nothing can be drawn, so end here rather than at the first GL call.
    Script::DestroyScriptObjects();
    Console::DestroyConsole();
    return 1;
  }
  Console::theConsole->StartLog(true, "Console.txt", 10, true);
  for (int i = 0; i < 3; ++i) Platform::ShowSystemCursor(false);
  MountArchives();
  CloseTurnLog();

  ConfigureObjectManager();
  CreateEngineObjects();
  CreateScreens();
  LoadSoundsAndArt();
  InstallNetwork();

  Window::MainLoop(nullptr);

  CloseTurnLog();
  DestroyEngineObjects();
  // The screens' tasks and the window go with the run that made them, not at some later exit.
  Window::Shutdown();
  // So does a match quit in the middle: no turn of it is left counting for a later run.
  Match::TurnCounter = -1;
  // Ended on a signal, the status says which.
  return Platform::EndExitStatus();
}

}  // namespace Game
