// The editor's installation of the world's links leaves no slot empty.
#include <gtest/gtest.h>

#include "editor/Editor.h"
#include "game/world/Fx.h"
#include "game/world/Links.h"

namespace {

TEST(EditorLinks, TheInstallationFillsEverySlot) {
  // Every slot emptied first: an editor run earlier in this process installed them.
  World::InstallMatch(nullptr);
  World::InstallScreens(nullptr);
  World::InstallComputerPlayers(nullptr);
  World::InstallLobbyReports(nullptr);
  GameFx::SetEngine(nullptr);
  EXPECT_EQ(World::EmptySlots().size(), 5u);
  Editor::InstallLinks();
  EXPECT_EQ(World::EmptySlots(), std::vector<std::string>());
}

}  // namespace
