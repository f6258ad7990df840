#pragma once
// What the message table's files share: a message as it came and as its reader left it, the
// handlers the table's rows name (HostHandlers.cpp: the host's, and those alike on both sides;
// ClientHandlers.cpp: the client's), and the client's state the table's content tests judge
// by. Not for use outside game/match.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "game/match/Protocol.h"
#include "game/match/SessionInternal.h"

namespace Match::Internal {

// What a reader leaves for the handlers.
struct WaitRoomFlag {
  int8_t player = 0;
  uint32_t flag = 0;  // as WaitFlags holds it: 0 not ready, 1 ready, 3 back in the wait room
};
// A player joined, and the bytes of the catch-up copy its host sends it (0: a wait room's join,
// or not said).
struct PlayerJoined {
  PlayerRecord record;
  uint32_t copyBytes = 0;
};
using Message = std::variant<std::monostate, MoveMessage, PlayerListMessage, PlayerJoined, uint32_t, int8_t, SquadChoice,
                             ChatMessage, WaitRoomFlag, PlayerLeftMessage, SquadEdit, EquipItem, MissionChunk, GameSettings,
                             Resync, PlayerAccount, SkillMessage, BlackboardMessage, CatchUpChunk>;

// A message as it came: on the host with the sender's connection and seat; on a client from
// the host (connection 0), in the stage it is judged in.
struct Received {
  uint8_t type = 0;
  const uint8_t* payload = nullptr;
  int32_t length = 0;
  bool onHost = false;
  int32_t slot = 0;
  int32_t sender = -1;
  Stage stage = Stage::kWaitRoom;
  // Client: it came behind messages of the host's next wait room that a stage holds.
  bool behindWaitRoom = false;
};

using Handler = void (*)(const Received& r, Message& m);

// Takes a message by its row (length, reader, the stage's word, content test, handler). A
// client's goes through the held queue first (TakeOrHold).
void TakeOnHost(const Received& r);
void TakeOnClient(const Received& r);
// Client: a message its stage holds, with `held` held already: the verdict when no honest host
// sends so many, else null.
const char* HoldVerdict(size_t held);
// A row of the match's turn messages, which a stage holding the host's next wait room's
// messages never has behind them.
bool TurnRow(uint8_t type);
// A client met a message of that type in a stage and did this with it (the vqsim walk's
// record). Any thread.
void NoteMet(Stage s, uint8_t type, Act act);
void ForgetMet();

// ---- Alike on both sides (HostHandlers.cpp) ----
void OnChat(const Received& r, Message& m);
void OnWaitRoomFlag(const Received& r, Message& m);
void OnEquipItem(const Received& r, Message& m);
void OnSkill(const Received& r, Message& m);
void OnBlackboard(const Received& r, Message& m);
void OnGamePacket(const Received& r, Message& m);
void Ignore(const Received& r, Message& m);
// Message 12: the squad's team, ship count, ship words and names go into the squad table.
void StoreSquadEdit(const SquadEdit& m) VQ_REQUIRES(PlayerDataLock());

// ---- The host's own (HostHandlers.cpp) ----
void HostOnMove(const Received& r, Message& m);
void HostOnTurnFinished(const Received& r, Message& m);
void HostOnSquadChoice(const Received& r, Message& m);
void HostOnSquadEdit(const Received& r, Message& m);
void HostOnBackInWaitRoom(const Received& r, Message& m);
void HostOnFingerprint(const Received& r, Message& m);
void ResetSeats();

// ---- The client's own (ClientHandlers.cpp) ----
void ClientOnMove(const Received& r, Message& m);
void ClientOnTurnFinished(const Received& r, Message& m);
void ClientOnRunTurn(const Received& r, Message& m);
void ClientOnPlayerList(const Received& r, Message& m);
void ClientOnPlayerJoined(const Received& r, Message& m);
void ClientOnStartMatch(const Received& r, Message& m);
void ClientOnSquadChoice(const Received& r, Message& m);
void ClientOnPlayerLeft(const Received& r, Message& m);
void ClientOnSquadEdit(const Received& r, Message& m);
void ClientOnMissionChunk(const Received& r, Message& m);
void ClientOnSettings(const Received& r, Message& m);
void ClientOnResync(const Received& r, Message& m);
void ClientOnRemoveObject(const Received& r, Message& m);
void ClientOnEndOfMatch(const Received& r, Message& m);
void ClientOnPlayerAccount(const Received& r, Message& m);
void ClientOnFingerprint(const Received& r, Message& m);
void ClientOnCatchUpChunk(const Received& r, Message& m);
void ClientOnTurnPhase(const Received& r, Message& m);
// A line of the host's own (no player's): the reason it refuses this machine's join, or that
// it drops this machine's player. Under the session lock.
void KeepHostsLine(const std::string& text);
// The catch-up copy as far as it has come: its bytes, its header. Under the session lock.
size_t CopyBytesSoFar();
const std::vector<uint8_t>& CopyHeaderSoFar();
// The session the client's queued work belongs to: one left from an ended session finds
// another number and does nothing.
uint32_t SessionNumber();

// ---- The held queue (HeldQueue.cpp) ----
void ForgetHeld();

}  // namespace Match::Internal
