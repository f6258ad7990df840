// The message table of the match protocol: what the host and a client do with each message
// they receive, and the senders of the messages that are not the turn's.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/match/Blackboard.h"
#include "game/match/Links.h"
#include "game/match/LobbyReports.h"
#include "game/match/MatchWorld.h"
#include "game/match/NamedCalls.h"
#include "game/match/Replay.h"
#include "game/match/SessionInternal.h"
#include "game/match/UpdateList.h"
#include "game/world/Asteroids.h"
#include "game/world/Fx.h"
#include "game/world/Links.h"
#include "game/world/GameThread.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"

namespace Match {

ChatLine ChatLines[kChatLines];

namespace Internal {

std::atomic<bool> startPending{false};
std::atomic<bool> catchUpPending{false};
std::atomic<bool> awaitingPhase{false};
std::atomic<bool> hostileHost{false};

namespace {

std::vector<uint8_t> missionBuffer;
bool missionStarted = false;
std::deque<Bytes> heldBack;  // client messages held back, under the session lock

// Held back at most: far more than the turn messages a catch-up or a start waits with.
constexpr size_t kMostHeldBack = 4096;

// The catch-up copy of a running match: taken from the connection until the chunk flagged
// last, never more than the host's copy can hold. Under the session lock.
enum class CatchUp { kClosed, kOpen, kReceiving, kArrived };
CatchUp catchUp = CatchUp::kClosed;
size_t catchUpBytes = 0;

// Resyncs and removals waiting for the main thread, and the session they came in: one left
// from an ended session finds another number and does nothing.
constexpr int32_t kMostWorldChanges = 4096;
std::atomic<int32_t> worldChangesWaiting{0};
std::atomic<uint32_t> session{0};

void QueueWorldChange(std::function<void()> change) {
  const uint32_t from = session.load();
  worldChangesWaiting.fetch_add(1);
  GameThread::QueueBetweenTurns([from, change = std::move(change)] {
    if (session.load() != from) return;
    worldChangesWaiting.fetch_sub(1);
    change();
  });
}

// The catch-up window closes on anything that only comes after a join: the player list, the
// mission, the start.
void CloseCatchUp() {
  if (catchUp == CatchUp::kOpen || catchUp == CatchUp::kReceiving) catchUp = CatchUp::kClosed;
}

// Message 13; false when it fits nothing here (no ship of that id, no such item, another
// player's ship, a slot of another kind): then it is neither recorded nor relayed.
bool ApplyEquip(const EquipItem& m) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  Ship* ship = FindShip(m.shipId);
  if (ship == nullptr || m.player < 0 || m.player >= PlayerCount) return false;
  PlayerRecord& r = PlayerTable[m.player];
  const int32_t i = m.itemIndex;
  if (i >= r.componentCount + r.missileCount + r.upgradeCount || i >= kItemPlaces) return false;
  // Items are fitted only to the player's own ships, at a slot of the item's kind.
  if (ship->GetTeam() != r.team || ship->GetTeamSlot() != r.teamSlot) return false;
  const int32_t slots = i < r.componentCount ? 40 : (i - r.componentCount < r.missileCount ? 40 : 5);
  if (m.slot >= slots) return false;
  Replay::WriteEquipItem(m.shipId, m.slot, m.player, m.itemIndex);
  const Items::ItemCode item = r.items[i];
  if (i < r.componentCount) {
    // One more installation counted (the list of 20 may be full; that changes nothing).
    ship->TryAddInstallation(m.slot / 10, m.slot % 10);
    ship->SetComponent(m.slot / 10, m.slot % 10, item, true);
    r.RemoveItem(i, 1);
  } else if (i - r.componentCount < r.missileCount) {
    ship->SetMissileSlot(m.slot, item, false);
    r.RemoveItem(i, 2);
  } else {
    ship->SetUpgradeItem(m.slot % 5, item);
    r.RemoveItem(i, 3);
  }
  return true;
}

bool SkillAllowed(int32_t player, int32_t skill, int32_t levels) VQ_REQUIRES(PlayerDataLock()) {
  const PlayerRecord& r = PlayerTable[player];
  int32_t cost = 0;
  for (int32_t k = 0; k < levels; ++k) cost += r.skills[skill] + k + 1;
  return GetSkillPointsUsed(player) + cost <= GetSkillPointsAvailable(player);
}

void RecomputeShipsOf(int32_t player) VQ_REQUIRES(PlayerDataLock()) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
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
  RecomputeShipsOf(player);
  return changed;
}

// Message 12: the squad's team, ship count, ship words and names go into the squad table.
void StoreSquadEdit(const SquadEdit& m) {
  Mission::SquadRecord& q = Mission::Squads[m.squad];
  q.team = m.team;
  q.shipCount = m.shipCount;
  for (int k = 0; k < m.shipCount; ++k) {
    std::memcpy(&q.offsets[k][0], &m.words[k][0], 4);
    std::memcpy(&q.offsets[k][1], &m.words[k][1], 4);
    std::memcpy(q.designNames[k], m.names[k], 32);
  }
}

// Messages 16 and 17: the named asteroids (16) or missiles (17) are placed, turned so that
// their Y axis points along minus the facing, and given the velocity. Between turns.
void ApplyResync(uint8_t type, const Resync& m) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  for (int i = 0; i < m.count; ++i) {
    Manager::BasicObj* o = Manager::TheObjectManager.FindById(m.ids[i]);
    const bool ofKind = type == kAsteroidResync ? dynamic_cast<Asteroids::Asteroid*>(o) != nullptr
                                                : dynamic_cast<Missile*>(o) != nullptr;
    if (!ofKind) continue;
    o->SetPosition(m.x[i], m.y[i], 0.0f);
    const Math::Vector3 y(-m.faceX[i], -m.faceY[i], 0.0f);
    const Math::Vector3 x = Math::Vector3::Cross(y, Math::Vector3(0.0f, 0.0f, 1.0f));
    o->SetRotation(Math::Matrix4(x.x, y.x, 0.0f, 0.0f, x.y, y.y, 0.0f, 0.0f, x.z, y.z, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
    o->SetVelocity(m.velX[i], m.velY[i], 0.0f);
  }
}

}  // namespace

uint32_t Fingerprint() { return Lobby::ComputeChecksumRecord("gamedata.dat").checksum; }

// Messages that wait for the main thread: everything while a start request is not taken
// up, and the turn and player-list messages from the arrival of a catch-up copy to the end
// of its playback (and during any playback). They are held back in order, never waited for
// on the service thread, which must go on serving the connection: the main thread takes them
// up once they may run (the start taken, the playback ended), and so does whichever thread
// looks next.
bool MustWait(uint8_t type) {
  if (startPending.load()) return true;
  if (!catchUpPending.load() && !ReplayPlayback) return false;
  return type == kMove || type == kPlayerList || type == kTurnFinished || type == kRunTurn || type == kTurnPhase ||
         type == kPlayerLeft || type == kPlayerJoined;
}

void HoldBack(const uint8_t* payload, int32_t length) {
  if (hostileHost.load()) return;
  if (heldBack.size() >= kMostHeldBack) return Refuse("a message past the held-back ones", 0);
  heldBack.emplace_back(payload, payload + length);
}

bool HoldingBack() { return !heldBack.empty(); }

void RunHeldBack() {
  while (!heldBack.empty() && !MustWait(heldBack.front()[0])) {
    const Bytes b = std::move(heldBack.front());
    heldBack.pop_front();
    HandleClientMessage(b.data(), int32_t(b.size()));
  }
}

void PlaybackEnded() {
  const uint32_t from = session.load();
  GameThread::QueueBetweenTurns([from] {
    Kernel::MutexLock hold(SessionLock());
    if (session.load() != from || ReplayPlayback) return;
    catchUpPending.store(false);
    RunHeldBack();
  });
}

void OpenCatchUp() {
  catchUp = CatchUp::kOpen;
  catchUpBytes = 0;
}

void LeaveHostileHost(const char* what) {
  if (hostileHost.exchange(true)) return;
  heldBack.clear();
  Console::Printf("Match: the host is hostile (it sent %s): leaving the match\n", what);
  const std::string text = std::string("The host is hostile: it sent ") + what + ". You have left the match.";
  Platform::MessageBox("Error", text.c_str(), Platform::kMessageBoxOk);
}

void ResetMessageState() {
  session.fetch_add(1);
  worldChangesWaiting.store(0);
  startPending.store(false);
  catchUpPending.store(false);
  awaitingPhase.store(false);
  hostileHost.store(false);
  catchUp = CatchUp::kClosed;
  catchUpBytes = 0;
  missionStarted = false;
  missionBuffer.clear();
  heldBack.clear();
}

void HandleClientMessage(const uint8_t* payload, int32_t length) {
  // Nothing more is taken from a host that has proven hostile.
  if (hostileHost.load()) return;
  const uint8_t type = payload[0];
  // Before the match exists here (and before its catch-up copy arrives) the turn messages
  // belong to a match this machine does not have; the catch-up repeats what matters. The
  // turn's messages never come during a playback: they are held back until its end.
  const bool inMatch = TurnCounter != -1 || catchUp == CatchUp::kReceiving || catchUp == CatchUp::kArrived;
  switch (type) {
    case kMove: {
      MoveMessage m;
      if (!ParseMove(payload, length, &m)) return Refuse("a move", 0);
      if (!inMatch) return;
      ClientMove(std::move(m));
      return;
    }
    case kPlayerList: {
      PlayerListMessage m;
      if (!ParsePlayerList(payload, length, &m)) return Refuse("a player list", 0);
      Kernel::MutexLock players(PlayerDataLock());
      // This machine is the list's last player: a list that would leave the table empty names
      // no local player.
      if ((m.reset || PlayerCount == 0) && m.entries.empty()) return Refuse("an empty player list", 0);
      // A list that would fill the table past its players is refused whole.
      if ((m.reset ? 0 : PlayerCount) + int32_t(m.entries.size()) > kComputer)
        return Refuse("a player list past the table's players", 0);
      CloseCatchUp();
      if (m.reset) PlayerCount = ActivePlayerCount = 0;
      for (const PlayerListEntry& e : m.entries) {
        ++PlayerCount;
        ++ActivePlayerCount;
        PlayerTable[e.player] = e.record;
        WaitFlags[e.player] = e.waitFlag;
        // A joiner of a running match continues the caught-up recording with its own
        // arrival, where the host's recording has it.
        if (!m.reset && TurnCounter != -1 && !ReplayPlayback) Replay::WriteLogIn(e.record.name);
      }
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
      CloseCatchUp();
      InstallReplication();
      Kernel::MutexLock phase(GamePhaseLock());
      startPending.store(true);
      ToScreens().StartRequested(seed);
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
      ClientTurnFinished(who);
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
      StoreSquadEdit(m);
      return;
    }
    case kEquipItem: {
      EquipItem m;
      if (!ParseEquipItem(payload, length, &m)) return Refuse("an equip message", 0);
      if (!ApplyEquip(m)) return Refuse("an equip that fits no ship or item", 0);
      return;
    }
    case kMissionChunk: {
      MissionChunk m;
      if (!ParseMissionChunk(payload, length, &m)) return Refuse("a mission chunk", 0);
      // The mission of a running match stays as it began on every machine.
      if (inMatch) return Refuse("a mission chunk during the match", 0);
      const bool first = (m.flags & 2) != 0;
      if (!first && !missionStarted) return Refuse("a mission chunk out of order", 0);
      if ((first ? 0 : missionBuffer.size()) + m.data.size() > kWorldBlockCapacity)
        return Refuse("a mission chunk past 400000 bytes", 0);
      CloseCatchUp();
      Kernel::MutexLock phase(GamePhaseLock());
      Kernel::MutexLock players(PlayerDataLock());
      for (int32_t i = 0; i < kComputer; ++i) PlayerTable[i].squad = 255;
      if (first) {
        missionBuffer.clear();
        missionStarted = true;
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
      {
        Kernel::MutexLock players(PlayerDataLock());
        Settings = s;
      }
      // The host's difficulty is this machine's setting too (its wait room shows it).
      World::ToComputers().SetDifficulty(s.difficulty);
      return;
    }
    case kAsteroidResync:
    case kMissileResync: {
      Resync m;
      if (!ParseResync(type, payload, length, &m)) return Refuse("a resync", 0);
      if (worldChangesWaiting.load() >= kMostWorldChanges) return Refuse("a resync past those waiting for the turn's end", 0);
      // The world changes between turns, on the main thread; this thread goes on serving.
      QueueWorldChange([type, m] { ApplyResync(type, m); });
      return;
    }
    case kRemoveObject: {
      uint32_t id = 0;
      if (!ParseWord(kRemoveObject, payload, length, &id)) return Refuse("a removal", 0);
      if (worldChangesWaiting.load() >= kMostWorldChanges) return Refuse("a removal past those waiting for the turn's end", 0);
      QueueWorldChange([id] {
        Kernel::MutexLock phase(GamePhaseLock());
        Kernel::MutexLock objects(Manager::ObjActionLock());
        Kernel::MutexLock players(PlayerDataLock());
        if (Manager::BasicObj* o = Manager::TheObjectManager.FindById(id)) Manager::TheObjectManager.RemoveObject(o, 0);
      });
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
      // Everything from one profile: the commander one in commander mode.
      const PlayerAccount::Copy& c = Settings.commander ? m.second : m.first;
      r.pilotsLeft = m.pilots;
      r.money = c.money;
      r.experience = c.experience;
      std::memcpy(r.skills, c.skills, kSkills);
      r.componentCount = r.missileCount = r.upgradeCount = 0;
      int32_t at = 0;
      for (int k = 0; k < c.counts[0]; ++k) r.AddComponent(c.items[at++]);
      for (int k = 0; k < c.counts[1]; ++k) r.AddMissile(c.items[at++]);
      for (int k = 0; k < c.counts[2]; ++k) r.AddUpgrade(c.items[at++]);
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
      ClientRunTurn();
      return;
    }
    case kCatchUpChunk: {
      CatchUpChunk m;
      if (!ParseCatchUpChunk(payload, length, &m)) return Refuse("a catch-up chunk", 0);
      // An honest host sends its copy only to a player joining its running match, from its
      // first chunk (flag 1, or a single chunk flagged last) to its last, and never more than
      // its copy holds: anything else only fills this machine's disk.
      const bool fresh = catchUp == CatchUp::kOpen && m.flag != 0;
      if (!fresh && !(catchUp == CatchUp::kReceiving && m.flag != 1))
        return LeaveHostileHost("catch-up chunks outside a join");
      if ((fresh ? 0 : catchUpBytes) + m.data.size() > Replay::kMirrorBytes)
        return LeaveHostileHost("a catch-up copy of more than 512000 bytes");
      // A copy starts with its first chunk, so nothing is ever appended to a file left from before.
      if (fresh) Replay::CatchUpCopyStarts();
      FileSys::File file;
      if (!file.Open(Replay::kCatchUpFile, fresh ? FileSys::File::kWrite : FileSys::File::kAppend, false)) {
        Platform::MessageBox("ERROR", "WRITE ACCESS DENIED!", Platform::kMessageBoxOk);
        return;
      }
      file.Write(m.data.data(), uint32_t(m.data.size()));
      if (!file.Close()) Replay::CatchUpCopyCut(file.ErrorText());
      catchUpBytes = (fresh ? 0 : catchUpBytes) + m.data.size();
      catchUp = CatchUp::kReceiving;
      if (m.flag == 2) {
        catchUp = CatchUp::kArrived;
        awaitingPhase.store(true);
        catchUpPending.store(true);
        ToScreens().CatchUpArrived();
      }
      return;
    }
    case kTurnPhase: {
      uint32_t phaseWord = 0;
      if (!ParseWord(kTurnPhase, payload, length, &phaseWord) || phaseWord > 3) return Refuse("a turn phase", 0);
      if (!inMatch) return;
      Kernel::MutexLock phase(GamePhaseLock());
      // The phase is told once, to a joiner that has caught up.
      if (!awaitingPhase.load()) return Refuse("a turn phase out of a catch-up", 0);
      awaitingPhase.store(false);
      SetTurnPhase(phaseWord);
      if (phaseWord != P_WAITING_FOR_READY) {
        SetTurnPhase(P_COLLECTING_MOVES);
        SendMove(-1, 0);
        SetTurnPhase(P_MOVE_SENT);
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

}  // namespace Internal

using namespace Internal;

void OnHostGameMessage(int32_t slot, const uint8_t* payload, int32_t length) {
  if (Network::Network::CallbackSource() != nullptr && Network::Network::CallbackSource() != peer.load()) return;
  HandleQueuedEvents();
  Kernel::MutexLock session(SessionLock());
  if (payload == nullptr || length < 1 || slot <= 0 || slot >= kMaxSlots) return;
  lastHeard[slot].store(NowMs());
  // The sender's seat is read, and stays, under "GamePhase": a completed turn's pending leaves
  // (on the main thread, too) give a leaver's seat to the last player and renumber the seats.
  Kernel::MutexLock phase(GamePhaseLock());
  int32_t sender = -1, seats = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    sender = NetIdToPlayer[slot];
    seats = PlayerCount;
  }
  if (sender < 0) return Refuse("a message before the join", slot);
  // A seat past the player table is no player's: it plays no part in the match.
  if (sender >= seats) return Refuse("a message from a seat past the player table", slot);
  const uint8_t type = payload[0];
  switch (type) {
    case kMove: {
      MoveMessage m;
      if (!ParseMove(payload, length, &m)) return Refuse("a move", slot);
      HostMove(slot, sender, std::move(m));
      return;
    }
    case kSquadChoice: {
      SquadChoice m;
      if (!ParseSquadChoice(payload, length, &m) || m.squad >= Mission::SquadCount) return Refuse("a squad choice", slot);
      if (PlaysRunningMatch(sender)) return Refuse("a squad choice during the match", slot);
      Kernel::MutexLock players(PlayerDataLock());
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
      const bool ok = type == kReady ? ParseWord(kReady, payload, length, &word) : ParsePlayerByte(type, payload, length, &who);
      if (!ok) return Refuse("a wait-room flag", slot);
      if (PlaysRunningMatch(sender)) return Refuse("a wait-room flag during the match", slot);
      Kernel::MutexLock players(PlayerDataLock());
      SendAllBut(slot, type == kReady ? BuildWord(kReady, uint32_t(sender)) : BuildPlayerByte(type, int8_t(sender)));
      WaitFlags[sender] = type == kNotReady ? 0 : (type == kReady ? 1 : 3);
      return;
    }
    case kTurnFinished: {
      int8_t who = 0;
      if (!ParsePlayerByte(kTurnFinished, payload, length, &who)) return Refuse("a turn-finished message", slot);
      HostTurnFinished(slot, sender);
      return;
    }
    case kSquadEdit: {
      SquadEdit m;
      if (!ParseSquadEdit(payload, length, &m) || m.squad >= Mission::SquadCount) return Refuse("a squad edit", slot);
      if (PlaysRunningMatch(sender)) return Refuse("a squad edit during the match", slot);
      Kernel::MutexLock players(PlayerDataLock());
      // A player edits the squad he holds, no other.
      if (PlayerTable[sender].squad != m.squad) return Refuse("an edit of another player's squad", slot);
      Mission::SquadRecord& q = Mission::Squads[m.squad];
      if (Settings.squadEdits) {
        SendAllBut(slot, BuildSquadEdit(m));
        StoreSquadEdit(m);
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
      // Passed on only when it fits here: the others would refuse it too.
      if (!ApplyEquip(m)) return Refuse("an equip that fits no ship or item", slot);
      SendAllBut(slot, BuildEquipItem(m));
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
      if (m.teamOnly == 0 || LocalTeam == team) {
        Blackboard::Board& b = Blackboard::Of(m.teamOnly);
        if (type == kBlackboardStroke) Blackboard::AddStroke(b, m.from.x, m.from.y, m.to.x, m.to.y);
        else Blackboard::EraseAt(b, m.from);
      }
      const Bytes out = type == kBlackboardStroke ? BuildStroke(m) : BuildErase(m);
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

void StartRequestTaken() { startPending.store(false); }

bool BuySkillLevels(int32_t skill, int32_t levels) {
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

void CatchUpPlayed() {
  // A copy of no turn has ended its playback already; otherwise the end of the playback
  // takes the held-back messages up.
  if (!ReplayPlayback) PlaybackEnded();
}

bool AwaitingTurnPhase() { return awaitingPhase.load(); }

void SendSquadEdit() {
  Kernel::MutexLock players(PlayerDataLock());
  const int32_t squad = Player(LocalPlayer).squad;
  if (squad == 255 || squad >= Mission::SquadCount) return;
  const Mission::SquadRecord& q = Mission::Squads[squad];
  SquadEdit m;
  m.squad = uint8_t(squad);
  m.team = uint8_t(q.team);
  m.shipCount = uint8_t(q.shipCount > 5 ? 5 : q.shipCount);
  for (int k = 0; k < m.shipCount; ++k) {
    std::memcpy(&m.words[k][0], &q.offsets[k][0], 4);
    std::memcpy(&m.words[k][1], &q.offsets[k][1], 4);
    std::memcpy(m.names[k], q.designNames[k], 32);
  }
  SendAll(BuildSquadEdit(m));
}

void SendMap(int32_t to) {
  if (NetworkModeNow() != 2) return;
  const std::vector<uint8_t> payload = BuildWorldBlock();
  if (payload.size() > kWorldBlockCapacity) return;
  size_t at = 0;
  do {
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

void SendSettings(int32_t to) {
  const Bytes b = BuildSettings(SettingsNow());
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
  if (WaitFlagOf(LocalPlayer) != 1) {
    SendAll(BuildWord(kReady, uint32_t(LocalPlayer)));
    {
      Kernel::MutexLock players(PlayerDataLock());
      WaitFlags[LocalPlayer] = 1;
    }
    SendSquadEdit();
  } else {
    SendNotReady();
  }
}

void SendSquadChoice(int32_t squad) {
  SquadChoice m;
  m.player = LocalPlayer;
  m.squad = squad;
  if (NetworkModeNow() == 2) {
    // The host's own choice is decided here, as the host decides every other's: refused when
    // another player holds the squad. The picker has taken it into the host's own record
    // already, and that is no reason to keep it from the clients.
    Kernel::MutexLock players(PlayerDataLock());
    if (LocalPlayer < 0 || LocalPlayer >= kComputer) return;
    if (squad != -1)
      for (int32_t i = 0; i < kComputer; ++i)
        if (i != LocalPlayer && PlayerTable[i].squad == uint8_t(squad)) return;
    PlayerTable[LocalPlayer].squad = uint8_t(squad);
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
  ShowChatLine(LocalPlayer, text, 1, 1, 1);
}

void SendEndMatch() {
  if (NetworkModeNow() == 2) SendAll(BuildTypeOnly(kEndOfMatch));
}

void SendEquipItem(uint32_t shipId, int32_t itemIndex, int32_t slot) {
  if (ReplayPlayback) return;
  EquipItem m;
  m.player = LocalPlayer;
  m.shipId = shipId;
  m.itemIndex = uint8_t(itemIndex);
  m.slot = uint8_t(slot);
  SendAll(BuildEquipItem(m));
}

void ShowChatLine(int32_t player, const char* text, float r, float g, float b) {
  Kernel::MutexLock players(PlayerDataLock());
  std::string shown = text != nullptr ? text : "";
  bool team = false;
  if (shown.compare(0, 3, "\\t ") == 0) {
    team = true;
    shown.erase(0, 3);
    if (player >= 0 && Player(player).team != Player(LocalPlayer).team) return;
  }
  if (player >= 0) shown = std::string(Player(player).name) + " : " + shown;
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

}  // namespace Match
