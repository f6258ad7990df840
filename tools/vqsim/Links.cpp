#include "game/ai/AI.h"
#include "game/match/Links.h"
#include "game/match/LobbyClient.h"
#include "game/world/Fx.h"
#include "game/world/Links.h"
#include "tools/vqsim/NetPlay.h"

namespace Sim {

void InstallLinks(bool computerPlayers) {
  static World::NoScreens noScreens;
  static World::NoComputerPlayers noComputers;
  static World::NoLobby noLobby;
  static GameFx::NoParticles noParticles;
  static Lobby::NoGame noGame;
  static AI::NoViews noViews;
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
}

std::vector<std::string> EmptySlots() {
  std::vector<std::string> empty = World::EmptySlots();
  for (const std::string& s : Match::EmptySlots()) empty.push_back(s);
  for (const std::string& s : AI::EmptySlots()) empty.push_back(s);
  return empty;
}

}  // namespace Sim
