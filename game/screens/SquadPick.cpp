/*
 * Lets the player choose a squad while the waiting room sleeps: each pass draws the squad map,
 * takes a click on it or on the two buttons, and closes by waking the waiting room. A network
 * client (mode 1) only asks, through SendSquadChoice, and keeps the wish in requested_ until
 * OwnSquad reports it; otherwise the player table is written here at once and the choice sent
 * afterwards. requested_ holds a squad, -1 for no squad, or -2 once close has run and nothing is
 * awaited.
 */
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Font.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/MapPreview.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/WaitRoom.h"

namespace {

int32_t OwnSquad() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  if (Match::LocalPlayer < 0 || Match::LocalPlayer >= Match::kComputer) return -1;
  const uint8_t s = Match::PlayerTable[Match::LocalPlayer].squad;
  return s == 255 ? -1 : int32_t(s);
}

}  // namespace

SquadPick::SquadPick() : Kernel::Thread("SquadPicker", 500, true) {}

void SquadPick::Run() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  auto close = [this] {
    requested_ = -2;
    Sleep(-1);
    WaitRoom::TheWaitRoom->Wake();
  };
  // A client's request answered: the host's squad message named this player.
  if (Match::NetworkModeNow() == 1 && requested_ != -2 && OwnSquad() == requested_) {
    // Tested before Begin2D, so this return leaves no 2D pass open.
    close();
    return;
  }
  if (gfx == nullptr) return;
  // 1.
  gfx->Begin2D(0, 0, 800, 600);
  gfx->Colour3(0, 0, 0);
  gfx->DrawQuad(400, 300, 400, 300);
  gfx->SetLineSmooth(false);
  gfx->SetLineWidth(1);
  gfx->Colour3(1, 1, 1);
  // 2.
  const Screens::Box& map = WaitRoom::kPickerMap;
  const int32_t s = MapPreview::DrawSquadMap(Math::Vector3(map.x0, map.y0, 0), Math::Vector3(map.x1, map.y1, 0), true);
  // 3.
  if (in != nullptr && s != -1 && in->MouseButtonDown(0) == 0 && in->MouseButtonWasDown(0) != 0) {
    if (Match::NetworkModeNow() == 1) {
      Match::SendSquadChoice(s);
      requested_ = s;
      in->SetMouseButtonWasDown(0, 0);
    } else {
      bool held = false;
      {
        // One lock covers the search and the write, so that no thread taking the same lock can
        // give the squad away between them. The player's own record is searched too, so a click on
        // the squad already held changes nothing.
        Kernel::MutexLock players(Match::PlayerDataLock());
        for (int32_t p = 0; p < Match::PlayerCount && p < Match::kComputer && !held; ++p)
          held = Match::PlayerTable[p].squad == uint8_t(s);
        if (!held && Match::LocalPlayer >= 0) Match::PlayerTable[Match::LocalPlayer].squad = uint8_t(s);
      }
      if (!held) {
        Match::SendSquadChoice(s);
        close();
        in->SetMouseButtonWasDown(0, 0);
      }
    }
  }
  // 4.
  if (Screens::PlacedButtonClicked(WaitRoom::kPickerNone)) {
    if (Match::NetworkModeNow() == 1) {
      Match::SendSquadChoice(-1);
      requested_ = -1;
    } else {
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        if (Match::LocalPlayer >= 0) Match::PlayerTable[Match::LocalPlayer].squad = 255;
      }
      Match::SendSquadChoice(-1);
      close();
    }
  }
  // 5.
  if (Screens::PlacedButtonClicked(WaitRoom::kPickerCancel)) close();
  // 6.
  gfx->End2D();
}
