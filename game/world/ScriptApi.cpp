#include "game/world/ScriptApi.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/Trig.h"
#include "game/world/PlayerTable.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/Events.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/KeyedTexture.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "script/GameEvents.h"
#include "game/world/Ship.h"
#include "game/world/ShipDestruction.h"
#include "game/world/Squads.h"
#include "game/world/Triggers.h"
#include "game/world/WorldTables.h"
#include "game/world/Wormholes.h"
#include "engine/services/gfx/Texture.h"
#include "script/ApiDeclarations.h"
#include "script/ApiValues.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/GameEvents.h"
#include "script/Groups.h"
#include "script/Runtime.h"
#include "script/TextureCache.h"

namespace {

using Manager::BasicObj;
using Script::Groups;

int refusals = 0;

// Natives get their arguments as 32-bit words: numbers as float bits, texts as addresses.
float Num(std::uint32_t word) {
  float f;
  std::memcpy(&f, &word, sizeof f);
  return f;
}

float FromBits(std::uint32_t bits) { return Num(bits); }

// Conversion toward zero; a value no 32-bit integer holds (or NaN) gives the integer the
// processor's own conversion gives, INT32_MIN, on every machine.
std::int32_t Int(float f) {
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
  return std::int32_t(f);
}

std::int32_t Floor(float f) { return Int(std::floor(f)); }

void Refuse(const char* native, const char* why) {
  ++refusals;
  Console::Printf("Script: %s refused: %s", native, why);
}

// A figure of the script that reaches the world: a number from low to high, else the call is
// refused with a line and changes nothing. A division by zero is an ordinary slip of a mission's
// author, and a figure past the field it lands in would wrap there, or overflow what is worked
// out of it.
bool Figure(float f, float low, float high, const char* native, const char* why) {
  if (f >= low && f <= high) return true;
  Refuse(native, why);
  return false;
}

// Places, and figures without a field of their own (injuries, counts, drops, a squad's angle
// in degrees, a barrier's spin, as a mission file holds it): within the world's reach either
// way. An angle far past it would only turn the same way again.
bool Reach(float f, const char* native, const char* why) {
  return Figure(f, -MissionFile::kWorldReach, MissionFile::kWorldReach, native, why);
}

// What lands in a byte (a base scan, an item's numbers), read signed or not.
bool Byte(float f, const char* native, const char* why) { return Figure(f, -128.0f, 255.0f, native, why); }

// A ship's base mass: above 0, and no heavier than a barrier, the heaviest thing a ship meets;
// far below where ram damage, (mass difference) / 50 in whole points, or the body's inertia
// would overflow.
constexpr float kMaxBaseMass = 1000000.0f;

// A ship's size either way: the map's width, past which a ship would cover all of it.
constexpr float kMaxShipSize = MissionFile::kMapMax - MissionFile::kMapMin;

// The guest the script runs in; null without script objects (no native then runs).
Platform::Guest* TheGuest() {
  Script::CompiledScript* holder = Script::TheCompiledScript();
  return holder != nullptr ? &holder->Guest() : nullptr;
}

float TeamValueOf(int team) {
  Platform::Guest* guest = TheGuest();
  return guest != nullptr ? FromBits(Script::TeamValue(*guest, team)) : 0.0f;
}

// A text argument: the address of a terminated text inside the guest arena, nothing else.
bool Text(std::uint32_t word, const char* native, std::string& out) {
  Platform::Guest* guest = TheGuest();
  if (guest != nullptr && Script::ReadGuestText(*guest, word, out)) return true;
  Refuse(native, "an argument is not a text");
  return false;
}

// Team index of a team text; team 0 when no team has that name.
int TeamOfWord(std::uint32_t word, const char* native) {
  std::string text;
  if (!Text(word, native, text)) return 0;
  const int team = Script::TeamOfText(text);
  return team < 0 ? 0 : team;
}

// Walks of the active group: every member of a kind, or the first, leaving that walk open.
template <class T, class Fn>
void Each(Fn fn) {
  Script::GroupTable& g = Groups();
  g.Begin();
  while (BasicObj* o = g.Next())
    if (T* t = dynamic_cast<T*>(o)) fn(*t);
}

template <class T>
T* First() {
  Script::GroupTable& g = Groups();
  g.Begin();
  while (BasicObj* o = g.Next())
    if (T* t = dynamic_cast<T*>(o)) return t;
  return nullptr;
}

Items::ItemCode ItemOf(const std::uint32_t* b) {
  Items::ItemCode item;
  for (int i = 0; i < 6; ++i) item.b[i] = std::int8_t(std::uint8_t(Int(Num(b[i]))));
  return item;
}

// The six numbers of an item, each a byte; a NaN would have made base 0, a real item.
bool ItemFigures(const std::uint32_t* b, const char* native) {
  for (int i = 0; i < 6; ++i)
    if (!Byte(Num(b[i]), native, "an item's six numbers are bytes, from -128 to 255")) return false;
  return true;
}

Items::ItemCode EmptyItem() {
  Items::ItemCode item;
  for (std::int8_t& b : item.b) b = -1;
  return item;
}

// ---- Groups, teams, events and wormholes.

float ForEachTeam(const std::uint32_t* a) {
  std::string name;
  if (!Text(a[0], "foreachteam", name)) return 0.0f;
  Script::CompiledScript* holder = Script::TheCompiledScript();
  if (holder == nullptr) return 0.0f;
  for (int t = 0; t < Script::kTeams; ++t) {
    float value = TeamValueOf(t);
    holder->CallByName(name.c_str(), &value, 1);
  }
  return 0.0f;
}

float IsAlso(const std::uint32_t* a) {
  std::string first, second;
  if (!Text(a[0], "IsAlso", first) || !Text(a[1], "IsAlso", second)) return 0.0f;
  return Groups().IsAlso(first.c_str(), second.c_str());
}

float SetActive(const std::uint32_t* a) {
  std::string name;
  // A refused name selects no group, so nothing acts on the group chosen before.
  Groups().SetActive(Text(a[0], "SetActive", name) ? name.c_str() : nullptr);
  return 0.0f;
}

float Destroy(const std::uint32_t*) {
  Each<BasicObj>([](BasicObj& o) { Manager::TheObjectManager.RemoveObject(&o, 0); });
  return 0.0f;
}

float Exists(const std::uint32_t*) { return Groups().Exists() ? 1.0f : 0.0f; }

float NumMembers(const std::uint32_t*) {
  int n = 0;
  Each<BasicObj>([&](BasicObj&) { ++n; });
  return float(n);
}

float RandomMembers(const std::uint32_t* a) {
  std::int32_t k = Floor(Num(a[0]));
  if (k < 0) {
    Refuse("RandomMembers", "a negative count picks none");
    k = 0;
  }
  Groups().ClearGroup("RANDOM");
  std::vector<BasicObj*> members;
  Each<BasicObj>([&](BasicObj& o) { members.push_back(&o); });
  // Picks beyond the members stay empty and draw nothing, so at most every member is picked.
  if (std::size_t(k) > members.size()) k = std::int32_t(members.size());
  std::vector<bool> picked(members.size(), false);
  for (std::int32_t i = 0; i < k; ++i) {
    const std::int32_t unpicked = std::int32_t(members.size()) - i;
    std::int32_t r = Game::RandInt(0, unpicked);
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (picked[m]) continue;
      if (--r < 0) {
        picked[m] = true;
        Groups().AddMember("RANDOM", members[m]);
        break;
      }
    }
  }
  Groups().SetActive("RANDOM");
  return 0.0f;
}

float DisableSD(const std::uint32_t*) {
  Asteroids::StopFlag = 1;
  return 0.0f;
}

// The on-screen items a script has posted and not yet shown.
constexpr int kMaxPending = 10;
std::vector<std::unique_ptr<Events::EventSub>> pending;

bool Pend(std::unique_ptr<Events::EventSub> item, const char* native) {
  if (pending.size() >= std::size_t(kMaxPending)) {
    Refuse(native, "ten items are already waiting for Event_Do");
    return false;
  }
  pending.push_back(std::move(item));
  return true;
}

float SumOfSizes() {
  float sum = 0.0f;
  Each<Ship>([&](Ship& s) { sum += s.GetSize(); });
  return sum;
}

float EventText(const std::uint32_t* a) {
  std::string text;
  if (!Text(a[0], "Event_Text", text)) return 0.0f;
  // White, also when the team colour is asked for and the group has no ship.
  GameFx::Colour c{1.0f, 1.0f, 1.0f, 1.0f};
  if (Num(a[1]) >= 0.5f) {
    if (Ship* s = First<Ship>()) {
      if (s->GetTeam() >= 0 && s->GetTeam() < Script::kTeams) c = GameFx::TeamColour(s->GetTeam());
    }
  }
  Pend(std::make_unique<Events::Text>(text.c_str(), c.r, c.g, c.b), "Event_Text");
  return 0.0f;
}

float EventGraphic(const std::uint32_t* a) {
  const float half = SumOfSizes() * 0.5f;
  Pend(std::make_unique<Events::Graphic>(a[0], half, half, 0.0f), "Event_Graphic");
  return 0.0f;
}

float EventDo(const std::uint32_t*) {
  // A line holds five items; more waiting make further lines, in order.
  std::size_t next = 0;
  while (next < pending.size()) {
    auto record = std::make_unique<Events::Record>(10.0f);
    for (int i = 0; i < Events::kMaxItems && next < pending.size(); ++i) record->Append(std::move(pending[next++]));
    Events::Add(std::move(record));
  }
  pending.clear();
  return 0.0f;
}

float OpenWormhole(const std::uint32_t* a) {
  std::string group;
  if (!Text(a[0], "OpenWormhole", group)) return 0.0f;
  const int team = TeamOfWord(a[3], "OpenWormhole");
  if (!Reach(Num(a[1]), "OpenWormhole", "the place is not a finite number within the world's reach") ||
      !Reach(Num(a[2]), "OpenWormhole", "the place is not a finite number within the world's reach"))
    return 0.0f;
  if (Wormholes::Count >= Wormholes::kMaxWormholes) {
    Refuse("OpenWormhole", "64 wormholes are open");
    return 0.0f;
  }
  Wormholes::Open(group.c_str(), Num(a[1]), Num(a[2]), team);
  return 0.0f;
}

float WarpinShips(const std::uint32_t* a) VQ_REQUIRES(Match::PlayerDataLock()) {
  std::string group, names;
  if (!Text(a[0], "WarpinShips", group) || !Text(a[7], "WarpinShips", names)) return 0.0f;
  const int team = TeamOfWord(a[5], "WarpinShips");
  const std::int32_t count = Floor(Num(a[6]));
  if (count < 1 || count > Mission::kMaxSquadShips) {
    Refuse("WarpinShips", "a squad has 1 to 5 ships");
    return 0.0f;
  }
  // The squad's place is one the world block and the replay carry.
  if (!MissionFile::WithinReach(Num(a[2])) || !MissionFile::WithinReach(Num(a[3]))) {
    Refuse("WarpinShips", "the place is not a finite number within the world's reach");
    return 0.0f;
  }
  if (!Reach(Num(a[4]), "WarpinShips", "an angle is a number of degrees from -10000 to 10000")) return 0.0f;
  const std::int32_t delay = Floor(Num(a[1]));
  const std::int64_t arrival = std::int64_t(Match::TurnCounter) + delay;
  if (delay == INT32_MIN || arrival < 0 || arrival > 127) {
    Refuse("WarpinShips", "the arrival turn does not fit its 8 bits");
    return 0.0f;
  }
  if (Mission::SquadCount >= Mission::kMaxSquads) {
    Refuse("WarpinShips", "the squad table holds 256 squads");
    return 0.0f;
  }
  Mission::SquadRecord made;
  for (std::int32_t q = 0; q < Mission::SquadCount; ++q) made.teamSlot += Mission::Squads[q].team == team;
  made.team = team;
  made.position = Math::Vector3(Num(a[2]), Num(a[3]), 0.0f);
  const double angle = double(Num(a[4])) * 3.14159265358979323846 / 180.0;
  made.direction = Math::Vector3(float(Math::Sine(angle)), float(-Math::Cosine(angle)), 0.0f);
  std::memcpy(made.groupName, group.data(), group.size() < 8 ? group.size() : 8);
  made.arrivalTurn = std::int8_t(arrival);
  made.shipCount = count;
  if (!World::worldInitialised) World::SetDefaultLayout();
  std::size_t from = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const Math::Vector3 offset = World::Formation(count, i);
    made.offsets[i][0] = offset.x;
    made.offsets[i][1] = offset.y;
    if (from > names.size()) continue;
    std::size_t end = names.find(';', from);
    if (end == std::string::npos) end = names.size();
    const std::size_t length = end - from < 31 ? end - from : 31;
    std::memcpy(made.designNames[i], names.data() + from, length);
    from = end + 1;
  }
  // The place is its centre: the ships around it, their wings and their first plans must all
  // be places in the world too, or every move of the match that carries one is refused.
  if (!World::LandsWithinReach(made)) {
    Refuse("WarpinShips", "a ship would warp in past the world's reach");
    return 0.0f;
  }
  *Mission::AppendSquad() = made;
  return 0.0f;
}

float IsShip(const std::uint32_t*) { return First<Ship>() != nullptr ? 1.0f : 0.0f; }

// ---- Ships.

float SSetName(const std::uint32_t* a) {
  std::string name;
  if (!Text(a[0], "S_SetName", name)) return 0.0f;
  Each<Ship>([&](Ship& s) { s.SetName(name.c_str()); });
  return 0.0f;
}

float SSetGraphic(const std::uint32_t* a) {
  std::string name;
  if (!Text(a[0], "S_SetGraphic", name)) return 0.0f;
  Each<Ship>([&](Ship& s) {
    s.SetTexture(Script::Textures().GetTexture(name.c_str()));
    s.SetMaskTexture(Script::Textures().GetMask(name.c_str()));
  });
  return 0.0f;
}

float SSetBaseMass(const std::uint32_t* a) {
  const float mass = Num(a[0]);
  if (!(mass > 0.0f && mass <= kMaxBaseMass)) {
    Refuse("S_SetBaseMass", "a base mass is a number above 0, at most 1000000");
    return 0.0f;
  }
  // Items may weigh less than nothing: the whole ship, base and items, must keep a mass.
  bool keeps = true;
  Each<Ship>([&](Ship& s) { keeps = keeps && s.GetMass() + mass - s.GetBaseMass() > 0.0f; });
  if (!keeps) {
    Refuse("S_SetBaseMass", "a ship would be left with no mass above 0");
    return 0.0f;
  }
  Each<Ship>([&](Ship& s) { s.SetBaseMass(mass); });
  return 0.0f;
}

float SSetSize(const std::uint32_t* a) {
  if (!Figure(Num(a[0]), -kMaxShipSize, kMaxShipSize, "S_SetSize", "a size is a number from -2000 to 2000, the map's width"))
    return 0.0f;
  std::int32_t k = Floor(Num(a[0]));
  if (k == 0) k = 32;
  Each<Ship>([&](Ship& s) { s.SetSize(float(k)); });
  return 0.0f;
}

float SGetSize(const std::uint32_t*) { return SumOfSizes(); }

float SSetBaseScan(const std::uint32_t* a) {
  if (!Byte(Num(a[0]), "S_SetBaseScan", "a base scan is a byte, from -128 to 255")) return 0.0f;
  const std::int8_t value = std::int8_t(std::uint8_t(Int(Num(a[0]))));
  Each<Ship>([&](Ship& s) { s.SetBaseScan(value); });
  return 0.0f;
}

float SGetBaseScan(const std::uint32_t*) {
  Ship* s = First<Ship>();
  return s != nullptr ? float(s->GetBaseScan()) : 0.0f;
}

float SSetCollClass(const std::uint32_t* a) {
  const std::int32_t cls = Int(Num(a[0]));
  // The physics world has eight collision groups; another class would index past its table.
  if (cls < 0 || cls > 7) {
    Refuse("S_SetCollClass", "collision classes are 0 to 7");
    return 0.0f;
  }
  Each<Ship>([&](Ship& s) { s.SetCollisionClass(std::uint8_t(cls)); });
  return 0.0f;
}

// A count of turns, which the ship keeps in 16 bits: turns to add (below 0, to take away),
// or the turns a ship is to have, never below 0.
bool TurnFigure(std::uint32_t word, const char* native) {
  return Figure(Num(word), -32768.0f, 32767.0f, native, "turns are a number from -32768 to 32767");
}

bool SetTurnFigure(std::uint32_t word, const char* native) {
  return Figure(Num(word), 0.0f, 32767.0f, native, "turns to set are a number from 0 to 32767");
}

std::int16_t Turns(std::uint32_t word) { return std::int16_t(std::uint16_t(Int(Num(word)))); }

float SGiveCloak(const std::uint32_t* a) {
  if (!TurnFigure(a[0], "S_GiveCloak")) return 0.0f;
  const std::int16_t n = Turns(a[0]);
  Each<Ship>([&](Ship& s) { s.GiveCloak(n); });
  return 0.0f;
}

float SSetCloak(const std::uint32_t* a) {
  if (!SetTurnFigure(a[0], "S_SetCloak")) return 0.0f;
  const std::int16_t n = Turns(a[0]);
  Each<Ship>([&](Ship& s) { s.GiveCloak(std::int16_t(n - s.GetCloakTurns())); });
  return 0.0f;
}

float SGiveFade(const std::uint32_t* a) {
  if (!TurnFigure(a[0], "S_GiveFade")) return 0.0f;
  const std::int16_t n = Turns(a[0]);
  Each<Ship>([&](Ship& s) { s.GiveFade(n); });
  return 0.0f;
}

float SSetFade(const std::uint32_t* a) {
  if (!SetTurnFigure(a[0], "S_SetFade")) return 0.0f;
  const std::int16_t n = Turns(a[0]);
  Each<Ship>([&](Ship& s) { s.GiveFade(std::int16_t(n - s.GetFadeTurns())); });
  return 0.0f;
}

float SGiveInvincibility(const std::uint32_t* a) {
  if (!TurnFigure(a[0], "S_GiveInvincibility")) return 0.0f;
  const std::int16_t n = Turns(a[0]);
  Each<Ship>([&](Ship& s) { s.GiveInvincibility(n); });
  return 0.0f;
}

float SSetInvincibility(const std::uint32_t* a) {
  if (!SetTurnFigure(a[0], "S_SetInvincibility")) return 0.0f;
  const std::int16_t n = Turns(a[0]);
  Each<Ship>([&](Ship& s) { s.GiveInvincibility(std::int16_t(n - s.GetInvincibleTurns())); });
  return 0.0f;
}

float SInjure(const std::uint32_t* a) {
  // Far more than every component of a ship holds, either way (below 0 repairs).
  if (!Reach(Num(a[0]), "S_Injure", "an amount is a number from -10000 to 10000")) return 0.0f;
  const std::int32_t amount = Int(Num(a[0]));
  Each<Ship>([&](Ship& s) { s.TakeDamage(amount, Game::RandInt(0, 4), 0); });
  return 0.0f;
}

float SReplenish(const std::uint32_t*) {
  Each<Ship>([](Ship& s) {
    for (int slot = 0; slot < 40; ++slot) {
      const Items::ItemCode start = s.GetStartMissileSlot(slot);
      if (s.GetMissileSlot(slot).IsEmpty() && !start.IsEmpty()) s.SetMissileSlot(slot, start, false);
    }
  });
  return 0.0f;
}

float SWarpTo(const std::uint32_t* a) {
  Script::GroupTable& g = Groups();
  g.Begin();
  std::vector<BasicObj*> members;
  while (BasicObj* o = g.Next()) members.push_back(o);
  if (members.empty()) return 0.0f;
  if (!MissionFile::WithinReach(Num(a[0])) || !MissionFile::WithinReach(Num(a[1]))) {
    Refuse("S_WarpTo", "the place is not a finite number within the world's reach");
    return 0.0f;
  }
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (BasicObj* o : members) {
    const Math::Vector3 p = o->GetPosition();
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  const double n = double(members.size());
  const Math::Vector3 offset(float(double(Num(a[0])) - sx / n), float(double(Num(a[1])) - sy / n),
                             float(0.0 - sz / n));
  auto moved = [&](const Math::Vector3& p) { return Math::Vector3(p.x + offset.x, p.y + offset.y, p.z + offset.z); };
  // The centre lands on the place, the members around it: each of them, and each ship's
  // planned path, which its next move carries, must stay a place in the world.
  for (BasicObj* o : members) {
    bool within = MissionFile::WithinReach(moved(o->GetPosition()));
    if (Ship* s = dynamic_cast<Ship*>(o))
      for (int point = 0; point < 3; ++point) within = within && MissionFile::WithinReach(moved(s->GetCurvePoint(point)));
    if (!within) {
      Refuse("S_WarpTo", "a member would land past the world's reach");
      return 0.0f;
    }
  }
  g.Begin();
  while (BasicObj* o = g.Next()) {
    const Math::Vector3 p = moved(o->GetPosition());
    o->SetPosition(p.x, p.y, p.z);
    if (Ship* s = dynamic_cast<Ship*>(o)) {
      for (int point = 0; point < 3; ++point) {
        const Math::Vector3 c = moved(s->GetCurvePoint(point));
        s->SetCurvePoint(c.x, c.y, c.z, point, false);
      }
    }
  }
  return 0.0f;
}

float SGiveComp(const std::uint32_t* a) {
  const std::int32_t kind = Int(Num(a[0]));
  if (kind < 0 || kind > 3) {
    Refuse("S_GiveComp", "component kinds are 0 to 3");
    return 0.0f;
  }
  if (!ItemFigures(a + 1, "S_GiveComp")) return 0.0f;
  const Items::ItemCode item = ItemOf(a + 1);
  Each<Ship>([&](Ship& s) {
    for (int slot = 0; slot < 10; ++slot) {
      if (!s.GetComponentItem(kind, slot).IsEmpty()) continue;
      s.SetComponent(kind, slot, item, false);
      break;
    }
  });
  return 0.0f;
}

float SGiveMiss(const std::uint32_t* a) {
  if (!ItemFigures(a, "S_GiveMiss")) return 0.0f;
  const Items::ItemCode item = ItemOf(a);
  Each<Ship>([&](Ship& s) {
    for (int slot = 0; slot < 40; ++slot) {
      if (!s.GetMissileSlot(slot).IsEmpty()) continue;
      s.SetMissileSlot(slot, item, false);
      break;
    }
  });
  return 0.0f;
}

float SSetMiss(const std::uint32_t* a) {
  const std::int32_t slot = Int(Num(a[0]));
  if (slot < 0 || slot > 39) {
    Refuse("S_SetMiss", "armory slots are 0 to 39");
    return 0.0f;
  }
  if (!ItemFigures(a + 1, "S_SetMiss")) return 0.0f;
  const Items::ItemCode item = ItemOf(a + 1);
  Each<Ship>([&](Ship& s) { s.SetMissileSlot(slot, item, true); });
  return 0.0f;
}

float SGiveUpgr(const std::uint32_t* a) {
  if (!ItemFigures(a, "S_GiveUpgr")) return 0.0f;
  const Items::ItemCode item = ItemOf(a);
  Each<Ship>([&](Ship& s) {
    for (int slot = 0; slot < 5; ++slot) {
      if (!s.GetUpgradeItem(slot).IsEmpty()) continue;
      s.SetUpgradeItem(slot, item);
      break;
    }
  });
  return 0.0f;
}

float SSetUpgr(const std::uint32_t* a) {
  const std::int32_t slot = Int(Num(a[0]));
  if (slot < 0 || slot > 4) {
    Refuse("S_SetUpgr", "upgrade slots are 0 to 4");
    return 0.0f;
  }
  if (!ItemFigures(a + 1, "S_SetUpgr")) return 0.0f;
  const Items::ItemCode item = ItemOf(a + 1);
  Each<Ship>([&](Ship& s) { s.SetUpgradeItem(slot, item); });
  return 0.0f;
}

float SStripComp(const std::uint32_t*) {
  Each<Ship>([](Ship& s) {
    for (int kind = 0; kind < 4; ++kind)
      for (int slot = 0; slot < 10; ++slot) s.SetComponent(kind, slot, EmptyItem(), false);
  });
  return 0.0f;
}

float SStripCompType(const std::uint32_t* a) {
  if (!Byte(Num(a[0]), "S_StripCompType", "a base index is a byte, from -128 to 255")) return 0.0f;
  const std::int8_t base = std::int8_t(std::uint8_t(Int(Num(a[0]))));
  Each<Ship>([&](Ship& s) {
    for (int kind = 0; kind < 4; ++kind)
      for (int slot = 0; slot < 10; ++slot)
        if (!s.GetComponentItem(kind, slot).IsEmpty() && s.GetStartComponent(kind, slot).Base() == base)
          s.SetComponent(kind, slot, EmptyItem(), false);
  });
  return 0.0f;
}

float SStripArmory(const std::uint32_t*) {
  Each<Ship>([](Ship& s) {
    for (int slot = 0; slot < 40; ++slot) s.SetMissileSlot(slot, EmptyItem(), true);
  });
  return 0.0f;
}

float SStripUpgr(const std::uint32_t*) {
  Each<Ship>([](Ship& s) {
    for (int slot = 0; slot < 5; ++slot) s.SetUpgradeItem(slot, EmptyItem());
  });
  return 0.0f;
}

float SGiveDrop(const std::uint32_t* a) {
  // The kill reward pays the first ship's owner as for a kill of the computer player, with
  // the drop value set to the script's for as long as it runs.
  if (!Reach(Num(a[0]), "S_GiveDrop", "a drop is a number from -10000 to 10000")) return 0.0f;
  const std::int32_t earlier = Game::DropValue;
  Game::DropValue = Int(Num(a[0])) * 100;
  if (Ship* s = First<Ship>()) Game::AwardKill(Match::FindPlayerSlot(s->GetTeam(), s->GetTeamSlot()), Match::kComputer);
  Game::DropValue = earlier;
  return 0.0f;
}

float SBump(const std::uint32_t*) {
  Each<Ship>([](Ship& s) { s.SetBump(); });
  return 0.0f;
}

float SLimit(const std::uint32_t* a) {
  // A count past every integer (or none at all) once removed every ship.
  if (!Reach(Num(a[0]), "S_Limit", "a count is a number from -10000 to 10000")) return 0.0f;
  const std::int32_t k = Floor(Num(a[0]));
  std::int64_t seen = 0;
  Each<Ship>([&](Ship& s) {
    if (++seen > k) Manager::TheObjectManager.RemoveObject(&s, 0);
  });
  return 0.0f;
}

float SGetTeamID(const std::uint32_t*) {
  Ship* s = First<Ship>();
  if (s == nullptr) return 0.0f;
  return TeamValueOf(s->GetTeam());
}

float SGetGraphic(const std::uint32_t*) {
  Ship* s = First<Ship>();
  return s != nullptr ? FromBits(s->GetGraphic()) : 0.0f;
}

// ---- Barriers and triggers.

float BSetSpinning(const std::uint32_t* a) {
  // Degrees a second, bounded as a mission file bounds a barrier's spin.
  const float spin = Num(a[0]);
  if (!Reach(spin, "B_SetSpinning", "a spin is a number from -10000 to 10000")) return 0.0f;
  Each<Barriers::Barrier>([&](Barriers::Barrier& b) { b.GetRecord().spinning = spin; });
  return 0.0f;
}

Triggers::MissTrigger* attaching = nullptr;

float TAttach(const std::uint32_t* a) {
  std::string group;
  if (!Text(a[0], "T_Attach", group)) return 0.0f;
  Each<Triggers::MissTrigger>([&](Triggers::MissTrigger& t) {
    attaching = &t;
    Groups().ForEachMember(group.c_str(), [](BasicObj* o) {
      Triggers::MissTrigger* t = attaching;
      BasicObj* current = Manager::TheObjectManager.FindById(t->GetAttachedId());
      if (t->GetAttachedId() == 0 || current == nullptr) {
        t->SetAttachedId(o->GetId());
        return;
      }
      const Math::Vector3 p = t->GetPosition(), q = o->GetPosition(), c = current->GetPosition();
      const double dq = double(q.x - p.x) * (q.x - p.x) + double(q.y - p.y) * (q.y - p.y) + double(q.z - p.z) * (q.z - p.z);
      const double dc = double(c.x - p.x) * (c.x - p.x) + double(c.y - p.y) * (c.y - p.y) + double(c.z - p.z) * (c.z - p.z);
      if (dq < dc) t->SetAttachedId(o->GetId());
    });
    attaching = nullptr;
  });
  return 0.0f;
}

float TActivate(const std::uint32_t*) {
  Each<Triggers::MissTrigger>([](Triggers::MissTrigger& t) { t.SetActive(true); });
  return 0.0f;
}

float TDeactivate(const std::uint32_t*) {
  Each<Triggers::MissTrigger>([](Triggers::MissTrigger& t) { t.SetActive(false); });
  return 0.0f;
}

float TIsActive(const std::uint32_t*) {
  Script::GroupTable& g = Groups();
  g.Begin();
  while (BasicObj* o = g.Next())
    if (Triggers::MissTrigger* t = dynamic_cast<Triggers::MissTrigger*>(o); t != nullptr && t->IsActive()) return 1.0f;
  return 0.0f;
}

// The handlers in the order of the API table.
const Script::NativeFunction kHandlers[Script::kApiNativeCount] = {
    ForEachTeam,  IsAlso,       SetActive,     Destroy,        Exists,          NumMembers,
    RandomMembers, DisableSD,   EventText,     EventGraphic,   EventDo,         OpenWormhole,
    WarpinShips,  IsShip,       SSetName,      SSetGraphic,    SSetBaseMass,    SSetSize,
    SGetSize,     SSetBaseScan, SGetBaseScan,  SSetCollClass,  SGiveCloak,      SSetCloak,
    SGiveFade,    SSetFade,     SGiveInvincibility, SSetInvincibility, SInjure, SReplenish,
    SWarpTo,      SGiveComp,    SGiveMiss,     SSetMiss,       SGiveUpgr,       SSetUpgr,
    SStripComp,   SStripCompType, SStripArmory, SStripUpgr,    SGiveDrop,       SBump,
    SLimit,       SGetTeamID,   SGetGraphic,   BSetSpinning,   TAttach,         TActivate,
    TDeactivate,  TIsActive,
};

std::uint32_t LoadKeyed(const char* name) { return Gfx::LoadKeyedTexture(name, nullptr, nullptr); }
std::uint32_t LoadMask(const char* name) { return Gfx::LoadMaskTexture(name, nullptr, nullptr); }

}  // namespace

namespace Script {

void RegisterApi() {
  Groups().ClearAll();
  // Start-up made the script objects in its guest; without them no script is ever compiled.
  if (Compiler* compiler = TheCompiler()) {
    for (std::size_t i = 0; i < kApiNativeCount; ++i)
      compiler->RegisterNative(kApiNatives[i].name, kHandlers[i], kApiNatives[i].argumentCount,
                               kApiNatives[i].returnsValue);
  }
  Textures().SetLoaders(&LoadKeyed, &LoadMask, &Gfx::DeleteTexture);
}

int TakeRefusalCount() {
  const int n = refusals;
  refusals = 0;
  return n;
}

}  // namespace Script

namespace World {

void CompileMissionScript() {
  delete[] Mission::scriptText;
  Mission::scriptText = nullptr;
  Mission::scriptLength = 0;
  if (!Mission::ScriptSource.empty()) {
    Mission::scriptLength = std::uint32_t(Mission::ScriptSource.size());
    Mission::scriptText = new char[Mission::ScriptSource.size() + 1];
    std::memcpy(Mission::scriptText, Mission::ScriptSource.c_str(), Mission::ScriptSource.size() + 1);
  }
  pending.clear();
  Script::CompileMission();
}

void StartMissionScript() { CallEveryTurn(Match::TurnCounter); }

void CallEveryTurn(std::int32_t turn) {
  World::turnCounter = turn;
  Script::CallEveryTurn();
}

}  // namespace World
