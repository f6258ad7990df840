#pragma once
// The game-protocol messages between a match host and its clients: one builder and one
// checked reader per layout. Builders write every byte (padding zero); readers refuse a
// message whose length, counts or indices do not fit and leave their output untouched.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "game/lobby/AccountRecord.h"
#include "game/world/PlayerTable.h"
#include "game/world/RulesVersion.h"

namespace Match {

using Bytes = std::vector<uint8_t>;

enum MessageType : uint8_t {
  kMove = 0,
  kPlayerList = 2,
  kPlayerJoined = 3,
  kStartMatch = 4,
  kSquadChoice = 5,
  kChat = 6,
  kNotReady = 7,
  kBackInWaitRoom = 8,
  kReady = 9,
  kPlayerLeft = 10,
  kTurnFinished = 11,
  kSquadEdit = 12,
  kEquipItem = 13,
  kMissionChunk = 14,
  kSettings = 15,
  kAsteroidResync = 16,
  kMissileResync = 17,
  kRemoveObject = 18,
  kKeepAlive = 19,  // silence guard; older peers ignore the type
  kEndOfMatch = 20,
  kPlayerAccount = 21,
  kFingerprint = 22,
  kBuySkill = 23,
  kResetSkills = 24,
  kBlackboardStroke = 25,
  kBlackboardErase = 26,
  kRunTurn = 27,
  kCatchUpChunk = 28,
  kTurnPhase = 29,
  kGamePacket = 0xFE,
};

constexpr int32_t kMaxMoveEntries = 40;  // 8 + 48 n within one 2048-byte frame
constexpr int32_t kMissionChunkBytes = 512;
constexpr int32_t kCatchUpChunkBytes = 300;
constexpr int32_t kChatTextBytes = 256;

// The lengths a message of a type may have, measured on its description: the message built
// at its smallest (no entries, no text, no data) and at its largest. {0, 0} for a type the
// protocol does not describe. Its reader still checks the exact form.
struct LengthRange {
  int32_t least = 0;
  int32_t most = 0;
};
LengthRange MessageLengths(uint8_t type);

struct MoveEntry {
  uint32_t shipId = 0;
  float destX = 0, destY = 0;
  float posX = 0, posY = 0;
  float faceX = 0, faceY = 0;
  uint8_t selfDestruct = 0;
  int8_t launchers[10] = {};
  uint8_t upgradeActive[5] = {};
  uint32_t target = 0xFFFFFFFFu;
};

struct MoveMessage {
  uint8_t squadCount = 0;
  int8_t player = 0;  // -4: sent for a given squad
  std::vector<MoveEntry> entries;
};
Bytes BuildMove(const MoveMessage& m);
bool ParseMove(const uint8_t* p, int32_t n, MoveMessage* out);
// What in a move's figures no honest machine sends, as a refusal says it; null when every entry
// places its ship and its destination within the world, faces a direction and holds launcher
// entries a ship has.
const char* MoveFiguresRefusal(const MoveMessage& m);

struct PlayerListEntry {
  uint8_t player = 0;
  uint8_t waitFlag = 0;
  PlayerRecord record;
};
struct PlayerListMessage {
  uint8_t reset = 0;
  std::vector<PlayerListEntry> entries;
};
Bytes BuildPlayerList(const PlayerListMessage& m);
// Refuses entries naming a player outside 0..31 and more than 32 entries.
bool ParsePlayerList(const uint8_t* p, int32_t n, PlayerListMessage* out);

// A player joined: in the running match, [1] carries the bytes of the catch-up copy the host
// sends the joiner (three bytes, low first; the most they say is kMostCopyBytesSaid), so that
// every client allows the host the joiner's catch-up; 0 for a join into the wait room. Older
// peers skip those bytes, and an older host's are 0.
constexpr uint32_t kMostCopyBytesSaid = 0xFFFFFF;
Bytes BuildPlayerJoined(const PlayerRecord& r, uint32_t copyBytes = 0);
bool ParsePlayerJoined(const uint8_t* p, int32_t n, PlayerRecord* out, uint32_t* copyBytes = nullptr);

// Types 4 (seed), 18 (object id), 29 (phase), 9 (player): one 32-bit word at [4], 8 bytes.
Bytes BuildWord(uint8_t type, uint32_t word);
bool ParseWord(uint8_t type, const uint8_t* p, int32_t n, uint32_t* out);

// The rules a machine plays by (Game::kRulesVersion) travel in the three bytes after the type
// of the fingerprint (22) and the settings (15), low first, where a machine of an earlier
// build writes zeros (version 0) and reads nothing: its readers still read both messages.
constexpr uint32_t kMostRulesSaid = 0xFFFFFF;

// Type 22: a client's game-data fingerprint (the checksum word of "gamedata.dat") and its
// rules, 8 bytes.
struct FingerprintMessage {
  uint32_t rules = Game::kRulesVersion;
  uint32_t checksum = 0;
};
Bytes BuildFingerprint(const FingerprintMessage& m);
bool ParseFingerprint(const uint8_t* p, int32_t n, FingerprintMessage* out);

// Types 20, 27, 19: the type byte alone.
Bytes BuildTypeOnly(uint8_t type);
bool ParseTypeOnly(uint8_t type, const uint8_t* p, int32_t n);

// Types 7, 8, 11: [1] i8 player, 2 bytes.
Bytes BuildPlayerByte(uint8_t type, int8_t player);
bool ParsePlayerByte(uint8_t type, const uint8_t* p, int32_t n, int8_t* player);

struct SquadChoice {
  int8_t player = 0;
  int32_t squad = -1;
};
Bytes BuildSquadChoice(const SquadChoice& m);
bool ParseSquadChoice(const uint8_t* p, int32_t n, SquadChoice* out);

struct ChatMessage {
  int8_t player = 0;
  std::string text;  // at most 255 characters
};
Bytes BuildChat(const ChatMessage& m);
// Needs the terminator within the message and at most 255 characters of text.
bool ParseChat(const uint8_t* p, int32_t n, ChatMessage* out);

struct PlayerLeftMessage {
  int8_t last = 0;
  int8_t leaving = 0;
};
Bytes BuildPlayerLeft(const PlayerLeftMessage& m);
bool ParsePlayerLeft(const uint8_t* p, int32_t n, PlayerLeftMessage* out);

struct SquadEdit {
  uint8_t squad = 0;
  uint8_t team = 0;
  uint8_t shipCount = 0;  // at most 5
  float offsets[5][2] = {};  // (side, back) of each ship slot
  char names[5][32] = {};
};
Bytes BuildSquadEdit(const SquadEdit& m);
bool ParseSquadEdit(const uint8_t* p, int32_t n, SquadEdit* out);

struct EquipItem {
  int8_t player = 0;
  uint32_t shipId = 0;
  uint8_t itemIndex = 0;  // below 120
  uint8_t slot = 0;
};
Bytes BuildEquipItem(const EquipItem& m);
bool ParseEquipItem(const uint8_t* p, int32_t n, EquipItem* out);

struct MissionChunk {
  uint8_t flags = 0;  // 2 first, 1 last
  Bytes data;         // at most 512
};
Bytes BuildMissionChunk(const MissionChunk& m);
bool ParseMissionChunk(const uint8_t* p, int32_t n, MissionChunk* out);

// Type 15: the host's settings and its rules, 16 bytes.
struct SettingsMessage {
  GameSettings settings;
  uint32_t rules = Game::kRulesVersion;
};
Bytes BuildSettingsMessage(const SettingsMessage& m);
// Takes any values: its reader judges them (GameSettings::Allowed, the values the settings
// screen gives; the rules, this build's).
bool ParseSettingsMessage(const uint8_t* p, int32_t n, SettingsMessage* out);
// This build's settings message, and the settings alone of one.
Bytes BuildSettings(const GameSettings& s);
bool ParseSettingsAsSent(const uint8_t* p, int32_t n, GameSettings* out);

struct Resync {
  uint8_t count = 0;  // at most 5
  uint32_t ids[5] = {};
  float x[5] = {}, y[5] = {}, faceX[5] = {}, faceY[5] = {}, velX[5] = {}, velY[5] = {};
};
Bytes BuildResync(uint8_t type, const Resync& m);
bool ParseResync(uint8_t type, const uint8_t* p, int32_t n, Resync* out);

struct PlayerAccount {
  uint32_t player = 0;
  int8_t pilots = 0;
  using Copy = AccountCopy;
  Copy first, second;
};
// The host's form is 767 bytes and the second copy's items, 6 bytes each; the lobby's
// account data forwarded by a host is 1488 bytes (both copies of 120 places, then one byte).
constexpr int32_t kAccountHead = 767;
constexpr int32_t kForwardedAccountSize = 1488;
// Both copies from one record.
PlayerAccount AccountFrom(uint32_t player, const PlayerRecord& r);
Bytes BuildPlayerAccount(const PlayerAccount& m);
// The counts of each copy must add up to at most 120, and the length be one of the two forms.
bool ParsePlayerAccount(const uint8_t* p, int32_t n, PlayerAccount* out);

struct SkillMessage {
  uint32_t player = 0;
  int8_t skill = 0;  // 0-7
  int8_t levels = 0;
  uint8_t commander = 0;
};
Bytes BuildBuySkill(const SkillMessage& m);
bool ParseBuySkill(const uint8_t* p, int32_t n, SkillMessage* out);
Bytes BuildResetSkills(const SkillMessage& m);
bool ParseResetSkills(const uint8_t* p, int32_t n, SkillMessage* out);

struct BlackboardMessage {
  uint8_t teamOnly = 0;
  Math::Vector3 from, to;  // erase: from is the point
};
Bytes BuildStroke(const BlackboardMessage& m);
bool ParseStroke(const uint8_t* p, int32_t n, BlackboardMessage* out);
Bytes BuildErase(const BlackboardMessage& m);
bool ParseErase(const uint8_t* p, int32_t n, BlackboardMessage* out);

struct CatchUpChunk {
  uint8_t flag = 0;  // 1 first, 2 last, 0 other
  Bytes data;        // at most 300
};
Bytes BuildCatchUpChunk(const CatchUpChunk& m);
bool ParseCatchUpChunk(const uint8_t* p, int32_t n, CatchUpChunk* out);

}  // namespace Match
