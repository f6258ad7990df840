/*
 * Runs the networked match and keeps host and clients at the same point of a turn-by-turn
 * simulation. Transport callbacks queue joins and leaves and hand over messages; the watchdog
 * thread and the message handlers empty that queue. Moves are counted until the expected number is
 * in, the host starts the turn, and the turn is complete once the turn-finished messages are
 * counted and the local simulation sleeps. A thread that needs several locks takes them in the
 * order session, "GamePhase", "Obj_Action", "PlayerData".
 */
#include "game/match/Session.h"
#include "game/match/Blackboard.h"
#include "game/world/MapFeatures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/match/LobbyReports.h"
#include "game/match/MatchWorld.h"
#include "game/match/NamedCalls.h"
#include "game/match/Replay.h"
#include "game/match/UpdateList.h"
#include "game/world/Collision.h"
#include "game/world/Events.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/GameThread.h"
#include "game/world/MapFeatures.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptApi.h"
#include "game/world/Services.h"
#include "game/world/Ship.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"
#include "script/Runtime.h"

namespace Match {

SessionHooks Hooks;
// By player index: 0 is not ready, 1 ready, 2 in the running match, 3 back in the wait room.
// ShiftRecords moves a flag together with its record.
uint32_t WaitFlags[kPlayers] = {};
// Maps a connection slot to an index of PlayerTable, -1 for a connection without a player.
// HostJoined sets an entry, HostLeft clears it, and ShiftRecords corrects it when a record moves.
// The host refuses messages from a slot that maps to -1.
int8_t NetIdToPlayer[kMaxSlots];
// Newest line first: ShowChatLine moves the lines down one place and writes index 0, so the oldest
// drops out.
ChatLine ChatLines[kChatLines];

namespace {

using Clock = std::chrono::steady_clock;

// A join or leave as the transport reported it, kept until HandleQueuedEvents acts on it. The name
// takes at most 18 characters: the 19th byte stays zero and ends the string.
struct Event {
  bool joined = false;
  int32_t slot = 0;
  char name[19] = {};
};

// Null outside a session. The send helpers load it once and go on with their own copy, so a
// session ending on another thread cannot turn it into null between the test and the call.
std::atomic<Network::Network*> peer{nullptr};
std::mutex eventQueueMutex;  // a leaf: taken under the transport's locks
std::deque<Event> events;
std::atomic<double> silenceLimit{30.0};
// The NowMs time of the last message, by connection slot. The watchdog compares its age with
// silenceLimit; on a client it looks at entry 0 only, which stands for the host.
std::atomic<int64_t> lastHeard[kMaxSlots];
// Set when the host's start message arrives and cleared by StartRequestTaken; in between MustWait
// holds back every message to this client.
std::atomic<bool> startPending{false};
std::atomic<bool> catchUpStarted{false};  // a first catch-up chunk has been written
// True from the last catch-up chunk until CatchUpPlayed. Turn and player-list messages build on
// the state after that playback, so they wait for it.
std::atomic<bool> catchUpUnplayed{false};
// True from the last catch-up chunk until the host's turn phase has been handled, which is later
// than the end of the playback.
std::atomic<bool> awaitingPhase{false};
std::atomic<bool> connected{false};
std::thread watchdog;
std::atomic<bool> watchdogRun{false};
// Chunks of the host's mission, collected in order until the one flagged as last. missionStarted
// tells whether a first chunk has opened the buffer.
std::vector<uint8_t> missionBuffer;
std::deque<Bytes> heldBack;  // client messages held back, under the session lock
void RunHeldBack();
bool missionStarted = false;


// Held while a message or an event is handled, so that the handlers run one at a time. The mutex
// is made on first use, so it exists whichever thread gets here first.
Kernel::Mutex& SessionLock() {
  static Kernel::Mutex m("MatchSession");
  return m;
}

// The steady clock does not jump when the system time is changed, so such a change is not mistaken
// for a long silence.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Refuse(const char* what, int32_t slot) { Console::Printf("Match: refused %s from connection %d\n", what, int(slot)); }

// True as well when there is no game thread, so that waits for it end at once and a turn can
// complete.
bool GameThreadSleeps() { return Game::TheGameThread == nullptr || Game::TheGameThread->IsSleeping(); }

std::atomic<uint64_t> bytesSent{0};

// Payload bytes handed to the transport, once per destination.
void Count(const Bytes& b, int32_t destinations) {
  // A message of 50 bytes to 3 connections counts as 150. The test also keeps a negative number of
  // destinations from turning into a huge unsigned one.
  if (destinations > 0) bytesSent.fetch_add(uint64_t(b.size()) * uint64_t(destinations));
}
std::atomic<bool> hosting{false};

// The connections a send to all reaches, as the transport has them.
int32_t Others() {
  Network::Network* n = peer.load();
  // A client has one destination, the host. On the host, connection slots start at 1, and gaps in
  // the slot numbers are left out of the count.
  if (n == nullptr || !hosting.load()) return 1;
  int32_t count = 0;
  for (int32_t s = 1; s <= n->HighestSlot(); ++s) count += n->IsPlayerConnected(s) ? 1 : 0;
  return count;
}

void SendAll(const Bytes& b) {
  if (Network::Network* n = peer.load()) {
    Count(b, Others());
    n->SendToAll(b.data(), int32_t(b.size()));
  }
}
void SendOne(int32_t slot, const Bytes& b) {
  if (Network::Network* n = peer.load()) {
    Count(b, 1);
    n->SendTo(slot, b.data(), int32_t(b.size()));
  }
}
void SendAllBut(int32_t slot, const Bytes& b) {
  if (Network::Network* n = peer.load()) {
    Count(b, Others() - 1);
    n->SendToAllBut(b.data(), int32_t(b.size()), slot);
  }
}

// Players the client expects moves for: its mission's squads less its own.
int32_t ExpectedMoves() {
  // The host counts one move per player, a client counts squads. With 4 active players the host
  // waits for 3 moves; a client that owns 2 of the mission's 6 squads waits for 4, which also
  // covers the squads no player holds and the host moves.
  if (NetworkMode == 2) return ActivePlayerCount - 1;
  return Mission::SquadCount - CountSquadsOf(LocalTeam, LocalTeamSlot);
}

void RunPendingLeaves();

// From the start of a turn to its completion, under "GamePhase". The host starts a turn where
// it sends the run-turn message, a client where that message arrives, so that both place a
// leave on the same side of the turn: the message order is the host's order of the two.
bool turnRunning = false;

// Ends the turn on this machine. The marks and counts are cleared and the phase is back at
// collecting before the hook and the waiting leaves run, so both find the turn finished.
// RunPendingLeaves comes last because it changes the table the finished turn was played with.
void CompleteTurn() {
  turnRunning = false;
  for (int32_t p = 0; p < kPlayers; ++p) PlayerTable[p].moveState = 0;
  ReadyCount = 0;
  TurnPhase = P_COLLECTING_MOVES;
  if (Hooks.turnCompleted != nullptr) Hooks.turnCompleted();
  RunPendingLeaves();
}

void CompleteIfReady() {
  // Two things are needed: the turn-finished messages of the others and the end of the own
  // simulation. Either may come last, so the messages, a leave and FinishTurn each call this. With
  // 3 active players, 2 messages are enough.
  if (int32_t(ReadyCount) >= ActivePlayerCount - 1 && GameThreadSleeps()) CompleteTurn();
}

// The two rules after a move was counted (or a mover left); true when the turn may start.
bool ApplyMoveRules() {
  // This is a test for equality, so it has to run after each counted move and after each leave.
  // With 3 players and 1 move in, the host expects 2; if the player still missing leaves, it
  // expects 1 and the turn may start.
  if (int32_t(NumRcvd) != ExpectedMoves()) return false;
  if (TurnPhase == P_MOVE_SENT) {
    // Later in the turn the same field marks turn-finished messages with 2, so the marks of the
    // moves are cleared before that stage begins.
    for (int32_t p = 0; p < kPlayers; ++p) PlayerTable[p].moveState = 0;
    NumRcvd = 0;
    TurnPhase = P_WAITING_FOR_READY;
    return true;
  }
  // All the others have moved and the local player has not. SendMove finds P_MOVES_RECEIVED then
  // and goes straight on to waiting for the turn.
  if (TurnPhase == P_COLLECTING_MOVES) {
    for (int32_t p = 0; p < kPlayers; ++p) PlayerTable[p].moveState = 0;
    NumRcvd = 0;
    TurnPhase = P_MOVES_RECEIVED;
  }
  return false;
}

Ship* FindShip(uint32_t id) { return dynamic_cast<Ship*>(Manager::TheObjectManager.FindById(id)); }

// A move carries x and y only, so z is set to 0. SendMove runs this on the sender's ships too,
// which makes both ends go through the same steps.
void ApplyPlacement(Ship* ship, const MoveEntry& e) {
  ship->SetPosition(e.posX, e.posY, 0.0f);
  ship->Orient(e.faceX, e.faceY, 0.0f);
  ship->SetCurvePoint(e.destX, e.destY, 0.0f, 2, true);
}

// Applies the entries of a move; `owner` (team, slot) limits them to that owner's ships
// when it is given (the host checks what a client sends).
void ApplyMove(const MoveMessage& m, int32_t ownerTeam, int32_t ownerSlot) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  for (const MoveEntry& e : m.entries) {
    Ship* ship = FindShip(e.shipId);
    // The ship may be gone on this machine; the rest of the move still counts.
    if (ship == nullptr) continue;
    if (ownerTeam >= 0 && (ship->GetTeam() != ownerTeam || ship->GetTeamSlot() != ownerSlot)) continue;
    for (int u = 0; u < 5; ++u) {
      if (e.upgradeActive[u] != 0) {
        // The call toggles, so the present state is asked first; toggling an upgrade that is
        // already active would switch it off.
        if (!ship->IsUpgradeActive(u)) ship->ToggleUpgrade(u);
        if (ship->GetUpgradeItem(u).IsEmpty())
          Platform::MessageBox("Error",
                               NetworkMode == 2 ? "UPGRADE NOT RECEIVED (Game will continue)"
                                                : "Upgrade not properly received! (Game will continue)",
                               Platform::kMessageBoxOk);
      } else if (ship->IsUpgradeActive(u)) {
        ship->ToggleUpgrade(u);
        Platform::MessageBox("AHHHHHHH", "DESYNC HOW THE HECK!", Platform::kMessageBoxOk);
      }
    }
    ApplyPlacement(ship, e);
    if (e.selfDestruct != 0 && !ship->IsSelfDestructSet()) ship->ToggleSelfDestruct();
    for (int k = 0; k < 10; ++k) ship->SetLauncher(k, e.launchers[k]);
    // 0xFFFFFFFF is what SendMove writes for a ship without a target. Such an entry, or a target
    // that does not exist here, leaves the ship's present target as it is.
    if (e.target != 0xFFFFFFFFu && Manager::TheObjectManager.FindById(e.target) != nullptr) ship->SetTargetId(e.target);
  }
}

void ApplyEquip(const EquipItem& m) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  // Written ahead of the checks, so an item refused below is handed to the recording as well.
  Replay::WriteEquipItem(m.shipId, m.slot, m.player, m.itemIndex);
  Ship* ship = FindShip(m.shipId);
  if (ship == nullptr || m.player < 0 || m.player >= PlayerCount) return;
  PlayerRecord& r = PlayerTable[m.player];
  // The items stand in one row: components, then missiles, then upgrades. With counts of 4, 2 and
  // 1, index 5 is the second missile (5 - 4 = 1, which is below 2), index 6 is the upgrade, and 7
  // is out of range.
  const int32_t i = m.itemIndex;
  if (i >= r.componentCount + r.missileCount + r.upgradeCount || i >= kItemPlaces) return;
  // Items are fitted only to the player's own ships, at a slot of the item's kind.
  if (ship->GetTeam() != r.team || ship->GetTeamSlot() != r.teamSlot) return;
  const int32_t slots = i < r.componentCount ? 40 : (i - r.componentCount < r.missileCount ? 40 : 5);
  if (m.slot >= slots) return;
  // Copied out first, since RemoveItem changes the row that the index refers to.
  const Items::ItemCode item = r.items[i];
  if (i < r.componentCount) {
    // One more installation counted (the list of 20 may be full; that changes nothing).
    ship->TryAddInstallation(m.slot / 10, m.slot % 10);
    // The slot number holds two indices: slot 23 is group 2, place 3. Slots below 40 therefore
    // give groups 0 to 3 with places 0 to 9.
    ship->SetComponent(m.slot / 10, m.slot % 10, item, true);
    r.RemoveItem(i, 1);
  } else if (i - r.componentCount < r.missileCount) {
    ship->SetMissileSlot(m.slot, item, false);
    r.RemoveItem(i, 2);
  } else {
    ship->SetUpgradeItem(m.slot % 5, item);
    r.RemoveItem(i, 3);
  }
}

bool SkillAllowed(int32_t player, int32_t skill, int32_t levels) {
  const PlayerRecord& r = PlayerTable[player];
  int32_t cost = 0;
  // Each level costs its own number in points: from level 2, three more levels cost 3 + 4 + 5 =
  // 12. The purchase is allowed if these still fit under the points available; an exact fit is
  // enough.
  for (int32_t k = 0; k < levels; ++k) cost += r.skills[skill] + k + 1;
  return GetSkillPointsUsed(player) + cost <= GetSkillPointsAvailable(player);
}

void RecomputeShipsOf(int32_t player) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  // A ship belongs to the player whose team and team slot both match; the team alone is not
  // enough, as several players may share one.
  const PlayerRecord& r = PlayerTable[player];
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (Ship* s = dynamic_cast<Ship*>(list[i]); s != nullptr && s->GetTeam() == r.team && s->GetTeamSlot() == r.teamSlot)
      s->RecomputeStats();
}

// Message 23 or 24 for a player; true when it changed something (the host then relays).
bool ApplySkill(bool reset, const SkillMessage& m, int32_t player) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  // The host passes the index of the sending connection's player, a client the index it read from
  // the message, so the range is tested here for both.
  if (player < 0 || player >= PlayerCount) return false;
  PlayerRecord& r = PlayerTable[player];
  bool changed = false;
  if (reset) {
    std::memset(r.skills, 0, sizeof r.skills);
    r.money -= 750;
    Replay::WriteSkillChange(player, 0, 0, 1);
    changed = true;
  } else if (SkillAllowed(player, m.skill, m.levels)) {
    r.skills[m.skill] = uint8_t(r.skills[m.skill] + m.levels);
    Replay::WriteSkillChange(player, m.skill, m.levels, 0);
    changed = true;
  }
  // RecomputeShipsOf locks the objects while the players are held. Its callers must therefore hold
  // the objects already, as here, or the lock order would be reversed. It runs after a refused
  // purchase too and then works from unchanged skills.
  RecomputeShipsOf(player);
  return changed;
}

// Waits for the simulation to sleep before it takes a lock. The steps of a turn take "GamePhase",
// so waiting with it held would keep the turn from ever finishing.
void ApplyResync(uint8_t type, const Resync& m) {
  while (!GameThreadSleeps()) SleepMs(1);
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  for (int i = 0; i < m.count; ++i) {
    Manager::BasicObj* o = Manager::TheObjectManager.FindById(m.ids[i]);
    // Only missiles and asteroids are placed by resyncs; this world has neither kind yet.
    if (o == nullptr || dynamic_cast<Ship*>(o) != nullptr || type == 0) continue;
    o->SetPosition(m.x[i], m.y[i], 0.0f);
    o->SetVelocity(m.velX[i], m.velY[i], 0.0f);
  }
}

// Leaves whose world part waits for the end of the running turn, in order (indices as they
// were when the leave came), under "GamePhase".
std::vector<int32_t> pendingLeaves;

// The record of a leaver goes: the last record takes its place (and its connection's entry).
// Called with "PlayerData" held.
void ShiftRecords(int32_t p) {
  // The records stay packed from 0 to PlayerCount - 1. With five players, removing 2 puts record 4
  // in place 2 and leaves four records; the others keep their indices.
  const int32_t last = PlayerCount - 1;
  if (p < 0 || p > last) return;
  if (p != last) {
    PlayerTable[p] = PlayerTable[last];
    const uint32_t moved = PlayerTable[p].networkId;
    if (NetworkMode == 2 && moved < uint32_t(kMaxSlots)) NetIdToPlayer[moved] = int8_t(p);
  }
  WaitFlags[p] = WaitFlags[last];
  --PlayerCount;
  // The own index and the waiting leaves may name the record that moved, so they change with it:
  // in the case of five players, a waiting leave for 4 becomes one for 2.
  if (LocalPlayer == last) LocalPlayer = int8_t(p);
  for (int32_t& q : pendingLeaves)
    if (q == last) q = p;
}

// What the world sees of a leave: the log-out record, the seed, the leaver's ships, its
// record. Called with "GamePhase", "Obj_Action" and "PlayerData" held.
void TakeOut(int32_t p) {
  // Written while the index still names the leaver; after ShiftRecords it may belong to somebody
  // else.
  if (!ReplayPlayback) Replay::WriteLogOut(p);
  // Each machine takes the leave out at the same point between turns and adds the same 256, so the
  // random draws that follow stay alike.
  if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(Game::TheGameThread->GetSeed() + 256);
  const PlayerRecord& r = PlayerTable[p];
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  // Works on a copy of the list, because RemoveObject may change the one the manager keeps.
  std::vector<Manager::BasicObj*> objects(list, list + count);
  for (Manager::BasicObj* o : objects) {
    Ship* s = dynamic_cast<Ship*>(o);
    if (s != nullptr && !s->IsDead() && s->GetTeam() == r.team && s->GetTeamSlot() == r.teamSlot)
      Manager::TheObjectManager.RemoveObject(s, 0);
  }
  // r refers to the table itself, so the ships have to be gone before ShiftRecords overwrites this
  // place with another player's team and slot.
  PlayerTable[p].squad = 255;
  ShiftRecords(p);
}

void RunPendingLeaves() {
  if (pendingLeaves.empty()) return;
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  while (!pendingLeaves.empty()) {
    const int32_t p = pendingLeaves.front();
    // The entry leaves the queue before TakeOut, whose ShiftRecords rewrites the entries that
    // remain. With leaves of 2 and 4 waiting among five players, taking out 2 moves record 4
    // there, and the second leave becomes 2 as well.
    pendingLeaves.erase(pendingLeaves.begin());
    TakeOut(p);
  }
}

// A player leaving the running match (host and client alike), with "GamePhase",
// "Obj_Action" and "PlayerData" held once each. The leaver is taken out of the turn's counts
// at once. Once a turn has started (run-turn message sent or received) the rest waits for the
// turn's completion, so that every machine, and a replay, completes that turn with the same
// world and table; before that it happens now, before the turn. A machine's own phase does
// not tell the two apart: a client that holds every squad's move is waiting for the run-turn
// while the host may still wait for the move of a player without ships. The turn cannot start
// meanwhile: its start and steps take "GamePhase". True when the turn may start.
bool LeaveRunningMatch(int32_t p) {
  PlayerRecord& r = PlayerTable[p];
  --ActivePlayerCount;
  // Takes back what the leaver had contributed. On the host, with 3 players and his move the only
  // one in, NumRcvd goes from 1 to 0 while the expected number goes from 2 to 1.
  if (r.moveState == 1 && NumRcvd > 0) --NumRcvd;
  if (r.moveState == 2 && ReadyCount > 0) --ReadyCount;
  r.moveState = 0;
  if (turnRunning) {
    pendingLeaves.push_back(p);
    // The leaver may have been the last one awaited. Completing the turn here then also carries
    // out the leave just queued.
    CompleteIfReady();
    return false;
  }
  TakeOut(p);
  // With one player fewer the moves already in may be enough. The caller has to call StartTurn on
  // true; nothing is started here.
  return ApplyMoveRules();
}

// Takes a new connection in as the last record of the table and brings it up to date. A joiner of
// a running match gets the recording so far and the state of the current turn; one in the wait
// room gets the mission, the table, the settings and the accounts. "PlayerData" is let go in the
// first case, because "GamePhase" comes before it in the lock order.
void HostJoined(int32_t slot, const char* name) {
  PlayerDataLock().Lock();
  // 32 players at most: the table's 33rd record is the neutral one.
  if (PlayerCount >= kComputer || slot <= 0 || slot >= kMaxSlots) {
    PlayerDataLock().Unlock();
    Refuse("a join (the match is full)", slot);
    if (Network::Network* n = peer.load()) n->DropPlayer(slot);
    return;
  }
  const int32_t n = PlayerCount++;
  PlayerRecord& rec = PlayerTable[n];
  rec = PlayerRecord();
  std::strncpy(rec.name, name, sizeof rec.name - 1);
  rec.team = -1;
  rec.squad = 255;
  rec.networkId = uint32_t(slot);
  NetIdToPlayer[slot] = int8_t(n);
  lastHeard[slot].store(NowMs());
  // The other clients append the record to their own tables, so it has to reach them before
  // messages that name the new index.
  SendAllBut(slot, BuildPlayerJoined(rec));
  if (WaitFlags[0] == 2) {
    // The host counts moves by player, so from now on the turn waits for the joiner's move too,
    // although he holds no squad.
    ++ActivePlayerCount;
    WaitFlags[n] = 2;
    SendSettings(slot);
    PlayerDataLock().Unlock();
    // The catch-up and the state of the turn are taken at one moment, under "GamePhase".
    {
      Kernel::MutexLock phase(GamePhaseLock());
      const std::vector<uint8_t> copy = Replay::MirrorCopy();
      for (size_t at = 0; at < copy.size(); at += kCatchUpChunkBytes) {
        CatchUpChunk c;
        const size_t len = std::min(copy.size() - at, size_t(kCatchUpChunkBytes));
        // Flag 1 opens the copy, 2 ends it and 0 is a piece in between: a copy of two and a half
        // chunks goes out as 1, 0, 2. A copy that fits in one chunk has flag 2 alone.
        c.flag = at + len >= copy.size() ? 2 : (at == 0 ? 1 : 0);
        c.data.assign(copy.begin() + long(at), copy.begin() + long(at + len));
        SendOne(slot, BuildCatchUpChunk(c));
      }
      if (copy.empty()) Console::Printf("Match: no copy of the match for %s to catch up with\n", name);
      Kernel::MutexLock objects(Manager::ObjActionLock());
      Kernel::MutexLock players(PlayerDataLock());
      PlayerListMessage list;
      // Without the reset flag the entry is added to the table the client has by then, and the
      // client takes the last index as its own.
      list.entries.push_back({uint8_t(n), uint8_t(WaitFlags[n]), PlayerTable[n]});
      SendOne(slot, BuildPlayerList(list));
      SendOne(slot, BuildWord(kTurnPhase, TurnPhase));
      for (int32_t i = 0; i < PlayerCount; ++i) {
        const PlayerRecord& r = PlayerTable[i];
        // A player who has already moved will not send his move again for the joiner, so the host
        // sends it from the ships as they stand. For record 0, the host itself, the phase tells
        // whether it has moved. The first squad of an owner is enough, since SendMove gathers all
        // of that owner's ships.
        if ((i == 0 && TurnPhase == P_MOVE_SENT) || r.moveState == 1) {
          for (int32_t q = 0; q < Mission::SquadCount; ++q)
            if (Mission::Squads[q].team == r.team && Mission::Squads[q].teamSlot == r.teamSlot) {
              SendMove(q, slot);
              break;
            }
        }
        if ((i == 0 && TurnPhase == P_WAITING_FOR_READY) || r.moveState == 2)
          SendOne(slot, BuildPlayerByte(kTurnFinished, int8_t(i)));
      }
    }
    PlayerDataLock().Lock();
    Replay::WriteLogIn(PlayerTable[n].name);
  } else {
    WaitFlags[n] = 0;
    // The mission goes first, because each of its chunks makes the client clear the squad choices.
    // Sent after the table, it would wipe out the choices just listed.
    SendMap(slot);
    for (int32_t i = 0; i <= n; ++i) {
      PlayerListMessage list;
      // Only the first entry empties the client's table. The client takes the last index as its
      // own after each message, so the joiner's record has to be the last one sent.
      list.reset = i == 0 ? 1 : 0;
      list.entries.push_back({uint8_t(i), uint8_t(WaitFlags[i]), PlayerTable[i]});
      SendOne(slot, BuildPlayerList(list));
    }
    // The settings go ahead of the accounts, since they decide which copy of an account the client
    // reads. The accounts follow the table, because a client refuses one for an index it does not
    // have yet.
    SendSettings(slot);
    for (int32_t i = 0; i < n; ++i) SendOne(slot, BuildPlayerAccount(AccountFrom(uint32_t(i), PlayerTable[i])));
  }
  ShowChatLine(n, "Logged in", 0.4f, 0.4f, 0.8f);
  Lobby::ReportPlayerInGame(Lobby::PeerLobbyId(slot));
  PlayerDataLock().Unlock();
}

// Removes the player of a lost connection. The three locks are taken by hand in the common order,
// and each way out has to release all of them.
void HostLeft(int32_t slot) {
  if (slot <= 0 || slot >= kMaxSlots) return;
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
  NetIdToPlayer[slot] = -1;
  ShowChatLine(p, "Logged Off", 0.4f, 0.4f, 0.8f);
  // The last index goes along so that a client can tell whether its table still matches. The
  // message is sent before StartTurn is called, which puts the leave ahead of the run-turn message
  // for the clients too.
  SendAll(BuildPlayerLeft({int8_t(PlayerCount - 1), int8_t(p)}));
  // Flag 2 together with a running TurnCounter means that the leaver has a part in the turns.
  // Otherwise there are no counts or ships to settle and only the record goes.
  if (WaitFlags[p] == 2 && TurnCounter != -1) {
    if (LeaveRunningMatch(p)) StartTurn();
  } else {
    ShiftRecords(p);
  }
  PlayerDataLock().Unlock();
  Manager::ObjActionLock().Unlock();
  GamePhaseLock().Unlock();
}

// The checksum word of the game-data file, as the update list computes it.
uint32_t Fingerprint() { return Lobby::ComputeChecksumRecord("gamedata.dat").checksum; }

// Introduces this machine to the host with the checksum of its game data. The host drops a client
// whose word differs from its own, after sending the word back.
void ClientConnected() {
  connected.store(true);
  Bytes b = BuildWord(kFingerprint, Fingerprint());
  SendAll(b);
  if (Network::Network* n = peer.load()) Lobby::ReportPresence(n->Name().c_str(), false);
  Kernel::MutexLock players(PlayerDataLock());
  // There is no own index until the host's player list arrives, so code that uses LocalPlayer has
  // to expect a negative value up to then.
  LocalPlayer = -1;
  for (ChatLine& l : ChatLines) l = ChatLine();
}

void ClientDisconnected() {
  connected.store(false);
  Kernel::MutexLock players(PlayerDataLock());
  ShowChatLine(LocalPlayer, "was disconnected", 0.4f, 0.4f, 0.8f);
  // A copy, not a reference: record 0 is overwritten below, and LocalPlayer is changed to 0. Team,
  // slot and name carry over into the table of one that remains.
  const PlayerRecord own = Player(LocalPlayer);
  ActivePlayerCount = 1;
  PlayerCount = 1;
  PlayerTable[0].team = own.team;
  PlayerTable[0].teamSlot = own.teamSlot;
  std::memcpy(PlayerTable[0].name, own.name, sizeof own.name);
  LocalPlayer = 0;
  PlayerTable[0].pilotsLeft = 5;
  if (Network::Network* n = peer.load()) Lobby::ReportPresence(n->Name().c_str(), true);
}

// Runs inside a callback of the transport, so it only queues the event. The locks of the game are
// left to HandleQueuedEvents, which runs outside the transport's own.
void OnJoinedEvent(int32_t slot, const char* name) {
  Event e;
  e.joined = true;
  e.slot = slot;
  std::strncpy(e.name, name != nullptr ? name : "", sizeof e.name - 1);
  std::lock_guard<std::mutex> hold(eventQueueMutex);
  events.push_back(e);
}

void OnLeftEvent(int32_t slot) {
  Event e;
  e.slot = slot;
  std::lock_guard<std::mutex> hold(eventQueueMutex);
  events.push_back(e);
}

void ClientMessage(int32_t, const uint8_t* p, int32_t n) { OnClientGameMessage(p, n); }

// Does the background work of a session about every 20 ms: queued joins and leaves, the client's
// held-back messages, a keep-alive every 2 seconds and the search for silent connections. It also
// retries what had to wait, such as a join during a turn, so the session moves on even when no
// message arrives.
void WatchdogLoop() {
  int64_t lastKeepAlive = 0;
  while (watchdogRun.load()) {
    HandleQueuedEvents();
    uint8_t mode = 0;
    {
      Kernel::MutexLock phase(GamePhaseLock());
      mode = NetworkMode;
    }
    if (mode == 1) {
      Kernel::MutexLock session(SessionLock());
      RunHeldBack();
    }
    const int64_t now = NowMs();
    Network::Network* net = peer.load();
    if (net != nullptr && now - lastKeepAlive >= 2000) {
      lastKeepAlive = now;
      SendAll(BuildTypeOnly(kKeepAlive));
    }
    const int64_t limit = int64_t(silenceLimit.load() * 1000.0);
    if (net != nullptr && mode == 2) {
      for (int32_t s = 1; s < kMaxSlots; ++s) {
        {
          // "PlayerData" covers the two tests only and is released before the connection is
          // dropped, so it is not held while the transport works.
          Kernel::MutexLock players(PlayerDataLock());
          if (NetIdToPlayer[s] < 0 || now - lastHeard[s].load() <= limit) continue;
        }
        Console::Printf("Match: connection %d silent for %.0f s, dropped as lost\n", int(s), silenceLimit.load());
        // Starts a new period of silence. Otherwise the next pass, 20 ms later, could drop the
        // same connection again before its leave has been handled.
        lastHeard[s].store(now);
        net->DropPlayer(s);
      }
    } else if (net != nullptr && mode == 1 && connected.load() && now - lastHeard[0].load() > limit) {
      Console::Printf("Match: the host has been silent for %.0f s\n", silenceLimit.load());
      lastHeard[0].store(now);
      net->CloseAll();
    }
    SleepMs(20);
  }
}

void StartWatchdog() {
  // When the thread already runs it is kept. Assigning to a std::thread that is still joinable
  // would end the program.
  if (watchdogRun.exchange(true)) return;
  watchdog = std::thread(WatchdogLoop);
}

void ResetSessionState() {
  // -1 means no player. A zero would map every unused connection to record 0, the host's.
  for (int8_t& v : NetIdToPlayer) v = -1;
  // Times left from an earlier session could be past the silence limit on the first pass of the
  // watchdog.
  for (auto& t : lastHeard) t.store(NowMs());
  startPending.store(false);
  catchUpStarted.store(false);
  catchUpUnplayed.store(false);
  awaitingPhase.store(false);
  missionStarted = false;
  missionBuffer.clear();
  heldBack.clear();
  pendingLeaves.clear();
  turnRunning = false;
  for (uint32_t& f : WaitFlags) f = 0;
}

}  // namespace

int32_t CountSquadsOf(int32_t team, int32_t teamSlot) {
  int32_t n = 0;
  for (int32_t q = 0; q < Mission::SquadCount; ++q)
    if (Mission::Squads[q].team == team && Mission::Squads[q].teamSlot == teamSlot) ++n;
  return n;
}

Network::Network* Peer() { return peer.load(); }
bool ConnectedToHost() { return connected.load(); }
uint64_t BytesSent() { return bytesSent.load(); }
void SetSilenceLimit(double seconds) { silenceLimit.store(seconds); }

// Opens a session with this machine as player 0 in a table of one. The old state is cleared before
// the transport opens, so a new connection does not meet leftovers. When the transport cannot
// host, the table and the network mode stay as they were.
bool HostSession(Network::Network* net, uint16_t port, int32_t playerLimit) {
  ResetSessionState();
  Network::Network::SetSessionCallbacks(&OnHostPlayerJoined, &OnHostPlayerLeft, &OnHostGameMessage);
  if (!net->Host(playerLimit, port)) return false;
  hosting.store(true);
  peer.store(net);
  {
    Kernel::MutexLock players(PlayerDataLock());
    NetworkMode = 2;
    PlayerCount = 1;
    ActivePlayerCount = 1;
    LocalPlayer = 0;
    PlayerRecord& r = PlayerTable[0];
    const std::string name = net->Name();
    r = PlayerRecord();
    std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
    r.team = -1;
    r.squad = 255;
    r.pilotsLeft = 5;
  }
  StartWatchdog();
  return true;
}

// The peer and the mode are set before connecting: the join event may be handled as soon as the
// connection stands, and ClientConnected sends through peer. A failed attempt takes both back and
// starts no watchdog.
bool JoinSession(Network::Network* net, const char* address) {
  ResetSessionState();
  hosting.store(false);
  Network::Network::SetSessionCallbacks(&OnJoinedEvent, &OnLeftEvent, &ClientMessage);
  peer.store(net);
  NetworkMode = 1;
  if (!net->ConnectToAddress(address)) {
    peer.store(nullptr);
    NetworkMode = 0;
    return false;
  }
  lastHeard[0].store(NowMs());
  StartWatchdog();
  return true;
}

void EndSession() {
  // The watchdog goes first, because it uses the peer and would handle further events. This waits
  // for its current pass to end, so the caller must not be the watchdog itself nor hold a lock
  // that the pass needs.
  if (watchdogRun.exchange(false) && watchdog.joinable()) watchdog.join();
  if (Network::Network* n = peer.load()) n->CloseAll();
  {
    // Nothing is left to hand a leaving player over to.
    std::lock_guard<std::mutex> hold(eventQueueMutex);
    events.clear();
  }
  peer.store(nullptr);
  Network::Network::SetSessionCallbacks(nullptr, nullptr, nullptr);
}

namespace {
// Another peer of this process (a test's client) runs the same callbacks: not the match's.
bool Foreign() { return Network::Network::CallbackSource() != nullptr && Network::Network::CallbackSource() != peer.load(); }
}  // namespace

void OnHostPlayerJoined(int32_t slot, const char* name) {
  if (!Foreign()) OnJoinedEvent(slot, name);
}
void OnHostPlayerLeft(int32_t slot) {
  if (!Foreign()) OnLeftEvent(slot);
}

// Carries out the queued joins and leaves in the order they came, as host or as client according
// to the mode. On a client a join means that the connection to the host stands, and a leave that
// it is gone.
void HandleQueuedEvents() {
  Kernel::MutexLock session(SessionLock());
  while (true) {
    Event e;
    {
      std::lock_guard<std::mutex> hold(eventQueueMutex);
      if (events.empty()) return;
      // Read here and removed only below: a join that has to wait stays at the front, and the
      // events behind it wait as well, which keeps the order. The session lock keeps a second
      // reader out in between.
      e = events.front();
    }
    // A player joining a running match is taken in between turns: a turn that is being
    // simulated or waits for its turn-finished messages ends with the table it began with
    // on every machine. The watchdog comes back for it.
    // "GamePhase" stays held from the test to the join, so that the turn cannot start in
    // between (the joiner would be told a phase that is already gone).
    Kernel::MutexLock phase(GamePhaseLock());
    if (e.joined && NetworkMode == 2 && TurnCounter != -1 && WaitFlags[0] == 2 && TurnPhase == P_WAITING_FOR_READY)
      return;
    {
      std::lock_guard<std::mutex> hold(eventQueueMutex);
      events.pop_front();
    }
    if (NetworkMode == 2) {
      if (e.joined) HostJoined(e.slot, e.name);
      else HostLeft(e.slot);
    } else if (NetworkMode == 1) {
      if (e.joined) ClientConnected();
      else ClientDisconnected();
    }
  }
}

// Handles what clients send to the host. The player a message speaks for is taken from the
// connection, not from its contents, and what is accepted is applied here and passed on to the
// others. Queued events are tried first, so that a join that can be taken in comes ahead of the
// player's messages.
void OnHostGameMessage(int32_t slot, const uint8_t* payload, int32_t length) {
  if (Network::Network::CallbackSource() != nullptr && Network::Network::CallbackSource() != peer.load()) return;
  HandleQueuedEvents();
  Kernel::MutexLock session(SessionLock());
  if (payload == nullptr || length < 1 || slot <= 0 || slot >= kMaxSlots) return;
  lastHeard[slot].store(NowMs());
  const int32_t sender = NetIdToPlayer[slot];
  if (sender < 0) return Refuse("a message before the join", slot);
  const uint8_t type = payload[0];
  switch (type) {
    case kMove: {
      MoveMessage m;
      if (!ParseMove(payload, length, &m)) return Refuse("a move", slot);
      Kernel::MutexLock phase(GamePhaseLock());
      const PlayerRecord& r = PlayerTable[sender];
      // The sender speaks for itself only: its index and its own squad count go out.
      m.player = int8_t(sender);
      m.squadCount = uint8_t(CountSquadsOf(r.team, r.teamSlot));
      SendAllBut(slot, BuildMove(m));
      ApplyMove(m, r.team, r.teamSlot);
      // One per message, however many squads it moves, to match ExpectedMoves on the host. The
      // clients add squadCount for the same message.
      ++NumRcvd;
      PlayerTable[sender].moveState = 1;
      if (ApplyMoveRules()) StartTurn();
      return;
    }
    case kSquadChoice: {
      SquadChoice m;
      if (!ParseSquadChoice(payload, length, &m) || m.squad >= Mission::SquadCount) return Refuse("a squad choice", slot);
      Kernel::MutexLock players(PlayerDataLock());
      // -1 gives the squad up and is stored as 255, so it needs no search. A choice of a squad
      // that is taken gets no answer; the sender changes its own table only when the host's
      // message comes back.
      if (m.squad != -1)
        for (int32_t i = 0; i < kComputer; ++i)
          if (PlayerTable[i].squad == uint8_t(m.squad)) return;
      m.player = int8_t(sender);
      SendAll(BuildSquadChoice(m));
      PlayerTable[sender].squad = uint8_t(m.squad);
      return;
    }
    case kChat: {
      ChatMessage m;
      if (!ParseChat(payload, length, &m)) return Refuse("a chat line", slot);
      m.player = int8_t(sender);
      SendAllBut(slot, BuildChat(m));
      Kernel::MutexLock players(PlayerDataLock());
      ShowChatLine(sender, m.text.c_str(), 1, 1, 1);
      return;
    }
    case kNotReady:
    case kBackInWaitRoom:
    case kReady: {
      int8_t who = 0;
      uint32_t word = 0;
      // kReady carries a 32-bit word and the other two a single byte. The index inside is parsed
      // but not used, as the connection tells who speaks.
      const bool ok = type == kReady ? ParseWord(kReady, payload, length, &word) : ParsePlayerByte(type, payload, length, &who);
      if (!ok) return Refuse("a wait-room flag", slot);
      Kernel::MutexLock players(PlayerDataLock());
      SendAllBut(slot, type == kReady ? BuildWord(kReady, uint32_t(sender)) : BuildPlayerByte(type, int8_t(sender)));
      WaitFlags[sender] = type == kNotReady ? 0 : (type == kReady ? 1 : 3);
      return;
    }
    case kTurnFinished: {
      int8_t who = 0;
      if (!ParsePlayerByte(kTurnFinished, payload, length, &who)) return Refuse("a turn-finished message", slot);
      SendAllBut(slot, BuildPlayerByte(kTurnFinished, int8_t(sender)));
      Kernel::MutexLock phase(GamePhaseLock());
      PlayerRecord& r = PlayerTable[sender];
      if (r.moveState != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "PlayerMoveRecvd: %i, Player: %i, From: %i", int(r.moveState), int(sender), int(slot));
        Platform::MessageBox("Error!", text, Platform::kMessageBoxOk);
      }
      r.moveState = 2;
      ++ReadyCount;
      CompleteIfReady();
      return;
    }
    case kSquadEdit: {
      SquadEdit m;
      if (!ParseSquadEdit(payload, length, &m) || m.squad >= Mission::SquadCount) return Refuse("a squad edit", slot);
      Kernel::MutexLock players(PlayerDataLock());
      // A player edits the squad he holds, no other.
      if (PlayerTable[sender].squad != m.squad) return Refuse("an edit of another player's squad", slot);
      Mission::SquadRecord& q = Mission::Squads[m.squad];
      // When edits are allowed the host takes the edit over and relays it. Otherwise only the
      // sender gets an answer, the host's own version of the squad, which puts the sender's copy
      // back.
      if (Settings.squadEdits) {
        SendAllBut(slot, BuildSquadEdit(m));
        q.shipCount = m.shipCount;
        for (int k = 0; k < m.shipCount; ++k) {
          // The four bytes are copied as they are, so an offset arrives bit for bit as it was
          // sent.
          std::memcpy(&q.offsets[k][0], &m.words[k][0], 4);
          std::memcpy(&q.offsets[k][1], &m.words[k][1], 4);
          std::memcpy(q.designNames[k], m.names[k], 32);
        }
      } else {
        SquadEdit own;
        own.squad = m.squad;
        own.team = uint8_t(q.team);
        own.shipCount = uint8_t(q.shipCount);
        for (int k = 0; k < q.shipCount && k < 5; ++k) {
          std::memcpy(&own.words[k][0], &q.offsets[k][0], 4);
          std::memcpy(&own.words[k][1], &q.offsets[k][1], 4);
          std::memcpy(own.names[k], q.designNames[k], 32);
        }
        SendOne(slot, BuildSquadEdit(own));
      }
      return;
    }
    case kEquipItem: {
      EquipItem m;
      if (!ParseEquipItem(payload, length, &m)) return Refuse("an equip message", slot);
      m.player = int8_t(sender);
      SendAllBut(slot, BuildEquipItem(m));
      ApplyEquip(m);
      return;
    }
    case kFingerprint: {
      uint32_t word = 0;
      if (!ParseWord(kFingerprint, payload, length, &word)) return Refuse("a fingerprint", slot);
      if (word == Fingerprint()) return;
      // Another game-data file: the player gets its word back and is dropped.
      SendOne(slot, BuildWord(kFingerprint, word));
      if (Network::Network* n = peer.load()) n->DropPlayer(slot);
      return;
    }
    case kBuySkill:
    case kResetSkills: {
      SkillMessage m;
      const bool ok = type == kBuySkill ? ParseBuySkill(payload, length, &m) : ParseResetSkills(payload, length, &m);
      if (!ok) return Refuse("a skill message", slot);
      m.player = uint32_t(sender);
      // Relayed only if it changed something here, so a purchase the points do not cover does not
      // reach the other clients.
      if (ApplySkill(type == kResetSkills, m, sender))
        SendAllBut(slot, type == kBuySkill ? BuildBuySkill(m) : BuildResetSkills(m));
      return;
    }
    case kBlackboardStroke:
    case kBlackboardErase: {
      BlackboardMessage m;
      const bool ok = type == kBlackboardStroke ? ParseStroke(payload, length, &m) : ParseErase(payload, length, &m);
      if (!ok) return Refuse("a blackboard message", slot);
      Kernel::MutexLock players(PlayerDataLock());
      const int8_t team = PlayerTable[sender].team;
      // The host draws a team stroke only if the sender is on its own team, but it passes each one
      // on to the players meant to see it.
      if (m.teamOnly == 0 || LocalTeam == team) {
        Blackboard::Board& b = Blackboard::Of(m.teamOnly);
        if (type == kBlackboardStroke) Blackboard::AddStroke(b, m.from.x, m.from.y, m.to.x, m.to.y);
        else Blackboard::EraseAt(b, m.from);
      }
      const Bytes out = type == kBlackboardStroke ? BuildStroke(m) : BuildErase(m);
      // Index 0 is the host itself. The connection comes from the record's networkId, because
      // index and connection slot need not agree once records have moved.
      for (int32_t i = 1; i < PlayerCount; ++i)
        if (i != sender && (m.teamOnly == 0 || PlayerTable[i].team == team))
          SendOne(int32_t(PlayerTable[i].networkId), out);
      return;
    }
    case kKeepAlive:
      return;
    case kGamePacket:
      // The object manager relays named calls itself and ignores everything with
      // replication off.
      Manager::TheObjectManager.OnGamePacket(uint8_t(slot), payload, uint32_t(length));
      return;
    default:
      return;  // types the host does not handle
  }
}

namespace {

// Messages that wait for the main thread: everything while a start request is not taken
// up, and the turn and player-list messages while a replay plays or a catch-up copy waits.
// They are held back in order (never waited for on the service thread, which must go on
// serving the connection) and handled by the watchdog once they may run.
bool MustWait(uint8_t type) {
  if (startPending.load()) return true;
  bool playing = catchUpUnplayed.load();
  {
    // The state may change as soon as the lock is released, so the move, run-turn and
    // turn-finished handlers wait for a playback themselves as well.
    Kernel::MutexLock phase(GamePhaseLock());
    playing = playing || ReplayPlayback;
  }
  return playing && (type == kMove || type == kPlayerList || type == kTurnFinished || type == kRunTurn ||
                     type == kTurnPhase || type == kPlayerLeft || type == kPlayerJoined);
}

void HandleClientMessage(const uint8_t* payload, int32_t length);

void RunHeldBack() {
  // MustWait is asked again for each message: the one just handled may have been a start request,
  // and then the next ones have to stay.
  while (!heldBack.empty() && !MustWait(heldBack.front()[0])) {
    const Bytes b = std::move(heldBack.front());
    heldBack.pop_front();
    HandleClientMessage(b.data(), int32_t(b.size()));
  }
}

}  // namespace

// Entry point for what the host sends to this client. It decides whether a message runs now or is
// held back; HandleClientMessage does the work, either from here or later through RunHeldBack.
void OnClientGameMessage(const uint8_t* payload, int32_t length) {
  if (Network::Network::CallbackSource() != nullptr && Network::Network::CallbackSource() != peer.load()) return;
  HandleQueuedEvents();
  if (payload == nullptr || length < 1) return;
  // Noted before the session lock is taken, so a long wait for that lock is not counted as silence
  // of the host.
  lastHeard[0].store(NowMs());
  Kernel::MutexLock session(SessionLock());
  RunHeldBack();
  // A message also queues behind held-back ones when its own type could run at once: a chat line
  // that follows a held move stays behind it.
  if (!heldBack.empty() || MustWait(payload[0])) {
    heldBack.emplace_back(payload, payload + length);
    return;
  }
  HandleClientMessage(payload, length);
}

namespace {

void HandleClientMessage(const uint8_t* payload, int32_t length) {
  const uint8_t type = payload[0];
  // Before the match exists here (and before its catch-up copy arrives) the turn messages
  // belong to a match this machine does not have; the catch-up repeats what matters.
  bool inMatch = false;
  {
    Kernel::MutexLock phase(GamePhaseLock());
    // A running match, a copy being received and a playback each count. When none of them is
    // there, the messages that test this are dropped, not held back.
    inMatch = TurnCounter != -1 || catchUpStarted.load() || ReplayPlayback;
  }
  auto waitPlayback = [] {
    while (ReplayPlayback || catchUpUnplayed.load()) SleepMs(1);
  };
  switch (type) {
    case kMove: {
      MoveMessage m;
      if (!ParseMove(payload, length, &m)) return Refuse("a move", 0);
      if (!inMatch) return;
      waitPlayback();
      Kernel::MutexLock phase(GamePhaseLock());
      ApplyMove(m, -1, -1);
      if (m.player == -4) {
        // -4 marks an owner's ships that the host sends on his behalf, such as squads without a
        // player. The squads are counted, but no player is marked as having moved.
        NumRcvd += m.squadCount;
      } else if (m.player < 0 || m.player >= PlayerCount) {
        return;
      } else {
        PlayerTable[m.player].moveState = 1;
        NumRcvd += m.squadCount;
      }
      if (ApplyMoveRules()) StartTurn();
      return;
    }
    case kPlayerList: {
      PlayerListMessage m;
      if (!ParsePlayerList(payload, length, &m)) return Refuse("a player list", 0);
      while (ReplayPlayback || catchUpUnplayed.load()) {
        // A lost connection ends the wait, and the list is dropped with it.
        if (!connected.load()) return;
        std::this_thread::yield();
      }
      Kernel::MutexLock players(PlayerDataLock());
      // Both counts go up by one per entry below, so a list with the reset flag rebuilds the table
      // and one without it adds to what is there.
      if (m.reset) PlayerCount = ActivePlayerCount = 0;
      for (const PlayerListEntry& e : m.entries) {
        if (PlayerCount >= kComputer) break;
        ++PlayerCount;
        ++ActivePlayerCount;
        PlayerTable[e.player] = e.record;
        WaitFlags[e.player] = e.waitFlag;
        // A joiner of a running match continues the caught-up recording with its own
        // arrival, where the host's recording has it.
        if (!m.reset && TurnCounter != -1 && !ReplayPlayback) Replay::WriteLogIn(e.record.name);
      }
      // The host sends a client's own record last, so the last index is this machine's. While a
      // table arrives in several messages the value is provisional.
      LocalPlayer = int8_t(PlayerCount - 1);
      if (PlayerTable[LocalPlayer].pilotsLeft <= 0) PlayerTable[LocalPlayer].pilotsLeft = 5;
      return;
    }
    case kPlayerJoined: {
      PlayerRecord r;
      if (!ParsePlayerJoined(payload, length, &r)) return Refuse("a player-joined message", 0);
      Kernel::MutexLock players(PlayerDataLock());
      if (PlayerCount >= kComputer) return;
      if (!ReplayPlayback) Replay::WriteLogIn(r.name);
      const int32_t n = PlayerCount++;
      PlayerTable[n] = r;
      // A player joining the running match takes part in its turns from now on.
      if (TurnCounter != -1 && LocalPlayer >= 0 && WaitFlags[LocalPlayer] == 2) {
        ++ActivePlayerCount;
        WaitFlags[n] = 2;
      } else {
        WaitFlags[n] = 0;
      }
      ShowChatLine(n, "Logged in", 0.4f, 0.4f, 0.8f);
      return;
    }
    case kStartMatch: {
      uint32_t seed = 0;
      if (!ParseWord(kStartMatch, payload, length, &seed)) return Refuse("a start", 0);
      InstallReplication();
      Kernel::MutexLock phase(GamePhaseLock());
      // Set before the hook is called, because the hook may lead to StartRequestTaken at once and
      // the flag would then stay up. Without a hook nobody would clear it, so it is cleared here.
      startPending.store(true);
      if (Hooks.startRequested != nullptr) Hooks.startRequested(seed);
      else startPending.store(false);
      return;
    }
    case kSquadChoice: {
      SquadChoice m;
      if (!ParseSquadChoice(payload, length, &m)) return Refuse("a squad choice", 0);
      Kernel::MutexLock players(PlayerDataLock());
      if (m.player < 0 || m.player >= PlayerCount) return;
      PlayerTable[m.player].squad = uint8_t(m.squad);
      return;
    }
    case kChat: {
      ChatMessage m;
      if (!ParseChat(payload, length, &m)) return Refuse("a chat line", 0);
      Kernel::MutexLock players(PlayerDataLock());
      ShowChatLine(m.player, m.text.c_str(), 1, 1, 1);
      return;
    }
    case kNotReady:
    case kBackInWaitRoom:
    case kReady: {
      int8_t who = 0;
      uint32_t word = 0;
      const bool ok = type == kReady ? ParseWord(kReady, payload, length, &word) : ParsePlayerByte(type, payload, length, &who);
      if (!ok) return Refuse("a wait-room flag", 0);
      if (type == kReady) who = int8_t(word & 0xFF);
      Kernel::MutexLock players(PlayerDataLock());
      if (who < 0 || who >= PlayerCount) return;
      WaitFlags[who] = type == kNotReady ? 0 : (type == kReady ? 1 : 3);
      return;
    }
    case kPlayerLeft: {
      PlayerLeftMessage m;
      if (!ParsePlayerLeft(payload, length, &m)) return Refuse("a player-left message", 0);
      GamePhaseLock().Lock();
      Manager::ObjActionLock().Lock();
      PlayerDataLock().Lock();
      // The message names two indices, and they mean the same players only while both tables have
      // the same length. With another length the wrong record would be moved.
      if (m.last != PlayerCount - 1) {
        PlayerDataLock().Unlock();
        Manager::ObjActionLock().Unlock();
        GamePhaseLock().Unlock();
        return Refuse("a player-left message for another table", 0);
      }
      ShowChatLine(m.leaving, "Logged Off", 0.4f, 0.4f, 0.8f);
      if (WaitFlags[m.leaving] == 2 && TurnCounter != -1) {
        if (LeaveRunningMatch(m.leaving)) StartTurn();
      } else {
        ShiftRecords(m.leaving);
      }
      PlayerDataLock().Unlock();
      Manager::ObjActionLock().Unlock();
      GamePhaseLock().Unlock();
      return;
    }
    case kTurnFinished: {
      int8_t who = 0;
      if (!ParsePlayerByte(kTurnFinished, payload, length, &who)) return Refuse("a turn-finished message", 0);
      if (!inMatch) return;
      waitPlayback();
      Kernel::MutexLock phase(GamePhaseLock());
      if (who >= 0 && who < PlayerCount && PlayerTable[who].moveState == 0) PlayerTable[who].moveState = 2;
      ++ReadyCount;
      CompleteIfReady();
      return;
    }
    case kSquadEdit: {
      SquadEdit m;
      if (!ParseSquadEdit(payload, length, &m) || m.squad >= Mission::SquadCount) return Refuse("a squad edit", 0);
      Kernel::MutexLock players(PlayerDataLock());
      // An edit of a squad nobody holds any more (its player left meanwhile) is stale.
      bool held = false;
      for (int32_t i = 0; i < PlayerCount && !held; ++i) held = PlayerTable[i].squad == m.squad;
      if (!held) return Refuse("a squad edit of a squad nobody holds", 0);
      Mission::SquadRecord& q = Mission::Squads[m.squad];
      q.shipCount = m.shipCount;
      for (int k = 0; k < m.shipCount; ++k) {
        std::memcpy(&q.offsets[k][0], &m.words[k][0], 4);
        std::memcpy(&q.offsets[k][1], &m.words[k][1], 4);
        std::memcpy(q.designNames[k], m.names[k], 32);
      }
      return;
    }
    case kEquipItem: {
      EquipItem m;
      if (!ParseEquipItem(payload, length, &m)) return Refuse("an equip message", 0);
      ApplyEquip(m);
      return;
    }
    case kMissionChunk: {
      MissionChunk m;
      if (!ParseMissionChunk(payload, length, &m)) return Refuse("a mission chunk", 0);
      Kernel::MutexLock phase(GamePhaseLock());
      Kernel::MutexLock players(PlayerDataLock());
      // The choices refer to the squads of the mission being replaced, so they go with it.
      for (int32_t i = 0; i < kComputer; ++i) PlayerTable[i].squad = 255;
      // Flag 2 opens the buffer and flag 1 closes it: three chunks arrive as 2, 0, 1, and a
      // mission in a single chunk as 3.
      if (m.flags & 2) {
        missionBuffer.clear();
        missionStarted = true;
      }
      // After a refusal the chunks that follow are refused too, until one with flag 2 starts over.
      // A gap can therefore not end up inside a mission that is read.
      if (!missionStarted || missionBuffer.size() + m.data.size() > kWorldBlockCapacity) {
        missionStarted = false;
        return Refuse("a mission chunk out of order or past 400000 bytes", 0);
      }
      missionBuffer.insert(missionBuffer.end(), m.data.begin(), m.data.end());
      if (m.flags & 1) {
        std::string error;
        if (!ReadWorldBlock(missionBuffer.data(), missionBuffer.size(), &error))
          Console::Printf("Match: the host's mission was refused: %s\n", error.c_str());
        missionStarted = false;
      }
      return;
    }
    case kSettings: {
      GameSettings s;
      if (!ParseSettings(payload, length, &s)) return Refuse("settings", 0);
      Settings = s;
      return;
    }
    case kAsteroidResync:
    case kMissileResync: {
      Resync m;
      if (!ParseResync(type, payload, length, &m)) return Refuse("a resync", 0);
      ApplyResync(type, m);
      return;
    }
    case kRemoveObject: {
      uint32_t id = 0;
      if (!ParseWord(kRemoveObject, payload, length, &id)) return Refuse("a removal", 0);
      while (!GameThreadSleeps()) SleepMs(1);
      // Locked only after the wait above, since the simulation needs these locks to finish its
      // turn.
      Kernel::MutexLock phase(GamePhaseLock());
      Kernel::MutexLock objects(Manager::ObjActionLock());
      Kernel::MutexLock players(PlayerDataLock());
      if (Manager::BasicObj* o = Manager::TheObjectManager.FindById(id)) Manager::TheObjectManager.RemoveObject(o, 0);
      return;
    }
    case kEndOfMatch: {
      if (!ParseTypeOnly(kEndOfMatch, payload, length)) return Refuse("an end of match", 0);
      Kernel::MutexLock phase(GamePhaseLock());
      Kernel::MutexLock objects(Manager::ObjActionLock());
      Kernel::MutexLock players(PlayerDataLock());
      if (TurnCounter != -1) EndMatch();
      return;
    }
    case kPlayerAccount: {
      PlayerAccount m;
      if (!ParsePlayerAccount(payload, length, &m)) return Refuse("a player account", 0);
      Kernel::MutexLock players(PlayerDataLock());
      if (int32_t(m.player) >= PlayerCount) return Refuse("an account of no player", 0);
      PlayerRecord& r = PlayerTable[m.player];
      // The commander setting decides whose money, experience and skills are read. The items come
      // from the second copy in either case.
      const PlayerAccount::Copy& c = Settings.commander ? m.second : m.first;
      const PlayerAccount::Copy& items = m.second;
      r.pilotsLeft = m.pilots;
      r.money = c.money;
      r.experience = c.experience;
      std::memcpy(r.skills, c.skills, kSkills);
      r.componentCount = r.missileCount = r.upgradeCount = 0;
      // One index runs through all three kinds: with counts of 2, 1 and 3, the components are
      // items 0 and 1, the missile is 2 and the upgrades are 3 to 5.
      int32_t at = 0;
      for (int k = 0; k < items.counts[0]; ++k) r.AddComponent(items.items[at++]);
      for (int k = 0; k < items.counts[1]; ++k) r.AddMissile(items.items[at++]);
      for (int k = 0; k < items.counts[2]; ++k) r.AddUpgrade(items.items[at++]);
      return;
    }
    case kFingerprint: {
      uint32_t word = 0;
      if (!ParseWord(kFingerprint, payload, length, &word)) return Refuse("a fingerprint", 0);
      Platform::MessageBox("Error", "Your GameData.dat does not match the host's!", Platform::kMessageBoxOk);
      return;
    }
    case kBuySkill:
    case kResetSkills: {
      SkillMessage m;
      const bool ok = type == kBuySkill ? ParseBuySkill(payload, length, &m) : ParseResetSkills(payload, length, &m);
      if (!ok) return Refuse("a skill message", 0);
      ApplySkill(type == kResetSkills, m, int32_t(m.player));
      return;
    }
    case kBlackboardStroke:
    case kBlackboardErase: {
      BlackboardMessage m;
      const bool ok = type == kBlackboardStroke ? ParseStroke(payload, length, &m) : ParseErase(payload, length, &m);
      if (!ok) return Refuse("a blackboard message", 0);
      Kernel::MutexLock players(PlayerDataLock());
      Blackboard::Board& b = Blackboard::Of(m.teamOnly);
      if (type == kBlackboardStroke) Blackboard::AddStroke(b, m.from.x, m.from.y, m.to.x, m.to.y);
      else Blackboard::EraseAt(b, m.from);
      return;
    }
    case kRunTurn: {
      if (!ParseTypeOnly(kRunTurn, payload, length)) return Refuse("a run-turn message", 0);
      if (!inMatch) return;
      waitPlayback();
      Kernel::MutexLock phase(GamePhaseLock());
      Kernel::MutexLock objects(Manager::ObjActionLock());
      turnRunning = true;
      if (Game::TheGameThread != nullptr && Game::TheGameThread->IsSleeping()) Game::TheGameThread->RequestWake();
      return;
    }
    case kCatchUpChunk: {
      CatchUpChunk m;
      if (!ParseCatchUpChunk(payload, length, &m)) return Refuse("a catch-up chunk", 0);
      Kernel::MutexLock phase(GamePhaseLock());
      // A copy starts with its first chunk; a single chunk (flag 2 alone) starts one too,
      // so nothing is ever appended to a file left from before.
      const bool fresh = m.flag == 1 || !catchUpStarted.load();
      // Opened and closed again for each chunk, so nothing of the copy stays open between
      // messages.
      FileSys::File file;
      if (!file.Open(Replay::kCatchUpFile, fresh ? FileSys::File::kWrite : FileSys::File::kAppend, false)) {
        Platform::MessageBox("ERROR", "WRITE ACCESS DENIED!", Platform::kMessageBoxOk);
        return;
      }
      file.Write(m.data.data(), uint32_t(m.data.size()));
      file.Close();
      catchUpStarted.store(true);
      if (m.flag == 2) {
        // Both flags are up before the hook runs, since playing the copy may clear the second one
        // through CatchUpPlayed right away.
        awaitingPhase.store(true);
        catchUpUnplayed.store(true);
        if (Hooks.catchUpArrived != nullptr) Hooks.catchUpArrived();
      }
      return;
    }
    case kTurnPhase: {
      uint32_t phaseWord = 0;
      if (!ParseWord(kTurnPhase, payload, length, &phaseWord) || phaseWord > 3) return Refuse("a turn phase", 0);
      if (!inMatch) return;
      while (ReplayPlayback || catchUpUnplayed.load()) std::this_thread::yield();
      Kernel::MutexLock phase(GamePhaseLock());
      awaitingPhase.store(false);
      TurnPhase = phaseWord;
      // While moves are still awaited the joiner has to send one, because the host already counts
      // him. The phase is put to collecting first, as that is where SendMove steps on from. When
      // the turn is already being finished, he reports himself finished instead.
      if (phaseWord != P_WAITING_FOR_READY) {
        TurnPhase = P_COLLECTING_MOVES;
        SendMove(-1, 0);
        TurnPhase = P_MOVE_SENT;
      } else {
        FinishTurn();
      }
      return;
    }
    case kGamePacket:
      Manager::TheObjectManager.OnGamePacket(0, payload, uint32_t(length));
      return;
    default:
      return;
  }
}

}  // namespace

// Lets the held-back messages go; they run with the next message from the host or the next pass of
// the watchdog.
void StartRequestTaken() { startPending.store(false); }

// Applies the purchase here as well as sending it, because the host relays it to everyone except
// the sender. The checks come first, so a purchase that fails is neither sent nor recorded.
bool BuySkillLevels(int32_t skill, int32_t levels) {
  // 127 is the largest number of levels the message's signed byte can carry.
  if (skill < 0 || skill >= kSkills || levels < 1 || levels > 127) return false;
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  if (LocalPlayer < 0 || !SkillAllowed(LocalPlayer, skill, levels)) return false;
  SkillMessage m;
  m.player = uint32_t(LocalPlayer);
  m.skill = int8_t(skill);
  m.levels = int8_t(levels);
  m.commander = Settings.commander;
  Lobby::ReportSkillsBought(skill, levels);
  SendAll(BuildBuySkill(m));
  PlayerRecord& r = PlayerTable[LocalPlayer];
  r.skills[skill] = uint8_t(r.skills[skill] + levels);
  Replay::WriteSkillChange(LocalPlayer, skill, levels, 0);
  RecomputeShipsOf(LocalPlayer);
  return true;
}

bool ResetSkills() {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  // The price taken below has to be covered beforehand, so a reset does not push the money under
  // zero here.
  if (LocalPlayer < 0 || PlayerTable[LocalPlayer].money < 750) return false;
  SkillMessage m;
  m.player = uint32_t(LocalPlayer);
  m.commander = Settings.commander;
  Lobby::ReportSkillsReset();
  SendAll(BuildResetSkills(m));
  PlayerRecord& r = PlayerTable[LocalPlayer];
  std::memset(r.skills, 0, sizeof r.skills);
  Replay::WriteSkillChange(LocalPlayer, 0, 0, 1);
  r.money -= 750;
  RecomputeShipsOf(LocalPlayer);
  return true;
}

namespace {
// A client sends to the host and leaves the choice of receivers to it. The host makes that choice
// here: everyone, or only the players of its own team.
void SendBoard(const Bytes& b, uint8_t teamOnly) {
  Kernel::MutexLock players(PlayerDataLock());
  if (NetworkMode != 2) {
    SendAll(b);
    return;
  }
  for (int32_t i = 1; i < PlayerCount; ++i)
    if (teamOnly == 0 || PlayerTable[i].team == LocalTeam) SendOne(int32_t(PlayerTable[i].networkId), b);
}
}  // namespace

void SendBlackboardStroke(uint8_t teamOnly, const Math::Vector3& from, const Math::Vector3& to) {
  SendBoard(BuildStroke({teamOnly, from, to}), teamOnly);
}

void SendBlackboardErase(uint8_t teamOnly, const Math::Vector3& point) {
  SendBoard(BuildErase({teamOnly, point, {}}), teamOnly);
}

void CatchUpPlayed() { catchUpUnplayed.store(false); }

bool AwaitingTurnPhase() { return awaitingPhase.load(); }

// Sends the ships of one owner as a move: the local player's for squad -1, otherwise those of the
// given squad's owner. Only the first case changes the phase, and the turn is not started here. A
// "to" of 0 reaches everyone, another value one connection. Without a network the ships are still
// placed, and nothing is sent.
void SendMove(int32_t squad, int32_t to) {
  if (ReplayPlayback) return;
  if (squad == -1) {
    // If the own move comes first, the phase goes on to P_MOVE_SENT and the others are awaited. If
    // they were first (P_MOVES_RECEIVED), or nobody else plays, only the turn itself is left to
    // wait for.
    if (TurnPhase == P_COLLECTING_MOVES) {
      TurnPhase = P_MOVE_SENT;
    } else if (TurnPhase == P_MOVES_RECEIVED ||
               (ActivePlayerCount == 1 && (TurnPhase == P_MOVE_SENT || TurnPhase == P_WAITING_FOR_READY))) {
      TurnPhase = P_WAITING_FOR_READY;
    }
  }
  int32_t team = LocalTeam, slot = LocalTeamSlot;
  if (squad >= 0 && squad < Mission::SquadCount) {
    team = Mission::Squads[squad].team;
    slot = Mission::Squads[squad].teamSlot;
  }
  MoveMessage m;
  // Counts all the owner's squads, not just the one asked for, because the loop below gathers all
  // his ships. Clients add this number to the squads they have heard from.
  m.squadCount = uint8_t(CountSquadsOf(team, slot));
  m.player = squad == -1 ? LocalPlayer : int8_t(-4);
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count && int32_t(m.entries.size()) < kMaxMoveEntries; ++i) {
      Ship* s = dynamic_cast<Ship*>(list[i]);
      if (s == nullptr || s->IsDead() || s->GetTeam() != team || s->GetTeamSlot() != slot) continue;
      MoveEntry e;
      e.shipId = s->GetId();
      const Math::Vector3 d = s->GetCurvePoint(2), p = s->GetPosition();
      const Math::Matrix4 r = s->GetRotation();
      e.destX = d.x;
      e.destY = d.y;
      e.posX = p.x;
      e.posY = p.y;
      // ApplyPlacement hands these two to Orient on both ends, so their sign has to stay the one
      // Orient is given everywhere else for a move.
      e.faceX = -r.At(0, 1);
      e.faceY = -r.At(1, 1);
      e.selfDestruct = s->IsSelfDestructSet() ? 1 : 0;
      for (int k = 0; k < 10; ++k) e.launchers[k] = s->GetLauncher(k);
      for (int u = 0; u < 5; ++u) e.upgradeActive[u] = s->IsUpgradeActive(u) ? 1 : 0;
      // No target is an id of 0 in the ship but 0xFFFFFFFF in the message, the value ApplyMove
      // tests for.
      e.target = s->GetTargetId() == 0 ? 0xFFFFFFFFu : s->GetTargetId();
      // The sender's ships stand exactly where the receivers will put them.
      ApplyPlacement(s, e);
      m.entries.push_back(e);
    }
  }
  if (NetworkMode == 0) return;
  const Bytes b = BuildMove(m);
  if (to == 0) SendAll(b);
  else SendOne(to, b);
}

// Reports the own turn as finished and then checks whether that was the last thing missing.
// Without a network nothing is sent; with one active player no message is needed, so the turn
// completes if the game thread sleeps.
void FinishTurn() {
  if (Settings.replication || ReplayPlayback) return;
  Kernel::MutexLock phase(GamePhaseLock());
  if (NetworkMode != 0) SendAll(BuildPlayerByte(kTurnFinished, LocalPlayer));
  CompleteIfReady();
}

void SendTurnStart() {
  if (NetworkMode == 2) SendAll(BuildTypeOnly(kRunTurn));
}

void StartTurn() {
  Kernel::MutexLock phase(GamePhaseLock());
  // Alone there is no move of another player to count, so the phase is set here.
  if (ActivePlayerCount == 1) TurnPhase = P_WAITING_FOR_READY;
  // A client normally waits for the host's run-turn message. Once there is a winner OnTurnStarting
  // sends none any more, so each machine then wakes its own game thread.
  if (NetworkMode == 1 && !ReplayPlayback && Game::WinnerTeam < 0) return;
  if (Game::TheGameThread != nullptr) Game::TheGameThread->RequestWake();
}

// Last step before a live turn is simulated. The host adds the moves of squads without a player,
// then the snapshot is recorded, and the host tells the clients to run the turn. In a playback
// nothing is sent or recorded.
void OnTurnStarting() {
  if (!ReplayPlayback) turnRunning = true;
  if (ReplayPlayback || Game::WinnerTeam >= 0) return;
  // The host moves the squads that no player holds.
  if (NetworkMode == 2) {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    for (int32_t q = 0; q < Mission::SquadCount; ++q) {
      const Mission::SquadRecord& s = Mission::Squads[q];
      bool held = false;
      for (int32_t p = 0; p < PlayerCount && !held; ++p)
        held = PlayerTable[p].squad != 255 && PlayerTable[p].team == s.team && PlayerTable[p].teamSlot == s.teamSlot;
      // An owner with several squads is served once, at the first of them: if squads 3 and 5 share
      // an owner without a player, 3 sends the ships of both and 5 is skipped.
      for (int32_t j = 0; j < q && !held; ++j) held = Mission::Squads[j].team == s.team && Mission::Squads[j].teamSlot == s.teamSlot;
      if (!held) SendMove(q, 0);
    }
  }
  // The order matters. SendMove also places the ships on this machine, so the snapshot has to
  // follow it, and the run-turn message comes last so that the clients have every move before they
  // simulate.
  Replay::WriteShipSnapshot();
  SendTurnStart();
}

void AnnouncePilotsLost(int32_t player) {
  if (!Settings.commander || Settings.sandbox || player < 0 || player >= kComputer) return;
  Kernel::MutexLock players(PlayerDataLock());
  PlayerRecord& r = PlayerTable[player];
  // The count goes on below zero but not below -128. The message appears on each loss that leaves
  // fewer than 1, not just the first.
  if (r.pilotsLeft > -128) --r.pilotsLeft;
  if (r.pilotsLeft < 1) {
    const GameFx::Colour c = GameFx::TeamColour(r.team);
    auto line = std::make_unique<Events::Record>(10.0f, std::make_unique<Events::Text>(r.name, c.r, c.g, c.b),
                                                 std::make_unique<Events::Text>(" has lost all pilots!", 1.0f, 1.0f, 0.0f));
    Events::Add(std::move(line));
  }
  if (player == LocalPlayer) Lobby::ReportPilotLost(Lobby::OwnLobbyId());
}

// Keeps a playback going: each simulated turn sets off the next. The hook runs before that, so it
// sees the turn just played.
void OnTurnSimulated() {
  if (!ReplayPlayback) return;
  if (Hooks.replayTurnSimulated != nullptr) Hooks.replayTurnSimulated();
  Replay::PlayTurn();
}

void SendSquadEdit() {
  Kernel::MutexLock players(PlayerDataLock());
  const int32_t squad = Player(LocalPlayer).squad;
  // 255 means that no squad was chosen, and then there is nothing to send.
  if (squad == 255 || squad >= Mission::SquadCount) return;
  const Mission::SquadRecord& q = Mission::Squads[squad];
  SquadEdit m;
  m.squad = uint8_t(squad);
  m.team = uint8_t(q.team);
  // The message has room for five ships; a squad of 7 would send its first 5.
  m.shipCount = uint8_t(q.shipCount > 5 ? 5 : q.shipCount);
  for (int k = 0; k < m.shipCount; ++k) {
    std::memcpy(&m.words[k][0], &q.offsets[k][0], 4);
    std::memcpy(&m.words[k][1], &q.offsets[k][1], 4);
    std::memcpy(m.names[k], q.designNames[k], 32);
  }
  SendAll(BuildSquadEdit(m));
}

void SendMap(int32_t to) {
  if (NetworkMode != 2) return;
  const std::vector<uint8_t> payload = BuildWorldBlock();
  // Clients refuse a mission beyond this size, so none of it is sent.
  if (payload.size() > kWorldBlockCapacity) return;
  size_t at = 0;
  do {
    // The loop body runs at least once, so even a mission that fits in one chunk gives the client
    // its opening and closing flags, here both in one (2 + 1 = 3).
    MissionChunk c;
    const size_t len = std::min(payload.size() - at, size_t(kMissionChunkBytes));
    c.flags = uint8_t((at == 0 ? 2 : 0) | (at + len >= payload.size() ? 1 : 0));
    c.data.assign(payload.begin() + long(at), payload.begin() + long(at + len));
    const Bytes b = BuildMissionChunk(c);
    if (to == 0) SendAll(b);
    else SendOne(to, b);
    at += len;
  } while (at < payload.size());
}

// Here -1 stands for everyone, unlike SendMap and SendMove, where 0 does.
void SendSettings(int32_t to) {
  const Bytes b = BuildSettings(Settings);
  if (to == -1) SendAll(b);
  else SendOne(to, b);
}

void SendNotReady() {
  SendAll(BuildPlayerByte(kNotReady, LocalPlayer));
  Kernel::MutexLock players(PlayerDataLock());
  if (LocalPlayer >= 0) WaitFlags[LocalPlayer] = 0;
}

void SendReturnedToWaitRoom() {
  SendAll(BuildPlayerByte(kBackInWaitRoom, LocalPlayer));
  Kernel::MutexLock players(PlayerDataLock());
  if (LocalPlayer >= 0) WaitFlags[LocalPlayer] = 3;
}

void ToggleReady() {
  if (LocalPlayer < 0) return;
  if (WaitFlags[LocalPlayer] != 1) {
    SendAll(BuildWord(kReady, uint32_t(LocalPlayer)));
    {
      Kernel::MutexLock players(PlayerDataLock());
      WaitFlags[LocalPlayer] = 1;
    }
    // Declaring oneself ready also sends the ships of the squad as they stand, so the others have
    // them before the match can start.
    SendSquadEdit();
  } else {
    SendNotReady();
  }
}

// Starts the match on the host and the clients. Squad and settings go ahead of the start message,
// because a client holds back what comes after it until the start has been taken up.
void StartGameFromWaitRoom(uint32_t seed) {
  SendSquadEdit();
  SendSettings(-1);
  SendAll(BuildWord(kStartMatch, seed));
  InstallReplication();
  Kernel::MutexLock phase(GamePhaseLock());
  // Uses the same seed the clients were sent, so that the squads drawn in StartMatch come out
  // alike.
  StartMatch(seed, 0);
  TurnPhase = P_COLLECTING_MOVES;
}

// A client only asks: its table changes when the host's message comes back. The host enters its
// own choice first and then tells the others; if the squad is taken it sends nothing.
void SendSquadChoice(int32_t squad) {
  SquadChoice m;
  m.player = LocalPlayer;
  m.squad = squad;
  if (NetworkMode == 2) {
    // The host's own choice is decided here, as the host decides every other's.
    Kernel::MutexLock players(PlayerDataLock());
    if (squad != -1)
      for (int32_t i = 0; i < kComputer; ++i)
        if (PlayerTable[i].squad == uint8_t(squad)) return;
    PlayerTable[0].squad = uint8_t(squad);
  }
  SendAll(BuildSquadChoice(m));
}

void SendChat(const char* text) {
  // A command for the lobby server, not a line for the match.
  if (text != nullptr && text[0] == '/') {
    Lobby::ReportChatCommand(text);
    return;
  }
  ChatMessage m;
  m.player = LocalPlayer;
  m.text = text;
  SendAll(BuildChat(m));
  Kernel::MutexLock players(PlayerDataLock());
  // The host relays a line to everyone but its sender, so the sender adds it himself.
  ShowChatLine(LocalPlayer, text, 1, 1, 1);
}

void SendEndMatch() {
  if (NetworkMode == 2) SendAll(BuildTypeOnly(kEndOfMatch));
}

// Only sends the request. The item is not fitted here, and the host's relay leaves out the player
// who sent it.
void SendEquipItem(uint32_t shipId, int32_t itemIndex, int32_t slot) {
  if (ReplayPlayback) return;
  EquipItem m;
  m.player = LocalPlayer;
  m.shipId = shipId;
  m.itemIndex = uint8_t(itemIndex);
  m.slot = uint8_t(slot);
  SendAll(BuildEquipItem(m));
}

// Puts a line at the top of the chat list and on the console. A player of -1, as Report passes,
// gives a line without a name in front.
void ShowChatLine(int32_t player, const char* text, float r, float g, float b) {
  std::string shown = text != nullptr ? text : "";
  bool team = false;
  // The mark is three characters, a backslash, the letter t and a space, not a tab. They are
  // removed before the line is shown.
  if (shown.compare(0, 3, "\\t ") == 0) {
    team = true;
    shown.erase(0, 3);
    // A team line is sent to everyone like any other; each machine drops it here if the sender is
    // on another team.
    if (player >= 0 && Player(player).team != Player(LocalPlayer).team) return;
  }
  if (player >= 0) shown = std::string(Player(player).name) + " : " + shown;
  // Goes from the end to the front, so that no line is overwritten before it has been moved.
  for (int32_t i = kChatLines - 1; i > 0; --i) ChatLines[i] = ChatLines[i - 1];
  ChatLine& line = ChatLines[0];
  line = ChatLine();
  std::strncpy(line.text, shown.c_str(), sizeof line.text - 1);
  line.r = r;
  line.g = g;
  line.b = b;
  line.time = Window::SharedRunningSeconds();  // network threads add lines too
  // A team line is drawn in the colour of the sender's squad's team.
  if (team && player >= 0) {
    const uint8_t squad = Player(player).squad;
    if (squad != 255 && squad < Mission::SquadCount) {
      const GameFx::Colour c = GameFx::TeamColour(Mission::Squads[squad].team);
      line.r = c.r;
      line.g = c.g;
      line.b = c.b;
    }
  }
  Console::Printf("%s\n", line.text);
}


// Builds the match from the mission, the settings and the seed. Every machine has to arrive at the
// same world, so the number and order of the random draws are part of the result: a draw added on
// one machine only would shift all later ones. A nonzero replay writes no header and leaves
// ActivePlayerCount as it is.
void StartMatch(uint32_t seed, uint8_t replay) {
  // "GamePhase" is held by every caller; the objects and then the players, in that order.
  Kernel::MutexLock objectLock(Manager::ObjActionLock());
  PlayerDataLock().Lock();
  if (TurnCounter != -1) {
    Platform::MessageBox("Error", "Illegal game running!", Platform::kMessageBoxOk);
    // EndMatch reads ReplayPlayback to tell a live match from a playback, so it has to run before
    // the new value is stored below.
    EndMatch();
  }
  ReplayPlayback = replay;
  turnRunning = false;
  if (WorldServices::computerMatchStarted != nullptr) WorldServices::computerMatchStarted();
  Blackboard::ClearStrokes();
  Game::WinnerTeam = -1;
  Game::TurnsAfterWin = -1;
  World::SetDefaultLayout();
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Manager::TheObjectManager.RemoveAll();
    Manager::TheObjectManager.SetNextId(0);
  }
  // A mission with a script makes the match a sandbox (no rewards, no lobby reports).
  if (!Mission::ScriptSource.empty()) {
    Settings.sandbox = 1;
    SendSettings(-1);
  }
  // Has to come before the computer's skills and the missing squads are drawn.
  if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(seed);
  // The match starts on an empty particle table: nothing of the screens before (the menu
  // backdrop's trails) lives on over the field.
  GameFx::ClearParticles();
  // The script compiler takes the mission's text over; a script that does not compile leaves
  // the match without one.
  World::CompileMissionScript();
  World::CreateMapFeatures();
  if (!replay) {
    ActivePlayerCount = PlayerCount;
    Replay::WriteReplayHeader(seed);
  }
  NumRcvd = ReadyCount = 0;

  // The computer's strength.
  const int32_t d = 10 - int32_t(Settings.difficulty / 10.0f);
  // The record after the players' places is the computer's. At a difficulty of 30, d is 7: scanner
  // 14, smuggler 7, then 3 * 7 / 2 = 10 single levels on skills drawn at random, and 2800
  // experience outside commander games.
  PlayerRecord& computer = PlayerTable[kComputer];
  std::memset(computer.skills, 0, sizeof computer.skills);
  computer.skills[kScanner] = uint8_t(2 * d);
  computer.skills[kSmuggler] = uint8_t(d);
  for (int32_t k = 0; k < 3 * d / 2; ++k) ++computer.skills[Game::RandInt(0, 8)];
  computer.experience = Settings.commander ? 0 : uint32_t(400 * d);

  LocalTeam = LocalTeamSlot = -1;
  // Squad owners: linked squads and squads sharing a link share an owner.
  for (int32_t i = 0; i < Mission::SquadCount; ++i) {
    // Owners are numbered within a team by counting the squads before: three squads of a team
    // without links get slots 0, 1 and 2. A linked squad takes over its partner's slot but still
    // counts for those after it, so a number may be skipped.
    Mission::SquadRecord& si = Mission::Squads[i];
    int32_t slot = 0;
    bool found = false;
    for (int32_t j = 0; j < i && !found; ++j) {
      const Mission::SquadRecord& sj = Mission::Squads[j];
      // A direct link works in either direction. It is tested before the teams are compared,
      // because the later squad takes its partner's team as well.
      if (sj.linkedSquad == i || si.linkedSquad == j) {
        si.team = sj.team;
        slot = sj.teamSlot;
        found = true;
        break;
      }
      if (sj.team != si.team) continue;
      bool shared = false;
      // Finds out whether both squads link to the same squad k, wherever k stands in the mission.
      // A negative link matches no k.
      for (int32_t k = 0; k < Mission::SquadCount && !shared; ++k) shared = si.linkedSquad == k && sj.linkedSquad == k;
      if (shared) {
        slot = sj.teamSlot;
        found = true;
        break;
      }
      ++slot;
    }
    si.teamSlot = slot;
  }
  // Squads for players who chose none, drawn after the seed so every machine draws alike.
  for (int32_t p = 0; p < PlayerCount; ++p) {
    if (PlayerTable[p].squad != 255) continue;
    std::vector<bool> aside(size_t(Mission::SquadCount), false);
    int32_t free = Mission::SquadCount;
    for (int32_t q = 0; q < Mission::SquadCount; ++q) {
      bool held = false;
      // The table is read afresh for each player, so a squad just drawn for an earlier player
      // counts as held.
      for (int32_t i = 0; i < PlayerCount && !held; ++i) held = PlayerTable[i].squad == q;
      const int32_t link = Mission::Squads[q].linkedSquad;
      bool linkHeld = false;
      for (int32_t i = 0; i < PlayerCount && link >= 0 && !linkHeld; ++i) linkHeld = PlayerTable[i].squad == link;
      if (held) --free, aside[size_t(q)] = true;
      if (linkHeld) --free, aside[size_t(q)] = true;
      if (Mission::Squads[q].unpickable) --free, aside[size_t(q)] = true;
    }
    if (free <= 0) continue;
    // r counts down over the squads that are still open: with squad 1 of four held and r at 1,
    // squad 0 lowers it to 0, squad 1 is passed over and squad 2 is taken.
    int32_t r = Game::RandInt(0, free);
    for (int32_t q = 0; q < Mission::SquadCount && q < 256; ++q) {
      if (aside[size_t(q)]) continue;
      if (r == 0) {
        PlayerTable[p].squad = uint8_t(q);
        break;
      }
      --r;
    }
  }
  // Everyone starts without a team; the loop over the squads below fills in team and slot for
  // those who hold one.
  for (int32_t p = 0; p < PlayerCount; ++p) {
    PlayerTable[p].team = -1;
    PlayerTable[p].teamSlot = 255;
    PlayerTable[p].moveState = 0;
  }
  // The map's features, then the ships, as every machine of the match makes them.
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    World::CreateMapFeatures();
  }
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    const Mission::SquadRecord& s = Mission::Squads[q];
    for (int32_t p = 0; p < PlayerCount; ++p) {
      if (PlayerTable[p].squad != q) continue;
      PlayerTable[p].team = int8_t(s.team);
      PlayerTable[p].teamSlot = uint8_t(s.teamSlot);
      if (p == LocalPlayer) {
        LocalTeam = s.team;
        LocalTeamSlot = s.teamSlot;
      }
    }
    // A squad with a later arrival turn has its owner now but gets no ships here.
    if (s.arrivalTurn < 1) {
      Kernel::MutexLock objects(Manager::ObjActionLock());
      World::CreateShips(q);
    }
  }
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    World::CreateCaptureThePod();
  }
  // Anything but -1 tells the message handlers that a match is running, so it is set after the
  // squads have owners and ships.
  TurnCounter = 1;
  if (Game::TheGameThread != nullptr) Game::TheGameThread->Sleep(-1);
  for (int32_t p = 0; p < PlayerCount; ++p) WaitFlags[p] = 2;
  // Released by hand so that the hook runs without "PlayerData". The objects stay locked until the
  // function returns.
  PlayerDataLock().Unlock();
  if (Hooks.matchStarted != nullptr) Hooks.matchStarted();
}

// Ends a live match or a playback. The game thread is put to sleep first, then the ships are gone
// through, and only after that is TurnCounter cleared.
void EndMatch() {
  if (WorldServices::computerMatchEnded != nullptr) WorldServices::computerMatchEnded();
  Game::TurnsAfterWin = 0;
  if (Game::TheGameThread != nullptr && !Game::TheGameThread->IsSleeping()) Game::TheGameThread->Sleep(-1);
  // A playback returns no items and sends or reports nothing; it is not a match of the players now
  // in the table.
  const bool live = ReplayPlayback == 0;
  if (live) {
    // Every ship's components go back to its owner; the lobby hears of the end, and from
    // the host of the results.
    Kernel::MutexLock phase(GamePhaseLock());
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    // Marks the teams that still have a ship among the objects; the host hands this to the lobby
    // with the results.
    uint8_t present[8] = {};
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      Ship* ship = dynamic_cast<Ship*>(list[i]);
      if (ship == nullptr) continue;
      Game::ReturnComponentsToInventory(ship, 1, 0);
      if (ship->GetTeam() >= 0 && ship->GetTeam() < 8) present[ship->GetTeam()] = 1;
    }
    if (NetworkMode != 0) Lobby::ReportMatchEnded(Lobby::OwnLobbyId());
    if (NetworkMode == 2 && (Mission::GameType == 0 || Mission::GameType == 2) && Lobby::LobbyActive())
      Lobby::ReportMatchResults(present);
  }
  // StartMatch takes any other value as a match still running.
  TurnCounter = -1;
  Replay::Close();
  if (ReplayPlayback == 0 || ReplayPlayback == 1) {
    if (live && NetworkMode != 0) SendReturnedToWaitRoom();
  }
  {
    Kernel::MutexLock players(PlayerDataLock());
    // Cleared over all the players' places, not just those in use, because the search for a taken
    // squad goes through all of them.
    for (int32_t p = 0; p < kComputer; ++p) PlayerTable[p].squad = 255;
  }
  if (Hooks.matchEnded != nullptr) Hooks.matchEnded();
}

}  // namespace Match
