#include "game/world/PlayerTable.h"

#include <cstring>

#include "engine/core/ByteStream.h"

namespace Match {

PlayerRecord PlayerTable[kPlayers];
GameSettings Settings;
int8_t PlayerCount = 1;
int8_t ActivePlayerCount = 1;
std::atomic<int8_t> LocalPlayer{0};
uint8_t NetworkMode = 0;
std::atomic<int32_t> LocalTeam{-1};
std::atomic<int32_t> LocalTeamSlot{-1};
uint32_t TurnPhase = P_COLLECTING_MOVES;
uint32_t NumRcvd = 0;
uint32_t ReadyCount = 0;
std::atomic<int32_t> TurnCounter{-1};
std::atomic<uint8_t> ReplayPlayback{0};
Math::Vector3 PlayerFocus[64];
char LocalPlayerName[24] = "Player";

Kernel::Mutex& GamePhaseLock() {
  // Never destroyed: objects deleted during static destruction still take it.
  static Kernel::Mutex* lock = new Kernel::Mutex("GamePhase", Kernel::LockRank::kGamePhase);
  return *lock;
}

Kernel::Mutex& PlayerDataLock() {
  // Never destroyed: objects deleted during static destruction still take it.
  static Kernel::Mutex* lock = new Kernel::Mutex("PlayerData", Kernel::LockRank::kPlayers);
  return *lock;
}

namespace {
std::atomic<uint8_t> networkModeCopy{0};
std::atomic<uint32_t> turnPhaseCopy{P_COLLECTING_MOVES};
}  // namespace

int32_t PlayersInTable() {
  Kernel::MutexLock players(PlayerDataLock());
  return PlayerCount;
}

int32_t ActivePlayers() {
  Kernel::MutexLock players(PlayerDataLock());
  return ActivePlayerCount;
}

void SetNetworkMode(uint8_t mode) {
  Kernel::MutexLock players(PlayerDataLock());
  NetworkMode = mode;
  networkModeCopy.store(mode);
}

uint8_t NetworkModeNow() { return networkModeCopy.load(); }

void SetTurnPhase(uint32_t phase) {
  Kernel::MutexLock hold(GamePhaseLock());
  TurnPhase = phase;
  turnPhaseCopy.store(phase);
}

uint32_t TurnPhaseNow() { return turnPhaseCopy.load(); }

bool PlanningPhaseNow() {
  const uint32_t phase = TurnPhaseNow();
  return phase == P_COLLECTING_MOVES || phase == P_MOVES_RECEIVED;
}

void PlayerRecord::Write(uint8_t* out) const {
  Core::ByteWriter w(out, kBytes);
  w.text(name, sizeof name);
  w.i8(team);
  w.u8(teamSlot);
  w.zeros(3);
  w.u32(networkId);
  w.u8(squad);
  w.u8(moveState);
  w.u8(lobbyData);
  w.i8(pilotsLeft);
  w.u32(money);
  w.u32(experience);
  w.u8(componentCount);
  w.u8(missileCount);
  w.u8(upgradeCount);
  for (const Items::ItemCode& item : items)
    for (int8_t b : item.b) w.i8(b);
  for (uint8_t s : skills) w.u8(s);
  w.zeros(1);
}

bool PlayerRecord::Read(const uint8_t* in) {
  Core::ByteReader r(in, kBytes);
  PlayerRecord next;
  r.text(sizeof next.name, next.name, sizeof next.name);
  next.team = r.i8();
  next.teamSlot = r.u8();
  r.skip(3);
  next.networkId = r.u32();
  next.squad = r.u8();
  next.moveState = r.u8();
  next.lobbyData = r.u8();
  next.pilotsLeft = r.i8();
  next.money = r.u32();
  next.experience = r.u32();
  next.componentCount = r.u8();
  next.missileCount = r.u8();
  next.upgradeCount = r.u8();
  for (Items::ItemCode& item : next.items)
    for (int8_t& b : item.b) b = r.i8();
  for (uint8_t& s : next.skills) s = r.u8();
  r.skip(1);
  if (!r.ok() || next.componentCount + next.missileCount + next.upgradeCount > kItemPlaces) return false;
  *this = next;
  return true;
}

bool PlayerRecord::Insert(int32_t at, uint8_t* count, const Items::ItemCode& item) {
  const int32_t total = componentCount + missileCount + upgradeCount;
  if (total >= kItemPlaces) return false;
  for (int32_t i = total; i > at; --i) items[i] = items[i - 1];
  items[at] = item;
  ++*count;
  return true;
}

bool PlayerRecord::AddComponent(const Items::ItemCode& item) { return Insert(componentCount, &componentCount, item); }
bool PlayerRecord::AddMissile(const Items::ItemCode& item) {
  return Insert(componentCount + missileCount, &missileCount, item);
}
bool PlayerRecord::AddUpgrade(const Items::ItemCode& item) {
  return Insert(componentCount + missileCount + upgradeCount, &upgradeCount, item);
}

bool PlayerRecord::RemoveItem(int32_t index, int32_t section) {
  uint8_t* counts[3] = {&componentCount, &missileCount, &upgradeCount};
  if (section < 1 || section > 3) return false;
  const int32_t total = componentCount + missileCount + upgradeCount;
  if (index < 0 || index >= total || *counts[section - 1] == 0) return false;
  for (int32_t i = index; i + 1 < total; ++i) items[i] = items[i + 1];
  items[total - 1] = Items::ItemCode();
  --*counts[section - 1];
  return true;
}

void GameSettings::Write(uint8_t* out) const {
  Core::ByteWriter w(out, kBytes);
  w.u8(endType);
  w.u8(frameRate);
  w.u8(squadEdits);
  w.u8(replication);
  w.f32(difficulty);
  w.u8(sandbox);
  w.u8(commander);
  w.zeros(2);
}

bool DifficultyAllowed(float difficulty) {
  for (int32_t step = 0; step <= 9; ++step)
    if (difficulty == float(10 * step)) return true;
  return false;
}

bool GameSettings::Read(const uint8_t* in) {
  Core::ByteReader r(in, kBytes);
  GameSettings s;
  s.endType = r.u8();
  s.frameRate = r.u8();
  s.squadEdits = r.u8();
  s.replication = r.u8();
  s.difficulty = r.f32();
  s.sandbox = r.u8();
  s.commander = r.u8();
  if (!DifficultyAllowed(s.difficulty)) return false;
  *this = s;
  return true;
}

void InitPlayerTable() {
  Kernel::MutexLock hold(PlayerDataLock());
  std::memset(PlayerTable[kComputer].name, 0, sizeof PlayerTable[kComputer].name);
  std::strcpy(PlayerTable[kComputer].name, "Computer");
  for (PlayerRecord& p : PlayerTable) {
    p.squad = 255;
    p.team = 0;
    p.teamSlot = 0;
    p.moveState = 0;
    p.experience = 0;
  }
}

int32_t GetSkillPointsUsed(int32_t player) {
  Kernel::MutexLock players(PlayerDataLock());
  int32_t used = 0;
  for (uint8_t n : Player(player).skills) used += int32_t(n) * (n + 1) / 2;
  return used;
}

int32_t GetSkillPointsAvailable(int32_t player) {
  Kernel::MutexLock players(PlayerDataLock());
  return int32_t(Player(player).experience / 100) + 1;
}

int32_t FindPlayerSlot(int32_t team, int32_t teamSlot) {
  // A join or a leave on the transport's thread may rewrite the table meanwhile.
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p)
    if (PlayerTable[p].team == team && PlayerTable[p].teamSlot == teamSlot) return p;
  return kComputer;
}

PlayerRecord& Player(int32_t index) {
  return index >= 0 && index < kPlayers ? PlayerTable[index] : PlayerTable[kComputer];
}

PlayerRecord PlayerCopy(int32_t index) {
  Kernel::MutexLock players(PlayerDataLock());
  return Player(index);
}

GameSettings SettingsNow() {
  Kernel::MutexLock players(PlayerDataLock());
  return Settings;
}

bool IsCommanderMode() { return SettingsNow().commander != 0; }

}  // namespace Match
