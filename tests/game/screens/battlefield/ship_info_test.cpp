// The ship info panel of the selected ship in a solo match, driven by injected input: clicks
// on the launcher row unload a missile, cancel a timed slot or the self-destruct order, only
// while planning; a click on an upgrade switches it; what an enemy fitted or changed during
// the match is neither drawn nor described; a missile's tooltip stands on its dark box.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/services/gui/Tooltip.h"
#include "game/world/PlayerTable.h"
#include "game/screens/ShipInfo.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"
#include "support/BackBuffer.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"

namespace {

// "SHIPDISPLAY" of the battlefield page: the panel's centre.
constexpr int kX = 57, kY = 543;

Ship* FindShip(bool own) { return own ? FirstOwnShip() : FirstEnemyShip(); }

std::array<uint8_t, 3> Pixel(int x, int y) {
  uint8_t p[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(x, 599 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

int32_t FirstMissileSlot(Ship* ship) {
  for (int32_t k = 0; k < 40; ++k)
    if (!ship->GetMissileSlot(k).IsEmpty()) return k;
  return -1;
}

int32_t LauncherHolding(Ship* ship, int32_t entry) {
  for (int32_t i = 0; i < 10; ++i)
    if (ship->GetLauncher(i) == entry) return i;
  return -1;
}

// The first component base record of the loaded data whose ring is the inner one.
int8_t InnerRingComponent() {
  const Items::Tables& t = Items::Current();
  for (int32_t i = 0; i < t.componentCount; ++i)
    if (t.componentBase[i].shieldEffect == 0 && t.componentBase[i].critical == 0) return int8_t(i);
  return -1;
}

class ShipInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(match_.ok());
    // The game's window start-up makes the tooltip drawer; the test's window does not.
    if (GUI::TooltipDrawer::Get() == nullptr) GUI::CreateTooltipDrawer();
    match_.FramesToPlanningLimit();
    Match::Settings.sandbox = 1;
    match_.view()->planningLeft = match_.view()->planningLimit;
    Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
    own_ = FindShip(true);
    enemy_ = FindShip(false);
    ASSERT_NE(own_, nullptr);
    ASSERT_NE(enemy_, nullptr);
    Select(own_);
  }
  void TearDown() override {
    Match::Settings.sandbox = 0;
    Match::SetTurnPhase(savedPhase_);
  }
  void Select(Ship* ship) {
    match_.view()->view.selectedId = ship->GetId();
    Frame();
  }
  // A frame in which the enemy sits beside the own ship, inside its scanners.
  void Frame() {
    if (keepEnemyClose_) {
      const Math::Vector3 p = own_->GetPosition();
      enemy_->SetPosition(p.x + 24, p.y, p.z);
    }
    match_.Frame();
  }
  void Click(int x, int y) {
    Platform::PushMouseMotion(x, y);
    Frame();
    Platform::PushMouseButton(0, true, x, y);
    Frame();
    Platform::PushMouseButton(0, false, x, y);
    Frame();
    EXPECT_NE(match_.view()->view.selectedId, 0u) << "a press on the panel keeps the selection";
  }
  // The title of the tooltip the frame queued with the pointer at (x, y), empty for none.
  std::string HoverTitle(int x, int y) {
    Platform::PushMouseMotion(x, y);
    Frame();
    GUI::ShowTooltip("", nullptr, "");
    Frame();
    return GUI::TooltipDrawer::Get()->Title();
  }
  static int LauncherX(int i) { return kX + 59 + 8 * i; }
  static constexpr int kLauncherY = kY - 41;

  SoloMatch match_{"Crossfire.mis", 7};
  Ship* own_ = nullptr;
  Ship* enemy_ = nullptr;
  bool keepEnemyClose_ = false;
  uint32_t savedPhase_ = Match::TurnPhaseNow();
};

TEST_F(ShipInfoTest, LauncherClicksUnloadAndCancelWhilePlanning) {
  const int32_t k = FirstMissileSlot(own_);
  ASSERT_GE(k, 0);
  own_->AssignLauncher(1, k);
  int32_t i = LauncherHolding(own_, k);
  ASSERT_GE(i, 0);
  Items::MissileSpec spec;
  Items::ComposeMissile(spec, own_->GetMissileSlot(k));
  EXPECT_EQ(HoverTitle(LauncherX(i), kLauncherY), spec.name);
  // Not while the moves are being sent.
  Match::SetTurnPhase(1);
  Click(LauncherX(i), kLauncherY);
  EXPECT_TRUE(own_->HasLauncherEntry(k));
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  Click(LauncherX(i), kLauncherY);
  EXPECT_FALSE(own_->HasLauncherEntry(k));

  // A timed slot, then the self-destruct order.
  own_->AssignLauncher(-1, 0);
  i = LauncherHolding(own_, Ship::kReserved);
  ASSERT_GE(i, 0);
  EXPECT_EQ(HoverTitle(LauncherX(i), kLauncherY), "Timed Slot");
  Click(LauncherX(i), kLauncherY);
  EXPECT_LT(LauncherHolding(own_, Ship::kReserved), 0);
  own_->ToggleSelfDestruct();
  i = LauncherHolding(own_, Ship::kSelfDestruct);
  ASSERT_GE(i, 0);
  EXPECT_EQ(HoverTitle(LauncherX(i), kLauncherY), "Self Destruct");
  Click(LauncherX(i), kLauncherY);
  EXPECT_FALSE(own_->IsSelfDestructSet());
  EXPECT_LT(LauncherHolding(own_, Ship::kSelfDestruct), 0);
}

// A missile's tooltip over the battlefield stands on its dark box with a white frame: the
// view's frame leaves texturing on, which once keyed the untextured box away.
TEST_F(ShipInfoTest, AMissileTooltipStandsOnItsDarkBox) {
  const int32_t k = FirstMissileSlot(own_);
  ASSERT_GE(k, 0);
  const int x = kX + 59 + 8 * (k % 10), y = kY - 24 + 16 * (k / 10);
  // A live clock: no "Fight!" is drawn over the field, the last thing the frame draws.
  Match::Settings.sandbox = 0;
  match_.view()->planningLeft = match_.view()->planningLimit - 1.0f;
  Platform::PushMouseMotion(x, y);
  GUI::TooltipDrawer& drawer = *GUI::TooltipDrawer::Get();
  for (int i = 0; i < 80 && drawer.Delay() > -0.3f; ++i) Frame();
  ASSERT_LE(drawer.Delay(), -0.3f) << "faded in";
  Items::MissileSpec spec;
  Items::ComposeMissile(spec, own_->GetMissileSlot(k));
  ASSERT_EQ(std::string(drawer.Title()), spec.name);
  float dx = 0, dy = 0;
  drawer.LastBox(&dx, &dy);
  const int x0 = int(std::min(drawer.AnchorX(), drawer.AnchorX() + dx)), x1 = int(std::max(drawer.AnchorX(), drawer.AnchorX() + dx));
  const int y0 = int(std::min(drawer.AnchorY(), drawer.AnchorY() + dy)), y1 = int(std::max(drawer.AnchorY(), drawer.AnchorY() + dy));
  ASSERT_GT(x1 - x0, 20);
  ASSERT_GT(y1 - y0, 20);
  const Shot shot;
  // Inside: 0.8 of (0.2, 0.2, 0.2) over the field, a neutral dark grey wherever no text stands.
  const int inside = (x1 - x0 - 6) * (y1 - y0 - 6);
  const int grey = shot.Count(x0 + 3, y0 + 3, x1 - 3, y1 - 3, [](const uint8_t* p) {
    return p[0] >= 36 && p[0] <= 80 && std::abs(int(p[0]) - int(p[1])) < 10 && std::abs(int(p[0]) - int(p[2])) < 14;
  });
  EXPECT_GT(grey, inside / 2) << "the box behind the text";
  // The frame: the middle of the top and bottom edges is white.
  auto white = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  EXPECT_TRUE(shot.Near(float(x0 + x1) * 0.5f, float(y0), 1, white));
  EXPECT_TRUE(shot.Near(float(x0 + x1) * 0.5f, float(y1), 1, white));
}

TEST_F(ShipInfoTest, AnUpgradeClickSwitchesIt) {
  ASSERT_GT(Items::Current().upgradeCount, 0);
  own_->SetUpgradeItem(0, Items::ItemCode(0));
  const int x = kX + 63, y = kY + 41;
  Items::UpgradeSpec spec;
  Items::ComposeUpgrade(spec, Items::ItemCode(0));
  EXPECT_EQ(HoverTitle(x, y), spec.name);
  const auto off = Pixel(x + 5, y + 5);
  Click(x, y);
  EXPECT_TRUE(own_->IsUpgradeActive(0));
  // The active mark lies over the picture.
  Platform::PushMouseMotion(400, 200);
  Frame();
  EXPECT_NE(Pixel(x + 5, y + 5), off);
  // In a solo game any phase will do while no turn runs.
  Match::SetTurnPhase(2);
  Click(x, y);
  EXPECT_FALSE(own_->IsUpgradeActive(0));
}

TEST_F(ShipInfoTest, WhatAnEnemyChangedStaysHidden) {
  keepEnemyClose_ = true;
  const int8_t part = InnerRingComponent();
  ASSERT_GE(part, 0);
  ASSERT_GT(Items::Current().missileCount, 1);
  // One component on side 0, alone in the inner ring: its cell sits at (x, y - 37).
  for (int32_t i = 0; i < 10; ++i) enemy_->SetComponent(0, i, Items::ItemCode(), false);
  enemy_->SetComponent(0, 0, Items::ItemCode(part), false);
  // Armory slot 39 (the grid's last cell) as the ship started with it.
  enemy_->SetMissileSlot(39, Items::ItemCode(0), true);
  Select(enemy_);
  Frame();
  ASSERT_NE(enemy_->GetViewFlag(), 0) << "the enemy lies within the own ship's scanners";
  ASSERT_EQ(match_.view()->view.selectedId, enemy_->GetId());
  const int cx = kX, cy = kY - 37, mx = kX + 55 + 8 * 9 + 4, my = kY - 32 + 16 * 3 + 8;
  Items::ComponentSpec component;
  Items::ComposeComponent(component, Items::ItemCode(part));
  Items::MissileSpec missile;
  Items::ComposeMissile(missile, Items::ItemCode(0));
  EXPECT_EQ(HoverTitle(cx, cy), component.name);
  EXPECT_EQ(HoverTitle(mx, my), missile.name);
  Platform::PushMouseMotion(400, 200);
  Frame();
  const auto partShown = Pixel(cx, cy), missileShown = Pixel(mx, my);

  // Fitted and swapped during the match: hidden from the other teams.
  ASSERT_TRUE(enemy_->TryAddInstallation(0, 0));
  enemy_->SetMissileSlot(39, Items::ItemCode(1), false);
  Frame();
  EXPECT_NE(Pixel(cx, cy), partShown);
  EXPECT_NE(Pixel(mx, my), missileShown);
  EXPECT_EQ(HoverTitle(cx, cy), "");
  EXPECT_EQ(HoverTitle(mx, my), "");
  // A component destroyed in that slot shows again, named for no more than a wreck: what was
  // fitted there stays the enemy's.
  enemy_->SetComponent(0, 0, Items::ItemCode(Items::kDestroyedComponent), false);
  Items::ComposeComponent(component, Items::ItemCode(Items::kDestroyedComponent));
  EXPECT_EQ(HoverTitle(cx, cy), component.name[0] != 0 ? std::string(component.name) : "Destroyed component");

  // The owner's team sees all of it.
  enemy_->SetComponent(0, 0, Items::ItemCode(part), false);
  Select(own_);
  for (int32_t i = 0; i < 10; ++i) own_->SetComponent(0, i, Items::ItemCode(), false);
  own_->SetComponent(0, 0, Items::ItemCode(part), false);
  ASSERT_TRUE(own_->TryAddInstallation(0, 0));
  Items::ComposeComponent(component, Items::ItemCode(part));
  EXPECT_EQ(HoverTitle(cx, cy), component.name);
  EXPECT_EQ(HoverTitle(kX + 27, kY - 11 + 2), "Installed Components\n" + std::to_string(own_->GetInstallationCount()) + "\\5");
  // Destroyed, it keeps its name for its own team, and says it is lost.
  own_->SetComponent(0, 0, Items::ItemCode(Items::kDestroyedComponent), false);
  EXPECT_EQ(HoverTitle(cx, cy), component.name);
  EXPECT_EQ(std::string(GUI::TooltipDrawer::Get()->Text()).rfind("Destroyed\n", 0), 0u) << GUI::TooltipDrawer::Get()->Text();
}

TEST_F(ShipInfoTest, WithoutAShipItemsAreStillDescribed) {
  // The wait room's ship view: a design and no ship object.
  own_->SetUpgradeItem(0, Items::ItemCode(0));
  const Items::ShipDesign design = own_->BuildCurrentDesign();
  const int32_t k = FirstMissileSlot(own_);
  ASSERT_GE(k, 0);
  own_->AssignLauncher(1, k);
  auto titleAt = [&](int x, int y) {
    Platform::PushMouseMotion(x, y);
    Frame();
    GUI::ShowTooltip("", nullptr, "");
    ShipInfo::Display(design, Math::Vector3(kX, kY, 0), nullptr, 0);
    return std::string(GUI::TooltipDrawer::Get()->Title());
  };
  match_.view()->view.selectedId = 0;
  Items::MissileSpec missile;
  Items::ComposeMissile(missile, design.armory[k]);
  EXPECT_EQ(titleAt(kX + 59 + 8 * (k % 10), kY - 24 + 16 * (k / 10)), missile.name);
  Items::UpgradeSpec upgrade;
  Items::ComposeUpgrade(upgrade, Items::ItemCode(0));
  EXPECT_EQ(titleAt(kX + 63, kY + 41), upgrade.name);
  // No launcher row, no ship tooltip.
  EXPECT_EQ(titleAt(LauncherX(LauncherHolding(own_, k)), kLauncherY), "");
  EXPECT_EQ(titleAt(kX, kY), "");
}

}  // namespace
