#pragma once
// The state every machine of a match shares: the player table, the host's game settings,
// the match-state words and the two match locks (their place in the lock order:
// engine/core/Mutex.h).
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/Mutex.h"
#include "engine/core/Vector3.h"
#include "game/world/Items.h"

namespace Core {
class ByteIo;
}

namespace Match {

constexpr int kPlayers = 33;
constexpr int kComputer = 32;  // the neutral record that owns computer ships
constexpr int kItemPlaces = 120;
constexpr int kSkills = 8;
enum Skill { kGambler = 0, kMerchant, kEngineer, kPilot, kGunner, kSniper, kScanner, kSmuggler };

struct PlayerRecord {
  static constexpr size_t kBytes = 772;

  char name[19] = {};
  int8_t team = 0;
  uint8_t teamSlot = 0;
  uint32_t networkId = 0;
  uint8_t squad = 255;
  uint8_t moveState = 0;
  uint8_t lobbyData = 0;
  int8_t pilotsLeft = 0;
  uint32_t money = 0;
  uint32_t experience = 0;
  uint8_t componentCount = 0;
  uint8_t missileCount = 0;
  uint8_t upgradeCount = 0;
  Items::ItemCode items[kItemPlaces];
  uint8_t skills[kSkills] = {};

  // The record as it travels: 772 bytes, padding zero.
  void Write(uint8_t* out) const;
  // False (record unchanged) when the section counts add up to more than 120.
  bool Read(const uint8_t* in);

  // Insert at the end of a section; false when the list is full.
  bool AddComponent(const Items::ItemCode& item);
  bool AddMissile(const Items::ItemCode& item);
  bool AddUpgrade(const Items::ItemCode& item);
  // Section 1, 2 or 3 holding the index; later items move down.
  bool RemoveItem(int32_t index, int32_t section);

 private:
  bool Insert(int32_t at, uint8_t* count, const Items::ItemCode& item);
};

// The computer difficulties the settings button gives: 0 to 90 in steps of 10. Every reader
// of a difficulty from outside (a settings message, a replay) holds it to these.
bool DifficultyAllowed(float difficulty);

// The host's settings of a match, and the values its settings screen gives each of them: the
// screen steps through these, and settings with any other value come from no honest host.
struct GameSettings {
  static constexpr size_t kBytes = 12;
  static constexpr uint8_t kEndTypes = 3;  // "Delayed", "Astrophobia", "Boxed In"
  static constexpr uint8_t kFrameRates[] = {10, 20, 30, 40, 50, 60, 80, 100};
  // The frame rate the screen's button gives after `rate`.
  static uint8_t NextFrameRate(uint8_t rate);

  uint8_t endType = 0;    // below kEndTypes
  uint8_t frameRate = 50;  // one of kFrameRates
  uint8_t squadEdits = 1;  // the flags: 0 or 1
  uint8_t replication = 0;
  float difficulty = 0.0f;  // DifficultyAllowed
  uint8_t sandbox = 0;
  uint8_t commander = 0;

  // Every field holds a value the settings screen gives.
  bool Allowed() const;

  void Write(uint8_t* out) const;
  uint8_t GetFlag3() const { return replication; }
};

// The two records' byte layouts, for both directions (PlayerRecord 772 bytes, GameSettings
// 12). A player record whose section counts add up to more than 120 fails the read.
void PlayerRecordFields(Core::ByteIo& io, PlayerRecord& r);
void GameSettingsFields(Core::ByteIo& io, GameSettings& s);

enum TurnPhaseValue : uint32_t {
  P_COLLECTING_MOVES = 0,
  P_MOVE_SENT = 1,
  P_WAITING_FOR_READY = 2,
  P_MOVES_RECEIVED = 3,
};

// The match's two locks: "GamePhase" guards the turn protocol's words, "PlayerData" the player
// table and its counts and the network mode. The main, service and
// watchdog threads all write them.
Kernel::Mutex& GamePhaseLock();
Kernel::Mutex& PlayerDataLock();

extern PlayerRecord PlayerTable[kPlayers] VQ_GUARDED_BY(PlayerDataLock());
// The host's settings: a client's network thread takes them from the host's message while
// the screens show them. A reader without the lock takes the copy SettingsNow gives.
extern GameSettings Settings VQ_GUARDED_BY(PlayerDataLock());
extern int8_t PlayerCount VQ_GUARDED_BY(PlayerDataLock());
extern int8_t ActivePlayerCount VQ_GUARDED_BY(PlayerDataLock());
// Written under "PlayerData" (a client's network thread places and renumbers it), read
// everywhere: a reader that needs it together with the table takes the lock.
extern std::atomic<int8_t> LocalPlayer;
extern uint8_t NetworkMode VQ_GUARDED_BY(PlayerDataLock());  // 0 solo, 1 client, 2 host
// Set at the match start on the main thread, read by the network thread.
extern std::atomic<int32_t> LocalTeam;
extern std::atomic<int32_t> LocalTeamSlot;
extern uint32_t TurnPhase VQ_GUARDED_BY(GamePhaseLock());
extern uint32_t NumRcvd VQ_GUARDED_BY(GamePhaseLock());
extern uint32_t ReadyCount VQ_GUARDED_BY(GamePhaseLock());
// Changed under "GamePhase" (the turn engine, the match start and end), read on every thread.
extern std::atomic<int32_t> TurnCounter;
// Set by the match start, cleared as a playback ends or a live match begins; read by the
// network thread, which holds back the turn's messages while it is set.
extern std::atomic<uint8_t> ReplayPlayback;
extern Math::Vector3 PlayerFocus[64] VQ_GUARDED_BY(PlayerDataLock());
// The name this player goes by: "Player" at start-up, set by the options screen and a lobby
// login, copied into player record 0 when a game is hosted, joined or started alone.
extern char LocalPlayerName[24];

// The count of records in the table and of players in the running match, each read under
// "PlayerData" (a join or a leave on the network thread changes them).
int32_t PlayersInTable();
int32_t ActivePlayers();
// The network mode and the turn phase are each also kept as a copy that is read without a lock:
// the screens, the world and the lobby ask for the one value alone, each frame or in the middle
// of a turn, some with locks held that come after "GamePhase" or "PlayerData" in the order. A
// reader that needs the value together with the rest of the state takes the lock and reads the
// guarded word. Every write goes through the setter, which takes the word's lock (again, when
// the caller holds it) and keeps the copy.
void SetNetworkMode(uint8_t mode);
uint8_t NetworkModeNow();
void SetTurnPhase(uint32_t phase);
uint32_t TurnPhaseNow();
// The phases in which the local player may edit the plan (moves collected, or all others in).
bool PlanningPhaseNow();

void InitPlayerTable();
int32_t GetSkillPointsUsed(int32_t player);
int32_t GetSkillPointsAvailable(int32_t player);
// The same of a record: one a change not yet applied would leave, say.
int32_t SkillPointsUsed(const PlayerRecord& r);
int32_t SkillPointsAvailable(const PlayerRecord& r);
// The record whose team and team slot own a ship; the neutral record when none does.
int32_t FindPlayerSlot(int32_t team, int32_t teamSlot);
// The record at an index, or the neutral one for an index outside the table (-1 included).
PlayerRecord& Player(int32_t index) VQ_REQUIRES(PlayerDataLock());
// A copy of that record, taken under "PlayerData": for a reader that holds no lock.
PlayerRecord PlayerCopy(int32_t index);
// A copy of the settings, taken under "PlayerData": for a reader that holds no lock.
GameSettings SettingsNow();
bool IsCommanderMode();

}  // namespace Match
