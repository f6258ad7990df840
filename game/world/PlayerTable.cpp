/*
 * Holds the match's players, settings and turn state, and converts player records and settings to
 * and from fixed-size byte images. The table and settings are guarded by "PlayerData" and the turn
 * phase by "GamePhase"; the network mode and phase also have atomic copies that are read without a
 * lock. One field function per record serves both Write and Read, so the two directions cannot
 * drift apart. Each Read fills a local record first and replaces the live one only when the bytes
 * pass.
 */
#include "game/world/PlayerTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/ByteIo.h"
#include "engine/core/PlainText.h"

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
// Written only by the two setters below, inside the same lock as the plain variable; assigning
// NetworkMode or TurnPhase directly would leave these copies stale.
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

// The order of the calls is the byte layout, with the offsets at the right; moving a field changes
// the format for writer and reader alike.
void PlayerRecordFields(Core::ByteIo& io, PlayerRecord& r) {
  io.text(r.name, sizeof r.name);  // 0
  if (io.reading()) Core::MakePlain(r.name, sizeof r.name);
  io.i8(r.team);                   // 19
  io.u8(r.teamSlot);               // 20
  io.zeros(3);
  io.u32(r.networkId);             // 24
  io.u8(r.squad);                  // 28
  io.u8(r.moveState);              // 29
  io.u8(r.lobbyData);              // 30
  io.i8(r.pilotsLeft);             // 31
  io.u32(r.money);                 // 32
  io.u32(r.experience);            // 36
  io.u8(r.componentCount);         // 40
  io.u8(r.missileCount);           // 41
  io.u8(r.upgradeCount);           // 42
  for (Items::ItemCode& item : r.items) io.bytes(item.b);  // 43
  io.bytes(r.skills);              // 763
  io.zeros(1);                     // 771
  // Each count is a byte and could claim up to 255 items. A sum above kItemPlaces fails the
  // record, because Insert and RemoveItem use the sum to index items.
  if (r.componentCount + r.missileCount + r.upgradeCount > kItemPlaces) io.fail();
}

void PlayerRecord::Write(uint8_t* out) const {
  Core::ByteWriter w(out, kBytes);
  Core::Write(w, *this, PlayerRecordFields);
}

bool PlayerRecord::Read(const uint8_t* in) {
  Core::ByteReader r(in, kBytes);
  Core::ByteIo io(r);
  PlayerRecord next;
  PlayerRecordFields(io, next);
  if (!io.ok()) return false;
  *this = next;
  return true;
}

// Items lie in one array as three runs: components, missiles, upgrades. The new item goes to the
// end of its run and later runs move up one place. With 2 components, 1 missile and 1 upgrade,
// AddMissile inserts at 3 and the upgrade moves from 3 to 4.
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

// The index counts from the start of the whole array, while section (1 components, 2 missiles, 3
// upgrades) only selects the count to lower, so the caller must pass a matching pair. With 2
// components and 1 missile, index 2 goes with section 2.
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

void GameSettingsFields(Core::ByteIo& io, GameSettings& s) {
  io.u8(s.endType);      // 0
  io.u8(s.frameRate);    // 1
  io.u8(s.squadEdits);   // 2
  io.u8(s.replication);  // 3
  io.f32(s.difficulty);  // 4
  io.u8(s.sandbox);      // 8
  io.u8(s.commander);    // 9
  io.zeros(2);
}

void GameSettings::Write(uint8_t* out) const {
  Core::ByteWriter w(out, kBytes);
  Core::Write(w, *this, GameSettingsFields);
}

// Accepts exactly 0, 10, 20 up to 90. Exact comparison works because a float holds these whole
// numbers without rounding; 15, 100 and NaN match nothing.
bool DifficultyAllowed(float difficulty) {
  for (int32_t step = 0; step <= 9; ++step)
    if (difficulty == float(10 * step)) return true;
  return false;
}

// Takes the first listed rate above the given one and wraps to the first entry when none is
// higher, so a rate that is not in the list still leads back into it.
uint8_t GameSettings::NextFrameRate(uint8_t rate) {
  for (uint8_t r : kFrameRates)
    if (r > rate) return r;
  return kFrameRates[0];
}

bool GameSettings::Allowed() const {
  const bool rate = std::find(std::begin(kFrameRates), std::end(kFrameRates), frameRate) != std::end(kFrameRates);
  return endType < kEndTypes && rate && squadEdits <= 1 && replication <= 1 && DifficultyAllowed(difficulty) &&
         sandbox <= 1 && commander <= 1;
}

bool GameSettings::Read(const uint8_t* in) {
  Core::ByteReader r(in, kBytes);
  Core::ByteIo io(r);
  GameSettings s;
  GameSettingsFields(io, s);
  // Of the values, only the difficulty is judged here; the ranges of the other fields are tested
  // by Allowed.
  if (!io.ok() || !DifficultyAllowed(s.difficulty)) return false;
  *this = s;
  return true;
}

void InitPlayerTable() {
  Kernel::MutexLock hold(PlayerDataLock());
  std::memset(PlayerTable[kComputer].name, 0, sizeof PlayerTable[kComputer].name);
  std::strcpy(PlayerTable[kComputer].name, "Computer");
  // Covers the computer's row too. Money, items, skills and the other players' names keep what
  // they held.
  for (PlayerRecord& p : PlayerTable) {
    p.squad = 255;
    p.team = 0;
    p.teamSlot = 0;
    p.moveState = 0;
    p.experience = 0;
  }
}

// Raising a skill to level n costs 1 + 2 + ... + n points: level 3 costs 6, so skills at 3 and 1
// use 7 together.
int32_t SkillPointsUsed(const PlayerRecord& r) {
  int32_t used = 0;
  for (uint8_t n : r.skills) used += int32_t(n) * (n + 1) / 2;
  return used;
}

// The total earned, with spent points not subtracted: one to begin with and one for each full 100
// experience, so 250 gives 3.
int32_t SkillPointsAvailable(const PlayerRecord& r) { return int32_t(r.experience / 100) + 1; }

int32_t GetSkillPointsUsed(int32_t player) {
  Kernel::MutexLock players(PlayerDataLock());
  return SkillPointsUsed(Player(player));
}

int32_t GetSkillPointsAvailable(int32_t player) {
  Kernel::MutexLock players(PlayerDataLock());
  return SkillPointsAvailable(Player(player));
}

// The lowest matching slot wins. No match answers kComputer, which is still a valid table index.
int32_t FindPlayerSlot(int32_t team, int32_t teamSlot) {
  // A join or a leave on the transport's thread may rewrite the table meanwhile.
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p)
    if (PlayerTable[p].team == team && PlayerTable[p].teamSlot == teamSlot) return p;
  return kComputer;
}

// An index out of range yields the computer's record, so a write through the result would change
// that row. No lock is taken here; the callers in this file hold "PlayerData" around it.
PlayerRecord& Player(int32_t index) {
  return index >= 0 && index < kPlayers ? PlayerTable[index] : PlayerTable[kComputer];
}

// The copy is made before the lock is released, so the caller can read it without holding
// "PlayerData".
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
