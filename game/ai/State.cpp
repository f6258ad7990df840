#include <atomic>
#include <cmath>
#include <cstdlib>

#include "engine/core/Matrix4.h"
#include "engine/core/TrigTables.h"
#include "game/ai/AI.h"
#include "game/ai/Genome.h"
#include "game/ai/Internal.h"
#include "game/ai/Tournament.h"
#include "game/world/GameRandom.h"

namespace AI {

using namespace Detail;

int32_t Enabled = 0;
float Difficulty = 0.0f;
float LaunchThreshold = 0.0f;
Genome** Population = nullptr;
uint8_t TournamentMode = 1;
int32_t GenomeInputs = 20;
int32_t GenomeSecondWord = 8;
Ship* CurrentShip = nullptr;
float TurnDelta = 0.0f;
float SpeedDelta = 0.0f;
float Tuning[kWeights] = {};
uint8_t TuningReady = 0;

Tournament::RandomMatches GlobalTournament(1);

void InitLaunchThreshold() {
  const float d = Difficulty;
  LaunchThreshold = Rand(20.0f + d, 20.0f + d + d / 10.0f);
}

void InitMatch() {
  Enabled = 1;
  GenomeInputs = 20;
  GenomeSecondWord = 8;
}

void EndMatch() { Enabled = 0; }

void FreePlayers() {
  if (Population == nullptr) return;
  const int32_t n = TournamentMode == 1 ? 2 : 64;
  for (int32_t i = 0; i < n; ++i) delete Population[i];
  delete[] Population;
  Population = nullptr;
}

void ResetForRun() {
  Enabled = 0;
  CurrentShip = nullptr;
  TurnDelta = SpeedDelta = 0.0f;
  for (float& w : Tuning) w = 0.0f;
  TuningReady = 0;
}

void PrepareTurn() {}

void InitTuning() {
  if (TuningReady != 0) return;
  Tuning[0] = -2000.0f;
  Tuning[1] = Rand(0.15f, 0.30f);
  Tuning[2] = Rand(2.0f, 10.0f);
  Tuning[3] = 1.0f;
  Tuning[4] = 10.0f;
  Tuning[5] = -2.0f;
  Tuning[6] = 500.0f;
  Tuning[7] = -70.0f;
  Tuning[8] = 20.0f;
  Tuning[9] = -30.0f;
  Tuning[10] = 10000.0f;
  Tuning[11] = -0.13f;
  Tuning[12] = 20.0f;
  Tuning[13] = -30.0f;
  Tuning[14] = 100.0f;
  TuningReady = 1;
}

void ApplyTurn() {
  Ship* s = CurrentShip;
  if (s == nullptr) return;
  if (TurnDelta > 1.0f) TurnDelta = 1.0f;
  if (TurnDelta < -1.0f) TurnDelta = -1.0f;
  const float rate = TurnRange(s);
  TurnDelta = TurnDelta * rate;
  if (TurnDelta > rate) TurnDelta = rate;
  if (TurnDelta < -rate) TurnDelta = -rate;
  const Vector3 p = s->GetPosition();
  const Vector3 d = Sub(s->GetCurvePoint(2), p);
  Math::Matrix4 turn;
  turn.RotateZ(TurnDelta);
  SetDestination(s, Add(Math::Matrix4::TransformPoint(turn, d), p));
}

void FitDestination(const Vector3& wanted) {
  Ship* s = CurrentShip;
  if (s == nullptr) return;
  Vector3 p = wanted;
  const Vector3 pos = s->GetPosition(), vel = s->GetVelocity();
  const Vector3 ahead = Add(pos, vel);
  const Vector3 h = Unit(vel);
  const float accel = s->GetAcceleration();
  const bool anyWay = s->AtRest();
  // The cosine table has whole degrees 0-359 only.
  int32_t rate = s->GetTurnRate() % 360;
  if (rate < 0) rate += 360;
  const float cosRate = Math::CosTable[rate];
  bool fitted = false;
  // The curve's start and control stay while its end is moved.
  const Geometry::CurveLengths lengths(s->GetCurvePoint(0), s->GetCurvePoint(1));
  // A length beyond these from the speed surely misses the window above or below it, with a
  // margin over the rounding of the difference.
  const double speed = s->GetSpeed(), grow = std::fmax(0.0, double(accel));
  const double longer = grow * (1.0 + 1e-4) + 1e-3, shorter = 0.7 * grow * (1.0 + 1e-4) + 1e-3;
  for (int i = 0; i < 50; ++i) {
    if (!anyWay && Dot(Unit(Sub(p, pos)), h) < cosRate) {
      p = Add(p, Mul(Unit(Sub(ahead, p)), 0.7f));
      continue;
    }
    // Far from the wanted length the curve's bounds alone tell that the end does not fit and
    // which way it moves: the chords are summed only near the fit.
    double low = 0.0, high = 0.0;
    lengths.Bounds(p, &low, &high);
    bool tooShort;
    if (low > speed + longer) {
      tooShort = false;
    } else if (high < speed - shorter) {
      tooShort = true;
    } else {
      const float l = lengths.To(p);
      const float diff = l - s->GetSpeed();
      if (((0.0f < diff && diff < accel) || (diff < 0.0f && diff > -0.7f * accel)) && l < s->GetTopSpeed() &&
          l >= 5.0f) {
        SetDestination(s, p);
        fitted = true;
        break;
      }
      tooShort = diff < 0.0f;
    }
    const Vector3 n = Unit(Sub(p, pos));
    p = tooShort ? Add(p, Mul(n, 0.7f)) : Sub(p, Mul(n, 0.7f));
  }
  for (int i = 0; i < 100 && !anyWay && Dot(vel, Sub(p, pos)) < 0.0f; ++i) p = Add(p, Mul(Unit(vel), 1.0f));
  if (fitted) SetDestination(s, p);
}

int32_t GetTotalHealth(Ship* ship) {
  int32_t total = 0;
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 4; ++k)
      if (const Items::ComponentSpec* c = ship->GetComponentSpec(k, i)) total += c->health;
  return total;
}

static int32_t StartHealth(Ship* ship) {
  int32_t total = 0;
  Items::ComponentSpec spec;
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 4; ++k) {
      const Items::ItemCode item = ship->GetStartComponent(k, i);
      if (item.Base() < 0) continue;
      total += Items::ComposeComponent(spec, item).health;
    }
  return total;
}

double GetHealthFraction(Ship* ship) { return double(GetTotalHealth(ship)) / double(StartHealth(ship)); }

int32_t GetHealthChange(Ship* ship) { return GetTotalHealth(ship) - StartHealth(ship); }

int32_t ArmoryFirepower(Ship* ship, int32_t type) {
  int32_t sum = 0;
  Items::MissileSpec m;
  for (int n = 0; n < 40; ++n) {
    const Items::ItemCode item = ship->GetMissileSlot(n);
    if (item.Base() < 0) continue;
    Items::ComposeMissile(m, item);
    const int32_t t = MissileType(m);
    if ((t == type || t == 0) && m.power > 0) sum += m.power * (m.clusters + 1);
  }
  return sum;
}

bool InList(const int32_t* list10, int32_t value) {
  for (int i = 0; i < 10; ++i)
    if (list10[i] == value) return true;
  return false;
}

bool SpanOverlaps(float e1, float e2, float v, float r) {
  if (std::fabs(e1 - v) < r || std::fabs(e2 - v) < r) return true;
  return (e1 <= v && v <= e2) || (e2 <= v && v <= e1);
}

}  // namespace AI

#include "game/world/Asteroids.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Missile.h"
#include "game/world/Links.h"

namespace AI {

namespace {

// A missile as the planners see it: who fired it, its own-shot countdown, its motion per
// turn and the two values of its record that the planners weigh.
bool SeeMissile(Manager::BasicObj* object, MissileView* out) {
  const Missile* m = Manager::As<Missile>(object);
  if (m == nullptr) return false;
  out->shooterId = m->GetOwnerId();
  out->counter = int32_t(m->GetTurnCountdown());
  out->motion = m->GetLaunchVelocity();
  out->power = m->GetSpec().power;
  out->disables = m->GetSpec().disables;
  return true;
}

// Asteroids and capture-the-pod spawns are the rocks a ship's path must keep clear of.
bool SeeRock(Manager::BasicObj* object) {
  const Manager::BasicObj::Class c = object->GetClass();
  return c == Manager::BasicObj::Class::kAsteroid || c == Manager::BasicObj::Class::kSpawn;
}

// The computer players as the turn engine and the match reach them.
class Players final : public World::ComputerLink {
 public:
  void PrepareTurn() override { AI::PrepareTurn(); }
  void PlanSquad(int32_t team, int32_t teamSlot) override { UpdateShip(team, teamSlot); }
  void PlanLaunches(int32_t team, int32_t teamSlot) override {
    ChooseLaunchPlan(team, teamSlot, false, &Tuning[4], &Tuning[5], false);
  }
  // A ship the player left on the course its last turn gave it (the turn's end puts the
  // destination one turn's velocity ahead) was not planned: there is no choice to learn from.
  // Learning from such ships made the weights follow a player who only presses ADVANCE, a
  // hundred turns of it drove them to their limits, and the computer ships stopped closing on
  // anything.
  void LearnFromLocalShip(Ship* ship) override {
    const Math::Vector3 d = ship->GetCurvePoint(2), left = Math::Vector3::Add(ship->GetPosition(), ship->GetVelocity());
    if (d.x == left.x && d.y == left.y) return;
    PlanTurn(ship, d, 1.0f);
  }
  void MatchStarted() override { InitMatch(); }
  void MatchEnded() override { AI::EndMatch(); }
  void Free() override { FreePlayers(); }
  void SetDifficulty(float difficulty) override { Difficulty = difficulty; }
};

// The planners' view of the world's own missiles and rocks.
class SeenThroughTheWorld final : public WorldViews {
 public:
  bool MissileOf(Manager::BasicObj* object, MissileView* out) override { return SeeMissile(object, out); }
  bool IsRock(Manager::BasicObj* object) override { return SeeRock(object); }
};

// Installed at start-up, before the network's threads run.
std::atomic<WorldViews*> views{nullptr};

}  // namespace

void InstallViews(WorldViews* v) { views.store(v); }

WorldViews& Views() {
  static NoViews none;
  WorldViews* v = views.load();
  return v != nullptr ? *v : none;
}

std::vector<std::string> EmptySlots() {
  if (views.load() != nullptr) return {};
  return {"computer players' views"};
}

void Install() {
  static SeenThroughTheWorld seen;
  InstallViews(&seen);
  static Players players;
  World::InstallComputerPlayers(&players);
}

}  // namespace AI
