// The editor's installation of the world's links and the window's hooks leaves no slot empty.
#include <gtest/gtest.h>

#include "editor/Editor.h"
#include "engine/core/WindowHooks.h"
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
  Window::InstallHooks({});
  EXPECT_EQ(Editor::EmptySlots().size(), 10u);
  Editor::InstallLinks();
  EXPECT_EQ(Editor::EmptySlots(), std::vector<std::string>());
}

}  // namespace
