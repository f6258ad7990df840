// The host's handlers of the message table, and those alike on both sides.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/Console.h"
#include "engine/services/Network/Network.h"
#include "game/match/Blackboard.h"
#include "game/match/ChangesInternal.h"
#include "game/match/HostTableInternal.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWatchInternal.h"
#include "game/updater/UpdateList.h"
#include "game/world/ObjectManager.h"
#include "game/world/WorldTables.h"

namespace Match {

namespace Internal {

namespace {

// Host: where each connection's player stands beside the host's own match, under "PlayerData".
// A player whose own end of the match came first says it is back in the wait room while the
// host's match still runs: that word waits for the host's end.
enum class Seat : uint8_t { kWithTheHost, kBackFirst };
Seat seats[kMaxSlots] VQ_GUARDED_BY(PlayerDataLock()) = {};

// Another game-data file: the player gets its word back and is dropped.
void DropForGameData(int32_t slot, const FingerprintMessage& word) {
  Console::Printf("Match: connection %d has another GameData.dat: dropped\n", int(slot));
  SendOne(slot, BuildFingerprint(word));
  if (Network::Network* n = peer.load()) n->DropAfterSends(slot);
}

}  // namespace

// ---- Alike on both sides: the host takes a message in its sender's name and passes it on,
// a client takes it as the host passed it ----

void OnChat(const Received& r, Message& message) {
  ChatMessage& m = std::get<ChatMessage>(message);
  if (r.onHost) {
    SpendRelayBudget(r.slot, kChatRelay);
    m.player = int8_t(r.sender);
    RelayChat(r.slot, BuildChat(m));
  }
  if (!r.onHost && m.player < 0) KeepHostsLine(m.text);
  ShowChatLine(m.player, m.text.c_str(), 1, 1, 1);
}

void OnWaitRoomFlag(const Received& r, Message& message) {
  WaitRoomFlag& f = std::get<WaitRoomFlag>(message);
  {
    Kernel::MutexLock players(PlayerDataLock());
    if (r.onHost) {
      f.player = int8_t(r.sender);
      SendAllBut(r.slot, r.type == kReady ? BuildWord(kReady, uint32_t(r.sender)) : BuildPlayerByte(r.type, f.player));
    }
    // (A client's names a player: its content test says so.)
    if (r.onHost && (f.player < 0 || f.player >= PlayerCount)) return;
    WaitFlags[f.player] = f.flag;
  }
  // The host's own word that it is back: its match has ended there (its row's test has found
  // the stage's road for it).
  if (!r.onHost && r.type == kBackInWaitRoom && f.player == 0) Raise(StageEvent::kHostBack);
  if (r.onHost) NoteAllBack();
}

// A change lands at a turn's start: the host keeps a client's for its next move, a client
// takes what the host applied for its own next turn start.
void OnEquipItem(const Received& r, Message& message) {
  Change c;
  c.type = kEquipItem;
  c.equip = std::get<EquipItem>(message);
  c.player = r.onHost ? r.sender : c.equip.player;
  if (r.onHost) HostTakesChange(c);
  else ClientTakesChange(c);
}

void OnSkill(const Received& r, Message& message) {
  Change c;
  c.type = r.type;
  c.skill = std::get<SkillMessage>(message);
  c.player = r.onHost ? r.sender : int32_t(c.skill.player);
  if (r.onHost) HostTakesChange(c);
  else ClientTakesChange(c);
}

// The host draws a team's board only for its own team and passes a team's strokes only to
// that team; a client draws what the host passed.
void OnBlackboard(const Received& r, Message& message) {
  BlackboardMessage& m = std::get<BlackboardMessage>(message);
  if (r.onHost) SpendRelayBudget(r.slot, BoardRelay(m.teamOnly));
  Kernel::MutexLock players(PlayerDataLock());
  const int8_t team = r.onHost ? PlayerTable[r.sender].team : int8_t(-1);
  if (!r.onHost || m.teamOnly == 0 || LocalTeam == team) {
    Blackboard::Board& b = Blackboard::Of(m.teamOnly);
    if (r.type == kBlackboardStroke) Blackboard::AddStroke(b, m.from.x, m.from.y, m.to.x, m.to.y);
    else Blackboard::EraseAt(b, m.from);
  }
  if (!r.onHost) return;
  if (m.teamOnly != 0) KeepTeamDrawing(team, r.type, m);
  const Bytes out = r.type == kBlackboardStroke ? BuildStroke(m) : BuildErase(m);
  for (int32_t i = 1; i < PlayerCount; ++i)
    if (i != r.sender && (m.teamOnly == 0 || PlayerTable[i].team == team))
      RelayDrawing(int32_t(PlayerTable[i].networkId), out, m.teamOnly);
}

// The object manager relays named calls itself and ignores everything with replication off.
void OnGamePacket(const Received& r, Message&) {
  Manager::TheObjectManager.OnGamePacket(uint8_t(r.slot), r.payload, uint32_t(r.length));
}

void Ignore(const Received&, Message&) {}


// Message 12: the squad's team, ship count, ship words and names go into the squad table.
void StoreSquadEdit(const SquadEdit& m) {
  Mission::SquadRecord& q = Mission::Squads[m.squad];
  q.team = m.team;
  q.shipCount = m.shipCount;
  for (int k = 0; k < m.shipCount; ++k) {
    q.offsets[k][0] = m.offsets[k][0];
    q.offsets[k][1] = m.offsets[k][1];
    std::copy_n(m.names[k], 32, q.designNames[k]);
  }
}

// ---- The host's own ----

void HostOnMove(const Received& r, Message& m) { HostMove(r.slot, r.sender, std::move(std::get<MoveMessage>(m))); }

void HostOnTurnFinished(const Received& r, Message&) { HostTurnFinished(r.slot, r.sender); }

// The first to ask for a squad holds it (the table's); the host tells everyone, the asker too.
void HostOnSquadChoice(const Received& r, Message& message) {
  SquadChoice& m = std::get<SquadChoice>(message);
  Kernel::MutexLock players(PlayerDataLock());
  m.player = int8_t(r.sender);
  SendAll(BuildSquadChoice(m));
  PlayerTable[r.sender].squad = uint8_t(m.squad);
}

// A player edits the squad he holds (the table's); with edits off he gets the squad back as it
// is.
void HostOnSquadEdit(const Received& r, Message& message) {
  const SquadEdit& m = std::get<SquadEdit>(message);
  Kernel::MutexLock players(PlayerDataLock());
  if (Settings.squadEdits) {
    SendAllBut(r.slot, BuildSquadEdit(m));
    StoreSquadEdit(m);
    return;
  }
  const Mission::SquadRecord& q = Mission::Squads[m.squad];
  SquadEdit own;
  own.squad = m.squad;
  own.team = uint8_t(q.team);
  own.shipCount = uint8_t(q.shipCount);
  for (int k = 0; k < q.shipCount && k < 5; ++k) {
    own.offsets[k][0] = q.offsets[k][0];
    own.offsets[k][1] = q.offsets[k][1];
    std::copy_n(q.designNames[k], 32, own.names[k]);
  }
  SendOne(r.slot, BuildSquadEdit(own));
}

void HostOnBackInWaitRoom(const Received& r, Message& message) { OnWaitRoomFlag(r, message); }

// A player's match may end here a moment after its own: its word waits for this end.
void HostHoldBack(const Received& r, Message&) {
  Kernel::MutexLock players(PlayerDataLock());
  seats[r.slot] = Seat::kBackFirst;
}

// The same rules and game data: a queued joiner's join waits for it no longer; a seated
// player's changes nothing.
void HostOnFingerprint(const Received& r, Message&) {
  if (r.sender < 0) SetJoinStanding(r.slot, JoinStanding::kFingerprintTaken);
}

void HostDropForGameData(const Received& r, Message& message) {
  DropForGameData(r.slot, std::get<FingerprintMessage>(message));
}

void DismissPlayer(int32_t slot, const char* words) {
  Console::Printf("Match: connection %d dismissed: %s\n", int(slot), words);
  SendOne(slot, BuildChat({-1, words}));
  if (Network::Network* n = peer.load()) n->DropAfterSends(slot);
}

uint32_t Fingerprint() { return Lobby::ComputeChecksumRecord("gamedata.dat").checksum; }

std::string OtherRulesWords(uint32_t hostsRules, uint32_t joinersRules) {
  // A machine of a build from before the rules were named says none.
  auto version = [](uint32_t v) { return std::to_string(v) + (v == 0 ? " (an earlier build's)" : ""); };
  return "The host plays by rules version " + version(hostsRules) + " of the game, the joining player by version " +
         version(joinersRules) + ": they cannot play a match together. Update the game on both.";
}

void SayJoinRefused(const char* name, const char* why) {
  ShowChatLine(-1, (std::string(name) + " could not join. " + why).c_str(), 1.0f, 1.0f, 1.0f);
}

void TakeEarlyReturns() {
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t slot = 1; slot < kMaxSlots; ++slot) {
    if (seats[slot] != Seat::kBackFirst) continue;
    seats[slot] = Seat::kWithTheHost;
    const int32_t p = NetIdToPlayer[slot];
    if (p <= 0 || p >= PlayerCount) continue;
    WaitFlags[p] = 3;
    SendAllBut(slot, BuildPlayerByte(kBackInWaitRoom, int8_t(p)));
  }
}

void NoteAllBack() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (HostStageNow() != HostStage::kEnded) return;
  // A solo machine's players are all at it.
  if (NetworkModeNow() == 2) {
    Kernel::MutexLock players(PlayerDataLock());
    for (int32_t p = 0; p < PlayerCount; ++p)
      if (p != LocalPlayer && WaitFlags[p] == 2) return;
  }
  RaiseHost(HostEvent::kAllBack);
}

void ForgetEarlyReturn(int32_t slot) {
  Kernel::MutexLock players(PlayerDataLock());
  if (slot > 0 && slot < kMaxSlots) seats[slot] = Seat::kWithTheHost;
}

void ResetSeats() {
  Kernel::MutexLock players(PlayerDataLock());
  for (Seat& s : seats) s = Seat::kWithTheHost;
}

}  // namespace Internal

}  // namespace Match
