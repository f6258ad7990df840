// vqsim's installation of the links between the layers leaves no slot empty, with and without
// the computer players.
#include <gtest/gtest.h>

#include "game/world/Links.h"
#include "tools/vqsim/NetPlay.h"

namespace {

TEST(VqsimLinks, TheInstallationFillsEverySlot) {
  // A slot left empty is named.
  Sim::InstallLinks(false);
  World::InstallScreens(nullptr);
  EXPECT_EQ(Sim::EmptySlots(), std::vector<std::string>{"world to screens"});
  for (bool computerPlayers : {false, true}) {
    Sim::InstallLinks(computerPlayers);
    EXPECT_EQ(Sim::EmptySlots(), std::vector<std::string>()) << computerPlayers;
  }
}

}  // namespace
