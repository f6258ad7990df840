// The ship panel in a solo match, driven by clicks: self-destruct toggles only in the edit
// phases and shows when it is armed, targeting mode is entered and ended by the next press, a blank shot reserves a
// launcher, the armory grid arms and disarms missiles with its sounds, a ship the player may
// not inspect shows its portrait, the hovered ship's status line, and items carried from the
// belts to the ship display.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/gui/GuiSet.h"
#include "engine/services/gui/Tooltip.h"
#include "game/world/PlayerTable.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionSupport.h"
#include "game/screens/ItemTooltips.h"
#include "game/screens/ShipDisplay.h"
#include "game/screens/SoundFx.h"
#include "game/world/Events.h"
#include "game/world/GameThread.h"
#include "game/world/Items.h"
#include "game/world/Ship.h"
#include "support/BackBuffer.h"
#include "support/ItemRecords.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"
#include "support/TestRecord.h"

namespace {

// Built game data: missile 1 "Dart" needs one launcher, 3 "Torpedo" two; missile affix 0 of
// table 0 ("Heavy") needs none more. Component 10 is a one-launcher rack.
constexpr int8_t kDart = 1, kTorpedo = 3, kRack = 10;

using ItemRecords::Code;

// Exactly n one-launcher racks: every launcher component comes off, racks go into empty slots.
void GiveLaunchers(Ship& ship, int n) {
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 10; ++i) {
      const Items::ComponentSpec* spec = ship.GetComponentSpec(k, i);
      if (spec != nullptr && spec->launchers != 0) ship.SetComponent(k, i, Items::ItemCode());
    }
  for (int k = 0; k < 4 && n > 0; ++k)
    for (int i = 0; i < 10 && n > 0; ++i)
      if (ship.GetComponentSpec(k, i) == nullptr) ship.SetComponent(k, i, Code(kRack)), --n;
}

std::vector<int> Loaded(const Ship& ship) {
  std::vector<int> v;
  for (int i = 0; i < 10; ++i)
    if (ship.GetLauncher(i) >= 0) v.push_back(ship.GetLauncher(i));
  std::sort(v.begin(), v.end());
  return v;
}

class ShipPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(match_.ok());
    if (GUI::TooltipDrawer::Get() == nullptr) GUI::CreateTooltipDrawer();  // it goes with the match's tasks
    match_.FramesToPlanningLimit();
    Match::Settings.sandbox = 1;
    match_.view()->planningLeft = match_.view()->planningLimit;
    ship_ = FirstOwnShip();
    ASSERT_NE(ship_, nullptr);
    match_.view()->view.selectedId = ship_->GetId();
    match_.Frame();
  }
  void TearDown() override {
    Match::Settings.sandbox = 0;
    Match::SetTurnPhase(savedPhase_);
  }
  // A press and release of a button where the pointer already rests (the HUD knows its
  // ground a frame later); the sound slot the press played, 0 for none.
  int32_t Press(int button, int x, int y) {
    Platform::PushMouseMotion(x, y);
    match_.Frame();
    SoundFx::lastPlayed = 0;
    Platform::PushMouseButton(button, true, x, y);
    match_.Frame();
    const int32_t played = SoundFx::lastPlayed;
    Platform::PushMouseButton(button, false, x, y);
    match_.Frame();
    return played;
  }
  // Carries an item of a belt (its centre row at y; the first cell unless said) to a point and
  // lets it go there.
  void Carry(int beltY, int x, int y, int cell = 0) {
    // 220 + 8 + half of the 10.67-pixel gap of a 400-pixel belt, then 26.67 pixels a cell.
    const int cellX = 233 + cell * 80 / 3;
    Platform::PushMouseMotion(cellX, beltY);
    match_.Frame();
    Platform::PushMouseButton(0, true, cellX, beltY);
    match_.Frame();
    EXPECT_GE(ShipDisplay::PickedItem(), 0) << "picked up from the belt";
    Platform::PushMouseMotion(x, y);
    match_.Frame();
    match_.Frame();
    Platform::PushMouseButton(0, false, x, y);
    match_.Frame();
    match_.Frame();
  }
  void Click(int x, int y) {
    Platform::PushMouseMotion(x, y);
    match_.Frame();
    Platform::PushMouseButton(0, true, x, y);
    match_.Frame();
    Platform::PushMouseButton(0, false, x, y);
    match_.Frame();
    match_.Frame();
    EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId()) << "a press on the panel keeps the selection";
  }
  int Count(int8_t entry) const {
    int n = 0;
    for (int i = 0; i < 10; ++i) n += ship_->GetLauncher(i) == entry ? 1 : 0;
    return n;
  }

  SoloMatch match_{"Crossfire.mis", 7};
  Ship* ship_ = nullptr;
  uint32_t savedPhase_ = Match::TurnPhaseNow();
};

TEST_F(ShipPanelTest, SelfDestructTogglesOnlyInTheEditPhases) {
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  ASSERT_FALSE(ship_->IsSelfDestructSet());
  Click(120, 481);
  EXPECT_TRUE(ship_->IsSelfDestructSet());
  EXPECT_EQ(Count(-4), 1);
  EXPECT_EQ(GUI::theGuiSet->GetCheckBox("SELFDESTRUCT")->checkState, 1);
  Click(120, 481);
  EXPECT_FALSE(ship_->IsSelfDestructSet());
  EXPECT_EQ(Count(-4), 0);
  for (uint32_t phase : {1u, 2u}) {
    Match::SetTurnPhase(phase);
    Click(120, 481);
    EXPECT_FALSE(ship_->IsSelfDestructSet()) << phase;
    EXPECT_EQ(GUI::theGuiSet->GetCheckBox("SELFDESTRUCT")->enabled, 0) << phase;
  }
}

// The button shows whether the order stands: its armed picture is another than its plain one
// (once an empty button), and has a mark of its own.
TEST_F(ShipPanelTest, TheSelfDestructButtonShowsWhenItIsArmed) {
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  Platform::PushMouseMotion(400, 200);  // the pointer away: the normal pictures
  auto button = [this] {
    // The panel sets the button's state after the page is drawn: the next frame shows it.
    match_.Frame();
    match_.Frame();
    const Shot shot;
    std::vector<std::array<uint8_t, 3>> pixels;
    for (int y = 473; y < 489; ++y)
      for (int x = 112; x < 128; ++x) pixels.push_back({shot.At(x, y)[0], shot.At(x, y)[1], shot.At(x, y)[2]});
    return pixels;
  };
  ASSERT_FALSE(ship_->IsSelfDestructSet());
  const auto plain = button();
  ship_->ToggleSelfDestruct();
  const auto armed = button();
  ship_->ToggleSelfDestruct();
  int differing = 0;
  for (size_t i = 0; i < plain.size(); ++i) differing += plain[i] != armed[i] ? 1 : 0;
  EXPECT_GT(differing, int(plain.size()) / 3);
  // The armed face is lit, with a dark mark on it: both kinds of pixel are there.
  int lit = 0, dark = 0;
  for (const auto& p : armed) {
    lit += p[0] > 180 && p[0] > p[2] + 60 ? 1 : 0;
    dark += std::max({p[0], p[1], p[2]}) < 70 ? 1 : 0;
  }
  EXPECT_GT(lit, 40);
  EXPECT_GT(dark, 15);
}

TEST_F(ShipPanelTest, TargetingModeAndBlankShot) {
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  ASSERT_GT(ship_->GetTargeting(), 0);
  Platform::PushMouseMotion(140, 481);
  match_.Frame();
  Platform::PushMouseButton(0, true, 140, 481);
  match_.Frame();
  Platform::PushMouseButton(0, false, 140, 481);
  match_.Frame();
  EXPECT_EQ(match_.view()->targetingMode, 1);
  {
    // The hand-over ends it as well.
    Match::Settings.sandbox = 0;
    match_.view()->planningLeft = 0.05f;
    match_.Frame(100);
    EXPECT_EQ(match_.view()->targetingMode, 0);
    for (int i = 0; i < 200 && !Game::TheGameThread->IsSleeping(); ++i) match_.Frame(100);
    Match::Settings.sandbox = 1;
    match_.view()->planningLeft = match_.view()->planningLimit;
    Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
    match_.Frame();
  }
  const int blanks = Count(-2);
  match_.view()->targetingMode = 0;
  Click(160, 481);
  EXPECT_EQ(Count(-2), blanks + 1);
}

// Grid cells are 8 x 16 from (112, 511); the pointer exactly on the right and bottom edges
// still addresses column 9 and row 3.
TEST_F(ShipPanelTest, TheArmoryGridArmsAndDisarmsWithItsSounds) {
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  GiveLaunchers(*ship_, 5);
  ASSERT_EQ(ship_->GetActiveLaunchers(), 5);
  for (int i = 0; i < 10; ++i) ship_->SetLauncher(i, Ship::kEmpty);
  for (int s = 0; s < 40; ++s) ship_->SetMissileSlot(s, Items::ItemCode(), true);
  ship_->SetMissileSlot(0, Code(kDart), true);
  ship_->SetMissileSlot(1, Code(kDart), true);
  ship_->SetMissileSlot(2, Code(kDart, 0), true);
  ship_->SetMissileSlot(5, Code(kTorpedo), true);
  ship_->SetMissileSlot(39, Code(kDart), true);
  const int32_t arm = SoundFx::panelSounds[SoundFx::kArmMissile];
  const int32_t disarm = SoundFx::panelSounds[SoundFx::kDisarmMissile];
  ASSERT_GT(arm, 0);
  ASSERT_GT(disarm, 0);
  ASSERT_NE(arm, disarm);
  struct Step {
    const char* what;
    int button, x, y;
    std::vector<int> loaded;
    int32_t sound;
  };
  const Step steps[] = {
      {"left on an empty slot", 0, 116, 535, {}, 0},
      {"left on a Dart", 0, 116, 519, {0}, arm},
      {"left on the loaded Dart", 0, 116, 519, {}, disarm},
      {"left exactly on the bottom-right corner", 0, 192, 575, {39}, arm},
      // Four launchers free: every unloaded Dart, the Heavy one too, until none is left.
      {"right on a Dart", 1, 116, 519, {0, 1, 2, 39}, arm},
      {"right on a Torpedo needing two of the one free", 1, 156, 519, {0, 1, 2, 39}, 0},
      {"left on a loaded Dart unloads", 0, 124, 519, {0, 2, 39}, disarm},
      {"right on the grid's left edge", 1, 112, 511, {0, 1, 2, 39}, arm},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Press(step.button, step.x, step.y), step.sound) << step.what;
    EXPECT_EQ(Loaded(*ship_), step.loaded) << step.what;
    EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId()) << step.what;
  }
  EXPECT_EQ(RenderGameThread::ArmorySlotAt(192.0f, 575.0f), 39);
  EXPECT_EQ(RenderGameThread::ArmorySlotAt(112.0f, 511.0f), 0);
}

// An enemy the local player may not inspect shows only its portrait in the panel.
TEST_F(ShipPanelTest, AnEnemyOutOfSightShowsItsPortrait) {
  Ship* enemy = FirstEnemyShip();
  ASSERT_NE(enemy, nullptr);
  // Nothing selected first: the own ship's info panel would draw its picture on the same place.
  match_.view()->view.selectedId = 0;
  Platform::PushMouseMotion(400, 200);
  match_.Frame();
  const auto before = SoloMatch::PixelAt(57, 543);
  match_.view()->view.selectedId = enemy->GetId();
  match_.Frame();
  ASSERT_EQ(enemy->GetViewFlag(), 0);
  EXPECT_FALSE(match_.view()->Inspectable(*enemy));
  EXPECT_NE(SoloMatch::PixelAt(57, 543), before) << "the portrait is drawn";
  // Resting on it shows the shop's description of the ship, under the owner's name.
  Platform::PushMouseMotion(57 + 23, 543 - 23);
  match_.Frame();
  const Match::PlayerRecord& owner = TestRecord(Match::FindPlayerSlot(enemy->GetTeam(), enemy->GetTeamSlot()));
  const std::string title = Shop::BuildShipTitle(&owner, enemy->BuildCurrentDesign());
  EXPECT_EQ(std::string(GUI::TooltipDrawer::Get()->Title()), title);
  // Revealed, the same ship is inspected instead: no portrait.
  enemy->SetRevealed(1);
  EXPECT_TRUE(match_.view()->Inspectable(*enemy));
}

TEST_F(ShipPanelTest, TheStatusLineSaysWhatThePlayerMayKnow) {
  char owner[sizeof Match::PlayerRecord::name + 1] = {};
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    std::memcpy(owner, Match::Player(Match::LocalPlayer).name, sizeof Match::PlayerRecord::name);
  }
  const std::string head = std::string(owner) + "'s " + ship_->GetName() + "\n";
  struct Case {
    const char* what;
    int16_t invincible, cloak, phase;
    uint8_t collisionClass;
    int launchers;
    bool inspectable;
    std::string tail;
  };
  const Case cases[] = {
      {"nothing special, no launchers", 0, 0, 0, 0, 0, true, ""},
      {"one launcher", 0, 0, 0, 0, 1, true, "1 Active Launcher\n"},
      {"three launchers", 0, 0, 0, 0, 3, true, "3 Active Launchers\n"},
      {"invincible and inspectable", 3, 0, 0, 0, 0, true, "Invincible for 3 turns\n"},
      {"invincible, not inspectable", 3, 2, 0, 0, 2, false, "Invincible"},
      {"not inspectable", 0, 2, 4, 0, 2, false, ""},
      {"cloaked", 0, 2, 0, 0, 0, true, "Cloaked for 2 turns\n"},
      {"phased for some turns", 0, 0, 4, 0, 0, true, "Phased out for 4 turns\n"},
      {"phased for good", 0, 0, 4, 4, 0, true, "Phased out\n"},
      {"all of it", 1, 2, 4, 0, 2, true, "Invincible for 1 turns\nCloaked for 2 turns\nPhased out for 4 turns\n2 Active Launchers\n"},
  };
  const uint8_t cls = ship_->GetShipCollisionClass();
  for (const Case& c : cases) {
    Ship& s = *ship_;
    s.GiveInvincibility(int16_t(-s.GetInvincibleTurns()));
    s.GiveCloak(int16_t(-s.GetCloakTurns()));
    s.GiveFade(int16_t(-s.GetFadeTurns()));
    if (c.invincible != 0) s.GiveInvincibility(c.invincible);
    if (c.cloak != 0) s.GiveCloak(c.cloak);
    if (c.phase != 0) s.GiveFade(c.phase);
    s.SetCollisionClass(c.collisionClass != 0 ? c.collisionClass : cls);
    GiveLaunchers(s, c.launchers);
    ASSERT_EQ(s.GetInvincibleTurns(), c.invincible) << c.what;
    ASSERT_EQ(s.GetCloakTurns(), c.cloak) << c.what;
    ASSERT_EQ(s.GetFadeTurns(), c.phase) << c.what;
    char text[512];
    EXPECT_EQ(RenderGameThread::StatusText(s, c.inspectable, text, sizeof text), head + c.tail) << c.what;
  }
  // A long name is cut, never written past the buffer.
  char small[8];
  RenderGameThread::StatusText(*ship_, true, small, sizeof small);
  EXPECT_EQ(std::strlen(small), 7u);
}

// The hovered ship's line reaches the tooltip drawer.
TEST_F(ShipPanelTest, TheHoveredShipsStatusIsTheTooltip) {
  float x = 0, y = 0;
  Camera::WorldToScreen(match_.view()->view, ship_->GetPosition(), &x, &y);
  ASSERT_LT(y, 480.0f) << "the ship lies on the field";
  Platform::PushMouseMotion(int(x), int(y));
  match_.Frame();
  match_.Frame();
  ASSERT_EQ(match_.view()->view.hoveredId, ship_->GetId());
  char expected[512];
  RenderGameThread::StatusText(*ship_, true, expected, sizeof expected);
  EXPECT_STREQ(GUI::TooltipDrawer::Get()->Title(), expected);
}

// Items carried from the belts to the ship display, table by kind: the item is fitted at once,
// leaves the list, and the ship's derived statistics follow.
TEST_F(ShipPanelTest, ItemsCarriedFromTheBeltsAreFitted) {
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  Match::PlayerRecord& me = TestRecord(Match::LocalPlayer);
  // The ship display is centred on (57, 543).
  GiveLaunchers(*ship_, 1);
  int freeRight = -1;
  for (int i = 0; i < 10 && freeRight < 0; ++i)
    if (ship_->GetComponentSpec(1, i) == nullptr) freeRight = i;
  ASSERT_GE(freeRight, 0);
  ship_->SetMissileSlot(0, Items::ItemCode(), true);
  ship_->SetUpgradeItem(0, Items::ItemCode());
  const int32_t installed = ship_->GetInstallationCount();
  me.AddComponent(Code(kRack, 0));
  ASSERT_EQ(me.componentCount, 1);
  // Resting on a belt item describes it.
  Platform::PushMouseMotion(233, 420);
  match_.Frame();
  match_.Frame();
  Items::ComponentSpec rack;
  ASSERT_TRUE(Shop::BuildComponentTooltip(Code(kRack, 0), Shop::kResale, &rack));
  EXPECT_STREQ(GUI::TooltipDrawer::Get()->Title(), rack.name);
  Carry(420, 97, 543);
  EXPECT_EQ(me.componentCount, 0);
  EXPECT_EQ(ship_->GetComponentItem(1, freeRight).Base(), kRack) << "the right side's first free slot";
  EXPECT_EQ(ship_->GetLauncherCount(), 2) << "a second launcher";
  EXPECT_EQ(ship_->GetInstallationCount(), installed + 1);

  me.AddMissile(Code(kTorpedo));
  Carry(444, 116, 519);
  EXPECT_EQ(me.missileCount, 0);
  EXPECT_EQ(ship_->GetMissileSlot(0).Base(), kTorpedo);
  EXPECT_TRUE(ship_->GetStartMissileSlot(0).IsEmpty()) << "not into the starting loadout";

  me.AddUpgrade(Items::ItemCode(0));
  Carry(468, 120, 584);
  EXPECT_EQ(me.upgradeCount, 0);
  EXPECT_EQ(ship_->GetUpgradeItem(0).Base(), 0);

  // Let go beside the display: nothing is fitted, the item stays on the list.
  me.AddMissile(Code(kDart));
  Carry(444, 400, 200);
  EXPECT_EQ(me.missileCount, 1);
  EXPECT_EQ(ShipDisplay::PickedItem(), -1);
  EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId()) << "picking up and dropping keep the selection";
}

// In a networked match an equip waits for the turn of the player's next move, and still
// takes its installation: with one place left of a ship's 20, the first of two component
// drops waits and the second is refused (its item stays on the list, free to go elsewhere).
TEST_F(ShipPanelTest, TheSecondOfTwoWaitingComponentDropsPastTheLimitIsRefused) {
  Match::SetNetworkMode(2);  // a host alone: changes wait as they do with players joined
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  Match::PlayerRecord& me = TestRecord(Match::LocalPlayer);
  for (int i = 0; i < 10; ++i) ship_->SetComponent(1, i, Items::ItemCode());
  while (ship_->GetInstallationCount() < 19) ship_->TryAddInstallation(0, 0);
  me.AddComponent(Code(kRack, 0));
  me.AddComponent(Code(kRack, 0));
  Carry(420, 97, 543);
  EXPECT_TRUE(Match::EquipWaits(0)) << "the first waits";
  Carry(420, 97, 543, 1);
  EXPECT_FALSE(Match::EquipWaits(1)) << "the second is refused";
  EXPECT_EQ(Match::ComponentEquipsWaitingOn(ship_->GetId()), 1);
  EXPECT_EQ(ShipDisplay::PickedItem(), -1);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    SessionTest::LandChangesBeforeMove(Match::LocalPlayer);
  }
  EXPECT_EQ(ship_->GetInstallationCount(), 20);
  EXPECT_EQ(ship_->GetComponentItem(1, 0).Base(), kRack);
  EXPECT_TRUE(ship_->GetComponentItem(1, 1).IsEmpty());
  EXPECT_EQ(me.componentCount, 1);
  Match::SetNetworkMode(0);
}

// Another player's ship takes nothing from the local player's list.
TEST_F(ShipPanelTest, ItemsAreNotFittedToAnotherPlayersShip) {
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  Ship* enemy = FirstEnemyShip();
  ASSERT_NE(enemy, nullptr);
  enemy->SetMissileSlot(0, Items::ItemCode(), true);
  Match::PlayerRecord& me = TestRecord(Match::LocalPlayer);
  me.AddMissile(Code(kTorpedo));
  match_.view()->view.selectedId = enemy->GetId();
  Carry(444, 116, 519);
  EXPECT_TRUE(enemy->GetMissileSlot(0).IsEmpty());
  EXPECT_EQ(me.missileCount, 1);
}

// Presses on the HUD move the camera and leave the selection alone: the minimap centres the
// view on the point pressed, the portrait (16 pixels round (57, 543), edges included) on the
// selected ship.
TEST_F(ShipPanelTest, HudPressesMoveTheCamera) {
  const Math::Vector3 start = Camera::PanCentredOn(Math::Vector3(300, -200, 0));
  const float cell = 2000.0f / 140.0f;  // map units per minimap pixel
  struct Case {
    const char* what;
    int x, y;
    Math::Vector3 pan;
  };
  const Case cases[] = {
      {"minimap centre", 722, 522, Camera::PanCentredOn(Math::Vector3(0, 0, 0))},
      {"minimap off its centre", 692, 482, Camera::PanCentredOn(Math::Vector3(40 * cell - 1000, 30 * cell - 1000, 0))},
      {"portrait corner", 57 + 16, 543 + 16, Camera::PanCentredOn(ship_->GetPosition())},
      {"beside the portrait", 57 + 17, 543, start},
  };
  for (const Case& c : cases) {
    match_.view()->view.pan = start;
    Click(c.x, c.y);
    EXPECT_NEAR(match_.view()->view.pan.x, c.pan.x, 0.01f) << c.what;
    EXPECT_NEAR(match_.view()->view.pan.y, c.pan.y, 0.01f) << c.what;
  }
}

// A list longer than the belt slides one item per quarter second while the pointer rests on
// the last item shown, until the list's end is shown.
TEST_F(ShipPanelTest, ALongBeltSlidesToItsEnd) {
  Match::PlayerRecord& me = TestRecord(Match::LocalPlayer);
  for (int i = 0; i < 20; ++i) me.AddMissile(Code(kDart));
  const int lastCell = 220 + 8 + 5 + 14 * 26;  // the 15th cell of the 400-pixel belt
  Platform::PushMouseMotion(lastCell, 444);
  match_.Frame();
  match_.Frame();
  EXPECT_EQ(ShipDisplay::HoveredItem(), 14);
  for (int i = 0; i < 20; ++i) match_.Frame(100);
  EXPECT_EQ(ShipDisplay::HoveredItem(), 19) << "the last item under the pointer";
  // Back at the first cell the belt slides home again.
  Platform::PushMouseMotion(233, 444);
  for (int i = 0; i < 20; ++i) match_.Frame(100);
  EXPECT_EQ(ShipDisplay::HoveredItem(), 0);
}

// The match's event lines are drawn at the top left after the ship display, below the top
// plates: the first row's ground from (4, 76), 20 pixels high, its text from (8, 78).
TEST_F(ShipPanelTest, EventLinesAreDrawn) {
  auto redNear = [] {
    for (int y = 78; y < 94; ++y)
      for (int x = 8; x < 120; ++x) {
        const auto p = SoloMatch::PixelAt(x, y);
        if (p[0] > 200 && p[1] < 60 && p[2] < 60) return true;
      }
    return false;
  };
  // The ground's inner edge (#3A4A66) along its top, past its rounded corner.
  auto ground = [] {
    int n = 0;
    for (int x = 12; x < 60; ++x) {
      const auto p = SoloMatch::PixelAt(x, 78);
      n += std::abs(p[0] - 0x3A) <= 24 && std::abs(p[1] - 0x4A) <= 24 && std::abs(p[2] - 0x66) <= 24 ? 1 : 0;
    }
    return n;
  };
  Events::ClearAll();
  match_.Frame();
  EXPECT_FALSE(redNear());
  EXPECT_LT(ground(), 10);
  Events::Add(std::make_unique<Events::Record>(5.0f, std::make_unique<Events::Text>("WWWWWWWW", 1.0f, 0.0f, 0.0f)));
  match_.Frame();
  EXPECT_TRUE(redNear());
  EXPECT_GT(ground(), 40) << "the row stands on its ground";
  Events::ClearAll();
}

// What another machine says a player fitted is checked the same way when it lands: the
// player's own ship, a slot of the item's kind. (The host hears it from the player's
// connection; a client never hears of its own player's.)
TEST_F(ShipPanelTest, AnEquipMessageFitsOnlyThePlayersOwnShips) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::NetIdToPlayer[1] = Match::LocalPlayer;
  }
  Ship* enemy = FirstEnemyShip();
  ASSERT_NE(enemy, nullptr);
  Match::PlayerRecord& me = TestRecord(Match::LocalPlayer);
  struct Case {
    const char* what;
    Ship* ship;
    uint8_t slot;
    bool fitted;
  };
  const Case cases[] = {
      {"another player's ship", enemy, 3, false},
      {"an armory slot past the grid", ship_, 40, false},
      {"the player's own ship", ship_, 3, true},
  };
  for (const Case& c : cases) {
    c.ship->SetMissileSlot(c.slot % 40, Items::ItemCode(), true);
    me.missileCount = 0;
    me.AddMissile(Code(kTorpedo));
    const Match::Bytes m = Match::BuildEquipItem({int8_t(Match::LocalPlayer), c.ship->GetId(), 0, c.slot});
    Match::OnHostGameMessage(1, m.data(), int32_t(m.size()));
    {
      // It lands with the player's next move, at that turn's start.
      Kernel::MutexLock phase(Match::GamePhaseLock());
      SessionTest::LandChangesBeforeMove(Match::LocalPlayer);
    }
    EXPECT_EQ(c.ship->GetMissileSlot(c.slot % 40).Base() == kTorpedo, c.fitted) << c.what;
    EXPECT_EQ(me.missileCount, c.fitted ? 0 : 1) << c.what;
  }
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::NetIdToPlayer[1] = -1;
}

TEST_F(ShipPanelTest, UpgradeShipShowsWhetherTheListIsEmpty) {
  Match::PlayerRecord& me = TestRecord(Match::LocalPlayer);
  match_.view()->view.selectedId = 0;
  match_.Frame();
  EXPECT_EQ(GUI::theGuiSet->GetCheckBox("UPGRADESHIP")->checkState, 1) << "an empty list, no ship selected";
  me.AddUpgrade(Items::ItemCode(0));
  match_.Frame();
  EXPECT_EQ(GUI::theGuiSet->GetCheckBox("UPGRADESHIP")->checkState, 0);
}

}  // namespace
