// Joining and leaving a match: the host's side of a player who comes or goes (in the wait
// room or during a running match, with its catch-up), the client's connect and disconnect,
// and the leave that waits for the end of the running turn.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/services/Network/Network.h"
#include "game/lobby/LobbyReports.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWatchInternal.h"
#include "game/replays/Replay.h"
#include "game/world/GameThread.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/WorldTables.h"

namespace Match::Internal {

namespace {

// Leaves whose world part waits for the end of the running turn, in order (indices as they
// were when the leave came), under "GamePhase".
std::vector<int32_t> pendingLeaves VQ_GUARDED_BY(GamePhaseLock());

// The lobby was told that this player went into a game (its presence, when its link to the
// host came up): every end of that link, whichever comes first (its host's close, a drop, its
// own Disconnect), tells the lobby it is back, once.
std::atomic<bool> awayFromLobby{false};

// What the world sees of a leave: the log-out record, the seed, the leaver's ships, its
// record. Called with "GamePhase", "Obj_Action" and "PlayerData" held.
void TakeOut(int32_t p) VQ_REQUIRES(GamePhaseLock(), PlayerDataLock()) {
  if (!ReplayPlayback) Replay::WriteLogOut(p);
  if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(Game::TheGameThread->GetSeed() + 256);
  const PlayerRecord& r = PlayerTable[p];
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  std::vector<Manager::BasicObj*> objects(list, list + count);
  for (Manager::BasicObj* o : objects) {
    Ship* s = dynamic_cast<Ship*>(o);
    if (s != nullptr && !s->IsDead() && s->GetTeam() == r.team && s->GetTeamSlot() == r.teamSlot)
      Manager::TheObjectManager.RemoveObject(s, 0);
  }
  PlayerTable[p].squad = 255;
  ShiftRecords(p);
}

}  // namespace

// The record of a leaver goes: the last record takes its place (and its connection's entry),
// and the place it leaves is a free one, holding nothing of the player who sat there (its
// squad above all, which the next to ask for it would find held). Called with "GamePhase" and
// "PlayerData" held.
void ShiftRecords(int32_t p) {
  const int32_t last = PlayerCount - 1;
  if (p < 0 || p > last) return;
  if (p != last) {
    PlayerTable[p] = PlayerTable[last];
    // The ships' statistics follow their owner to the new place; the leaver's own are no one's.
    Stats::RenumberPlayer(last, p);
    const uint32_t moved = PlayerTable[p].networkId;
    if (NetworkMode == 2 && moved < uint32_t(kMaxSlots)) NetIdToPlayer[moved] = int8_t(p);
    RenumberTurnState(last, p);
  }
  WaitFlags[p] = WaitFlags[last];
  PlayerTable[last] = PlayerRecord();
  WaitFlags[last] = 0;
  --PlayerCount;
  if (LocalPlayer == last) LocalPlayer = int8_t(p);
  for (int32_t& q : pendingLeaves)
    if (q == last) q = p;
}

bool InRunningMatch(int32_t p) {
  return InMatchHere() && p >= 0 && p < kComputer && (WaitFlags[p] == 2 || WaitFlags[p] == 3);
}

bool LeavePending(int32_t p) { return std::find(pendingLeaves.begin(), pendingLeaves.end(), p) != pendingLeaves.end(); }

void RunPendingLeaves() {
  if (pendingLeaves.empty()) return;
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  while (!pendingLeaves.empty()) {
    const int32_t p = pendingLeaves.front();
    pendingLeaves.erase(pendingLeaves.begin());
    TakeOut(p);
  }
}

// A player leaving the running match (host and client alike), with "GamePhase",
// "Obj_Action" and "PlayerData" held once each. The leaver is taken out of the turn's counts
// at once, all but a move it made in a turn not yet started: the host, which counts players,
// takes that move back with its player, but a client counted the squads it carried, which the
// mission still holds, and nobody moves them again in the turn (KeepLeaversMove). Once a turn
// has started (run-turn message sent or received) the rest waits for the turn's completion, so
// that every machine, and a replay, completes that turn with the same world and table; before
// that it happens now, before the turn. A machine's own phase does not tell the two apart: a
// client that holds every squad's move is waiting for the run-turn while the host may still
// wait for the move of a player without ships. The turn cannot start meanwhile: its start and
// steps take "GamePhase". True when the turn may start.
bool LeaveRunningMatch(int32_t p) {
  PlayerRecord& r = PlayerTable[p];
  --ActivePlayerCount;
  if (NetworkMode == 2 && r.moveState == 1 && NumRcvd > 0) --NumRcvd;
  KeepLeaversMove(p);
  r.moveState = 0;
  // Its turn-finished message, if counted, is taken back by the turn's own record.
  ForgetTurnStateOf(p);
  if (TurnRunning()) {
    pendingLeaves.push_back(p);
    CompleteIfReady();
    return false;
  }
  TakeOut(p);
  return ApplyMoveRules();
}

size_t HostJoined(int32_t slot, const char* name) {
  PlayerDataLock().Lock();
  // The host's table has judged the join (a new player's connection, a seat free, a copy to
  // catch up with). The copy is taken here, with the turn's state: the caller holds
  // "GamePhase" throughout.
  const bool running = HostInMatch();
  const std::vector<uint8_t> copy = running ? Replay::MirrorCopy() : std::vector<uint8_t>();
  const int32_t n = PlayerCount++;
  PlayerRecord& rec = PlayerTable[n];
  rec = PlayerRecord();
  std::strncpy(rec.name, name, sizeof rec.name - 1);
  rec.team = -1;
  rec.squad = 255;
  rec.networkId = uint32_t(slot);
  NetIdToPlayer[slot] = int8_t(n);
  lastHeard[slot].store(NowMs());
  // Every client allows the host the joiner's catch-up: the copy's size is said with the join.
  SendAllBut(slot, BuildPlayerJoined(rec, uint32_t(copy.size())));
  if (running) {
    ++ActivePlayerCount;
    WaitFlags[n] = 2;
    // The joiner plays the match with the settings of its copy; these are its wait room's.
    SendOne(slot, BuildSettings(WaitRoomSettings()));
    PlayerDataLock().Unlock();
    // The catch-up and the state of the turn are taken at one moment, under "GamePhase".
    {
      Kernel::MutexLock phase(GamePhaseLock());
      // Seated while only the host's own move is awaited, the joiner is brought into the set
      // that is still open: it is told the moves in and planning, as a join in planning is.
      ReopenMoveSetForJoin();
      RaiseHost(HostEvent::kJoinSeated);
      for (size_t at = 0; at < copy.size(); at += kCatchUpChunkBytes) {
        CatchUpChunk c;
        const size_t len = std::min(copy.size() - at, size_t(kCatchUpChunkBytes));
        c.flag = at + len >= copy.size() ? 2 : (at == 0 ? 1 : 0);
        c.data.assign(copy.begin() + long(at), copy.begin() + long(at + len));
        SendOne(slot, BuildCatchUpChunk(c));
      }
      Kernel::MutexLock objects(Manager::ObjActionLock());
      Kernel::MutexLock players(PlayerDataLock());
      PlayerListMessage list;
      list.entries.push_back({uint8_t(n), uint8_t(WaitFlags[n]), PlayerTable[n]});
      SendOne(slot, BuildPlayerList(list));
      // The phase its host's stage stands for: every stage of a running match stands for one.
      const HostStage stage = HostStageNow();
      uint32_t word = P_COLLECTING_MOVES;
      HostPhaseWord(stage, &word);
      SendOne(slot, BuildWord(kTurnPhase, word));
      for (int32_t i = 0; i < PlayerCount; ++i) {
        const PlayerRecord& r = PlayerTable[i];
        if ((i == 0 && stage == HostStage::kMoveSent) || r.moveState == 1) {
          for (int32_t q = 0; q < Mission::SquadCount; ++q)
            if (Mission::Squads[q].team == r.team && Mission::Squads[q].teamSlot == r.teamSlot) {
              SendMove(q, slot);
              break;
            }
        }
        if ((i == 0 && (stage == HostStage::kAllIn || stage == HostStage::kTurn || stage == HostStage::kClosingTurns)) ||
            r.moveState == 2)
          SendOne(slot, BuildPlayerByte(kTurnFinished, int8_t(i)));
      }
      // The move of a player who has left since it moved stands for its squads, as it does on
      // every other machine.
      for (int32_t q = 0; q < Mission::SquadCount; ++q) {
        const Mission::SquadRecord& s = Mission::Squads[q];
        bool first = true;  // a move carries every squad of its owner
        for (int32_t e = 0; e < q && first; ++e)
          first = Mission::Squads[e].team != s.team || Mission::Squads[e].teamSlot != s.teamSlot;
        if (first && SquadMovedThisTurn(q)) SendMove(q, slot);
      }
    }
    PlayerDataLock().Lock();
    Replay::WriteLogIn(PlayerTable[n].name);
  } else {
    WaitFlags[n] = 0;
    SendMap(slot);
    for (int32_t i = 0; i <= n; ++i) {
      PlayerListMessage list;
      list.reset = i == 0 ? 1 : 0;
      list.entries.push_back({uint8_t(i), uint8_t(WaitFlags[i]), PlayerTable[i]});
      SendOne(slot, BuildPlayerList(list));
    }
    SendSettings(slot);
    for (int32_t i = 0; i < n; ++i) SendOne(slot, BuildPlayerAccount(AccountFrom(uint32_t(i), PlayerTable[i])));
  }
  ShowChatLine(n, "Logged in", 0.4f, 0.4f, 0.8f);
  Lobby::ReportPlayerInGame(Lobby::PeerLobbyId(slot));
  PlayerDataLock().Unlock();
  return copy.size();
}

std::string DropWords(const Network::LeftReason& why) {
  using Limit = Network::LeftReason::Limit;
  switch (why.limit) {
    case Limit::kNone: return "";
    case Limit::kStalled:
      return "nothing sent over its link was taken for " + std::to_string((uint64_t(why.stalledMs) + 999) / 1000) +
             " seconds.";
    case Limit::kQueueFull: return "more than " + std::to_string(why.queueLimitKb) + " kB waited to go over its link.";
    case Limit::kSendFailed: return "a send over its link failed (error " + std::to_string(why.error) + ").";
  }
  return "";
}

void HostLeft(int32_t slot, const Network::LeftReason& why) {
  if (slot <= 0 || slot >= kMaxSlots) return;
  ForgetEarlyReturn(slot);
  ForgetRelayBudget(slot);
  GamePhaseLock().Lock();
  Manager::ObjActionLock().Lock();
  PlayerDataLock().Lock();
  const int32_t p = NetIdToPlayer[slot];
  if (p < 0 || p >= PlayerCount) {
    PlayerDataLock().Unlock();
    Manager::ObjActionLock().Unlock();
    GamePhaseLock().Unlock();
    return;
  }
  // A link the transport ended (its queue full or stalled, a failed send) is a drop, said as the
  // watch's are; the player's own machine hears it only if its link still carries it.
  if (const std::string words = DropWords(why); !words.empty() && !DroppedByWatch(slot)) {
    const PlayerRecord& r = PlayerTable[p];
    const std::string line = std::string(r.name, strnlen(r.name, sizeof r.name)) + kDropped + words;
    Console::Printf("Match: connection %d was ended by its link: %s\n", int(slot), line.c_str());
    SendSeated(BuildChat({-1, line}));
    ShowChatLine(-1, line.c_str(), 1.0f, 1.0f, 1.0f);
  }
  NetIdToPlayer[slot] = -1;
  ShowChatLine(p, "Logged Off", 0.4f, 0.4f, 0.8f);
  SendAll(BuildPlayerLeft({int8_t(PlayerCount - 1), int8_t(p)}));
  if (InRunningMatch(p)) {
    if (LeaveRunningMatch(p)) StartTurn();
  } else {
    ShiftRecords(p);
  }
  PlayerDataLock().Unlock();
  Manager::ObjActionLock().Unlock();
  NoteAllBack();
  GamePhaseLock().Unlock();
}
void ClientConnected() {
  connected.store(true);
  LinkUp();
  // Its rules and its game data, which the host judges before it seats this player.
  FingerprintMessage own;
  own.checksum = Fingerprint();
  SendAll(BuildFingerprint(own));
  if (Network::Network* n = peer.load()) {
    Lobby::ReportPresence(n->Name().c_str(), false);
    awayFromLobby.store(true);
  }
  Kernel::MutexLock players(PlayerDataLock());
  LocalPlayer = -1;
  for (ChatLine& l : ChatLines) l = ChatLine();
}

void ClientDisconnected(const Network::LeftReason& why) {
  connected.store(false);
  if (const std::string words = DropWords(why); !words.empty()) OwnLinkDropped(words);
  JoinEnded(nullptr);
  {
    Kernel::MutexLock players(PlayerDataLock());
    ShowChatLine(LocalPlayer, "was disconnected", 0.4f, 0.4f, 0.8f);
    const PlayerRecord own = Player(LocalPlayer);
    ActivePlayerCount = 1;
    PlayerCount = 1;
    PlayerTable[0].team = own.team;
    PlayerTable[0].teamSlot = own.teamSlot;
    std::memcpy(PlayerTable[0].name, own.name, sizeof own.name);
    LocalPlayer = 0;
    PlayerTable[0].pilotsLeft = 5;
  }
  BackInLobby();
}

void BackInLobby() {
  if (!awayFromLobby.exchange(false)) return;
  if (Network::Network* n = peer.load()) Lobby::ReportPresence(n->Name().c_str(), true);
}

void ResetLeaveState() {
  Kernel::MutexLock phase(GamePhaseLock());
  pendingLeaves.clear();
}

}  // namespace Match::Internal
