/*
 * Starts the mission editor, runs its main loop and draws the editing screen. WinMain installs the
 * links, opens the window, then creates the graphics engine, the shared fonts and skins, the game
 * data, the three screens, the menu and the modules, and takes them down once the loop returns.
 * While the editing screen is awake, its Run turns the mouse position into map units and passes it
 * to each module in list order. The save and open buttons instead wake another screen and put this
 * one to sleep. The menu's callbacks work on the same shared state, the game type and the list of
 * modules.
 */
#include "editor/Editor.h"

#include <cstring>

#include "engine/services/gui/FileDialog.h"
#include "editor/GameDataLoader.h"
#include "editor/MissionIo.h"
#include "editor/Module.h"
#include "editor/Modules.h"
#include "engine/services/gui/BracketTextBox.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/core/WindowHooks.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"
#include "engine/services/input/InputThread.h"
#include "game/world/Fx.h"
#include "game/world/Links.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/EndWatch.h"
#include "platform/MessageBox.h"

namespace Editor {

// The value is the number BuildMenu attached to the clicked item, 0 to 2.
void SetGameType(GUI::TreeItem*, intptr_t type) { gameType = int32_t(type); }

void ResetMap(GUI::TreeItem*, intptr_t) {
  if (Platform::MessageBox("Reset", "Reset map?", Platform::kMessageBoxYesNo) != Platform::kAnswerYes) return;
  for (Module* m = FirstModule(); m != nullptr; m = m->Next()) m->Reset();
}

void ShowResetTooltip(GUI::TreeItem*, intptr_t) { GUI::ShowTooltip("Delete all map features", nullptr, nullptr); }

EditorThread::EditorThread() : Kernel::Thread("EditorThread", 500, true) {}

namespace {

// A button of the panel with its label; true when it was clicked.
bool PanelButton(float x, float y, const char* label) {
  // On the frame of the click the label is left out, since the callers hand over to another screen
  // at once.
  if (GUI::DoButton(x, y, 0.0f, wideButtonSkin, nullptr, true, false)) return true;
  if (textFont != nullptr) textFont->DrawText(x, y, 1.0f, true, label);
  return false;
}

// Ends the editing screen's frame early. Run returns straight after this and does not reach its
// own End2D, so the Begin2D at its top is closed here. The sleep has no time limit: this screen
// stays idle until another wakes it.
void HandOver(Kernel::Thread* self, Kernel::Thread* next, Gfx::GfxEngine* gfx) {
  if (next != nullptr) next->Wake();
  self->Sleep(-1);
  if (gfx != nullptr) gfx->End2D();
}

}  // namespace

void EditorThread::Run() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx != nullptr) {
    gfx->Begin2D(0, 0, 800, 600);
    gfx->Colour3(0.0f, 0.0f, 0.0f);
    gfx->DrawQuad(400.0f, 300.0f, 400.0f, 300.0f);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    gfx->SetLineWidth(1.0f);
    gfx->SetLineSmooth(false);
    // The map's shapes are flat and drawn whichever way they wind.
    gfx->SetCulling(false);
    gfx->DrawLine(Math::Vector3(200.0f, 568.0f, 0.0f), Math::Vector3(200.0f, 0.0f, 0.0f));
    gfx->DrawLine(Math::Vector3(0.0f, 568.0f, 0.0f), Math::Vector3(200.0f, 568.0f, 0.0f));
  }
  // In the frame of a hand-over the modules are neither drawn nor run.
  if (PanelButton(50.0f, 584.0f, "Save")) return HandOver(this, saveThread, gfx);
  if (PanelButton(150.0f, 584.0f, "Open")) return HandOver(this, missionOpener, gfx);

  const float mouseX = in != nullptr ? in->MouseX() : 0.0f;
  const float mouseY = in != nullptr ? in->MouseY() : 0.0f;
  // Turns window pixels into map units: a mouse at x 650 is 150 of 300 pixels right of the centre,
  // so mx is half of kMapMax. This must stay the inverse of the transform in enterMap, or clicks
  // land beside what is drawn.
  const float mx = (mouseX - kViewCentreX) / kViewHalf * MissionFile::kMapMax;
  const float my = (mouseY - kViewCentreY) / kViewHalf * MissionFile::kMapMax;

  // Each call pushes one matrix and needs one PopMatrix, both around a panel and after the loop.
  auto enterMap = [gfx] {
    if (gfx == nullptr) return;
    gfx->PushMatrix();
    gfx->Translate(kViewCentreX, kViewCentreY, 0.0f);
    gfx->Scale(kScale, kScale, kScale);
  };
  enterMap();
  // The list's order decides who gets a click: a module that uses a press marks it as seen, and
  // the ones after it then ignore it.
  for (Module* m = FirstModule(); m != nullptr; m = m->Next()) {
    m->Edit(mx, my, kScale);
    if (IsSelectedModule(m)) {
      // The panel is laid out in window pixels, so the map's transform is dropped for it and
      // entered again for the modules that follow. The push and pop stay balanced whether or not a
      // panel is drawn.
      if (gfx != nullptr) gfx->PopMatrix();
      m->Panel(Math::Vector3(0.0f, 300.0f, 0.0f));
      enterMap();
    }
  }
  if (gfx != nullptr) gfx->PopMatrix();

  if (textFont != nullptr && gfx != nullptr) textFont->DrawText(500.0f, 16.0f, 1.0f, true, GameTypeName(gameType));
  GUI::Tree::Draw(menu);

  if (idEdit.open != 0 && idEdit.field != nullptr) {
    if (gfx != nullptr) gfx->Colour3(1.0f, 1.0f, 1.0f);
    // One byte longer than the field, so an id that fills the whole field still ends in a zero for
    // the text box.
    char buffer[MissionFile::kIdBytes + 1] = {};
    std::memcpy(buffer, idEdit.field, MissionFile::kIdBytes);
    idEdit.open = GUI::DoTextBox(textFont, idEdit.x, idEdit.y, 0.0f, textBoxSkin, idEdit.open, nullptr, buffer,
                                 sizeof buffer, false);
    // Copied back on every frame the box is open, so the record follows the typing. Only kIdBytes
    // are written, without the extra zero.
    std::memcpy(idEdit.field, buffer, MissionFile::kIdBytes);
  }
  if (textFont != nullptr && gfx != nullptr) {
    textFont->DrawTextF(200.0f, 0.0f, 1.0f, false, "MousePos: %i, %i", int(mx), int(my));
  }
  if (gfx != nullptr) gfx->End2D();
  // Keeps the screen from taking a whole processor core, and holds it below about 100 frames a
  // second.
  Platform::SleepMilliseconds(10);
}

namespace {

int MountArchive(const char* name) { return FileSys::MountArchive(name); }

void BuildMenu() {
  menu = GUI::CreateTree(0.0f, 0.0f, 0.0f, 200.0f, 300.0f, 0.0f, true);
  gameType = 0;
  GUI::TreeItem* types = GUI::Tree::AddItem(menu, nullptr, "aGametypes", nullptr, nullptr, nullptr, 0);
  // The loop's number travels with the item as its value and comes back to SetGameType on a click.
  for (int32_t t = 0; t < 3; ++t) GUI::Tree::AddItem(menu, types, GameTypeName(t), nullptr, &SetGameType, nullptr, t);
  GUI::Tree::AddItem(menu, nullptr, "Reset Map", &ShowResetTooltip, &ResetMap, nullptr, 0);
  scriptsItem = GUI::Tree::AddItem(menu, nullptr, "Scripts", nullptr, nullptr, nullptr, 0);
  GUI::Tree::AddItem(menu, scriptsItem, "Add New", nullptr, &AddScript, nullptr, 0);
}

}  // namespace

void InstallLinks() {
  // These are static because only their addresses are handed over, and the objects must outlive
  // this function.
  static World::NoMatch noMatch;
  static World::NoScreens noScreens;
  static World::NoComputerPlayers noComputers;
  static World::NoLobby noLobby;
  static GameFx::NoParticles noParticles;
  World::InstallMatch(&noMatch);
  World::InstallScreens(&noScreens);
  World::InstallComputerPlayers(&noComputers);
  World::InstallLobbyReports(&noLobby);
  GameFx::SetEngine(&noParticles);
  // A mission is saved whole or not at all (a save cut short leaves the file as it was): an
  // abrupt end has nothing more to keep.
  Window::InstallHooks({&Input::ReacquireDevices, &Input::ForwardWindowMessage, &GUI::CreateTooltipDrawer,
                        &GUI::RunFileDialog, &Window::NothingToKeep});
}

std::vector<std::string> EmptySlots() {
  std::vector<std::string> empty = World::EmptySlots();
  for (const std::string& s : Window::EmptySlots()) empty.push_back(s);
  return empty;
}

int WinMain() {
  Window::flavour = Window::Flavour::Editor;
  // What saves killed at work left in the editor's folder and the folders below it; a mission
  // kept elsewhere is cleared at its next save.
  FileSys::RemoveKilledSaves({});
  Console::CreateConsole();
  InstallLinks();
  // Has to follow InstallLinks, because before it the slots would still be reported as empty.
  if (!World::StartupCheck("Editor", EmptySlots())) {
    Console::DestroyConsole();
    return 1;
  }
  Window::SetPixelFormatRequest(32, 8, 1);  // the map browser clips its previews with the stencil
  static const int kInstance = 0;
  if (!Window::InitEngine(&kInstance, 101, false, 800, 600, "Vorquill Mission Editor")) {
    Console::DestroyConsole();
    return 1;
  }
  Platform::InhibitScreenSaver();
  // The archives are mounted before the font, skins and textures are loaded, so that those can be
  // found inside them.
  FileSys::ForEachFile("*.rev0", &MountArchive);
  FileSys::ForEachFile("*.rev1", &MountArchive);
  FileSys::ForEachFile("*.arch", &MountArchive);
  // The pointer is not kept here; the rest of the editor reaches the engine through
  // GfxEngine::Get(). It must exist before the textures below.
  new Gfx::GfxEngine();
  Input::InputThread::Start();

  textFont = new GUI::Font("Misc\\Font.bmp", 0);
  GUI::SetDefaultFonts(textFont, textFont);
  wideButtonSkin = GUI::AddButtonSkin(100, 32, "Buttons\\100WideNorm.bmp", "Buttons\\100WideHover.bmp",
                                      "Buttons\\100WideNo.bmp", "Buttons\\100WidePress.bmp");
  bracketTexture = GUI::LoadImageTexture("Misc\\ShipBracket.bmp", nullptr, nullptr);
  randomShipTexture = GUI::LoadImageTexture("Ships\\Random.bmp", nullptr, nullptr);
  shipSelectSkin = GUI::AddButtonSkin(224, 54, "Buttons\\ShipSelectNorm.bmp", "Buttons\\ShipSelectHover.bmp",
                                      "Buttons\\ShipSelectNo.bmp", "Buttons\\ShipSelectPress.bmp");
  textBoxSkin = GUI::AddTextBoxSkin(8, 16, "TextBoxes\\TextBracketLeft.bmp", "TextBoxes\\TextBracketRight.bmp",
                                    "TextBoxes\\TextBracketActive.bmp");
  GUI::SetFileDialogStyle({wideButtonSkin, textBoxSkin});
  // Comes after the graphics engine is made, since without one the tables are filled but no
  // pictures are loaded.
  LoadGameData();

  editorThread = new EditorThread();
  saveThread = new SaveThread();
  // The save and open screens sleep from the start, which leaves the editing screen as the one
  // awake when the main loop begins.
  saveThread->Sleep(-1);
  missionOpener = new MissionOpener();
  missionOpener->Sleep(-1);

  BuildMenu();
  CreateModules();

  Window::MainLoop(nullptr);

  DeleteModules();
  GUI::DestroyTree(menu);
  menu = nullptr;
  scriptsItem = nullptr;
  GUI::ClearButtonSkins();
  GUI::ClearBracketSkins();
  // The GUI lets go of the font before it is deleted, so it never holds a freed one.
  GUI::SetDefaultFonts(nullptr, nullptr);
  delete textFont;
  textFont = nullptr;
  // The editor's tasks and window go with the run that made them, not at some later exit.
  Window::Shutdown();
  // Shutdown has ended the tasks, so these pointers would otherwise point at objects that are
  // gone.
  editorThread = saveThread = nullptr;
  missionOpener = nullptr;
  // Ended on a signal, the status says which.
  return Platform::EndExitStatus();
}

}  // namespace Editor
