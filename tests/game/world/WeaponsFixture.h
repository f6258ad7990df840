#pragma once
// Ships whose components the tests place one by one, and weapon records whose figures the
// tests work out by hand.
#include "engine/core/Random.h"
#include "engine/core/Window.h"
#include "game/world/Collision.h"
#include "game/world/ShipDestruction.h"
#include "game/world/Events.h"
#include "game/world/Missile.h"
#include "game/world/Links.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/Wave.h"
#include "game/world/WorldFixture.h"

namespace WorldTest {

// Components beyond the hand tables: 2 Core (critical, health 50), 4 Plate (10), 5 Shield8
// (shield effect 1), 6 Shield12 (effect 2), 7 Drive (health 6, an engine), 8 Screen (health
// 3, effect 3). Missiles: 2 Bolt (speed 1000, power 10, unguided), 3 Ring (a full ring
// growing 100 a unit to 200, power 10), 4 Bolt2 (a bolt of power 3).
class WeaponsFixture : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    Items::Tables& t = Items::Current();
    Items::ComponentSpec* c = t.componentBase;
    c[2].health = 50;
    Name(c[4].name, "Plate");
    c[4].health = 10;
    Name(c[5].name, "Shield8");
    c[5].health = 8;
    c[5].shieldEffect = 1;
    Name(c[6].name, "Shield12");
    c[6].health = 12;
    c[6].shieldEffect = 2;
    Name(c[7].name, "Drive");
    c[7].health = 6;
    c[7].accelerationChange = 5.0f;
    Name(c[8].name, "Screen");
    c[8].health = 3;
    c[8].shieldEffect = 3;
    t.componentCount = 9;
    Items::MissileSpec* m = t.missileBase;
    Name(m[2].name, "Bolt");
    m[2].speed = 1000.0f;
    m[2].power = 10;
    m[2].aim = -1;  // with the hull's targeting of 1: unguided
    m[2].noSeek = 1;
    m[2].mass = 1.0f;
    m[2].launcherNeed = 1;
    Name(m[3].name, "Ring");
    m[3].kind = 1;
    m[3].speed = 100.0f;
    m[3].range = 200;
    m[3].word13 = 360;
    m[3].power = 10;
    m[3].aim = -1;
    m[4] = m[2];
    Name(m[4].name, "Bolt2");
    m[4].power = 3;
    t.missileCount = 5;
    Stats::Clear();
    Events::ClearAll();
    Waves::ClearAll();
    Game::DamageDealt = 0;
    Game::WinnerTeam = -1;
    Window::frameSeconds = 0.01f;
  }
  void TearDown() override {
    Waves::ClearAll();
    WorldFixture::TearDown();
  }

  // A ship at a place, facing -Y, with only the given components on the given sides.
  struct Part {
    int side, slot, base;
  };
  Ship* MakeShip(float x, float y, int8_t team, std::initializer_list<Part> parts) {
    Ship* s = new Ship(0);
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 10; ++i) s->SetComponent(k, i, Items::ItemCode());
    for (const Part& p : parts) s->SetComponent(p.side, p.slot, Items::ItemCode(int8_t(p.base)));
    s->SetTeam(team);
    s->PlaceAt(Math::Vector3(x, y, 0.0f));
    s->ApplyVelocity(Math::Vector3());
    Stats::AddShip(s);
    return s;
  }
  static std::vector<int> Bases(Ship* s, int side) {
    std::vector<int> out;
    for (int i = 0; i < 10; ++i)
      if (!s->GetComponentItem(side, i).IsEmpty()) out.push_back(s->GetComponentItem(side, i).Base());
    return out;
  }
};

}  // namespace WorldTest
