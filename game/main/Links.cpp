// The game's one installation of the links between its layers.
#include "engine/core/WindowHooks.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"
#include "game/ai/AI.h"
#include "game/main/Game.h"
#include "game/match/Links.h"
#include "game/lobby/LobbyClient.h"
#include "game/match/LobbyLinks.h"
#include "game/match/Session.h"
#include "game/updater/UpdateDownload.h"
#include "game/screens/GameParticles.h"
#include "game/screens/Links.h"
#include "game/world/Fx.h"
#include "game/world/Links.h"

namespace Game {

void InstallLinks() {
  // Static because its address is handed to the world below and must outlive this call.
  static Lobby::WorldReports lobbyReports;
  // The game opens no file dialogs.
  Window::InstallHooks({&Input::ReacquireDevices, &Input::ForwardWindowMessage, &GUI::CreateTooltipDrawer,
                        &Window::NoFileDialog, &Match::EndAtOnce});
  // The links run both ways between layers: the world gets its way into the match and the screens
  // here, and the match gets its own to the screens further down.
  World::InstallMatch(&Match::TheWorldLink());
  World::InstallScreens(&Screens::WorldLink());
  AI::Install();
  World::InstallLobbyReports(&lobbyReports);
  Effects::InstallWorldEffects();
  Match::InstallScreens(&Screens::MatchLink());
  Lobby::InstallGame(&LobbyLink());
  Lobby::InstallFileUpdates(&Lobby::TheUpdater());
}

// Joins the lists of the world, match, AI and window layers in that order; an empty result means
// none of these four reports a slot. A further layer with slots must be appended here to be seen.
std::vector<std::string> EmptySlots() {
  std::vector<std::string> empty = World::EmptySlots();
  for (const std::string& s : Match::EmptySlots()) empty.push_back(s);
  for (const std::string& s : AI::EmptySlots()) empty.push_back(s);
  for (const std::string& s : Window::EmptySlots()) empty.push_back(s);
  return empty;
}

}  // namespace Game
