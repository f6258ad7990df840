// What a battle tells the players, in a solo match on the real turn engine: the event lines
// of ships lost outside combat, of a self-destruct and of an escape, what happens to the
// components fitted during the match, and a commander's last pilot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/world/Events.h"
#include "game/world/Fx.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/Wave.h"
#include "game/screens/SoundFx.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"
#include "support/TestRecord.h"
#include "BattleItems.h"

namespace {

using namespace BattleItems;

struct Line {
  std::string text;
  float red = 0, green = 0, blue = 0;  // of the first item
  float lastRed = 0, lastGreen = 0, lastBlue = 0;
};

std::vector<Line> EventLines() {
  Kernel::MutexLock hold(Events::EventLock());
  std::vector<Line> lines;
  for (int32_t i = 0; i < Events::Count(); ++i) {
    const Events::Record* r = Events::At(i);
    Line line;
    for (int32_t k = 0; r != nullptr && k < r->itemCount; ++k) {
      const auto* text = dynamic_cast<const Events::Text*>(r->items[k].get());
      if (text == nullptr) continue;
      if (line.text.empty()) line.red = text->Red(), line.green = text->Green(), line.blue = text->Blue();
      line.text += text->GetText();
      line.lastRed = text->Red(), line.lastGreen = text->Green(), line.lastBlue = text->Blue();
    }
    lines.push_back(line);
  }
  return lines;
}

const Line* FindLine(const std::vector<Line>& lines, const std::string& text) {
  for (const Line& l : lines)
    if (l.text == text) return &l;
  return nullptr;
}

// The live ship of the local player other than `other`, of the design.
Ship* OwnShipOfDesign(int32_t design, const Ship* other) {
  return ShipWhere([&](const Ship* s) {
    return s != other && s->GetTeam() == Match::LocalTeam && int32_t(s->GetDesignIndex()) == design;
  });
}

// The shipped tables with one change, for as long as the object lives.
class TableChange {
 public:
  explicit TableChange(const std::function<void(Items::Tables&)>& change) : kept_(Items::NewTables()) {
    *kept_ = Items::Current();
    auto changed = Items::NewTables();
    *changed = Items::Current();
    change(*changed);
    Items::Install(std::move(changed));
  }
  ~TableChange() { Items::Install(std::move(kept_)); }

 private:
  std::unique_ptr<Items::Tables> kept_;
};

// Fits a component into the first empty place of a side, as the ship panel does during the
// match: it joins the installation list.
bool Fit(Ship* ship, int32_t base) {
  for (int32_t side = 0; side < 4; ++side)
    for (int32_t slot = 0; slot < 10; ++slot) {
      if (ship->GetComponentSpec(side, slot) != nullptr || !ship->GetComponentItem(side, slot).IsEmpty()) continue;
      if (!ship->TryAddInstallation(side, slot)) return false;
      ship->SetComponent(side, slot, Items::ItemCode(int8_t(base)), true);
      return true;
    }
  return false;
}

void DestroyCriticalComponents(Ship* ship) {
  for (int32_t side = 0; side < 4; ++side)
    for (int32_t slot = 0; slot < 10; ++slot) {
      const Items::ComponentSpec* s = ship->GetComponentSpec(side, slot);
      if (s != nullptr && s->critical != 0)
        ship->SetComponent(side, slot, Items::ItemCode(int8_t(Items::kDestroyedComponent)), false);
    }
}

// The most installed components a ship's own components let the wreck keep.
int32_t KeptBy(Ship* ship) {
  int32_t keep = 0;
  for (int32_t side = 0; side < 4; ++side)
    for (int32_t slot = 0; slot < 10; ++slot)
      if (const Items::ComponentSpec* s = ship->GetStartComponentSpec(side, slot))
        keep = std::max<int32_t>(keep, int8_t(s->componentsSaved));
  return keep;
}

class BattleEvents : public ::testing::Test {
 protected:
  // A match on the default map (it has no script, so it is no sandbox): one a process, as
  // the program's start-up is made once.
  void SetUp() override {
    match_ = std::make_unique<SoloMatch>("");
    ASSERT_TRUE(match_->ok());
    ship_ = FirstOwnShip();
    ASSERT_NE(ship_, nullptr);
    // A solo player has no name of his own: one that a line can be told by.
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      std::strcpy(Match::Player(Match::LocalPlayer).name, "Rook");
      name_ = Match::Player(Match::LocalPlayer).name;
    }
    team_ = GameFx::TeamColour(ship_->GetTeam());
    // Nothing of the match's own start is in the way.
    Events::ClearAll();
  }
  void TearDown() override {
    Match::Settings.commander = 0;
    match_.reset();
  }
  // The turn start, as the handed-over plan starts it.
  void StartTurn() { Game::TheGameThread->Wake(); }
  // Frames until the turn has run one more step (a frame feeds half its time into the world).
  void Step() {
    const uint32_t before = Game::TotalSteps;
    for (int i = 0; i < 20 && Game::TotalSteps == before; ++i) match_->Frame(20);
  }
  // A ship removed in a step is deleted at that step's end: after steps, ships are looked at
  // through their ids.
  static bool Gone(uint32_t id) {
    const Ship* s = dynamic_cast<const Ship*>(Manager::TheObjectManager.FindById(id));
    return s == nullptr || s->IsDead();
  }
  void ExpectOwnLine(const std::string& tail) {
    const std::vector<Line> lines = EventLines();
    const Line* line = FindLine(lines, name_ + tail);
    ASSERT_NE(line, nullptr) << "no line \"" << name_ + tail << "\" among " << lines.size();
    EXPECT_FLOAT_EQ(line->red, team_.r);
    EXPECT_FLOAT_EQ(line->green, team_.g);
    EXPECT_FLOAT_EQ(line->blue, team_.b);
    EXPECT_FLOAT_EQ(line->lastRed, 1.0f);
    EXPECT_FLOAT_EQ(line->lastGreen, 1.0f);
    EXPECT_FLOAT_EQ(line->lastBlue, 1.0f);
  }

  std::unique_ptr<SoloMatch> match_;
  Ship* ship_ = nullptr;
  std::string name_;
  GameFx::Colour team_{};
};

// A ship lost without a killer says " died" in its owner's line, whatever took it: the
// per-turn drain of its components (at the start of an even turn), its own upgrade's damage
// (at any turn start), or the check of each step after its critical components went. One
// match (one process) per case.
enum class Doom { kDrain, kOwnUpgrade, kCriticalCheck };

class ShipDeaths : public BattleEvents, public ::testing::WithParamInterface<Doom> {};

TEST_P(ShipDeaths, AShipLostWithoutAKillerDied) {
  const int32_t reactor = ComponentBase("Unstable Reactor");
  const int32_t overdrive = UpgradeBase("Overdrive");
  ASSERT_GE(reactor, 0);
  ASSERT_GE(overdrive, 0);
  // A drain and a self-inflicted blow heavy enough to take every component at once.
  TableChange harsher([&](Items::Tables& t) {
    t.componentBase[reactor].healing = 1000;
    t.upgradeBase[overdrive].repairs = 1000;
  });
  const uint32_t id = ship_->GetId();
  switch (GetParam()) {
    case Doom::kDrain:
      Match::TurnCounter = 2;
      ASSERT_TRUE(Fit(ship_, reactor));
      break;
    case Doom::kOwnUpgrade:
      ship_->SetUpgradeItem(0, Items::ItemCode(int8_t(overdrive)));
      if (!ship_->IsUpgradeActive(0)) ship_->ToggleUpgrade(0);
      break;
    case Doom::kCriticalCheck:
      DestroyCriticalComponents(ship_);
      break;
  }
  StartTurn();
  if (GetParam() == Doom::kCriticalCheck) {
    EXPECT_FALSE(Gone(id)) << "the turn start does not look on odd turns";
    Step();
  }
  EXPECT_TRUE(Gone(id));
  ExpectOwnLine(" died");
}

std::string DoomName(const ::testing::TestParamInfo<Doom>& info) {
  static const char* const kNames[] = {"Drain", "OwnUpgrade", "CriticalCheck"};
  return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Causes, ShipDeaths, ::testing::Values(Doom::kDrain, Doom::kOwnUpgrade, Doom::kCriticalCheck),
                         DoomName);

// A commander's player who loses the last pilot outside combat is told so, in yellow.
TEST_F(BattleEvents, ACommanderLosingTheLastPilotWithoutCombatHasLostAllPilots) {
  Match::Settings.commander = 1;
  Match::Settings.sandbox = 0;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(Match::LocalPlayer).pilotsLeft = 1;
  }
  DestroyCriticalComponents(ship_);
  const uint32_t id = ship_->GetId();
  StartTurn();
  Step();
  ASSERT_TRUE(Gone(id));
  ExpectOwnLine(" died");
  EXPECT_EQ(Match::PlayerCopy(Match::LocalPlayer).pilotsLeft, 0);
  const std::vector<Line> lines = EventLines();
  const Line* lost = FindLine(lines, name_ + " has lost all pilots!");
  ASSERT_NE(lost, nullptr);
  EXPECT_FLOAT_EQ(lost->lastRed, 1.0f);
  EXPECT_FLOAT_EQ(lost->lastGreen, 1.0f);
  EXPECT_FLOAT_EQ(lost->lastBlue, 0.0f);
}

// A self-destruct: the crew leaves in an escape craft that takes the components fitted
// during the match, the armory cooks off as waves that score no hit and count as no shot,
// the wreck's blast is the one shot counted, and the line says " self-destructed".
TEST_F(BattleEvents, ASelfDestructSendsTheFittedComponentsAwayAndCountsOnlyItsBlast) {
  const int32_t engine = ComponentBase("Ion Engine");
  ASSERT_GE(engine, 0);
  // The first installations the ship's own components can save stay with the wreck; the one
  // after them goes.
  const int32_t keep = KeptBy(ship_);
  for (int32_t i = 0; i <= keep; ++i) ASSERT_TRUE(Fit(ship_, engine));
  // Every wave weapon of the game in the armory, so that the wreck cooks some off: only the
  // first slot of a kind can go, and a heavy ship's chance is 0.4.
  int32_t slot = 0;
  for (const char* name : {"Ion Pulse", "Beam Lance", "Asteroid Blast", "Core Breach", "SpawnKiller",
                           "Self-Destruct Blast"}) {
    const int32_t base = MissileBase(name);
    ASSERT_GE(base, 0) << name;
    ship_->SetMissileSlot(slot++, Items::ItemCode(int8_t(base)), false);
  }
  ship_->SetBaseMass(5000.0f);
  for (int i = 0; i < 10; ++i) ship_->SetLauncher(i, Ship::kEmpty);
  ship_->ToggleSelfDestruct();
  ASSERT_EQ(ship_->GetLauncher(0), Ship::kSelfDestruct);
  const uint32_t id = ship_->GetId();
  const int32_t before = Waves::Count();
  StartTurn();

  EXPECT_TRUE(ship_->IsDead());
  ExpectOwnLine(" self-destructed");
  Ship* craft = OwnShipOfDesign(ship_->GetEscapeDesign(), ship_);
  ASSERT_NE(craft, nullptr) << "the escape craft";
  int32_t carried = 0;
  for (int32_t side = 0; side < 4; ++side)
    for (int32_t s = 0; s < 10; ++s) carried += craft->GetComponentItem(side, s).Base() == engine;
  EXPECT_EQ(carried, 1);
  EXPECT_EQ(craft->GetInstallationCount(), 1);
  // What the wreck kept, its destruction then takes out at a price (Part 4.164's return with
  // the pay flag, as many as the capacity, which is `keep`), whether or not the owner can pay.
  EXPECT_EQ(ship_->GetInstallationCount(), 0);

  // The craft fires everything: the cook-offs first, the wreck's blast last.
  std::vector<const Wave*> fired;
  for (int32_t i = before; i < Waves::Count(); ++i)
    if (Waves::At(i)->GetShooterId() == craft->GetId()) fired.push_back(Waves::At(i));
  ASSERT_GE(fired.size(), 2u) << "at least one cook-off beside the blast";
  for (size_t i = 0; i + 1 < fired.size(); ++i) EXPECT_EQ(fired[i]->IsScored(), 1) << "a cook-off scores nothing";
  EXPECT_EQ(fired.back()->IsScored(), 0) << "the blast can score";
  const int32_t wreck = Stats::FindShip(id), owner = Stats::FindShip(craft->GetId());
  ASSERT_GE(wreck, 0);
  ASSERT_GE(owner, 0);
  EXPECT_EQ(Stats::Table[wreck].shots, 0u);
  EXPECT_EQ(Stats::Table[owner].shots, 1u) << "the blast, fired by the craft";
}

// An escape craft that reaches the edge of the map gets away: " escaped!", and the
// components it carries come back to its owner's inventory.
TEST_F(BattleEvents, AnEscapeAtTheEdgeBringsTheComponentsHome) {
  const int32_t engine = ComponentBase("Ion Engine");
  for (int32_t i = 0, keep = KeptBy(ship_); i <= keep; ++i) ASSERT_TRUE(Fit(ship_, engine));
  for (int i = 0; i < 10; ++i) ship_->SetLauncher(i, Ship::kEmpty);
  for (int s = 0; s < 40; ++s) ship_->SetMissileSlot(s, Items::ItemCode(), false);
  ship_->ToggleSelfDestruct();
  StartTurn();
  Ship* craft = OwnShipOfDesign(ship_->GetEscapeDesign(), ship_);
  ASSERT_NE(craft, nullptr);
  ASSERT_TRUE(craft->CountsOnlyDesignComponents());
  // Its path this turn runs out over the right-hand edge.
  const float y = craft->GetPosition().y;
  craft->SetCurvePoint(960.0f, y, 0.0f, 0, false);
  craft->SetCurvePoint(1010.0f, y, 0.0f, 1, false);
  craft->SetCurvePoint(1060.0f, y, 0.0f, 2, false);
  Match::PlayerRecord& owner = TestRecord(Match::LocalPlayer);
  owner.money = 1000;
  const int32_t items = owner.componentCount;
  const uint32_t id = craft->GetId();
  for (int i = 0; i < 400 && !Gone(id); ++i) Step();
  ASSERT_TRUE(Gone(id));
  ExpectOwnLine(" escaped!");
  EXPECT_EQ(int32_t(owner.componentCount), items + 1);
  EXPECT_EQ(owner.items[owner.componentCount - 1].Base(), engine);
}

// An upgrade switched on is heard as it acts at the turn's start only when its ship lies
// within 550 of the middle of the view. One match (one process) per case.
struct Hearing {
  float dx, dy;
  bool heard;
};

class UpgradeSound : public BattleEvents, public ::testing::WithParamInterface<Hearing> {};

TEST_P(UpgradeSound, AnUpgradeIsHeardOnlyNearTheMiddleOfTheView) {
  const Hearing c = GetParam();
  const int32_t afterburner = UpgradeBase("Afterburner");
  ASSERT_GE(afterburner, 0);
  const int32_t sound = int32_t(Items::Current().upgradeBase[afterburner].sound);
  ASSERT_NE(sound, 0);
  // Alone on the field, its launchers empty: nothing else is heard at the turn's start.
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (Ship* s = dynamic_cast<Ship*>(objects[i]); s != nullptr && s != ship_) Manager::TheObjectManager.RemoveObject(s, 0);
  for (int i = 0; i < 10; ++i) ship_->SetLauncher(i, Ship::kEmpty);
  ship_->SetUpgradeItem(0, Items::ItemCode(int8_t(afterburner)));
  if (!ship_->IsUpgradeActive(0)) ship_->ToggleUpgrade(0);
  const Math::Vector3 p = ship_->GetPosition();
  match_->view()->view.pan = Camera::PanCentredOn(Math::Vector3(p.x + c.dx, p.y + c.dy, 0.0f));
  match_->Frame(0);
  SoundFx::lastPlayed = 0;
  StartTurn();
  EXPECT_EQ(SoundFx::lastPlayed == sound, c.heard);
}

std::string HearingName(const ::testing::TestParamInfo<Hearing>& info) {
  const Hearing& h = info.param;
  return std::string(h.heard ? "Heard" : "Unheard") + "At" + std::to_string(int(h.dx)) + "x" +
         std::to_string(int(h.dy < 0 ? -h.dy : h.dy)) + (h.dy < 0 ? "Up" : "");
}

const Hearing kHearings[] = {{0, 0, true}, {500, 0, true}, {0, -540, true}, {560, 0, false}, {400, 400, false}};
INSTANTIATE_TEST_SUITE_P(Offsets, UpgradeSound, ::testing::ValuesIn(kHearings), HearingName);

}  // namespace
