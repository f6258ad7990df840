/*
 * Lists the mission files in pages of six cells with map previews and loads the one the player
 * picks. Waking the browser thread rebuilds a shared list of names and file bytes, which each pass
 * of Run draws, pages and selects from. A choice goes through OpenMission, which loads the map by
 * name, sends it to the other machines and wakes the wait room. The stored bytes serve the
 * previews alone; loading starts again from the name.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/PlainText.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Font.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "game/screens/MapPreview.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/WaitRoom.h"
#include "game/world/MissionLoad.h"
#include "game/world/RandomMap.h"
#include "game/world/WorldTables.h"
#include "platform/Clock.h"

namespace WaitRoom {

namespace {

MissionList missions;

// Mission files larger than this are listed without a preview.
constexpr uint32_t kLargestMission = 16u << 20;

void AddMissionFile(const char* name) {
  MissionList& l = missions;
  // Past 100 files the rest are not listed.
  if (l.count >= MissionList::kCapacity) return;
  // The slot is taken before the file is read, so a file that is empty, too large or unreadable is
  // still listed and can be opened; its contents stay null and its cell has no preview.
  const int32_t i = l.count++;
  std::snprintf(l.names[i], sizeof l.names[i], "%s", name);
  std::string bytes;
  if (FileSys::ReadWholeFile(name, kLargestMission, &bytes) == FileSys::ReadResult::kOk && !bytes.empty()) {
    // The list owns this copy until the next ListMissions frees it.
    l.contents[i] = new uint8_t[bytes.size()];
    std::memcpy(l.contents[i], bytes.data(), bytes.size());
    l.lengths[i] = int32_t(bytes.size());
  }
}

}  // namespace

MissionList& Missions() { return missions; }

// Must clear the slots before adding files, because AddMissionFile writes contents and length only
// after a successful read.
void ListMissions() {
  MissionList& l = missions;
  // Goes over the whole capacity and not just the first count slots: Init sets the count to 0
  // without freeing anything, so the count does not tell which slots hold a buffer.
  for (int32_t i = 0; i < MissionList::kCapacity; ++i) {
    delete[] l.contents[i];
    l.contents[i] = nullptr;
    l.lengths[i] = 0;
  }
  l.count = 0;
  FileSys::ForEachFileDo("*.mis", [](const char* name) { AddMissionFile(name); });
}

// Takes a file name, one of the special map names, or null for the default map. The map is sent
// whether or not the load succeeded, after both locks are released.
void LoadMission(const char* name) {
  std::string error;
  bool loaded = false;
  {
    // As a received map is installed: the wait room's screens and the network thread read the
    // tables under "PlayerData".
    Kernel::MutexLock phase(Match::GamePhaseLock());
    // Taken after the phase lock. Code that needs both must keep this order, or two threads can
    // each wait for the lock the other holds.
    Kernel::MutexLock players(Match::PlayerDataLock());
    loaded = Mission::Load(name, &error);
  }
  if (!loaded) {
    // The map loaded before stays; the player is told why in the wait room's chat, on as many
    // lines as the box needs for the file's name and the reason.
    const GUI::gRect* box = TheWaitRoom != nullptr ? TheWaitRoom->Layout().FindByName("ChatShow") : nullptr;
    // The fallback width serves when there is no wait room or its layout lacks the chat box.
    const float width = box != nullptr ? box->corner1.x - box->corner0.x : 490.0f;
    const GUI::Font* font = Screens::Font();
    // Cleaned before the line breaking, so the widths are measured on the text that is shown.
    error = Core::PlainText(std::move(error));  // the file's name is the folder's
    const std::vector<std::string> lines = font != nullptr && font->IsLoaded()
                                               ? font->BreakToWidth(1.0f, error.c_str(), width)
                                               : std::vector<std::string>{error};
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (const std::string& line : lines) Match::ShowChatLine(-1, line.c_str(), 1.0f, 0.4f, 0.4f);
  }
  // Every machine of the match plays the map the host chose.
  Match::SendMap(0);
}

}  // namespace WaitRoom

namespace {

using WaitRoom::kBrowserButtons;
using WaitRoom::kBrowserCells;

bool Button(WaitRoom::BrowserButton which) { return Screens::PlacedButtonClicked(kBrowserButtons[which]); }

}  // namespace

MissionOpenThread::MissionOpenThread() : Kernel::Thread("MissionOpenThread", 500, false) {}

bool MissionOpenThread::Init() {
  Backdrop::InitDoorTransition();
  WaitRoom::Missions().count = 0;
  return true;
}

// Relists on each waking, so files added or removed since then show up. The page and the selection
// are kept from last time; Run brings the page back into range and checks the selection before
// using it.
void MissionOpenThread::OnWake() {
  Backdrop::InitDoorTransition();
  WaitRoom::ListMissions();
}

void MissionOpenThread::Run() {
  WaitRoom::MissionList& l = WaitRoom::Missions();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  GUI::Font* font = Screens::Font();
  // Leaves before Begin2D, so no drawing is begun without its End2D.
  if (gfx == nullptr) return;
  // 1.
  gfx->Begin2D(0, 0, 800, 600);
  gfx->Colour3(0, 0, 0);
  gfx->DrawQuad(400, 300, 400, 300);
  gfx->Colour3(1, 1, 1);
  // 2.
  const bool pressed = in != nullptr && in->MouseButtonDown(0) != 0;
  // 3.
  if (Button(WaitRoom::kNextSet)) l.firstShown += 6;
  if (Button(WaitRoom::kLastSet)) l.firstShown -= 6;
  // 4.
  if (l.firstShown > l.count - 6) l.firstShown = l.count - 6;
  // Has to follow the upper limit: with 4 files that limit gives -2, which this raises to 0. The
  // other way round, -2 would remain and index before the first name. With 20 files, a first entry
  // of 18 is pulled back to 14, so the last page is full.
  if (l.firstShown < 0) l.firstShown = 0;
  // 5.
  const bool text = font != nullptr && font->IsLoaded();
  if (text) {
    const int32_t last = l.firstShown + 6 < l.count ? l.firstShown + 6 : l.count;
    font->DrawTextF(0, 0, 1.0f, false, "Browsing maps %i-%i of %i", int(l.firstShown + 1), int(last), int(l.count));
  }
  // 6.
  for (int32_t i = l.firstShown; i < l.count && i < l.firstShown + 6; ++i) {
    const Screens::Box& c = kBrowserCells[i - l.firstShown];
    // The colour set here serves both the name and the outline drawn under the pointer.
    if (i == l.selected) gfx->Colour3(1, 1, 0);
    else gfx->Colour3(1, 1, 1);
    if (text) font->DrawText((c.x0 + c.x1) / 2, c.y0 - 16, 1.0f, true, Core::PlainText(l.names[i]).c_str());
    if (in != nullptr) {
      const float mx = in->MouseX(), my = in->MouseY();
      if (c.x0 <= mx && mx <= c.x1 && c.y0 <= my && my <= c.y1) {
        gfx->SetLineWidth(3);
        gfx->DrawLine(Math::Vector3(c.x0, c.y0, 0), Math::Vector3(c.x1, c.y0, 0));
        gfx->DrawLine(Math::Vector3(c.x1, c.y0, 0), Math::Vector3(c.x1, c.y1, 0));
        gfx->DrawLine(Math::Vector3(c.x1, c.y1, 0), Math::Vector3(c.x0, c.y1, 0));
        gfx->DrawLine(Math::Vector3(c.x0, c.y1, 0), Math::Vector3(c.x0, c.y0, 0));
        gfx->SetLineWidth(1);
        // The colour was chosen before this point, so a new selection turns yellow on the next
        // pass.
        if (pressed) l.selected = i;
      }
    }
    MapPreview::DrawMissionFile(Math::Vector3(c.x0, c.y0, 0), Math::Vector3(c.x1, c.y1, 0), l.contents[i], l.lengths[i]);
  }
  gfx->Colour3(1, 1, 1);
  // 7.
  if (Button(WaitRoom::kDefault)) {
    // Clears the selection so that no cell stays marked when the browser is next opened; the
    // random and survival buttons leave it alone.
    l.selected = -1;
    OpenMission(nullptr);
    Sleep(-1);
  }
  if (Button(WaitRoom::kRandom)) {
    OpenMission(Mission::kRandomMapName);
    Sleep(-1);
  }
  if (Button(WaitRoom::kSurvival)) {
    OpenMission(Mission::kSurvivalMapName);
    Sleep(-1);
  }
  if (Button(WaitRoom::kOpen)) {
    // A selection left over from an earlier, longer listing opens nothing of its own.
    OpenMission(l.selected >= 0 && l.selected < l.count ? l.names[l.selected] : nullptr);
    Sleep(-1);
  }
  // 8.
  gfx->End2D();
  Backdrop::DrawDoorTransition();
  Platform::SleepMilliseconds(10);
}

// Loads before waking the wait room, so the room wakes with the new map in place, or with the old
// one and the reason in its chat.
void MOpen::OpenMission(const char* name) {
  WaitRoom::LoadMission(name);
  WaitRoom::TheWaitRoom->Wake();
}
