// A seeking missile's target search takes the ship that looking at every object in list order
// takes: scenes of crowds, rings, ties, ships off the board and ships that move, die or cloak
// between searches.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "WeaponsFixture.h"
#include "engine/core/Trig.h"
#include "engine/core/TrigTables.h"
#include "support/CaseNames.h"

namespace {

using Math::Vector3;
using WorldTest::WeaponsFixture;

// The rule as it stands: every ship of the object list in order; only a strictly higher
// score replaces the candidate.
uint32_t EveryShip(const Missile& m) {
  const Vector3 lv = m.GetLaunchVelocity();
  const float l = Math::Length(lv.x, lv.y, lv.z);
  if (!(l > 0.0f)) return 0;
  const Vector3 dir = Vector3::Scale(lv, 1.0f / l);
  const float angle = m.GetSpec().angle;
  int32_t half = (std::isfinite(angle) ? int32_t(angle) : 0) / 2;
  half = half < 0 ? 0 : half > 359 ? 359 : half;
  const float cone = Math::CosTable[half];
  const Ship* shooter = Manager::As<Ship>(Manager::TheObjectManager.FindById(m.GetShooterRef()));
  const int32_t team = shooter != nullptr ? shooter->GetTeam() : -1;
  float best = -1e20f;
  uint32_t chosen = 0;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  const Vector3 here = m.GetPosition();
  for (int32_t i = 0; i < count; ++i) {
    const Ship* s = Manager::As<Ship>(list[i]);
    if (s == nullptr || s == shooter || s->IsDead() || s->GetTeam() == team || s->GetCloakTurns() != 0) continue;
    const Vector3 d = Vector3::Subtract(s->GetPosition(), here);
    const float dist = Math::Length(d.x, d.y, d.z);
    if (!(dist > 0.0f)) continue;
    float cs = float(Vector3::Dot(dir, Vector3::Scale(d, 1.0f / dist)));
    cs = cs > 1.0f ? 1.0f : cs < -1.0f ? -1.0f : cs;
    if (!(cs >= cone)) continue;
    const float score = (1.0f - Math::ACos(cs) / 3.14159265f) * 800.0f - dist;
    if (score > best) {
      best = score;
      chosen = s->GetId();
    }
  }
  return chosen;
}

struct Scene {
  const char* name;
  int ships;
  float spread;   // ships within +-spread of the middle
  float angle;    // the seeker's full angle
  float shotFar;  // the shooter within +-shotFar of the middle (a missile leaves the board before it searches)
  int teams;
  enum Layout { kScattered, kMirrored, kConeEdge } layout;
  // kMirrored: pairs mirrored across the shooter's heading (equal scores); kConeEdge: every
  // ship within a degree of the cone's edge. In both the shooter stays at the middle.
  bool offBoard;  // the first ships far beyond the board, one at no finite place
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class TargetSearchTest : public WeaponsFixture, public ::testing::WithParamInterface<Scene> {};

TEST_P(TargetSearchTest, TakesTheShipEveryObjectInOrderWouldTake) {
  const Scene sc = GetParam();
  Items::MissileSpec& bolt = Items::Current().missileBase[2];
  bolt.noSeek = 0;
  bolt.angle = sc.angle;
  std::mt19937 rng(uint32_t(sc.ships) * 7919u + uint32_t(sc.angle));
  std::uniform_real_distribution<float> across(-sc.spread, sc.spread), shot(-sc.shotFar, sc.shotFar),
      turn(0.0f, 6.2831853f), unit(0.0f, 1.0f);
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  std::vector<Ship*> ships;
  const bool fixedShooter = sc.layout != Scene::kScattered;
  // Off the heading (-Y) by half the angle, give or take a degree.
  auto onTheEdge = [&](int i) {
    const float off = (sc.angle * 0.5f + (unit(rng) - 0.5f) * 2.0f) * 3.14159265f / 180.0f;
    const float r = 50.0f + unit(rng) * sc.spread, side = i % 2 == 0 ? 1.0f : -1.0f;
    return Vector3(side * r * std::sin(off), -r * std::cos(off), 0.0f);
  };
  for (int i = 0; i < sc.ships; ++i) {
    float x = across(rng), y = across(rng);
    if (sc.layout == Scene::kConeEdge) {
      const Vector3 at = onTheEdge(i);
      x = at.x;
      y = at.y;
    } else if (sc.layout == Scene::kMirrored && i % 2 == 1) {
      // The later ship of a pair lies left of the heading (-Y from x = 0), nearer the front of
      // the scan of cells than its twin.
      const Vector3 twin = ships.back()->GetPosition();
      x = -std::fabs(twin.x);
      y = twin.y;
    } else if (sc.layout == Scene::kMirrored) {
      x = std::fabs(x) + 1.0f;
    }
    ships.push_back(MakeShip(x, y, int8_t(1 + i % sc.teams), {{0, 0, 2}}));
    if (unit(rng) < 0.1f) ships.back()->PlaceAt(Vector3(x, y, across(rng) * 0.05f));
  }
  if (sc.offBoard && ships.size() >= 3) {
    ships[0]->PlaceAt(Vector3(5e7f, 0.0f, 0.0f));
    ships[1]->PlaceAt(Vector3(-3e7f, 2e7f, 0.0f));
    ships[2]->PlaceAt(Vector3(std::nanf(""), 0.0f, 0.0f));
  }
  // Missiles kept for the whole scene search again and again while ships move, and while
  // ships join the list without any moving.
  std::vector<Missile*> kept;
  for (int i = 0; i < 4; ++i) {
    shooter->PlaceAt(fixedShooter ? Vector3() : Vector3(shot(rng), shot(rng), 0.0f));
    const float a = fixedShooter ? (i % 2 == 0 ? -1.5707963f : 1.5707963f) : turn(rng);
    shooter->Orient(std::cos(a), std::sin(a), 0.0f);
    shooter->ApplyVelocity(Vector3());
    kept.push_back(new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0));
  }
  auto searchAgain = [&](const char* when) {
    for (Missile* k : kept) {
      k->SetTargetId(0);
      const uint32_t expected = EveryShip(*k);
      k->Update(0.01f);
      EXPECT_EQ(k->GetTargetId(), expected) << when;
    }
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(std::string(sc.name) + ", round " + std::to_string(round));
    searchAgain("before the ships moved");
    if (round % 6 == 5 && sc.layout != Scene::kConeEdge) {
      // A newcomer just ahead of a kept missile, every other ship where it was.
      const Missile* k = kept[size_t(round) % kept.size()];
      const Vector3 v = k->GetLaunchVelocity(), at = k->GetPosition();
      const float l = Math::Length(v.x, v.y, v.z);
      ships.push_back(MakeShip(at.x + v.x / l * 40.0f, at.y + v.y / l * 40.0f, 1, {{0, 0, 2}}));
      searchAgain("after a ship joined");
    }
    // Between searches ships move, some across the board (those on the cone's edge to new
    // places on it), and some die or cloak (which the grid of places does not see); a few
    // become the shooter's team mates.
    for (size_t i = 0; i < ships.size(); ++i) {
      Ship* s = ships[i];
      if (s->IsDead() || (sc.offBoard && i < 3)) continue;
      if (sc.layout == Scene::kConeEdge) {
        s->PlaceAt(onTheEdge(int(i)));
      } else if (const float r = unit(rng); r < 0.1f) {
        s->PlaceAt(Vector3(across(rng), across(rng), 0.0f));
      } else if (r < 0.4f) {
        const Vector3 p = s->GetPosition();
        s->PlaceAt(Vector3(p.x + across(rng) * 0.1f, p.y + across(rng) * 0.1f, p.z));
      }
    }
    searchAgain("after the ships moved");
    if (fixedShooter) {
      shooter->PlaceAt(Vector3(0.0f, 0.0f, 0.0f));
      shooter->Orient(0.0f, round % 2 == 0 || sc.layout == Scene::kConeEdge ? -1.0f : 1.0f, 0.0f);
    } else {
      shooter->PlaceAt(Vector3(shot(rng), shot(rng), 0.0f));
      const float a = turn(rng);
      shooter->Orient(std::cos(a), std::sin(a), round % 7 == 3 ? 0.2f : 0.0f);
    }
    shooter->ApplyVelocity(Vector3());
    Missile* m = new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0);
    const uint32_t expected = EveryShip(*m);
    m->Update(0.01f);
    EXPECT_EQ(m->GetTargetId(), expected);
    delete m;
    if (!ships.empty() && round % 5 == 4 && sc.layout != Scene::kConeEdge) {
      Ship* s = ships[size_t(rng() % ships.size())];
      const float r = unit(rng);
      if (r < 0.4f && !s->IsDead()) Game::DestroyShip(s, Game::Kill());
      else if (r < 0.7f) s->GiveCloak(s->GetCloakTurns() == 0 ? 1 : -1);
      else s->SetTeam(0);
    }
  }
}

// Every seeker angle class: a straight line (0), cones of 40 and 90 degrees, nearly all round
// (300) and all round (360).
INSTANTIATE_TEST_SUITE_P(
    Scenes, TargetSearchTest,
    ::testing::Values(Scene{"a crowd in a narrow cone", 120, 900.0f, 40.0f, 700.0f, 3, Scene::kScattered, false},
                      Scene{"a crowd straight ahead only", 160, 900.0f, 0.0f, 700.0f, 4, Scene::kScattered, false},
                      Scene{"a crowd all round", 150, 1000.0f, 360.0f, 1000.0f, 2, Scene::kScattered, false},
                      Scene{"a wide cone over a sparse field", 12, 1000.0f, 300.0f, 1000.0f, 2, Scene::kScattered, false},
                      Scene{"ties across the heading", 60, 600.0f, 90.0f, 0.0f, 2, Scene::kMirrored, false},
                      Scene{"ships on the edge of the cone", 100, 900.0f, 60.0f, 0.0f, 2, Scene::kConeEdge, false},
                      Scene{"a lone ship on the edge of the cone", 1, 900.0f, 60.0f, 0.0f, 1, Scene::kConeEdge, false},
                      Scene{"ships beyond the board's edges", 80, 2500.0f, 90.0f, 1000.0f, 3, Scene::kScattered, false},
                      Scene{"ships far beyond the board", 90, 900.0f, 360.0f, 900.0f, 3, Scene::kScattered, true},
                      Scene{"only ships far beyond the board", 3, 900.0f, 360.0f, 900.0f, 1, Scene::kScattered, true},
                      Scene{"a lone ship", 1, 500.0f, 90.0f, 500.0f, 1, Scene::kScattered, false},
                      Scene{"the shooter alone", 0, 500.0f, 360.0f, 500.0f, 1, Scene::kScattered, false}),
    DescribedCaseName<Scene>);

}  // namespace
