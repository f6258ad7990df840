#include "game/world/GameThread.h"

#include <cmath>
#include <cstring>

#include "engine/core/Matrix4.h"
#include "engine/core/Random.h"
#include "engine/core/Trig.h"
#include "engine/core/Window.h"
#include "game/world/PlayerTable.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Curves.h"
#include "game/world/Fx.h"
#include "game/world/Missile.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/Links.h"
#include "game/world/ScriptApi.h"
#include "game/world/Ship.h"
#include "game/world/ShipDestruction.h"
#include "game/world/Squads.h"
#include "game/world/Stats.h"
#include "game/world/Triggers.h"
#include "game/world/TurnSeed.h"
#include "game/world/Upgrade.h"
#include "game/world/Wave.h"
#include "game/world/WorldTables.h"

namespace Game {

GameThread* TheGameThread = nullptr;
SpeedSetter* TheSpeedSetter = nullptr;
float SpeedFactor = 1.0f;
uint8_t ReplayStepMode = 1;
int32_t StepsThisTurn = 0;
uint32_t TotalSteps = 0;
int32_t WinnerTeam = -1;
int32_t TurnsAfterWin = -1;
uint64_t TotalDraws = 0;
uint64_t PlanningDraws = 0;

uint64_t DrawsSoFar() { return TotalDraws + uint64_t(uint32_t(Math::numRandSinceLast)); }

void AdvanceTurnSeed() {
  if (TheGameThread != nullptr) TheGameThread->SetSeed(TheGameThread->GetSeed() + 256u);
}

}  // namespace Game

namespace {

using Math::Vector3;

constexpr float kMapMin = -1000.0f;
constexpr float kMapMax = 1000.0f;
// DirectInput scan codes.
constexpr int32_t kKeyZ = 0x2C, kKeyLeftCtrl = 0x1D, kKeyLeftShift = 0x2A, kKeySpace = 0x39;

bool KeyDown(int32_t key) { return World::ToScreens().KeyDown(key); }

template <class F>
void ForEachObject(F f) VQ_REQUIRES(Match::PlayerDataLock()) {
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) f(list[i]);
}

Vector3 AxisOf(const Math::Matrix4& m, int axis) { return Vector3(m.At(0, axis), m.At(1, axis), m.At(2, axis)); }

// A launched object's heading: a NaN angle keeps the shooter's rotation, and any other angle
// is wrapped into 0..360 before it turns anything.
Math::Matrix4 TurnedBy(Math::Matrix4 m, float degrees) {
  if (!std::isfinite(degrees)) return m;
  degrees = std::fmod(degrees, 360.0f);
  if (degrees < 0.0f) degrees += 360.0f;
  m.RotateZ(degrees);
  return m;
}

// Fires an item from a ship; the wave when it is one. A shot is counted when asked and when
// it can score.
Wave* Fire(Ship* shooter, const Items::ItemCode& item, int32_t noCluster, bool countShot) {
  Items::MissileSpec spec;
  Items::ComposeMissile(spec, item);
  if (countShot && Game::CountsAsShot(spec)) Stats::CountShotFired(shooter->GetId());
  if (spec.kind != 0) return Wave::Fire(item, shooter, shooter->GetId(), 0);
  new Missile(item, shooter, 1, 0, 0, nullptr, noCluster);
  return nullptr;
}

void TakeDamage(Ship* ship, int32_t amount, int32_t side) {
  const int32_t flash = ship->TakeDamage(amount, side, 1);
  if (flash != 0) GameFx::AddObjectEffect(ship, side, flash - 1);
}

// An intercept course for a launched pick-up; without a real intercept it aims at the
// target's present position.
void AimAtTarget(Upgrade* u, Ship* s, Manager::BasicObj* t) {
  const float w = u->GetSpec().throwable;
  const Math::Matrix4 tr = t->GetRotation();
  const Vector3 apart = Vector3::Subtract(t->GetPosition(), s->GetPosition());
  const float dx = float(Vector3::Dot(apart, AxisOf(tr, 0))), dy = float(Vector3::Dot(apart, AxisOf(tr, 1)));
  const Vector3 tv = t->GetVelocity();
  const float v = Math::Length(tv.x, tv.y, tv.z);
  const float k2 = w * w - v * v, k1 = -2.0f * dy * v, k0 = -(dy * dy) - (dx * dx);
  const float discriminant = k1 * k1 - 4.0f * k2 * k0;
  float time = 0.0f;
  if (k2 != 0.0f && discriminant >= 0.0f) time = (-k1 + std::sqrt(discriminant)) / (2.0f * k2);
  if (!std::isfinite(time) || time < 0.0f) time = 0.0f;
  const Math::Matrix4 sr = s->GetRotation();
  const Vector3 to = Vector3::Subtract(Vector3::Add(t->GetPosition(), Vector3::Scale(tv, time)), s->GetPosition());
  const Vector3 p = Vector3::Normalized(
      Vector3(float(Vector3::Dot(to, AxisOf(sr, 0))), float(Vector3::Dot(to, AxisOf(sr, 1))), 0.0f));
  const float angle = Math::ACos(-p.y) * 180.0f / 3.14159265f;
  const Math::Matrix4 m = TurnedBy(sr, p.x < 0.0f ? -angle : angle);
  u->SetRotation(m);
  u->ApplyVelocity(Vector3::Scale(AxisOf(m, 1), -w));
}


// A squad no player commands, and the first of its team and slot: a computer plans it.
bool IsComputerSquad(int32_t i) VQ_REQUIRES(Match::PlayerDataLock()) {
  const Mission::SquadRecord& q = Mission::Squads[i];
  bool commanded = false;
  for (int32_t p = 0; p < Match::PlayerCount && p < Match::kComputer && !commanded; ++p) {
    const Match::PlayerRecord& r = Match::PlayerTable[p];
    commanded = r.squad != 255 && r.team == q.team && r.teamSlot == q.teamSlot;
  }
  for (int32_t j = 0; j < i && !commanded; ++j)
    commanded = Mission::Squads[j].team == q.team && Mission::Squads[j].teamSlot == q.teamSlot;
  return !commanded;
}

// Speed and heading along the planned path; a drifting ship keeps its drift.
void SteerAlongPath(Ship* ship) {
  const Vector3 c0 = ship->GetCurvePoint(0), c1 = ship->GetCurvePoint(1), c2 = ship->GetCurvePoint(2);
  float speed = ship->GetDriftTurns() == 0 ? Geometry::CurveLength(c0, c1, c2) : Ship::kStopSpeed;
  if (speed < Ship::kStopSpeed) speed = Ship::kStopSpeed;
  ship->SetSpeedValue(speed);
  if (ship->GetDriftTurns() == 0) {
    const Vector3 ahead = Geometry::QuadraticBezier(c0, c1, c2, 0.01f);
    ship->ApplyVelocity(Vector3::Scale(Vector3::Normalized(Vector3::Subtract(ahead, c0)), speed));
  } else if (Match::TurnCounter == 1) {
    ship->SaveDriftState();
    ship->SetSpeedValue(2.0f);
  }
}

// Every second turn: destroyed components that heal come back as they started.
void HealDestroyedComponents(Ship* ship) {
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 10; ++i) {
      const int8_t base = ship->GetComponentItem(k, i).Base();
      if (base != Items::kDestroyedComponent && base != Items::kDestroyedShield) continue;
      const Items::ComponentSpec* start = ship->GetStartComponentSpec(k, i);
      if (start != nullptr && start->healsIfDestroyed != 0) ship->SetComponent(k, i, ship->GetStartComponent(k, i));
    }
}

// Every second turn: the components' healing (or wear), helped by the owner's engineer skill;
// a ship left with no component of value is lost.
void RepairOrWear(Ship* ship, const Match::PlayerRecord& owner) {
  if (!ship->CountsOnlyDesignComponents()) {
    int32_t total = 0;
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 10; ++i) {
        const Items::ComponentSpec* s = ship->GetComponentSpec(k, i);
        if (s == nullptr) continue;
        const int32_t w = s->healing;
        if (w > 0) total = total < 0 ? w : total + w;
        else if (total <= 0) total += w;
      }
    const float level = owner.skills[Match::kEngineer];
    if (level > 0.0f && total <= 0) {
      float x = level * 0.03f * (1.0f + level * 0.025f);
      while (x > 1.0f) {
        total -= 1;
        x -= 1.0f;
      }
      if (Rand(0.0f, 1.0f) < x) total -= 1;
    }
    TakeDamage(ship, total, Game::RandInt(0, 4));
  }
  if (ship->CountComponentsWithValue() == 0) Game::ShipDied(ship);
}

// Every second turn: emptied missile slots refilled from their starting load, as many as the
// components, chance and the owner's smuggler skill give.
void ReplenishMissiles(Ship* ship, const Match::PlayerRecord& owner) {
  int32_t n = Game::RandInt(0, 100) < 10 ? 1 : 0;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 10; ++i)
      if (const Items::ComponentSpec* s = ship->GetComponentSpec(k, i)) n += s->replenish;
  const float smuggler = owner.skills[Match::kSmuggler];
  if (smuggler > 0.0f) {
    float x = smuggler * 0.05f * (1.0f + smuggler * 0.025f);
    while (x > 1.0f) {
      n += 1;
      x -= 1.0f;
    }
    if (Rand(0.0f, 1.0f) < x) n += 1;
  }
  const Items::Tables& t = Items::Current();
  for (int slot = 0; slot < 40 && n > 0; ++slot) {
    const Items::ItemCode start = ship->GetStartMissileSlot(slot);
    if (!ship->GetMissileSlot(slot).IsEmpty() || start.IsEmpty()) continue;
    if (t.missileBase[uint8_t(start.Base()) % Items::kBaseRecords].replenish == 0) continue;
    ship->SetMissileSlot(slot, start, false);
    --n;
  }
}

// A player's destination is kept inside the map.
void KeepDestinationInMap(Ship* ship) {
  if (ship->CountsOnlyDesignComponents()) return;
  Vector3 p = ship->GetCurvePoint(2);
  if (p.x < kMapMin) p.x = kMapMin + 32.0f;
  if (p.x > kMapMax) p.x = kMapMax - 32.0f;
  if (p.y < kMapMin) p.y = kMapMin + 32.0f;
  if (p.y > kMapMax) p.y = kMapMax - 32.0f;
  ship->SetCurvePoint(p.x, p.y, p.z, 2, false);
}

// A squad of one ship of the design, beside the ship and heading its way.
void SpawnAlly(Ship* ship, const Items::UpgradeSpec& spec) VQ_REQUIRES(Match::PlayerDataLock()) {
  Mission::SquadRecord* q = Mission::AppendSquad();
  if (q == nullptr) return;
  const Items::Tables& t = Items::Current();
  const int32_t design = (spec.spawnedAlly - 1) % Items::kDesigns;
  const Vector3 p = ship->GetPosition();
  int32_t earlier = 0;
  for (int32_t j = 0; j + 1 < Mission::SquadCount; ++j) earlier += Mission::Squads[j].team == ship->GetTeam();
  q->position = Vector3(p.x, p.y, 0.0f);
  q->direction = Vector3::Normalized(ship->GetVelocity());
  q->shipCount = 1;
  std::strncpy(q->designNames[0], t.designs[design].name, 31);
  q->team = ship->GetTeam();
  q->teamSlot = spec.allyKeepsSlot ? ship->GetTeamSlot() : earlier;
  q->arrivalTurn = int8_t(Match::TurnCounter);
}

// The ship's active upgrades take effect; a spent one is emptied and switched off.
void RunActiveUpgrades(Ship* ship) VQ_REQUIRES(Match::PlayerDataLock()) {
  for (int u = 0; u < 5; ++u) {
    if (!ship->IsUpgradeActive(u)) continue;
    const Items::ItemCode item = ship->GetUpgradeItem(u);
    if (item.IsEmpty()) {
      ship->ToggleUpgrade(u);
      continue;
    }
    Items::UpgradeSpec spec;
    Items::ComposeUpgrade(spec, item);
    if (spec.throwable <= 0.0f) {
      ship->SetUpgradeItem(u, Items::ItemCode());
      ship->ToggleUpgrade(u);
    }
    if (spec.targeting != 0) ship->AddTargetingBonus(spec.targeting);
    if (spec.cloaking != 0) ship->GiveCloak(spec.cloaking);
    if (spec.invincibility != 0) ship->GiveInvincibility(spec.invincibility);
    if (spec.phaseOut != 0) ship->GiveFade(spec.phaseOut);
    if (spec.repairs != 0) {
      TakeDamage(ship, spec.repairs, Game::RandInt(0, 4));
      if (ship->CountComponentsWithValue() == 0) Game::ShipDied(ship);
    }
    if (spec.spawnedAlly != 0) SpawnAlly(ship, spec);
    // Heard only within 550 of the middle of the view.
    if (spec.sound != 0) GameFx::PlayNear(int32_t(spec.sound), 255, ship->GetPosition());
  }
}

}  // namespace

void SpeedSetter::Run() {
  GameThread::DrainWakeQueue();
  if (Match::NetworkModeNow() == 1 || Match::NetworkModeNow() == 2) {
    Game::ReplayStepMode = 0;
    Game::SpeedFactor = Match::ReplayPlayback ? 3.0f : 1.0f;
  } else {
    static bool zWasDown = false;
    const bool zDown = KeyDown(kKeyZ);
    if (Match::ReplayPlayback && zDown && !zWasDown) Game::ReplayStepMode = Game::ReplayStepMode ? 0 : 1;
    zWasDown = zDown;
    if (Match::ReplayPlayback && KeyDown(kKeyLeftCtrl)) Game::SpeedFactor = 0.125f;
    else if (Match::ReplayPlayback && KeyDown(kKeyLeftShift)) Game::SpeedFactor = 2.0f;
    else Game::SpeedFactor = 1.0f;
  }
  Window::frameSeconds *= Game::SpeedFactor;
}

GameThread::GameThread() : Kernel::Thread("GameThread", 61, true), mainThread_(std::this_thread::get_id()) {
  Game::TheSpeedSetter = new SpeedSetter();
}

GameThread::~GameThread() {
  World::ToComputers().Free();
  if (Game::TheGameThread == this) Game::TheGameThread = nullptr;
}

void GameThread::OnSleep() {
  turnTimeLeft_ = 1.0f;
  tenthTimer_ = 0.0f;
}

void GameThread::SetSeed(uint32_t seed) {
  Game::TotalDraws += uint64_t(uint32_t(Math::numRandSinceLast));
  seed_ = seed;
  Math::Reseed(int32_t(seed));
}

void GameThread::StepCallback() {
  if (Game::TheGameThread != nullptr) Game::TheGameThread->Step();
}

bool GameThread::StopCallback() { return Game::TheGameThread != nullptr && Game::TheGameThread->BeforeStep(); }

void GameThread::RequestWake() {
  if (std::this_thread::get_id() == mainThread_) {
    Wake();
    return;
  }
  // Awake at once, so that the turn protocol sees it; the turn itself starts on the main
  // thread, under the locks, at the next pass. The start is queued before the wake: a pass
  // that finds the thread awake always finds the start queued too, and plays no step of a
  // turn that has not started (those steps would be this machine's alone).
  std::lock_guard<std::mutex> hold(wakeMutex_);
  if (!wakeQueued_.exchange(true)) queue_.push_back(nullptr);
  Sleep(0);
}

void GameThread::QueueBetweenTurns(std::function<void()> job) {
  GameThread* g = Game::TheGameThread;
  if (g == nullptr) {
    job();
    return;
  }
  std::lock_guard<std::mutex> hold(g->wakeMutex_);
  g->queue_.push_back(std::move(job));
}

void GameThread::DrainWakeQueue() {
  GameThread* g = Game::TheGameThread;
  if (g == nullptr) return;
  while (true) {
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> hold(g->wakeMutex_);
      if (g->queue_.empty()) return;
      // A turn that has started is played to its end first: awake, with no start queued.
      if (g->queue_.front() && !g->IsSleeping() && !g->wakeQueued_.load()) return;
      job = std::move(g->queue_.front());
      g->queue_.pop_front();
      if (!job) g->wakeQueued_.store(false);
    }
    if (job) job();
    else g->StartTurn();
  }
}

void GameThread::OnWake() { StartTurn(); }

void GameThread::Run() {
  // Woken from another thread, the turn begins with its queued start.
  if (wakeQueued_.load()) return;
  if (Match::ReplayPlayback && Match::NetworkModeNow() == 0 && KeyDown(kKeySpace)) return;
  if (Window::frameSeconds == 0.0f) return;
  // The turn's locks, in their order, for the whole pass: the step and the turn's end read
  // the map's tables (under "PlayerData") at every step.
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  // A frame-rate byte of 0 would give no step length at all.
  const uint8_t rate = Match::Settings.frameRate;
  const int32_t f = rate > 0 ? rate : 1;
  Manager::TheObjectManager.SetStepLength(1.0f / float(2 * f));
  Manager::TheObjectManager.Step(0.5f * Window::frameSeconds, &StepCallback, &StopCallback);
  if (turnTimeLeft_ > 0.001f) return;
  EndTurn();
}

bool GameThread::BeforeStep() {
  if (!(turnTimeLeft_ > 0.001f)) return false;
  ++Game::TotalSteps;
  SetSeed(seed_ + 256u);
  if (Game::StepsThisTurn % 2 == 0 && Mission::GameType == 0) Asteroids::AddIncoming();
  return true;
}

void GameThread::StartTurn() {
  if (!World::ToMatch().MatchPlayedHere()) {
    Sleep(-1);
    return;
  }
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  if (Match::NetworkModeNow() != 1 && !Match::ReplayPlayback && Game::WinnerTeam < 0) PlanComputerSquads();
  World::ToMatch().TurnStarting();
  ClearMoveStates();
  BeginTurnClock();
  ForEachObject([](Manager::BasicObj* o) VQ_REQUIRES(Match::PlayerDataLock()) {
    Ship* ship = dynamic_cast<Ship*>(o);
    if (ship == nullptr || ship->IsDead()) return;
    ship->NoteTurnStart();
    SteerAlongPath(ship);
    if (Match::TurnCounter % 2 != 0) return;
    HealDestroyedComponents(ship);
    const Match::PlayerRecord owner = Match::PlayerCopy(Match::FindPlayerSlot(ship->GetTeam(), ship->GetTeamSlot()));
    RepairOrWear(ship, owner);
    ReplenishMissiles(ship, owner);
  });
  ForEachObject([this](Manager::BasicObj* o) VQ_REQUIRES(Match::PlayerDataLock()) {
    Ship* ship = dynamic_cast<Ship*>(o);
    if (ship == nullptr || ship->IsDead()) return;
    KeepDestinationInMap(ship);
    RunActiveUpgrades(ship);
    ReleaseFirstLauncher(ship);
  });
  lateTurn_ = 0;
  podSpawn_ = 0;
  ++Match::TurnCounter;
  // The time spent in the turn start is not simulated.
  for (int i = 0; i < 3; ++i) Window::UpdateFrameTime();
}

// Computer planning on the machines that decide: every computer squad's paths first, then
// their launch plans, then the learning from the local player's own ships.
void GameThread::PlanComputerSquads() {
  const uint64_t drawsBefore = Game::DrawsSoFar();
  World::ComputerLink& computers = World::ToComputers();
  computers.PrepareTurn();
  for (int32_t i = 0; i < Mission::SquadCount; ++i)
    if (IsComputerSquad(i)) computers.PlanSquad(Mission::Squads[i].team, Mission::Squads[i].teamSlot);
  for (int32_t i = 0; i < Mission::SquadCount; ++i) {
    if (!IsComputerSquad(i)) continue;
    computers.PlanLaunches(Mission::Squads[i].team, Mission::Squads[i].teamSlot);
    World::ToMatch().SendComputerMove(i);
  }
  // The learning follows the local player's own squad; a player who holds none (one who
  // only watches) gives it nothing to follow.
  const bool holdsSquad = Match::LocalPlayer >= 0 && Match::LocalPlayer < Match::kPlayers &&
                          Match::PlayerTable[Match::LocalPlayer].squad != 255;
  if (holdsSquad)
    ForEachObject([&computers](Manager::BasicObj* o) VQ_REQUIRES(Match::PlayerDataLock()) {
      Ship* ship = dynamic_cast<Ship*>(o);
      if (ship != nullptr && !ship->IsDead() && ship->GetTeam() == Match::LocalTeam &&
          ship->GetTeamSlot() == Match::LocalTeamSlot && !ship->CountsOnlyDesignComponents())
        computers.LearnFromLocalShip(ship);
    });
  Game::PlanningDraws += Game::DrawsSoFar() - drawsBefore;
}

void GameThread::ClearMoveStates() {
  for (int32_t p = 0; p < Match::PlayerCount && p < Match::kPlayers; ++p) Match::PlayerTable[p].moveState = 0;
}

void GameThread::BeginTurnClock() {
  SetSeed(seed_ + 256u);
  Game::StepsThisTurn = 0;
  tenthTimer_ = 0.1f;
  turnTimeLeft_ = 1.0f;
}

void GameThread::ReleaseFirstLauncher(Ship* ship) {
  ship->ClearLaunchersTaken();
  for (int i = 0; i < 10; ++i) {
    const int8_t e = ship->GetLauncher(i);
    if (e == Ship::kEmpty || e < Ship::kSelfDestruct) continue;
    ReleaseLauncher(ship);
    break;
  }
}

// Releases a ship's first launcher entry that is not empty.
void GameThread::ReleaseLauncher(Ship* ship) {
  for (int i = 0; i < 10; ++i) {
    const int8_t e = ship->GetLauncher(i);
    if (e == Ship::kEmpty) continue;
    if (e >= 0 && e <= 39) {
      const Items::ItemCode item = ship->GetMissileSlot(e);
      // An entry whose slot was emptied meanwhile is unloaded without firing anything.
      if (!item.IsEmpty()) {
        Fire(ship, item, 0, true);
        ship->SetMissileSlot(e, Items::ItemCode(), false);
      }
      ship->AssignLauncher(0, e);
    } else if (e >= 40 && e <= 44) {
      const Items::ItemCode item = ship->GetUpgradeItem(e - 40);
      if (!item.IsEmpty()) {
        const Vector3 p = ship->GetPosition();
        Upgrade* pickup = new Upgrade(ship, p.x, p.y, p.z, item);
        if (Manager::BasicObj* target = Manager::TheObjectManager.FindById(ship->GetTargetId()))
          AimAtTarget(pickup, ship, target);
        ship->SetUpgradeItem(e - 40, Items::ItemCode());
      }
      ship->AssignLauncher(0, e);
    } else if (e == Ship::kReserved || e == Ship::kDisabled) {
      ship->RemoveLauncher(i);
    } else if (e == Ship::kSelfDestruct) {
      Game::SelfDestruct(ship);
      for (int j = 0; j < 10; ++j) {
        if (ship->GetLauncher(j) == Ship::kSelfDestruct) {
          ship->RemoveLauncher(j);
          break;
        }
      }
    }
    return;
  }
}

void GameThread::ArrivalEffects(float dt) {
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    const Mission::SquadRecord& squad = Mission::Squads[q];
    if (squad.arrivalTurn != Match::TurnCounter - 1) continue;
    for (int32_t s = 0; s < squad.shipCount && s < Mission::kMaxSquadShips; ++s) {
      // Motes gather from a ring into the point where the ship will appear, more of them as
      // the turn goes on. Every machine makes the same draws, shown or not.
      const Vector3 at = World::WarpInPosition(squad, s);
      const float v = 200.0f * (1.0f - turnTimeLeft_) * dt;
      int32_t n = int32_t(v);
      if (std::fmod(v, 1.0f) > Rand(0.0f, 1.0f)) ++n;
      const float radius = GameFx::kArrivalSpeed * GameFx::kArrivalLifetime - 30.0f;
      Math::Matrix4 turn;
      for (int32_t k = 0; k < n; ++k) {
        turn.RotateZ(Rand(0.0f, 360.0f));
        const Vector3 from = Vector3::Add(at, Math::Matrix4::TransformPoint(turn, Vector3(0.0f, radius, 0.0f)));
        GameFx::Spawn(from, Vector3::Normalized(Vector3::Subtract(at, from)), GameFx::ArrivalKind);
      }
    }
  }
  if (turnTimeLeft_ < 0.2f && lateTurn_ == 0) {
    lateTurn_ = 1;
    // The arriving squads light up where their ships will appear.
    for (int32_t q = 0; q < Mission::SquadCount; ++q) {
      const Mission::SquadRecord& squad = Mission::Squads[q];
      if (squad.arrivalTurn != Match::TurnCounter - 1) continue;
      for (int32_t s = 0; s < squad.shipCount && s < Mission::kMaxSquadShips; ++s)
        GameFx::AddFlash(World::WarpInPosition(squad, s));
    }
  }
}

void GameThread::Step() {
  const float dt = Window::frameSeconds;
  damping_ = Math::Pow(0.04f, dt);
  Asteroids::Damping = damping_;
  Asteroids::Update();
  Waves::StepAll();
  GameFx::AgeStreaks();
  ArrivalEffects(dt);
  if ((Mission::GameType == 1 || Mission::GameType == 2) && turnTimeLeft_ < Mission::CTP::kRespawnTimeLeft &&
      podSpawn_ == 0) {
    podSpawn_ = 1;
    Mission::CTP::RespawnAll();
  }

  const bool firingTick = tenthTimer_ <= 0.0f;
  const float startTimeLeft = turnTimeLeft_;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Manager::BasicObj* o = list[i];
    if (Ship* ship = Manager::As<Ship>(o)) {
      if (!ship->IsDead()) UpdateShip(ship, firingTick, startTimeLeft);
    } else if (Missile* missile = Manager::As<Missile>(o)) {
      missile->Update(dt);
    } else if (Upgrade* pickup = Manager::As<Upgrade>(o)) {
      pickup->BounceInBounds();
      pickup->CountDownTimer();
    } else if (Barriers::Barrier* barrier = Manager::As<Barriers::Barrier>(o)) {
      barrier->Step();
    } else if (Triggers::MissTrigger* zone = Manager::As<Triggers::MissTrigger>(o)) {
      zone->Step();
    }
  }

  if (tenthTimer_ <= 0.0f) tenthTimer_ += 0.1f;
  tenthTimer_ -= dt;
  turnTimeLeft_ -= dt;
  ++Game::StepsThisTurn;
  if (stepObserver != nullptr) stepObserver();
}

void GameThread::UpdateShip(Ship* ship, bool firingTick, float startTimeLeft) {
  if (ship->GetStepFlag()) ship->RestoreDriftState();
  const bool drifting = ship->GetDriftTurns() != 0;
  Vector3 v = ship->GetVelocity();
  Vector3 p = ship->GetPosition();
  if (drifting) {
    v = Vector3::Scale(v, damping_);
    const double sq = Math::LengthSquared(v.x, v.y, v.z);
    if (sq < 1.0 && sq >= 1e-6) v = Vector3::Normalized(v);
  }
  v.z = 0.0f;
  p.z = 0.0f;
  ship->ApplyVelocity(v);
  ship->PlaceAt(p);
  ship->SaveDriftState();
  Vector3 spin = ship->GetAngularMomentum();
  if (drifting) spin = Vector3::Scale(spin, damping_);
  ship->SetAngularMomentum(0.0f, 0.0f, spin.z);

  if (ship->CountComponentsWithValue() == 0) Game::ShipDied(ship);

  if (!drifting) {
    const float e = 1.0f - startTimeLeft;
    const Vector3 c0 = ship->GetCurvePoint(0), c1 = ship->GetCurvePoint(1), c2 = ship->GetCurvePoint(2);
    const Vector3 at = Geometry::QuadraticBezier(c0, c1, c2, e);
    const Vector3 tangent =
        e > 0.01f ? Vector3::Subtract(at, Geometry::QuadraticBezier(c0, c1, c2, e - 0.01f))
                  : Vector3::Subtract(Geometry::QuadraticBezier(c0, c1, c2, 0.01f), c0);
    // A plan of no length (its destination on the ship itself) points nowhere: the ship
    // keeps its heading, where turning to a direction of no length would leave it without
    // one, drawn as nothing and unable to move again.
    const bool pointless = Math::LengthSquared(tangent.x, tangent.y, tangent.z) <= double(1e-6f);
    const Vector3 d = pointless ? Vector3::Negate(AxisOf(ship->GetRotation(), 1)) : Vector3::Normalized(tangent);
    ship->PlaceAt(at);
    ship->ApplyVelocity(Vector3::Scale(d, ship->GetSpeed()));
    Math::Matrix4 m;
    const Vector3 x = Vector3::Cross(Vector3::Negate(d), Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 y = Vector3::Negate(d);
    m.m[0] = x.x, m.m[1] = x.y, m.m[2] = x.z;
    m.m[4] = y.x, m.m[5] = y.y, m.m[6] = y.z;
    m.m[8] = 0.0f, m.m[9] = 0.0f, m.m[10] = 1.0f;
    ship->SetRotation(m);
  }

  ship->UpdateExhaust();

  if (ship->CountsOnlyDesignComponents() && !ship->IsDead()) {
    const Vector3 now = ship->GetPosition();
    const bool inside = kMapMin < now.x && now.x < kMapMax && kMapMin < now.y && now.y < kMapMax;
    if (!inside) {
      // The crew gets away with what it brought along.
      Game::AnnouncePlayer(Match::FindPlayerSlot(ship->GetTeam(), ship->GetTeamSlot()), ship->GetTeam(), " escaped!");
      Game::ReturnComponentsToInventory(ship, 1, 0);
      Manager::TheObjectManager.RemoveObject(ship, uint32_t(-1));
    }
  }

  const Vector3 now = ship->GetPosition();
  const Vector3 last = ship->GetLastPosition();
  if (last.x == 0.0f && last.y == 0.0f && last.z == 0.0f) {
    ship->SetLastPosition(now);
  } else if (Math::LengthSquared(now.x - last.x, now.y - last.y, now.z - last.z) > 100.0) {
    if (ship->GetCloakTurns() == 0) {
      const GameFx::Colour c = GameFx::TeamColour(ship->GetTeam());
      GameFx::AddStreak(last, now, 0.5f + 0.5f * c.r, 0.5f + 0.5f * c.g, 0.5f + 0.5f * c.b);
    }
    ship->SetLastPosition(now);
  }

  if (firingTick) ReleaseLauncher(ship);
}

void GameThread::EndTurn() {
  int32_t firstTeam = -1, secondTeam = -1;
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    SetSeed(seed_ + 256u);
    ForEachObject([&](Manager::BasicObj* o) VQ_REQUIRES(Match::PlayerDataLock()) {
      if (Missile* m = dynamic_cast<Missile*>(o)) m->CountDownTurn();
      Ship* ship = dynamic_cast<Ship*>(o);
      if (ship == nullptr || ship->IsDead()) return;
      ship->EndTurnCounters();
      ship->RecomputeStats();
      ship->SetTargetId(0);
      if (firstTeam < 0) firstTeam = ship->GetTeam();
      else if (ship->GetTeam() != firstTeam) secondTeam = ship->GetTeam();
      Vector3 v = ship->GetVelocity();
      const Vector3 facing = Vector3::Negate(AxisOf(ship->GetRotation(), 1));
      float speed = ship->GetSpeed();
      const bool adrift = ship->GetDriftTurns() > 0;
      if (ship->GetDriftTurns() > 0 &&
          (Math::LengthSquared(v.x, v.y, v.z) < 1225.0 || ship->CountsOnlyDesignComponents())) {
        speed = Math::Length(v.x, v.y, v.z);
        if (speed < Ship::kStopSpeed) speed = Ship::kStopSpeed;
        ship->SetDriftTurns(uint8_t(ship->GetDriftTurns() - 1));
      }
      if (ship->GetDriftTurns() != 0) {
        speed = Ship::kStopSpeed;
      } else {
        if (ship->HeldThisTurn()) speed = Ship::kStopSpeed;
        if (ship->GetTopSpeed() < speed) speed = ship->GetTopSpeed();
        v = Vector3::Scale(facing, speed);
      }
      if (speed < Ship::kStopSpeed) speed = Ship::kStopSpeed;
      if (Math::LengthSquared(v.x, v.y, v.z) < 0.01) v = Vector3::Scale(facing, speed);
      ship->SetSpeedValue(speed);
      // A ship coasting on at what its last stop left it is still at rest. A drift that leaves
      // it as fast as the shortest path a plan may give has not stopped it.
      constexpr float kStopped = 5.0f;
      const bool coasting = std::fabs(speed - ship->GetStopSpeed()) <= 1e-3f * ship->GetStopSpeed();
      ship->SetStopSpeed((adrift || coasting) && speed < kStopped ? speed : Ship::kStopSpeed);
      ship->ApplyVelocity(v);
      const Vector3 end = Vector3::Add(ship->GetPosition(), v);
      ship->SetCurvePoint(end.x, end.y, end.z, 2, true);
      if (ship->GetCloakTurns() != 0) ship->CountDownCloak();
      if (ship->CountComponentsWithValue() == 0) Manager::TheObjectManager.RemoveObject(ship, 0);
    });
  }
  if (DecideWinner(firstTeam, secondTeam)) return;

  // Every machine creates the arriving ships, so that all of them hold the same world.
  for (int32_t q = 0; q < Mission::SquadCount; ++q)
    if (Mission::Squads[q].arrivalTurn == Match::TurnCounter - 1) World::CreateShips(q);
  World::CallEveryTurn(Match::TurnCounter);
  // Only now is the turn's world final: a networked match completes the turn (and reads the
  // world) on the service thread as soon as this thread sleeps and every machine has finished,
  // which on one machine comes before its own script has run and on another after.
  Sleep(-1);
  if (Game::WinnerTeam == -1 && !Match::ReplayPlayback) World::ToMatch().TurnFinished();
  World::ToMatch().TurnSimulated();
}

bool GameThread::DecideWinner(int32_t firstTeam, int32_t secondTeam) {
  int32_t candidate = -1;
  bool decided = false;
  if (Mission::GameType == 1) {
    // Two pods brought home win; several teams at once is no single winner.
    for (int32_t b = 0; b < Mission::Pods.baseCount && b < 8; ++b) {
      if (Game::PodScore[b] < 2) continue;
      candidate = candidate < 0 ? b : 8;
    }
    decided = candidate >= 0;
  } else if (secondTeam == -1) {
    candidate = firstTeam;
    // Deathmatch also waits until no other team has a ship still to come back.
    decided = Mission::GameType != 2 || Mission::CTP::ShipsLeftToSpawnExcept(firstTeam) == 0;
  }
  if (!decided) return false;
  if (Game::WinnerTeam == -1) {
    Game::WinnerTeam = candidate >= 0 ? candidate : 8;
    Game::TurnsAfterWin = Game::kClosingTurns;
    World::ToMatch().MatchDecided();
    const Items::Tables& t = Items::Current();
    const int32_t sound = Game::WinnerTeam == Match::LocalTeam ? 0 : (Game::WinnerTeam != 8 ? 1 : 2);
    World::ToScreens().PlaySound(t.generalSounds[sound], 255, nullptr);
    // Only the elimination games reward their winners.
    if (Mission::GameType != 1) {
      int32_t best = Match::kComputer;
      for (int32_t p = 0; p < Match::PlayerCount && p < Match::kComputer; ++p)
        if (Match::PlayerTable[p].team != Game::WinnerTeam && Match::PlayerTable[p].experience > Match::Player(best).experience)
          best = p;
      for (int32_t p = 0; p < Match::PlayerCount && p < Match::kComputer; ++p) {
        if (Match::PlayerTable[p].team != Game::WinnerTeam) continue;
        Game::AwardKill(p, best);
        Game::AwardKill(p, best);
      }
    }
  } else {
    --Game::TurnsAfterWin;
  }
  if (Game::TurnsAfterWin <= 0) {
    World::ToMatch().EndMatch();
    Match::TurnCounter = -1;
    Game::TurnsAfterWin = 0;
    Sleep(-1);
  } else {
    StartTurn();
  }
  return true;
}

namespace Game {

bool CountsAsShot(const Items::MissileSpec& spec) { return spec.destroysMissiles == 0 && spec.power > 0; }

void SelfDestruct(Ship* ship) {
  if (ship == nullptr) return;
  Ship* escape = nullptr;
  if (!ship->CountsOnlyDesignComponents()) {
    if (Mission::SquadRecord* q = Mission::AppendSquad()) {
      const Items::Tables& t = Items::Current();
      const Vector3 p = ship->GetPosition();
      q->position = Vector3(p.x, p.y, 0.0f);
      q->direction = Vector3::Normalized(Vector3::Negate(AxisOf(ship->GetRotation(), 1)));
      q->shipCount = 1;
      std::strncpy(q->designNames[0], t.designs[ship->GetEscapeDesign() % Items::kDesigns].name, 31);
      q->team = ship->GetTeam();
      q->teamSlot = ship->GetTeamSlot();
      q->arrivalTurn = 0;
      escape = World::CreateShips(Mission::SquadCount - 1);
    }
    if (escape != nullptr) {
      escape->SetTeamSlot(ship->GetTeamSlot());
      ship->TransferToEscape(escape);
      escape->SetSpeedSetting(escape->GetTopSpeed() * 2.4f);
      if (TheGameThread != nullptr) {
        const float t = 1.0f - TheGameThread->GetTurnTimeLeft();
        const Vector3 at = Geometry::QuadraticBezier(escape->GetCurvePoint(0), escape->GetCurvePoint(1),
                                                     escape->GetCurvePoint(2), t);
        const Vector3 d = Vector3::Subtract(escape->GetPosition(), at);
        for (int k = 0; k < 3; ++k) {
          const Vector3 c = Vector3::Add(escape->GetCurvePoint(k), d);
          escape->SetCurvePoint(c.x, c.y, c.z, k, false);
        }
      }
    }
  }
  Ship* owner = escape != nullptr ? escape : ship;
  for (int s = 0; s < 40; ++s) {
    const Items::ItemCode item = ship->GetMissileSlot(s);
    if (item.IsEmpty()) continue;
    float chance = 0.01f, k = 1.0f;
    for (int j = 0; j < 40; ++j) {
      if (j == s || ship->GetMissileSlot(j).IsEmpty() || ship->GetMissileSlot(j).Base() != item.Base()) continue;
      if (j < s) {
        chance = -10.0f;
        break;
      }
      chance += 0.01f;
      k += 0.3f;
    }
    int32_t count = Game::RandInt(1, int32_t(k) + 1);
    chance += ship->GetMass() / 2000.0f;
    // The kind of missile decides, whatever its affixes make of it.
    const Items::MissileSpec& base = Items::Current().missileBase[uint8_t(item.Base()) % Items::kBaseRecords];
    if (base.destroysMissiles != 0 || base.power < 0) chance = -10.0f;
    if (chance > 0.4f) chance = 0.4f;
    if (count > 3) count = 3;
    for (int c = 0; c < count; ++c) {
      if (Rand(0.0f, 1.0f) < chance) {
        ship->SetRotation(TurnedBy(ship->GetRotation(), Rand(0.0f, 360.0f)));
        // A cook-off flies off along the wreck's turned heading, whoever owns it, counts as
        // no shot, and its wave scores no hit.
        const Math::Matrix4 kept = owner->GetRotation();
        owner->SetRotation(ship->GetRotation());
        if (Wave* w = Fire(owner, item, 1, false)) w->SetScored();
        owner->SetRotation(kept);
      }
    }
  }
  Game::AnnounceShipOwner(ship, " self-destructed");
  Fire(owner, Items::ItemCode(int8_t(ship->GetDesign().selfDestructWeapon)), 0, true);
  if (ship->GetLastAttacker() != 255)
    Game::AwardKill(ship->GetLastAttacker(), Match::FindPlayerSlot(ship->GetTeam(), ship->GetTeamSlot()));
  Manager::TheObjectManager.RemoveObject(ship, 0);
}

}  // namespace Game
