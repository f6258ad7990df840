// The editor's installation of the world's links leaves no slot empty.
#include <gtest/gtest.h>

#include "editor/Editor.h"
#include "game/world/Links.h"

namespace {

TEST(EditorLinks, TheInstallationFillsEverySlot) {
  EXPECT_FALSE(World::EmptySlots().empty());
  Editor::InstallLinks();
  EXPECT_EQ(World::EmptySlots(), std::vector<std::string>());
}

}  // namespace
