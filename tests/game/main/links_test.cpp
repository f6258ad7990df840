// The game's one installation of the links between its layers leaves no slot empty.
#include <gtest/gtest.h>

#include "engine/core/WindowHooks.h"
#include "game/ai/AI.h"
#include "game/main/Game.h"
#include "game/match/Links.h"
#include "game/lobby/FileUpdates.h"
#include "game/lobby/LobbyClient.h"
#include "game/world/Fx.h"
#include "game/world/Links.h"

namespace {

// Every slot emptied first: a program run earlier in this process installed them.
void EmptyEverySlot() {
  World::InstallMatch(nullptr);
  World::InstallScreens(nullptr);
  World::InstallComputerPlayers(nullptr);
  World::InstallLobbyReports(nullptr);
  GameFx::SetEngine(nullptr);
  Match::InstallScreens(nullptr);
  Lobby::InstallGame(nullptr);
  Lobby::InstallFileUpdates(nullptr);
  AI::InstallViews(nullptr);
  Window::InstallHooks({});
}

TEST(GameLinks, TheInstallationFillsEverySlot) {
  EmptyEverySlot();
  const std::vector<std::string> before = Game::EmptySlots();
  EXPECT_EQ(before.size(), 14u) << "an empty slot is named";
  Game::InstallLinks();
  EXPECT_EQ(Game::EmptySlots(), std::vector<std::string>());
}

}  // namespace
