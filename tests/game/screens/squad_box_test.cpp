#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/RectList.h"
#include "game/world/PlayerTable.h"
#include "game/screens/WaitRoom.h"
#include "game/world/GameData.h"
#include "game/world/ItemTables.h"
#include "game/world/WorldTables.h"
#include "support/InputFrames.h"

namespace {

// The squad box, ship view and scroller drawn every pass at the wait room's rectangles, over
// a squad of two slots: a design at (-40, 0) and "Random" at (40, 0).
class SquadBoxTest : public ::testing::Test {
 protected:
  class Box : public Kernel::Thread {
   public:
    explicit Box(GUI::RectList* layout) : Kernel::Thread("Box", 40, false), layout_(layout) {}
    void Run() override {
      Gfx::GfxEngine::Get()->Begin2D(0, 0, 800, 600);
      WaitRoom::DrawSquadBox(*layout_);
      Gfx::GfxEngine::Get()->End2D();
    }
    GUI::RectList* layout_;
  };

  void SetUp() override {
    ASSERT_TRUE(frames_.ok());
    new Gfx::GfxEngine();
    std::ifstream in(std::string(VQ_GAME_DIR) + "/GameData.dat", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    ASSERT_TRUE(Game::LoadGameDataBytes(bytes, &error)) << error;
    const Items::Tables& t = Items::Current();
    for (int32_t d = 0; d < t.designCount; ++d)
      if (t.designs[d].randomDesign == 0) shown_.push_back(d);
    ASSERT_GE(shown_.size(), 2u);
    Match::InitPlayerTable();
    Match::SetNetworkMode(0);
    Match::LocalPlayer = 0;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0).squad = 0;
    }
    Match::Settings = Match::GameSettings();
    Mission::SquadCount = 1;
    Mission::SquadRecord& q = Mission::Squads[0];
    q = Mission::SquadRecord();
    q.shipCount = 2;
    std::snprintf(q.designNames[0], 32, "%s", t.designs[shown_[0]].name);
    std::snprintf(q.designNames[1], 32, "Random");
    q.offsets[0][0] = -40;
    q.offsets[1][0] = 40;
    layout_.Add("SquadBox", Math::Vector3(10, 275, 0), Math::Vector3(290, 455, 0));
    layout_.Add("ShipView", Math::Vector3(10, 460, 0), Math::Vector3(500, 530, 0));
    layout_.Add("ShipScroller", Math::Vector3(10, 540, 0), Math::Vector3(500, 580, 0));
    WaitRoom::SelectedSlot() = -1;
    WaitRoom::ScrollerPosition() = 0;
    new Box(&layout_);
    frames_.Frame();
  }

  // The scroller's k-th slot: its strip starts at 255 - 450 / 2 = 30, slots of 40 pixels.
  static int SlotX(int k) { return 30 + 40 * k + 16; }

  InputFrames frames_;
  GUI::RectList layout_;
  std::vector<int32_t> shown_;
};

// The box is 280 pixels wide: one formation unit is one pixel, centred at (150, 365).
TEST_F(SquadBoxTest, SelectingASlotAndChoosingADesignInTheScroller) {
  frames_.Click(190, 365);
  EXPECT_EQ(WaitRoom::SelectedSlot(), 1);
  frames_.Click(SlotX(1), 560);
  EXPECT_STREQ(Mission::Squads[0].designNames[1], Items::Current().designs[shown_[1]].name);
  // With edits off a design can be looked at but not given to the slot.
  Match::Settings.squadEdits = 0;
  frames_.Click(SlotX(0), 560);
  EXPECT_STREQ(Mission::Squads[0].designNames[1], Items::Current().designs[shown_[1]].name);
  Match::Settings.squadEdits = 1;
  // A click inside the box away from every ship clears the selection; one outside the
  // 16-unit margin does not.
  frames_.Click(150, 440);
  EXPECT_EQ(WaitRoom::SelectedSlot(), 1);
  frames_.Click(150, 420);
  EXPECT_EQ(WaitRoom::SelectedSlot(), -1);
}

TEST_F(SquadBoxTest, RightDragMovesTheSelectedShipOnlyWhileEditsAreOn) {
  for (uint8_t edits : {0, 1}) {
    Match::Settings.squadEdits = edits;
    Mission::Squads[0].offsets[0][0] = -40;
    Mission::Squads[0].offsets[0][1] = 0;
    Platform::PushMouseMotion(110, 365);
    frames_.Frame();
    Platform::PushMouseButton(1, true, 110, 365);
    frames_.Frame();
    EXPECT_EQ(WaitRoom::SelectedSlot(), 0);
    for (int y = 370; y <= 400; y += 10) {
      Platform::PushMouseMotion(120, y);
      frames_.Frame();
    }
    Platform::PushMouseButton(1, false, 120, 400);
    frames_.Frame();
    if (edits) {
      EXPECT_FLOAT_EQ(Mission::Squads[0].offsets[0][0], -30.0f);
      EXPECT_FLOAT_EQ(Mission::Squads[0].offsets[0][1], 35.0f);
    } else {
      EXPECT_FLOAT_EQ(Mission::Squads[0].offsets[0][0], -40.0f);
      EXPECT_FLOAT_EQ(Mission::Squads[0].offsets[0][1], 0.0f);
    }
  }
}

}  // namespace
