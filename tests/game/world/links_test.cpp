// The world's slots for the layers above it: empty ones are named, the do-nothing ones stand
// in for them, and start-up refuses a program with an empty one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/world/Links.h"
#include "platform/MessageBox.h"

namespace {

std::vector<std::string> boxes;
void Keep(const char* line) { boxes.emplace_back(line); }

TEST(WorldLinks, StartupRefusesAnEmptySlotWithAMessageNamingIt) {
  boxes.clear();
  const std::vector<std::string> empty = World::EmptySlots();
  EXPECT_EQ(empty, (std::vector<std::string>{"world to match", "world to screens", "world to computer players",
                                             "world to lobby reports", "world to particle effects"}));
  // The world run alone finds do-nothing links in the empty slots.
  EXPECT_FALSE(World::ToMatch().NetworkActive());
  EXPECT_EQ(World::ToScreens().LoadSound("Sounds\\Boom.wav", 1.0f, 0), 0);

  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMessageBoxLog(&Keep);
  EXPECT_FALSE(World::StartupCheck("Vorquill", empty));
  Platform::SetMessageBoxLog(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("world to computer players"), std::string::npos) << boxes[0];
  EXPECT_TRUE(World::StartupCheck("Vorquill", {}));
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
