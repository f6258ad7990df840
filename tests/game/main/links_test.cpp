// The game's one installation of the links between its layers leaves no slot empty.
#include <gtest/gtest.h>

#include "game/main/Game.h"

namespace {

TEST(GameLinks, TheInstallationFillsEverySlot) {
  const std::vector<std::string> before = Game::EmptySlots();
  EXPECT_EQ(before.size(), 7u) << "a fresh process has every slot empty";
  Game::InstallLinks();
  EXPECT_EQ(Game::EmptySlots(), std::vector<std::string>());
}

}  // namespace
