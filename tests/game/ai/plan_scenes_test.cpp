// The plans of crowded battlefields, as scoring every object, enemy and friend in full gives
// them: the planners leave out what lies beyond reach, and must choose exactly the same paths,
// launches, targets and upgrades, with the same draws. Each scene's plans are summed into one
// fingerprint, recorded from the planners before they left anything out.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "AiFixture.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/Missile.h"
#include "game/world/MissionLoad.h"
#include "game/world/Wormholes.h"
#include "support/CaseNames.h"

namespace {

using AiTest::AiFixture;
using Math::Vector3;

// Missiles of every kind the launch plans tell apart, on top of the battle's darts (0) and
// torpedoes (1): 2 a side shot, 3 a mine dropped behind, 4 an area burst that spares nobody
// near (no area factor), 5 one with an area factor, 6 a beam scored by exposure time, 7 a
// defensive interceptor, 8 a side beam scored by exposure time.
std::unique_ptr<Items::Tables> SceneTables() {
  auto t = AiTest::BattleTables();
  Items::MissileSpec* m = t->missileBase;
  struct Row {
    int type, kind;
    float speed;
    int power, range, areaFactor;
  } rows[] = {{2, 0, 260.0f, 12, 0, 0}, {3, 0, 0.0f, 30, 0, 0},  {0, 0, 120.0f, 20, 0, 0},
              {0, 0, 150.0f, 15, 0, 6}, {1, 2, 320.0f, 8, 0, 0}, {5, 0, 320.0f, 0, 0, 0},
              {2, 2, 280.0f, 9, 0, 0}};
  for (int i = 0; i < 7; ++i) {
    Items::MissileSpec& s = m[2 + i];
    s = m[0];
    s.byte23 = uint8_t(rows[i].type);
    s.kind = int16_t(rows[i].kind);
    s.speed = rows[i].speed;
    s.power = rows[i].power;
    s.range = uint16_t(rows[i].range);
    s.byte32 = uint8_t(rows[i].areaFactor);
    s.duration = 10;
    s.launcherNeed = 1;
  }
  t->missileCount = 9;
  return t;
}

// A small generator of the scenes' own, the same on every machine.
class Draws {
 public:
  explicit Draws(uint64_t seed) : state_(seed * 2654435761u + 1) {}
  float Uniform(float lo, float hi) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return lo + (hi - lo) * float(state_ >> 40) / float(1 << 24);
  }
  int Below(int n) { return int(Uniform(0.0f, float(n))) % n; }

 private:
  uint64_t state_;
};

struct Scene {
  const char* name;
  uint32_t seed;
  int ships, teams;
  float spread;         // ships within +-spread of the middle
  int rocks, missiles;  // asteroids in the field, missiles in flight
  bool wall, holes;     // a barrier across the middle; a pair of wormholes
  int cloaked, fading;  // ships with cloak turns, ships fading
  uint64_t fingerprint;
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class PlanScenes : public AiFixture, public ::testing::WithParamInterface<Scene> {
 protected:
  void TearDown() override {
    Mission::Wormholes.clear();
    Mission::Barriers.clear();
    Wormholes::Count = 0;
    for (auto*& w : Wormholes::List) w = nullptr;
    AiFixture::TearDown();
  }
};

// FNV-1a over the bytes of each value.
struct Fingerprint {
  uint64_t value = 1469598103934665603ull;
  template <class T>
  void Add(const T& x) {
    unsigned char bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);
    for (unsigned char b : bytes) value = (value ^ b) * 1099511628211ull;
  }
};

TEST_P(PlanScenes, PlansEqualThoseOfScoringEverything) {
  const Scene& sc = GetParam();
  Items::Install(SceneTables());
  AI::Install();
  Draws draw(sc.seed);
  std::vector<Ship*> ships;
  for (int i = 0; i < sc.ships; ++i) {
    const Vector3 at(draw.Uniform(-sc.spread, sc.spread), draw.Uniform(-sc.spread, sc.spread), 0.0f);
    const float heading = draw.Uniform(0.0f, 6.2831853f), speed = draw.Uniform(15.0f, 70.0f);
    Ship* s = Place(int8_t(i % sc.teams), at, Vector3(std::cos(heading) * speed, std::sin(heading) * speed, 0.0f));
    // An armory drawn from every kind of missile, and some old destinations far off.
    for (int slot = 0; slot < 6; ++slot)
      s->SetMissileSlot(slot, draw.Below(3) == 0 ? Items::ItemCode() : Items::ItemCode(int8_t(draw.Below(9))), false);
    if (draw.Below(5) == 0) s->SetCurvePoint(draw.Uniform(-900.0f, 900.0f), draw.Uniform(-900.0f, 900.0f), 0.0f, 2, true);
    ships.push_back(s);
  }
  for (int i = 0; i < sc.cloaked && i < sc.ships; ++i) ships[size_t(i * 3 % sc.ships)]->GiveCloak(2);
  for (int i = 0; i < sc.fading && i < sc.ships; ++i) ships[size_t((i * 5 + 1) % sc.ships)]->GiveFade(1);
  for (int i = 0; i < sc.rocks; ++i) {
    Asteroids::Asteroid* rock = new Asteroids::Asteroid();
    rock->PlaceAt(Vector3(draw.Uniform(-sc.spread, sc.spread), draw.Uniform(-sc.spread, sc.spread), 0.0f));
    rock->ApplyVelocity(Vector3(draw.Uniform(-30.0f, 30.0f), draw.Uniform(-30.0f, 30.0f), 0.0f));
  }
  for (int i = 0; i < sc.missiles && !ships.empty(); ++i)
    new Missile(Items::ItemCode(int8_t(draw.Below(2))), ships[size_t(draw.Below(int(ships.size())))], 1, 0, 0, nullptr, 0);
  if (sc.wall) {
    MissionFile::BarrierRecord r;
    r.from = Vector3(-sc.spread * 0.3f, 10.0f, 0.0f);
    r.to = Vector3(sc.spread * 0.3f, -10.0f, 0.0f);
    r.hitsShips = 1;
    r.hitsMissiles = 1;
    r.team = -1;
    r.damage = 5;
    Mission::Barriers = {r};
    Barriers::CreateAll();
  }
  if (sc.holes) {
    Mission::Wormholes.clear();
    for (const Vector3& p : {Vector3(-sc.spread * 0.5f, 0.0f, 0.0f), Vector3(sc.spread * 0.5f, sc.spread * 0.4f, 0.0f)}) {
      MissionFile::WormholeRecord w;
      w.position = p;
      Mission::Wormholes.push_back(w);
    }
    Wormholes::CreateAll();
  }

  Math::SeedRandom(sc.seed);
  Math::numRandSinceLast = 0;
  for (int t = 0; t < sc.teams; ++t) AI::UpdateShip(t, 0);
  for (int t = 0; t < sc.teams; ++t) AI::ChooseLaunchPlan(t, 0, false, &AI::Tuning[4], &AI::Tuning[5], false);
  Fingerprint f;
  for (Ship* s : ships) {
    f.Add(s->GetCurvePoint(2));
    for (int k = 0; k < 10; ++k) f.Add(s->GetLauncher(k));
    f.Add(s->GetTargetId());
    for (int u = 0; u < 5; ++u) f.Add(s->IsUpgradeActive(u));
    // The score mode, as the weight learning reads it.
    float a = 1.0f, b = 1.0f;
    f.Add(AI::ChooseLaunchPlan(int32_t(s->GetId()), 0, true, &a, &b, true));
    f.Add(a);
    f.Add(b);
  }
  f.Add(Math::numRandSinceLast);
  EXPECT_EQ(f.value, sc.fingerprint) << std::hex << "0x" << f.value;
}

// Crowds from loose to packed; a field with rocks, missiles, a wall and cloaked and fading
// ships; wormholes, which shift every later sample; ships far beyond each other's reach.
INSTANTIATE_TEST_SUITE_P(
    Scenes, PlanScenes,
    ::testing::Values(Scene{"two teams far apart", 11, 16, 2, 2500.0f, 0, 0, false, false, 0, 0, 0xb46a822604c8c37e},
                      Scene{"eight teams packed", 12, 64, 8, 400.0f, 0, 0, false, false, 0, 0, 0x189c507c0907ef64},
                      Scene{"four teams on the board", 13, 80, 4, 1000.0f, 0, 0, false, false, 0, 0, 0x90a5927c3db78862},
                      Scene{"a field of rocks and missiles", 14, 48, 4, 700.0f, 20, 30, true, false, 6, 3, 0xa409917b9cebd777},
                      Scene{"wormholes", 15, 40, 4, 800.0f, 6, 10, false, true, 2, 0, 0xb8ce2646fac1bd13},
                      Scene{"a lone ship", 16, 1, 1, 500.0f, 3, 0, true, false, 0, 0, 0xc762069a0e23a8}),
    DescribedCaseName<Scene>);

}  // namespace
