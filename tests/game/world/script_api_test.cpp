// The mission script against the world: events reach the handlers with their temporary
// groups, and every native acts on the active group and refuses bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "game/world/Fx.h"
#include "game/world/Links.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/MapFeatures.h"
#include "game/world/Triggers.h"
#include "game/world/Wormholes.h"
#include "game/world/Collision.h"
#include "game/world/ShipDestruction.h"
#include "game/world/Events.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptApi.h"
#include "game/world/Ship.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"
#include "script/ApiValues.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/GameEvents.h"
#include "script/Groups.h"
#include "script/Runtime.h"
#include "script/TextureCache.h"
#include "support/MissionScript.h"
#include "game/world/WorldHash.h"
#include "support/ConsoleLines.h"
#include "support/TestGuest.h"
#include "tests/support/Quiet.h"

namespace {

using WorldTest::WorldFixture;


class ScriptApi : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    Script::SetMessageBox(Quiet);
    Script::CreateScriptObjects(TestGuest());
    Script::RegisterApi();
    // No window here: pictures load as handle 0.
    Script::Textures().SetLoaders(nullptr, nullptr, nullptr);
    Mission::SquadCount = 0;
    Mission::ClearFeatures();
    Mission::AsteroidFieldCount = 0;
    Match::TurnCounter = 1;
  }
  void TearDown() override {
    Mission::ScriptSource.clear();
    World::CompileMissionScript();
    WorldFixture::TearDown();
  }

  // A new match's script: the world emptied, the text compiled, the groups cleared.
  void Load(const std::string& text) {
    Manager::TheObjectManager.RemoveAll();
    Mission::ScriptSource = text;
    World::CompileMissionScript();
    ASSERT_FALSE(Script::TheCompiledScript()->IsEmpty()) << text;
    World::CreateMapFeatures();
    Script::TakeRefusalCount();
  }

  // A ship of a team at a place, filed under its groups as the match start files it.
  Ship* MakeShip(int team, float x, float y, std::initializer_list<const char*> groups) {
    Ship* s = new Ship(0);
    s->SetTeam(int8_t(team));
    s->PlaceAt(Math::Vector3(x, y, 0.0f));
    for (const char* g : groups) Script::AddObjectToGroup(g, s);
    Script::AddObjectToGroup(Script::kTeamNames[team], s);
    Script::AddObjectToGroup("SHIPS", s);
    return s;
  }

  void Call(const char* function, float* args = nullptr, int count = 0) {
    Script::TheCompiledScript()->CallByName(function, args, count);
  }

  // A global variable of the script, by name.
  float Global(const char* name) { return MissionScript::Global(name); }
};

const char kEventScript[] = R"(
OnHitALPHA()
{
  alphaHits = alphaHits + 1;
  alphaIsCollider = alphaIsCollider + IsAlso("COLLIDER", "ALPHA");
  bravoIsCollided = bravoIsCollided + IsAlso("COLLIDED", "BRAVO");
}
OnHitSHIPS()
{
  shipsHits = shipsHits + 1;
}
OnHitCOLLIDER()
{
  temporaryCalled = 1;
}
OnDamageALPHA(amount)
{
  damageCalls = damageCalls + 1;
  SetActive("INJURED");
  injured = NumMembers(0);
  seen = amount;
  amount = amount - 3;
  S_Injure(100);
}
OnDestroyALPHA()
{
  SetActive("ALPHA");
  alphaLeft = NumMembers(0);
  SetActive("DESTROYD");
  destroyed = NumMembers(0);
}
OnDestroyRED()
{
  redHeard = 1;
}
OnSpawnBRAVO()
{
  SetActive("SPAWNED");
  spawnedShip = IsShip();
  S_SetCloak(4);
}
OnTrigEnterGATE()
{
  SetActive("TRIG");
  inTrig = NumMembers(0);
  trigIsBravo = IsAlso("TRIG", "BRAVO");
}
EveryTurn(turn)
{
  lastTurn = turn;
}
)";

TEST_F(ScriptApi, EventsCallTheGroupsHandlersWithTheirTemporaryGroups) {
  Load(kEventScript);
  Ship* a = MakeShip(1, 0.0f, 0.0f, {"ALPHA"});
  Ship* b = MakeShip(2, 50.0f, 0.0f, {"BRAVO"});
  const Math::Vector3 point(25.0f, 0.0f, 0.0f), normal(1.0f, 0.0f, 0.0f);

  Script::RaiseOnHit(a, b, point, normal);
  EXPECT_EQ(Global("alphaHits"), 1.0f);
  EXPECT_EQ(Global("alphaIsCollider"), 1.0f);
  EXPECT_EQ(Global("bravoIsCollided"), 1.0f);
  EXPECT_EQ(Global("shipsHits"), 2.0f);
  EXPECT_EQ(Global("temporaryCalled"), 0.0f);
  EXPECT_EQ(Script::Groups().Find("COLLIDER"), -1);

  // The handler sees 10, leaves 7, and its own injury raises no second event.
  float amount = 10.0f;
  Script::RaiseOnDamage(a, &amount);
  EXPECT_EQ(amount, 7.0f);
  EXPECT_EQ(Global("seen"), 10.0f);
  EXPECT_EQ(Global("injured"), 1.0f);
  EXPECT_EQ(Global("damageCalls"), 1.0f);
  // Through the ship, as combat reaches it.
  a->TakeDamage(5, 0, 0);
  EXPECT_EQ(Global("damageCalls"), 2.0f);
  EXPECT_EQ(Global("seen"), 5.0f);

  Script::RaiseOnSpawn(b);
  EXPECT_EQ(Global("spawnedShip"), 1.0f);
  EXPECT_EQ(b->GetCloakTurns(), 4);

  Script::RaiseTrigger("OnTrigEnterGATE", b, point, normal);
  EXPECT_EQ(Global("inTrig"), 1.0f);
  EXPECT_EQ(Global("trigIsBravo"), 1.0f);
  EXPECT_EQ(Script::Groups().Find("TRIG"), -1);

  // Removed through the world: its groups hear of it once it has left them.
  Manager::TheObjectManager.RemoveObject(a, 0);
  Manager::TheObjectManager.Step(Manager::TheObjectManager.StepLength(), nullptr, nullptr);
  Manager::TheObjectManager.Step(Manager::TheObjectManager.StepLength(), nullptr, nullptr);
  EXPECT_EQ(Global("alphaLeft"), 0.0f);
  EXPECT_EQ(Global("destroyed"), 1.0f);
  EXPECT_EQ(Global("redHeard"), 1.0f);
  EXPECT_FALSE(Script::Groups().IsMember("SHIPS", a));

  Match::TurnCounter = 1;
  World::StartMissionScript();
  EXPECT_EQ(Global("lastTurn"), 1.0f);
  // Every walk the handlers left open was closed when they returned.
  EXPECT_EQ(Script::Groups().Level(), 0);
}

// One row per native call: what it does to the world with good arguments, and that bad ones
// are refused with a console line and change nothing.
struct NativeCase {
  const char* name;
  const char* body;       // the body of Run(); the active group is "SHIPS"
  int refusals;
  std::function<void(Ship* first, Ship* second)> check;
};

TEST_F(ScriptApi, EveryNativeActsOnTheActiveGroupAndRefusesBadArguments) {
  const int squadsBefore = 0;
  const std::vector<NativeCase> cases = {
      {"SetActive of a number selects nothing", "SetActive(5); x = Exists();", 1,
       [](Ship*, Ship*) { EXPECT_FALSE(Script::Groups().Exists()); }},
      {"Exists, NumMembers, IsShip", "SetActive(\"SHIPS\"); x = Exists() + NumMembers(0) + IsShip();", 0,
       [this](Ship*, Ship*) { EXPECT_EQ(Global("x"), 4.0f); }},
      {"S_GetSize sums the ships", "y = S_GetSize(); SetActive(\"NOSUCH\"); z = S_GetSize() + IsShip() + Exists();", 0,
       [this](Ship*, Ship*) {
         EXPECT_EQ(Global("y"), 64.0f);
         EXPECT_EQ(Global("z"), 0.0f);
       }},
      {"IsAlso of a team and SHIPS", "y = IsAlso(\"RED\", \"SHIPS\"); n = NumMembers(0); z = IsAlso(\"RED\", 4);", 1,
       [this](Ship*, Ship*) {
         EXPECT_EQ(Global("y"), 1.0f);
         EXPECT_EQ(Global("n"), 2.0f);
         EXPECT_EQ(Global("z"), 0.0f);
       }},
      {"S_SetGraphic loads a name once in any case", "S_SetGraphic(\"Ships/a.bmp\"); S_SetGraphic(\"SHIPS/A.BMP\"); g = S_GetGraphic();", 0,
       [this](Ship* s, Ship*) {
         EXPECT_EQ(Script::Textures().Count(), 1);
         EXPECT_EQ(s->GetGraphic(), 0u);
         EXPECT_EQ(Global("g"), 0.0f);
       }},
      {"S_GiveDrop rewards the first ship's owner", "S_GiveDrop(3);", 0,
       [](Ship*, Ship*) { EXPECT_GT(Match::PlayerCopy(0).experience, 0u); }},
      {"S_SetMiss into slot 2 and its start", "S_SetMiss(2, 1, 0, 0, 0, 0, 0);", 0,
       [](Ship* s, Ship*) {
         EXPECT_EQ(s->GetMissileSlot(2).Base(), 1);
         EXPECT_EQ(s->GetStartMissileSlot(2).Base(), 1);
       }},
      {"S_SetMiss slot 40", "S_SetMiss(40, 1, 0, 0, 0, 0, 0); S_SetMiss(-1, 1, 0, 0, 0, 0, 0);", 2,
       [](Ship* s, Ship*) { EXPECT_EQ(s->GetMissileSlot(39).Base(), -1); }},
      {"S_SetUpgr slot 4", "S_SetUpgr(4, 1, 0, 0, 0, 0, 0);", 0,
       [](Ship* s, Ship*) { EXPECT_EQ(s->GetUpgradeItem(4).Base(), 1); }},
      {"S_SetUpgr slot 5", "S_SetUpgr(5, 1, 0, 0, 0, 0, 0);", 1,
       [](Ship* s, Ship*) { EXPECT_EQ(s->GetUpgradeItem(4).Base(), -1); }},
      {"S_GiveComp kind 3", "S_GiveComp(3, 2, 0, 0, 0, 0, 0);", 0,
       [](Ship* s, Ship*) { EXPECT_EQ(s->GetComponentItem(3, 0).Base(), 2); }},
      {"S_GiveComp kind 4", "S_GiveComp(4, 2, 0, 0, 0, 0, 0); S_GiveComp(-1, 2, 0, 0, 0, 0, 0);", 2,
       [](Ship* s, Ship*) { EXPECT_TRUE(s->GetComponentItem(3, 0).IsEmpty()); }},
      {"S_SetCollClass 2 on a faded ship", "S_SetFade(3); S_SetCollClass(2);", 0,
       [](Ship* s, Ship*) {
         EXPECT_EQ(s->GetShipCollisionClass(), 2);
         EXPECT_EQ(s->GetCollisionClass(), 4);
       }},
      {"S_SetCollClass 8", "S_SetCollClass(8); S_SetCollClass(-1);", 2,
       [](Ship* s, Ship*) { EXPECT_EQ(s->GetShipCollisionClass(), 0); }},
      {"S_SetSize 0.5 and -3 give 32", "S_SetSize(64); S_SetSize(0.5); y = S_GetSize(); S_SetSize(-3);", 0,
       [](Ship* s, Ship*) { EXPECT_EQ(s->GetSize(), 32.0f); }},
      {"S_SetSize 64", "S_SetSize(64);", 0, [](Ship* s, Ship* t) {
         EXPECT_EQ(s->GetSize(), 64.0f);
         EXPECT_EQ(t->GetSize(), 64.0f);
       }},
      {"S_SetCloak sets, S_GiveCloak adds", "S_GiveCloak(2); S_SetCloak(5); S_GiveInvincibility(2); S_SetInvincibility(1);", 0,
       [](Ship* s, Ship*) {
         EXPECT_EQ(s->GetCloakTurns(), 5);
         EXPECT_EQ(s->GetInvincibleTurns(), 1);
       }},
      {"Turns given below 0 leave none, and past 32767 no more",
       "S_GiveCloak(2); S_GiveCloak(0 - 10); S_GiveFade(3); S_GiveFade(0 - 10); S_GiveInvincibility(30000);"
       "S_GiveInvincibility(30000);",
       0, [](Ship* s, Ship*) {
         EXPECT_EQ(s->GetCloakTurns(), 0);
         EXPECT_EQ(s->GetFadeTurns(), 0);
         EXPECT_EQ(s->GetInvincibleTurns(), 32767);
       }},
      {"S_SetBaseScan and S_GetBaseScan", "S_SetBaseScan(-20); scan = S_GetBaseScan(0);", 0,
       [](Ship* s, Ship*) { EXPECT_EQ(s->GetBaseScan(), -20); }},
      {"S_SetBaseMass moves the body's mass", "S_SetBaseMass(150);", 0,
       [](Ship* s, Ship*) { EXPECT_EQ(s->GetBaseMass(), 150.0f); }},
      {"S_WarpTo keeps the shape", "S_WarpTo(100, 100);", 0,
       [](Ship* s, Ship* t) {
         EXPECT_FLOAT_EQ(s->GetPosition().x, 95.0f);
         EXPECT_FLOAT_EQ(t->GetPosition().x, 105.0f);
         EXPECT_FLOAT_EQ(t->GetPosition().y, 100.0f);
       }},
      {"S_WarpTo no place in the world: past its reach, or no number", "z = 0; S_WarpTo(20000, 0); S_WarpTo(0, z / z);", 2,
       [](Ship* s, Ship* t) {
         EXPECT_EQ(s->GetPosition().x, 0.0f);
         EXPECT_EQ(t->GetPosition().x, 10.0f);
         EXPECT_EQ(t->GetPosition().y, 0.0f);
       }},
      {"S_StripArmory, S_GiveMiss, S_Replenish", "S_StripArmory(); S_GiveMiss(0, 0, 0, 0, 0, 0); S_Replenish();", 0,
       [](Ship* s, Ship*) {
         EXPECT_EQ(s->GetMissileSlot(0).Base(), 0);
         EXPECT_TRUE(s->GetMissileSlot(1).IsEmpty());
       }},
      {"S_StripUpgr then S_GiveUpgr", "S_StripUpgr(); S_GiveUpgr(1, 0, 0, 0, 0, 0);", 0,
       [](Ship* s, Ship*) {
         EXPECT_EQ(s->GetUpgradeItem(0).Base(), 1);
         EXPECT_TRUE(s->GetUpgradeItem(1).IsEmpty());
       }},
      {"S_StripCompType of the cores", "S_StripCompType(2);", 0,
       [](Ship* s, Ship*) {
         EXPECT_TRUE(s->GetComponentItem(0, 1).IsEmpty());
         EXPECT_EQ(s->GetComponentItem(0, 0).Base(), 0);
       }},
      {"S_StripComp", "S_StripComp();", 0, [](Ship* s, Ship*) { EXPECT_TRUE(s->GetComponentItem(0, 0).IsEmpty()); }},
      {"S_SetName moves the ship's name group", "S_SetName(\"Alpha leader\");", 0,
       [](Ship* s, Ship*) {
         EXPECT_STREQ(s->GetName(), "Alpha leader");
         EXPECT_TRUE(Script::Groups().IsMember("ALPHA", s));
       }},
      {"S_SetName of a number", "S_SetName(3);", 1, [](Ship* s, Ship*) { EXPECT_STREQ(s->GetName(), "Hull"); }},
      {"S_Bump", "S_Bump();", 0, [](Ship* s, Ship*) { EXPECT_TRUE(s->IsBumped()); }},
      {"S_Limit keeps the first", "S_Limit(1);", 0,
       [](Ship* s, Ship* t) {
         // Walks go newest first: the second ship made is the first kept.
         EXPECT_FALSE(Manager::TheObjectManager.IsQueued(t));
         EXPECT_TRUE(Manager::TheObjectManager.IsQueued(s));
       }},
      {"Destroy", "Destroy();", 0, [](Ship* s, Ship* t) {
         EXPECT_TRUE(Manager::TheObjectManager.IsQueued(s));
         EXPECT_TRUE(Manager::TheObjectManager.IsQueued(t));
       }},
      {"S_Injure damages", "S_Injure(10);", 0, [](Ship* s, Ship*) {
         int wrecks = 0;
         for (int k = 0; k < 4; ++k)
           for (int i = 0; i < 10; ++i) wrecks += s->GetComponentItem(k, i).Base() == Items::kDestroyedComponent;
         EXPECT_GE(wrecks, 1);
       }},
      {"RandomMembers 1.7 picks one", "RandomMembers(1.7); n = NumMembers(0);", 0,
       [](Ship*, Ship*) { EXPECT_EQ(Script::Groups().MemberCount("RANDOM"), 1); }},
      {"RandomMembers more than there are", "RandomMembers(9);", 0,
       [](Ship*, Ship*) { EXPECT_EQ(Script::Groups().MemberCount("RANDOM"), 2); }},
      {"RandomMembers -2", "RandomMembers(-2);", 1, [](Ship*, Ship*) {
         EXPECT_EQ(Script::Groups().Find("RANDOM"), -1);
         EXPECT_FALSE(Script::Groups().Exists());
       }},
      {"WarpinShips two of three named", "WarpinShips(\"WING\", 2, 10, 20, 90, \"red\", 3, \"Hull;Hull\");", 0,
       [=](Ship*, Ship*) {
         ASSERT_EQ(Mission::SquadCount, squadsBefore + 1);
         const Mission::SquadRecord& q = Mission::Squads[0];
         EXPECT_EQ(q.team, 1);
         EXPECT_EQ(q.shipCount, 3);
         EXPECT_EQ(q.arrivalTurn, 3);
         EXPECT_STREQ(q.groupName, "WING");
         EXPECT_STREQ(q.designNames[1], "Hull");
         EXPECT_STREQ(q.designNames[2], "");
         EXPECT_NEAR(q.direction.x, 1.0f, 1e-6f);
         EXPECT_NEAR(q.direction.y, 0.0f, 1e-6f);
       }},
      {"WarpinShips with 0 or 6 ships, a far arrival, a number for a team",
       "WarpinShips(\"W\", 0, 0, 0, 0, \"RED\", 6, \"\"); WarpinShips(\"W\", 0, 0, 0, 0, \"RED\", 0.5, \"\");"
       "WarpinShips(\"W\", 300, 0, 0, 0, \"RED\", 1, \"\"); WarpinShips(\"W\", -5, 0, 0, 0, \"RED\", 1, \"\");"
       "WarpinShips(3, 0, 0, 0, 0, \"RED\", 1, \"\");",
       5, [=](Ship*, Ship*) { EXPECT_EQ(Mission::SquadCount, squadsBefore); }},
      {"WarpinShips to no number: an infinite place, a NaN angle",
       "z = 0; WarpinShips(\"W\", 0, 1 / z, 0, 0, \"RED\", 1, \"\"); WarpinShips(\"W\", 0, 0, 0, z / z, \"RED\", 1, \"\");",
       2, [=](Ship*, Ship*) { EXPECT_EQ(Mission::SquadCount, squadsBefore); }},
      {"WarpinShips past the world's reach, which no world block would carry",
       "WarpinShips(\"W\", 0, 10001, 0, 0, \"RED\", 1, \"\"); WarpinShips(\"W\", 0, 0, 0 - 30000, 0, \"RED\", 1, \"\");", 2,
       [=](Ship*, Ship*) { EXPECT_EQ(Mission::SquadCount, squadsBefore); }},
      {"WarpinShips with an unknown team means GREEN", "WarpinShips(\"W\", 0, 0, 0, 0, \"NOBODY\", 1, \"Hull\");", 0,
       [](Ship*, Ship*) { EXPECT_EQ(Mission::Squads[0].team, 0); }},
      {"Event texts, a graphic and Event_Do make one line of three",
       "Event_Text(\"one\", 1); Event_Text(\"two\", 0); Event_Graphic(S_GetGraphic()); Event_Do();", 0,
       [](Ship*, Ship*) {
         ASSERT_EQ(Events::Count(), 1);
         const Events::Record* r = Events::At(0);
         EXPECT_EQ(r->itemCount, 3);
         EXPECT_EQ(r->timeLeft, 10.0f);
         const auto* first = dynamic_cast<const Events::Text*>(r->items[0].get());
         ASSERT_NE(first, nullptr);
         const GameFx::Colour red = GameFx::TeamColour(1);
         EXPECT_EQ(first->Red(), red.r);
         const auto* second = dynamic_cast<const Events::Text*>(r->items[1].get());
         ASSERT_NE(second, nullptr);
         EXPECT_EQ(second->Green(), 1.0f);
       }},
      {"Event_Text in a team colour without a ship is white", "SetActive(\"NOSUCH\"); Event_Text(\"x\", 1); Event_Do();", 0,
       [](Ship*, Ship*) {
         ASSERT_EQ(Events::Count(), 1);
         const auto* t = dynamic_cast<const Events::Text*>(Events::At(0)->items[0].get());
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->Red(), 1.0f);
         EXPECT_EQ(t->Blue(), 1.0f);
       }},
      {"Eleven waiting items: the eleventh is refused, ten make two lines",
       "i = 0; while (i < 11) { Event_Text(\"t\", 0); i = i + 1; } Event_Do();", 1,
       [](Ship*, Ship*) {
         ASSERT_EQ(Events::Count(), 2);
         EXPECT_EQ(Events::At(0)->itemCount, 5);
         EXPECT_EQ(Events::At(1)->itemCount, 5);
       }},
  };
  for (const NativeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(std::string("Run()\n{\n  SetActive(\"SHIPS\");\n  ") + c.body + "\n}\n");
    Mission::SquadCount = 0;
    Events::ClearAll();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0) = Match::PlayerRecord();
      Match::Player(0).team = 1;
      Match::Player(0).teamSlot = 0;
    }
    Ship* first = MakeShip(1, 0.0f, 0.0f, {});
    Ship* second = MakeShip(1, 10.0f, 0.0f, {});
    Call("Run");
    EXPECT_EQ(Script::TheCompiledScript()->LastError(), "");
    EXPECT_EQ(Script::TakeRefusalCount(), c.refusals);
    c.check(first, second);
    EXPECT_EQ(Script::Groups().Level(), 0);
  }
}

// What a native may reach: the world's state as the turn's hash serialises it, and what that
// leaves out, each ship's masses, size, scanner and body (its mass, its inertia, its sphere), and
// whether it is on its way out.
std::vector<uint8_t> WorldAsItIs(std::initializer_list<Ship*> ships) {
  std::vector<uint8_t> bytes;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    bytes = World::SerialiseState();
  }
  Core::ByteWriter w(bytes);
  for (Ship* s : ships) {
    w.f32(s->GetMass());
    w.f32(s->GetBaseMass());
    w.f32(s->GetSize());
    w.i8(s->GetBaseScan());
    w.i16(s->GetScanRange());
    w.u8(Manager::TheObjectManager.IsQueued(s) ? 1 : 0);
    const Physics::RigidBody* body = s->GetBody()->AsRigid();
    w.f32(body->mass);
    w.f32(body->inverseMass);
    for (int i = 0; i < 3; ++i) w.f32(body->inverseBodyInertia.At(i, i));
    w.f32(body->model.firstGeometry->shape[0]);
  }
  return bytes;
}

// A figure a native cannot use is refused with a line naming the native, and nothing of it
// reaches a ship, its body, a barrier, a wormhole or a player: a figure that is no number (a
// division by zero in the script), infinite either way, past its bound (the world's reach for
// places, injuries, counts, drops, angles and spins; the field for bytes and turns, and 0 for
// turns to set; the map's width for a size; a barrier's mass), a place whose ships or members
// would land past the world's reach, or a mass not above 0. A figure within its bound acts,
// which shows the world above sees what each native changes.
TEST_F(ScriptApi, AFigureThatIsNoNumberOrPastItsBoundIsRefusedAndReachesNothing) {
  MissionFile::BarrierRecord wall;
  wall.from = Math::Vector3(-50.0f, 300.0f, 0.0f);
  wall.to = Math::Vector3(50.0f, 300.0f, 0.0f);
  MissionFile::SetId(wall.id, "WALL");
  Mission::Barriers = {wall};
  struct Row {
    const char* native;
    const char* call;  // @ stands for the figure; the active group is SHIPS, WALL for a barrier
    const char* good;
    std::vector<const char*> past;
  };
  const char* const kHuge = "1000000000000000000000000000000";  // 1e30
  const Row rows[] = {
      {"B_SetSpinning", "SetActive(\"WALL\"); B_SetSpinning(@);", "15", {"10001"}},
      {"OpenWormhole", "OpenWormhole(\"RIFT\", @, 0, \"RED\");", "100", {"0 - 20000"}},
      {"OpenWormhole", "OpenWormhole(\"RIFT\", 0, @, \"RED\");", "100", {"20000"}},
      {"WarpinShips", "WarpinShips(\"W\", 0, @, 0, 0, \"RED\", 1, \"Hull\");", "100", {"10001"}},
      // Three ships stand 59 to either side of their place.
      {"WarpinShips", "WarpinShips(\"W\", 0, @, 0, 0, \"RED\", 3, \"Hull\");", "100", {"9990"}},
      // Facing 90 degrees, a ship's first plan ends 40 to the right of its place; at 270, to its left.
      {"WarpinShips", "WarpinShips(\"W\", 0, 9990, 0, @, \"RED\", 1, \"Hull\");", "270", {"90", "10001", kHuge}},
      {"S_WarpTo", "S_WarpTo(0, @);", "100", {"0 - 10001"}},
      // The ships stand at 0 and 10: their centre lands on the place, they 5 to either side.
      {"S_WarpTo", "S_WarpTo(@, 0);", "9994", {"9996", kHuge}},
      {"S_SetBaseMass", "S_SetBaseMass(@);", "150", {"1000001"}},
      {"S_SetSize", "S_SetSize(@);", "64", {"2001"}},
      {"S_SetBaseScan", "S_SetBaseScan(@);", "140", {"256"}},
      {"S_GiveCloak", "S_GiveCloak(@);", "5", {"32768"}},
      {"S_SetCloak", "S_SetCloak(@);", "5", {"0 - 32769", "0 - 10", "32768"}},
      {"S_GiveFade", "S_GiveFade(@);", "5", {"40000"}},
      {"S_SetFade", "S_SetFade(@);", "5", {"40000", "0 - 1"}},
      {"S_GiveInvincibility", "S_GiveInvincibility(@);", "5", {"99999"}},
      {"S_SetInvincibility", "S_SetInvincibility(@);", "5", {"99999", "0 - 10"}},
      {"S_Injure", "S_Injure(@);", "10", {"10001"}},
      {"S_Limit", "S_Limit(@);", "1", {"3000000000"}},
      {"S_GiveDrop", "S_GiveDrop(@);", "3", {"10001", "0 - 21474837", kHuge}},
      {"S_GiveComp", "S_GiveComp(3, @, 0, 0, 0, 0, 0);", "2", {"256"}},
      {"S_GiveMiss", "S_GiveMiss(1, 0, 0, @, 0, 0);", "0", {"0 - 129"}},
      {"S_SetMiss", "S_SetMiss(5, 1, 0, 0, 0, 0, @);", "0", {"300"}},
      {"S_GiveUpgr", "S_GiveUpgr(@, 0, 0, 0, 0, 0);", "1", {"256"}},
      {"S_SetUpgr", "S_SetUpgr(4, 1, @, 0, 0, 0, 0);", "0", {"256"}},
      {"S_StripCompType", "S_StripCompType(@);", "2", {"256"}},
  };
  // `lighten` takes from the first ship's whole mass before the call, as items of less than no
  // weight would.
  auto run = [&](const Row& row, const std::string& figure, bool refused, float lighten = 0.0f) {
    std::string call = row.call;
    call.replace(call.find('@'), 1, figure);
    SCOPED_TRACE(call);
    Load(std::string("Run()\n{\n  z = 0;\n  SetActive(\"SHIPS\");\n  ") + call + "\n}\n");
    Mission::SquadCount = 0;
    {
      // The ships' owner, whom S_GiveDrop rewards.
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0) = Match::PlayerRecord();
      Match::Player(0).team = 1;
    }
    Ship* first = MakeShip(1, 0.0f, 0.0f, {});
    Ship* second = MakeShip(1, 10.0f, 0.0f, {});
    if (lighten != 0.0f) first->SetMass(first->GetMass() - lighten);
    const std::vector<uint8_t> before = WorldAsItIs({first, second});
    ConsoleLines console;
    Call("Run");
    EXPECT_EQ(Script::TheCompiledScript()->LastError(), "");
    const bool same = WorldAsItIs({first, second}) == before && Mission::SquadCount == 0;
    if (refused) {
      EXPECT_EQ(Script::TakeRefusalCount(), 1);
      EXPECT_EQ(console.Count(std::string("Script: ") + row.native + " refused"), 1u);
      EXPECT_TRUE(same) << "the refused call changed the world";
    } else {
      EXPECT_EQ(Script::TakeRefusalCount(), 0);
      EXPECT_FALSE(same) << "the call within its bound changed nothing";
    }
  };
  for (const Row& row : rows) {
    run(row, row.good, false);
    for (const char* bad : {"z / z", "1 / z", "0 - 1 / z"}) run(row, bad, true);
    for (const char* bad : row.past) run(row, bad, true);
  }
  // A mass not above 0, and one that would leave a ship whose items weigh less than nothing
  // (the hull's are 100 of its 200; taken down to 60, they weigh -40) with none: base 30.
  const Row mass = {"S_SetBaseMass", "S_SetBaseMass(@);", "", {}};
  for (const char* bad : {"0", "0 - 5", "0 - 1000000"}) run(mass, bad, true);
  run(mass, "30", true, 140.0f);
  run(mass, "50", false, 140.0f);
}

// A native that places several ships checks each of them: a group's members and the paths its
// ships have planned (their next move carries them), a squad's ships with the wings of every
// design its names may draw. One past the world's reach refuses the whole call.
TEST_F(ScriptApi, EveryShipAGroupWarpOrASquadPlacesLandsInTheWorld) {
  Items::Tables& t = Items::Current();
  t.designs[1] = t.designs[0];
  std::snprintf(t.designs[1].name, sizeof t.designs[1].name, "Winged");
  t.designs[1].wingCount = 2;  // three ships, (32 + 8) x 2 wide across the facing
  t.designCount = 2;
  const std::string script = R"(
Warp(x)
{
  SetActive("SHIPS");
  S_WarpTo(x, 0);
}
Hull(x)
{
  WarpinShips("W", 0, x, 0, 180, "RED", 1, "Hull");
}
Random(x)
{
  WarpinShips("W", 0, x, 0, 180, "RED", 1, "Random");
}
Winged(x)
{
  WarpinShips("W", 0, x, 0, 180, "RED", 1, "Winged");
}
)";
  struct Case {
    const char* function;
    float x;
    bool refused;
  };
  // The ships stand at 0 and 10, the second planning to 60: a warp to 9940 puts its plan's end
  // at 9995, one to 9960 at 10015. A squad facing down the map at 9965 spreads a wing from
  // 9925 to 10005.
  const Case cases[] = {
      {"Warp", 9940.0f, false}, {"Warp", 9960.0f, true}, {"Hull", 9965.0f, false},
      {"Winged", 9965.0f, true}, {"Winged", 9955.0f, false}, {"Random", 9965.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.x));
    Load(script);
    Mission::SquadCount = 0;
    MakeShip(1, 0.0f, 0.0f, {});
    Ship* planner = MakeShip(1, 10.0f, 0.0f, {});
    planner->SetCurvePoint(60.0f, 0.0f, 0.0f, 2, false);
    ConsoleLines console;
    float x = c.x;
    Call(c.function, &x, 1);
    EXPECT_EQ(Script::TakeRefusalCount(), c.refused ? 1 : 0);
    const bool warp = std::string(c.function) == "Warp";
    EXPECT_EQ(console.Count(warp ? "Script: S_WarpTo refused" : "Script: WarpinShips refused"), c.refused ? 1u : 0u);
    if (warp) {
      EXPECT_FLOAT_EQ(planner->GetPosition().x, c.refused ? 10.0f : c.x + 5.0f);
      EXPECT_FLOAT_EQ(planner->GetCurvePoint(2).x, c.refused ? 60.0f : c.x + 55.0f);
    } else {
      EXPECT_EQ(Mission::SquadCount, c.refused ? 0 : 1);
    }
  }
}

// The drop value while the kill reward runs, as the host's experience report sees it.
struct DropWatch final : World::LobbyReports {
  std::vector<int32_t> seen;
  void ReportExperience(int32_t, int32_t) override { seen.push_back(Game::DropValue); }
  void ReportRewards(uint32_t, int32_t, int32_t) override {}
  void ShowLevelUp(int32_t) override {}
  void ReportKill(uint8_t, uint8_t) override {}
  void ReportItemGained(uint8_t, const Items::ItemCode&, int32_t) override {}
  void OfferMissingPicture(const char*, World::PictureSlot) override {}
};

TEST_F(ScriptApi, GiveDropSetsTheDropValueForItsRewardOnlyAndRewardsTheFirstShipsOwner) {
  DropWatch watch;
  World::InstallLobbyReports(&watch);
  Match::SetNetworkMode(2);
  Load("Run()\n{\n  SetActive(\"SHIPS\");\n  S_GiveDrop(3.7);\n  S_GiveDrop(-2.5);\n}\n");
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0) = Match::PlayerRecord();
    Match::Player(0).team = 1;
  }
  MakeShip(1, 0.0f, 0.0f, {});
  Game::DropValue = 42;
  Call("Run");
  EXPECT_EQ(watch.seen, (std::vector<int32_t>{300, -200})) << "int(value) x 100 while the reward runs";
  EXPECT_EQ(Game::DropValue, 42) << "and the earlier value after it";
  EXPECT_EQ(Match::PlayerCopy(0).experience, 80u) << "two kill rewards of equal levels";
  Match::SetNetworkMode(0);
  World::InstallLobbyReports(nullptr);
}

// Whatever a damage handler leaves in its amount becomes whole points without a conversion or
// a negation out of range: far beyond the integers it is clamped, NaN is no damage at all.
TEST_F(ScriptApi, ADamageHandlersAmountIsClampedAndNaNCountsAsNone) {
  struct Case {
    const char* amount;
    std::vector<int> after;  // the bases of side 0: the engine starts destroyed (126)
  };
  const Case cases[] = {
      {"10000000000", {126, 126}},  // everything destroyed
      {"0 - 10000000000", {0, 1}},  // everything repaired
      {"0 - 2147483648", {0, 1}},   // the one value whose negation overflows
      {"0 / 0", {126, 1}},          // NaN: nothing happens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    Load(std::string("OnDamageALPHA(amount)\n{\n  amount = ") + c.amount + ";\n}\n");
    Ship* s = MakeShip(1, 0.0f, 0.0f, {"ALPHA"});
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 10; ++i) s->SetComponent(k, i, Items::ItemCode());
    s->SetComponent(0, 0, Items::ItemCode(0));  // Engine, health 10
    s->SetComponent(0, 1, Items::ItemCode(1));  // Thruster
    s->SetComponent(0, 0, Items::ItemCode(Items::kDestroyedComponent));
    s->TakeDamage(1, 0, 0);
    std::vector<int> bases;
    for (int i = 0; i < 10; ++i)
      if (!s->GetComponentItem(0, i).IsEmpty()) bases.push_back(s->GetComponentItem(0, i).Base());
    EXPECT_EQ(bases, c.after);
  }
}

TEST_F(ScriptApi, ACollisionInTheWorldRaisesTheHitEventOfBothSides) {
  Manager::TheObjectManager.SetCollisionCallback(&Game::OnCollision);
  Load(R"(
OnHitALPHA()
{
  alphaHits = alphaHits + 1;
  alphaIsCollider = alphaIsCollider + IsAlso("COLLIDER", "ALPHA");
  bravoIsCollided = bravoIsCollided + IsAlso("COLLIDED", "BRAVO");
}
OnHitBRAVO()
{
  bravoHits = bravoHits + 1;
  bravoIsCollider = bravoIsCollider + IsAlso("COLLIDER", "BRAVO");
}
)");
  MakeShip(1, 0.0f, 0.0f, {"ALPHA"});
  MakeShip(2, 4.0f, 0.0f, {"BRAVO"});
  Manager::TheObjectManager.Step(Manager::TheObjectManager.StepLength(), nullptr, nullptr);
  const float hits = Global("alphaHits");
  EXPECT_GE(hits, 1.0f);
  EXPECT_EQ(Global("alphaIsCollider"), hits);
  EXPECT_EQ(Global("bravoIsCollided"), hits);
  EXPECT_EQ(Global("bravoHits"), hits);
  EXPECT_EQ(Global("bravoIsCollider"), hits);
}

TEST_F(ScriptApi, BarrierTriggerAndWormholeNativesActOnTheirMembers) {
  MissionFile::BarrierRecord wall;
  wall.from = Math::Vector3(-50.0f, 300.0f, 0.0f);
  wall.to = Math::Vector3(50.0f, 300.0f, 0.0f);
  MissionFile::SetId(wall.id, "WALL");
  Mission::Barriers = {wall};
  MissionFile::TriggerRecord gate;
  gate.size = Math::Vector3(40.0f, 40.0f, 0.0f);
  gate.circular = 1;
  MissionFile::SetId(gate.id, "GATE");
  Mission::Triggers = {gate};
  Load(R"(
Run()
{
  SetActive("WALL");
  B_SetSpinning(15);
  SetActive("GATE");
  T_Attach("BRAVO");
  T_Deactivate();
  off = T_IsActive();
  T_Activate();
  on = T_IsActive();
  SetActive("SHIPS");
  T_Deactivate();
  OpenWormhole("RIFT", 100, 0, "red");
  DisableSD();
}
Flood()
{
  i = 0;
  while (i < 70) {
    OpenWormhole("MANY", 0, 0, "GREEN");
    i = i + 1;
  }
}
)");
  MakeShip(1, 300.0f, 0.0f, {"ALPHA"});
  Ship* near = MakeShip(2, 40.0f, 0.0f, {"BRAVO"});
  MakeShip(2, 100.0f, 0.0f, {"BRAVO"});
  Call("Run");
  EXPECT_EQ(Script::TakeRefusalCount(), 0);
  ASSERT_EQ(Barriers::MatchRecords.size(), 1u);
  EXPECT_EQ(Barriers::MatchRecords[0].spinning, 15.0f);
  const int gateSlot = Script::Groups().Find("GATE");
  ASSERT_GE(gateSlot, 0);
  Triggers::MissTrigger* trigger = nullptr;
  Script::Groups().ForEachMember("GATE", [&](Manager::BasicObj* o) { trigger = dynamic_cast<Triggers::MissTrigger*>(o); });
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->GetAttachedId(), near->GetId());
  EXPECT_TRUE(trigger->IsActive());
  EXPECT_EQ(Global("off"), 0.0f);
  EXPECT_EQ(Global("on"), 1.0f);
  ASSERT_EQ(Wormholes::Count, 1);
  EXPECT_EQ(Wormholes::List[0]->GetTeam(), 1);
  EXPECT_TRUE(Script::Groups().IsMember("RIFT", Wormholes::List[0]));
  EXPECT_EQ(Asteroids::StopFlag, 1);

  // The 64 open wormholes are all there are: the rest are refused, one line each.
  Call("Flood");
  EXPECT_EQ(Wormholes::Count, Wormholes::kMaxWormholes);
  EXPECT_EQ(Script::TakeRefusalCount(), 70 - (Wormholes::kMaxWormholes - 1));
}

TEST_F(ScriptApi, ForEachTeamCallsWithEveryTeamValueInOrder) {
  Load(R"(
Count(team)
{
  calls = calls + 1;
  SetActive(team);
  if (Exists() == 1) { redAt = calls; }
  last = team;
}
Run()
{
  foreachteam("Count");
  foreachteam("Nothing");
  SetActive("SHIPS");
  mine = S_GetTeamID();
}
)");
  MakeShip(1, 0.0f, 0.0f, {});
  Call("Run");
  EXPECT_EQ(Global("calls"), 8.0f);
  EXPECT_EQ(Global("redAt"), 2.0f);
  float gray, red;
  const std::uint32_t grayBits = Script::TeamValue(TestGuest(), 7);
  const std::uint32_t redBits = Script::TeamValue(TestGuest(), 1);
  std::memcpy(&gray, &grayBits, 4);
  std::memcpy(&red, &redBits, 4);
  EXPECT_EQ(Global("last"), gray);
  EXPECT_EQ(Global("mine"), red);
}

}  // namespace
