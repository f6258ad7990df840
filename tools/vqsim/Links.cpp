#include "engine/core/Console.h"
#include "engine/core/WindowHooks.h"
#include "engine/services/Network/Network.h"
#include "game/ai/AI.h"
#include "game/match/Links.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyWorld.h"
#include "game/match/LobbyLinks.h"
#include "game/match/Session.h"
#include "game/updater/UpdateDownload.h"
#include "game/world/Fx.h"
#include "game/world/Links.h"
#include "tools/vqsim/NetPlay.h"

namespace Sim {

namespace {

// The lobby client with only what a match needs of it: the player table that the account data
// lands in, and the way to the server (the host's report of each joiner). No room, shop or
// update: nothing to show or load.
class MatchOnlyLobby final : public Lobby::NoGame {
 public:
  void ShowGameMessage(const char* text, float, float, float) override {
    Console::Printf("%s\n", text != nullptr ? text : "");
  }
  Lobby::PlayerTableAccess* PlayerTable() override { return &Lobby::TheMatchPlayerTable(); }
  void SendToServer(const uint8_t* data, int32_t length) override { Lobby::SendThroughPeer(data, length); }
};

}  // namespace

void InstallLobby() {
  static MatchOnlyLobby lobby;
  Lobby::InstallGame(&lobby);
  Lobby::InstallFileUpdates(&Lobby::TheUpdater());
  Network::Network::SetLobbyCallbacks(&Lobby::OnConnected, &Lobby::OnKicked, nullptr, &Lobby::OnLobbyMessage);
}

void InstallLinks(bool computerPlayers) {
  static World::NoScreens noScreens;
  static World::NoComputerPlayers noComputers;
  static World::NoLobby noLobby;
  static GameFx::NoParticles noParticles;
  static Lobby::NoGame noGame;
  static Lobby::NoFileUpdates noUpdates;
  static AI::NoViews noViews;
  // No window; what an abrupt end keeps is the game's.
  Window::InstallHooks({&Window::NoReacquire, &Window::NoForwarding, &Window::NoTooltipDrawer, &Window::NoFileDialog,
                        &Match::EndAtOnce});
  World::InstallMatch(&Match::TheWorldLink());
  World::InstallScreens(&noScreens);
  if (computerPlayers) {
    AI::Install();
  } else {
    World::InstallComputerPlayers(&noComputers);
    AI::InstallViews(&noViews);
  }
  World::InstallLobbyReports(&noLobby);
  GameFx::SetEngine(&noParticles);
  Match::InstallScreens(&ScreensLink());
  Lobby::InstallGame(&noGame);
  Lobby::InstallFileUpdates(&noUpdates);
}

std::vector<std::string> EmptySlots() {
  std::vector<std::string> empty = World::EmptySlots();
  for (const std::string& s : Match::EmptySlots()) empty.push_back(s);
  for (const std::string& s : AI::EmptySlots()) empty.push_back(s);
  for (const std::string& s : Window::EmptySlots()) empty.push_back(s);
  return empty;
}

}  // namespace Sim
