// The message table of the match protocol: what the host and a client do with each message
// they receive, and the senders of the messages that are not the turn's.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/PlainText.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/match/Blackboard.h"
#include "game/match/Links.h"
#include "game/lobby/LobbyReports.h"
#include "game/match/MatchWorld.h"
#include "game/match/NamedCalls.h"
#include "game/replays/Replay.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnWait.h"
#include "game/updater/UpdateList.h"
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

namespace {

// Where this machine stands: written under "GamePhase" only, read anywhere.
std::atomic<Stage> stage{Stage::kWaitRoom};
// A client that has left its host still plays out what its world holds: the stage it left,
// moved on by its match's own transitions (a turn's start and completion, the match's end).
std::atomic<Stage> leftFrom{Stage::kWaitRoom};

// When the stage was entered (NowMs): the clock of its bound, if it has one.
std::atomic<int64_t> stageSince{0};

Stage MatchStage() { return stage.load() == Stage::kLeft ? leftFrom.load() : stage.load(); }
void Entered(Stage s);
// The stage becomes `s` (its clock starts when it changes).
void StageBecomes(Stage s) {
  if (stage.exchange(s) != s) stageSince.store(NowMs());
  Entered(s);
}
void SetMatchStage(Stage s) {
  if (stage.load() == Stage::kLeft) return leftFrom.store(s);
  StageBecomes(s);
}

// A mission on its way from the host, from its first chunk to its last. Under the session lock.
std::optional<std::vector<uint8_t>> missionComing;
std::deque<Bytes> heldBack;  // client messages held back, under the session lock
// The type of the first of them (-1: none), for a transition on any thread to say what it met.
std::atomic<int32_t> heldFront{-1};
void HeldChanged() { heldFront.store(heldBack.empty() ? -1 : int32_t(heldBack.front()[0])); }

// Host: where each connection's player stands beside the host's own match, under "PlayerData".
// A player whose own end of the match came first says it is back in the wait room while the
// host's match still runs: that word waits for the host's end.
enum class Seat : uint8_t { kWithTheHost, kBackFirst };
Seat seats[kMaxSlots] VQ_GUARDED_BY(PlayerDataLock()) = {};

// Held back at most: far more than the turn messages a catch-up or a start waits with.
constexpr size_t kMostHeldBack = 4096;

// The bytes of the catch-up copy taken so far: never more than the host's copy can hold. Under
// the session lock. With its header as far as it has come (its settings are judged as a
// start's are), when its first chunk came and its last one so far (NowMs).
size_t catchUpBytes = 0;
std::vector<uint8_t> copyHeader;
std::atomic<int64_t> copyStartedAt{0};
std::atomic<int64_t> copyLastChunkAt{0};

// Client: what is said when the link to the host ends, kept as the host says it. Under the
// session lock.
struct LinkEnd {
  // The reason the host gave for refusing this player's join (its last line from no player).
  std::string refusal;
  // The host's line that it has dropped this machine's player, or this machine's own that it
  // gave up on its host (`gaveUp`).
  std::string dropLine;
  bool gaveUp = false;
  // The end has been said already (its game-data fingerprint came back, its copy could not be
  // kept, or the box was shown).
  bool said = false;
};
LinkEnd linkEnd;

// Nothing of a seat has come from the host yet: no mission, no player list, no catch-up copy.
bool Unseated() { return stage.load() == Stage::kJoining; }

// The (stage, type) pairs met and what the table said of each, one bit each. Any thread.
std::atomic<uint64_t> met[kStages][256 / 64 * 4] = {};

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

// Client: a stage of its own, unless it has left its host (then only a new session starts
// afresh). Takes "GamePhase".
void To(Stage next) {
  Kernel::MutexLock phase(GamePhaseLock());
  if (stage.load() == Stage::kLeft) return;
  StageBecomes(next);
}

// A joiner is seated by anything that only comes after a join: the player list, the mission.
void Seated() {
  if (stage.load() == Stage::kJoining) To(Stage::kSeated);
}

// Message 12: the squad's team, ship count, ship words and names go into the squad table.
void StoreSquadEdit(const SquadEdit& m) VQ_REQUIRES(PlayerDataLock()) {
  Mission::SquadRecord& q = Mission::Squads[m.squad];
  q.team = m.team;
  q.shipCount = m.shipCount;
  for (int k = 0; k < m.shipCount; ++k) {
    q.offsets[k][0] = m.offsets[k][0];
    q.offsets[k][1] = m.offsets[k][1];
    std::copy_n(m.names[k], 32, q.designNames[k]);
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

// ---- The message table ----
//
// One row per message: its type, how a refusal names it, its reader (the protocol's parser,
// whose record description gives the lengths it may have), what the host does with it and in
// which phases, what a client does with it, what a client does with it in each stage (take it,
// hold it until the stage changes, take it as proof of a hostile host, or drop it), and what
// in it proves the host hostile whatever the stage. A side with no handler ignores the type.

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
};

// The host's: whenever it comes, or only outside the running match (refused during it from a
// player in it).
enum class Phase : uint8_t { kAny, kWaitRoom };

// A client's, stage by stage, one letter each in the order of Stage: T take, H hold until the
// stage changes, V proof of a hostile host (the row's verdict), - drop (the turn messages of a
// match this machine does not have, before its copy or after its end).
using Stages = char[kStages + 1];

using Reader = bool (*)(const Received& r, Message* out);
using Handler = void (*)(const Received& r, Message& m);
// What in a message from the host proves the host hostile in a stage that takes it; null
// when nothing does.
using Hostile = const char* (*)(const Received& r, const Message& m);

struct MessageRow {
  uint8_t type;
  const char* what;  // as a refusal names it
  Reader read;       // null: taken as it is, at any length
  Handler onHost;
  Phase hostPhase;
  Handler onClient;
  Stages stages;        // a client's, stage by stage
  const char* verdict;  // what a V of the stages says the host sent
  Hostile hostile;      // judged by a client before its handler runs
};

struct Length {
  int32_t least;
  int32_t most;
};

// A row with a reader takes the lengths its record's description gives; one without, any.
Length AcceptedLength(const MessageRow& row) {
  if (row.read == nullptr) return {1, INT32_MAX};
  const LengthRange l = MessageLengths(row.type);
  return {l.least, l.most};
}

// ---- Readers: the protocol's parsers, with the checks against this machine's tables ----

template <class M, bool (*Parse)(const uint8_t*, int32_t, M*)>
bool Read(const Received& r, Message* out) {
  return Parse(r.payload, r.length, &out->emplace<M>());
}

template <uint8_t kType>
bool ReadWord(const Received& r, Message* out) {
  return ParseWord(kType, r.payload, r.length, &out->emplace<uint32_t>());
}

template <uint8_t kType>
bool ReadPlayerByte(const Received& r, Message* out) {
  return ParsePlayerByte(kType, r.payload, r.length, &out->emplace<int8_t>());
}

template <uint8_t kType>
bool ReadTypeOnly(const Received& r, Message*) {
  return ParseTypeOnly(kType, r.payload, r.length);
}

template <uint8_t kType>
bool ReadResync(const Received& r, Message* out) {
  return ParseResync(kType, r.payload, r.length, &out->emplace<Resync>());
}

// The host decides a choice against its own squad table; a client takes the host's word.
bool ReadSquadChoice(const Received& r, Message* out) {
  SquadChoice& m = out->emplace<SquadChoice>();
  if (!ParseSquadChoice(r.payload, r.length, &m)) return false;
  Kernel::MutexLock players(PlayerDataLock());
  return !r.onHost || m.squad < Mission::SquadCount;
}

bool ReadSquadEdit(const Received& r, Message* out) {
  SquadEdit& m = out->emplace<SquadEdit>();
  if (!ParseSquadEdit(r.payload, r.length, &m)) return false;
  Kernel::MutexLock players(PlayerDataLock());
  return m.squad < Mission::SquadCount;
}

// Ready names its player in a word, not-ready and back-in-the-wait-room in a byte.
bool ReadWaitRoomFlag(const Received& r, Message* out) {
  WaitRoomFlag& f = out->emplace<WaitRoomFlag>();
  if (r.type == kReady) {
    uint32_t word = 0;
    if (!ParseWord(kReady, r.payload, r.length, &word)) return false;
    f.player = int8_t(word & 0xFF);
    f.flag = 1;
    return true;
  }
  if (!ParsePlayerByte(r.type, r.payload, r.length, &f.player)) return false;
  f.flag = r.type == kNotReady ? 0 : 3;
  return true;
}

bool ReadSkill(const Received& r, Message* out) {
  SkillMessage& m = out->emplace<SkillMessage>();
  return r.type == kBuySkill ? ParseBuySkill(r.payload, r.length, &m) : ParseResetSkills(r.payload, r.length, &m);
}

bool ReadBlackboard(const Received& r, Message* out) {
  BlackboardMessage& m = out->emplace<BlackboardMessage>();
  return r.type == kBlackboardStroke ? ParseStroke(r.payload, r.length, &m) : ParseErase(r.payload, r.length, &m);
}

// Read as they are: a client judges their values (SettingsNoScreenMakes).
bool ReadSettings(const Received& r, Message* out) {
  return ParseSettingsAsSent(r.payload, r.length, &out->emplace<GameSettings>());
}

bool ReadPlayerJoined(const Received& r, Message* out) {
  PlayerJoined& m = out->emplace<PlayerJoined>();
  return ParsePlayerJoined(r.payload, r.length, &m.record, &m.copyBytes);
}

bool ReadTurnPhase(const Received& r, Message* out) {
  uint32_t& phaseWord = out->emplace<uint32_t>();
  return ParseWord(kTurnPhase, r.payload, r.length, &phaseWord) && phaseWord <= 3;
}

// ---- Alike on both sides: the host takes a message in its sender's name and passes it on,
// a client takes it as the host passed it ----

void OnChat(const Received& r, Message& message) {
  ChatMessage& m = std::get<ChatMessage>(message);
  if (r.onHost) {
    if (!Relayed(r.slot, false)) return;
    m.player = int8_t(r.sender);
    RelayChat(r.slot, BuildChat(m));
  }
  // A host that refuses a join tells the joiner why in a line of its own before the link ends.
  // The line may come before this machine has taken its link as complete.
  if (!r.onHost && m.player < 0 && (Unseated() || stage.load() == Stage::kConnecting)) linkEnd.refusal = m.text;
  Kernel::MutexLock players(PlayerDataLock());
  // So does a host that drops a seated player.
  if (!r.onHost && m.player < 0 && LocalPlayer >= 0 && LocalPlayer < PlayerCount) {
    const PlayerRecord& own = PlayerTable[LocalPlayer];
    if (m.text.rfind(std::string(own.name, strnlen(own.name, sizeof own.name)) + kDropped, 0) == 0) linkEnd.dropLine = m.text;
  }
  ShowChatLine(m.player, m.text.c_str(), 1, 1, 1);
}

void OnWaitRoomFlag(const Received& r, Message& message) {
  WaitRoomFlag& f = std::get<WaitRoomFlag>(message);
  Kernel::MutexLock players(PlayerDataLock());
  if (r.onHost) {
    f.player = int8_t(r.sender);
    SendAllBut(r.slot, r.type == kReady ? BuildWord(kReady, uint32_t(r.sender)) : BuildPlayerByte(r.type, f.player));
  }
  if (f.player < 0 || f.player >= PlayerCount) return;
  WaitFlags[f.player] = f.flag;
}

// A player's match may end here a moment after its own: its word waits for this end.
void HostOnBackInWaitRoom(const Received& r, Message& message) {
  if (PlaysRunningMatch(r.sender)) {
    Kernel::MutexLock players(PlayerDataLock());
    seats[r.slot] = Seat::kBackFirst;
    return;
  }
  OnWaitRoomFlag(r, message);
}

// A change lands at a turn's start: the host keeps a client's for its next move, a client
// takes what the host applied for its own next turn start.
void OnEquipItem(const Received& r, Message& message) {
  Change c;
  c.type = kEquipItem;
  c.equip = std::get<EquipItem>(message);
  c.player = r.onHost ? r.sender : c.equip.player;
  if (r.onHost) HostTakesChange(r.slot, c);
  else ClientTakesChange(c);
}

void OnSkill(const Received& r, Message& message) {
  Change c;
  c.type = r.type;
  c.skill = std::get<SkillMessage>(message);
  c.player = r.onHost ? r.sender : int32_t(c.skill.player);
  if (r.onHost) HostTakesChange(r.slot, c);
  else ClientTakesChange(c);
}

// The host draws a team's board only for its own team and passes a team's strokes only to
// that team; a client draws what the host passed.
void OnBlackboard(const Received& r, Message& message) {
  BlackboardMessage& m = std::get<BlackboardMessage>(message);
  if (r.onHost && !Relayed(r.slot, true)) return;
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

// ---- The host's own ----

void HostOnMove(const Received& r, Message& m) { HostMove(r.slot, r.sender, std::move(std::get<MoveMessage>(m))); }

void HostOnTurnFinished(const Received& r, Message&) { HostTurnFinished(r.slot, r.sender); }

// The first to ask for a squad holds it; the host tells everyone, the asker too.
void HostOnSquadChoice(const Received& r, Message& message) {
  SquadChoice& m = std::get<SquadChoice>(message);
  Kernel::MutexLock players(PlayerDataLock());
  if (m.squad != -1)
    for (int32_t i = 0; i < kComputer; ++i)
      if (PlayerTable[i].squad == uint8_t(m.squad)) return;
  m.player = int8_t(r.sender);
  SendAll(BuildSquadChoice(m));
  PlayerTable[r.sender].squad = uint8_t(m.squad);
}

// A player edits the squad he holds, no other; with edits off he gets the squad back as it is.
void HostOnSquadEdit(const Received& r, Message& message) {
  const SquadEdit& m = std::get<SquadEdit>(message);
  Kernel::MutexLock players(PlayerDataLock());
  if (PlayerTable[r.sender].squad != m.squad) return Refuse("an edit of another player's squad", r.slot);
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

// Another game-data file: the player gets its word back and is dropped.
void DropForGameData(int32_t slot, uint32_t word) {
  Console::Printf("Match: connection %d has another GameData.dat: dropped\n", int(slot));
  SendOne(slot, BuildWord(kFingerprint, word));
  if (Network::Network* n = peer.load()) n->DropAfterSends(slot);
}

void HostOnFingerprint(const Received& r, Message& message) {
  const uint32_t word = std::get<uint32_t>(message);
  if (word != Fingerprint()) DropForGameData(r.slot, word);
}

// ---- The client's own ----

void ClientOnMove(const Received&, Message& m) { ClientMove(std::move(std::get<MoveMessage>(m))); }

void ClientOnTurnFinished(const Received&, Message& m) { ClientTurnFinished(std::get<int8_t>(m)); }

void ClientOnRunTurn(const Received&, Message&) { ClientRunTurn(); }

void ClientOnPlayerList(const Received&, Message& message) {
  const PlayerListMessage& m = std::get<PlayerListMessage>(message);
  // The stage moves on under "GamePhase", which comes before the player table's lock.
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock players(PlayerDataLock());
  // This machine is the list's last player: a list that would leave the table empty names
  // no local player.
  if ((m.reset || PlayerCount == 0) && m.entries.empty()) return Refuse("an empty player list", 0);
  // A list that would fill the table past its players is refused whole.
  if ((m.reset ? 0 : PlayerCount) + int32_t(m.entries.size()) > kComputer)
    return Refuse("a player list past the table's players", 0);
  // A joiner of the running match has its own record now; the turn's phase comes next.
  if (stage.load() == Stage::kJoiningTurn) To(Stage::kAwaitingPhase);
  Seated();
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
}

void ClientOnPlayerJoined(const Received&, Message& message) {
  const PlayerJoined& joined = std::get<PlayerJoined>(message);
  const PlayerRecord& r = joined.record;
  // With the turn's phase held: a join lands wholly before or after a planning phase starts.
  Kernel::MutexLock phase(GamePhaseLock());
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
  // The host waits for a joiner of its running match to take its catch-up copy and play it
  // before the turn goes on, whatever stage this machine heard of it in: it says the copy's
  // bytes (an older host says none: its joins of a match this machine plays).
  if (joined.copyBytes != 0 || WaitFlags[n] == 2) JoinSeen(n, NowMs(), joined.copyBytes);
  ShowChatLine(n, "Logged in", 0.4f, 0.4f, 0.8f);
}

void ClientOnStartMatch(const Received&, Message& message) {
  const uint32_t seed = std::get<uint32_t>(message);
  InstallReplication();
  Kernel::MutexLock phase(GamePhaseLock());
  To(Stage::kStarting);
  ToScreens().StartRequested(seed);
}

void ClientOnSquadChoice(const Received&, Message& message) {
  const SquadChoice& m = std::get<SquadChoice>(message);
  Kernel::MutexLock players(PlayerDataLock());
  if (m.player < 0 || m.player >= PlayerCount) return;
  PlayerTable[m.player].squad = uint8_t(m.squad);
}

void ClientOnPlayerLeft(const Received&, Message& message) {
  const PlayerLeftMessage& m = std::get<PlayerLeftMessage>(message);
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
  if (InRunningMatch(m.leaving)) {
    if (LeaveRunningMatch(m.leaving)) StartTurn();
  } else {
    ShiftRecords(m.leaving);
  }
  PlayerDataLock().Unlock();
  Manager::ObjActionLock().Unlock();
  GamePhaseLock().Unlock();
}

// An edit of a squad nobody holds any more (its player left meanwhile) is stale.
void ClientOnSquadEdit(const Received&, Message& message) {
  const SquadEdit& m = std::get<SquadEdit>(message);
  Kernel::MutexLock players(PlayerDataLock());
  bool held = false;
  for (int32_t i = 0; i < PlayerCount && !held; ++i) held = PlayerTable[i].squad == m.squad;
  if (!held) return Refuse("a squad edit of a squad nobody holds", 0);
  StoreSquadEdit(m);
}

void ClientOnMissionChunk(const Received&, Message& message) {
  const MissionChunk& m = std::get<MissionChunk>(message);
  const bool first = (m.flags & 2) != 0;
  if (!first && !missionComing) return Refuse("a mission chunk out of order", 0);
  if ((first ? 0 : missionComing->size()) + m.data.size() > kWorldBlockCapacity)
    return Refuse("a mission chunk past 400000 bytes", 0);
  Seated();
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t i = 0; i < kComputer; ++i) PlayerTable[i].squad = 255;
  if (first) missionComing.emplace();
  missionComing->insert(missionComing->end(), m.data.begin(), m.data.end());
  if (m.flags & 1) {
    std::string error;
    if (!ReadWorldBlock(missionComing->data(), missionComing->size(), &error))
      Console::Printf("Match: the host's mission was refused: %s\n", error.c_str());
    missionComing.reset();
  }
}

void ClientOnSettings(const Received&, Message& message) {
  const GameSettings& s = std::get<GameSettings>(message);
  {
    Kernel::MutexLock players(PlayerDataLock());
    Settings = s;
  }
  // The host's difficulty is this machine's setting too (its wait room shows it).
  World::ToComputers().SetDifficulty(s.difficulty);
}

// The world changes between turns, on the main thread; this thread goes on serving.
void ClientOnResync(const Received& r, Message& message) {
  if (worldChangesWaiting.load() >= kMostWorldChanges) return Refuse("a resync past those waiting for the turn's end", 0);
  QueueWorldChange([type = r.type, m = std::get<Resync>(message)] { ApplyResync(type, m); });
}

void ClientOnRemoveObject(const Received&, Message& message) {
  const uint32_t id = std::get<uint32_t>(message);
  if (worldChangesWaiting.load() >= kMostWorldChanges) return Refuse("a removal past those waiting for the turn's end", 0);
  QueueWorldChange([id] {
    Kernel::MutexLock phase(GamePhaseLock());
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    if (Manager::BasicObj* o = Manager::TheObjectManager.FindById(id)) Manager::TheObjectManager.RemoveObject(o, 0);
  });
}

void ClientOnEndOfMatch(const Received&, Message&) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  TakeHostsEnd();
}

// Everything from one profile: the commander one in commander mode. In a running match it
// lands at the next turn start, where the host landed it.
void ClientOnPlayerAccount(const Received&, Message& message) { ClientTakesAccount(std::get<PlayerAccount>(message)); }

// Leaves the host once: nothing more is taken from it, the watchdog closes the link, and the
// player is told why on the console and in a box. False when this machine was leaving already.
bool LeaveHost(const std::string& consoleWhy, const char* caption, const std::string& boxText) {
  {
    Kernel::MutexLock phase(GamePhaseLock());
    if (stage.load() == Stage::kLeft) return false;
    leftFrom.store(stage.load());
    stage.store(Stage::kLeft);
  }
  heldBack.clear();
  HeldChanged();
  Console::Printf("Match: %s: leaving the match\n", consoleWhy.c_str());
  Platform::MessageBox(caption, boxText.c_str(), Platform::kMessageBoxOk);
  return true;
}

// A copy that cannot be kept cannot be played: this machine could never take part in the
// match. It says so once, takes nothing more from the host and leaves.
void LeaveWithoutCopy(const std::string& why) {
  const std::string file = Replay::kCatchUpFile;
  // What was written of it is no use to anyone.
  FileSys::DeleteFile(Replay::kCatchUpFile);
  if (LeaveHost("the match's copy " + file + " could not be written (" + why + ")", "ERROR",
                "WRITE ACCESS DENIED!\n" + file + ": " + why))
    linkEnd.said = true;
}

// The host sends a joiner's fingerprint back when its game-data file differs, and drops it:
// the join is refused, in the wait room as in a running match. Said once.
void ClientOnFingerprint(const Received&, Message&) {
  linkEnd.said = true;
  LeaveHost("the host refused this player's GameData.dat, which does not match its own", "Error",
            "Your GameData.dat does not match the host's!");
}

// The copy goes to a file, which the wait room plays once the last chunk is in.
void ClientOnCatchUpChunk(const Received&, Message& message) {
  const CatchUpChunk& m = std::get<CatchUpChunk>(message);
  const bool fresh = stage.load() == Stage::kJoining;
  const int64_t now = NowMs();
  // A copy starts with its first chunk, so nothing is ever appended to a file left from before.
  if (fresh) {
    Replay::CatchUpCopyStarts();
    copyHeader.clear();
    copyStartedAt.store(now);
  }
  copyLastChunkAt.store(now);
  const size_t header = std::min(m.data.size(), Replay::kHeaderBytes - copyHeader.size());
  copyHeader.insert(copyHeader.end(), m.data.begin(), m.data.begin() + long(header));
  FileSys::File file;
  if (!file.Open(Replay::kCatchUpFile, fresh ? FileSys::File::kWrite : FileSys::File::kAppend, false))
    return LeaveWithoutCopy(file.HadError() ? file.ErrorText() : "it cannot be opened");
  file.Write(m.data.data(), uint32_t(m.data.size()));
  if (!file.Close()) {
    Replay::CatchUpCopyCut(file.ErrorText());
    return LeaveWithoutCopy(file.ErrorText());
  }
  catchUpBytes = (fresh ? 0 : catchUpBytes) + m.data.size();
  To(m.flag == 2 ? Stage::kCatchingUp : Stage::kCopying);
  if (m.flag == 2) ToScreens().CatchUpArrived();
}

// The phase is told once, to a joiner that has caught up.
void ClientOnTurnPhase(const Received&, Message& message) {
  const uint32_t phaseWord = std::get<uint32_t>(message);
  Kernel::MutexLock phase(GamePhaseLock());
  if (!AwaitingPhase()) return Refuse("a turn phase out of a catch-up", 0);
  To(Stage::kFirstTurn);
  // This machine's planning starts now, its catch-up played, in the host's planning phase it
  // was seated in: the joins it heard of since its copy began are this phase's. A player who
  // joined in this phase before it had a copy no larger than its own, and had it sooner: the
  // host may wait for that one's catch-up as long as this machine's own allows, from its start.
  PlanningStarts();
  if (const int64_t copied = copyStartedAt.load(); copied != 0) {
    JoinsFrom(copied);
    Kernel::MutexLock players(PlayerDataLock());
    JoinSeen(-1, copied, catchUpBytes);
  }
  SetTurnPhase(phaseWord);
  if (phaseWord != P_WAITING_FOR_READY) {
    SetTurnPhase(P_COLLECTING_MOVES);
    SendMove(-1, 0);
    SetTurnPhase(P_MOVE_SENT);
  } else {
    FinishTurn();
  }
}

// ---- What proves the host hostile in a stage that takes the message ----

const char* OrdersOwnShips(const Received&, const Message& m) {
  Kernel::MutexLock phase(GamePhaseLock());
  return OrdersLocalShips(std::get<MoveMessage>(m)) ? "orders for this player's own ships" : nullptr;
}

// After its catch-up copy, a joiner of a running match takes the one record of its own the
// host sends next.
const char* NotOwnRecord(const Received& r, const Message& message) {
  const PlayerListMessage& m = std::get<PlayerListMessage>(message);
  if (r.stage != Stage::kJoiningTurn || (m.reset == 0 && m.entries.size() == 1)) return nullptr;
  return "a player list during the match";
}

// A connection the table seats already cannot join again. (A leaver whose leave waits here for
// the end of the match still holds its seat; the host, back in its wait room, may seat a
// joiner on that connection already: such a join waits here for that end, and is judged once
// the leave has landed.)
const char* SeatedJoin(const Received&, const Message& message) {
  const uint32_t id = std::get<PlayerJoined>(message).record.networkId;
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t i = 0; i < PlayerCount; ++i)
    if (PlayerTable[i].networkId == id) return "a player joined with a seated network id";
  return nullptr;
}

// Settings no settings screen gives would play another match here than on the others. In a
// match, a scripted mission's start repeats the settings (now a sandbox's) to every machine,
// which has made the same change itself: a repeat changes nothing; other settings would.
bool InMatch(Stage s) { return s >= Stage::kCopying && s <= Stage::kHostEnded; }

const char* SettingsChangingMatch(const Received& r, const Message& m) {
  if (!std::get<GameSettings>(m).Allowed()) return "settings that no settings screen gives";
  if (!InMatch(r.stage)) return nullptr;
  return BuildSettings(std::get<GameSettings>(m)) == BuildSettings(SettingsNow()) ? nullptr : "settings during the match";
}

// The host passes a player's change to every machine but that player's own.
const char* OwnEquip(const Received&, const Message& m) {
  const int32_t local = LocalPlayer;
  return local >= 0 && std::get<EquipItem>(m).player == local ? "an equip in this player's name" : nullptr;
}

const char* OwnSkill(const Received&, const Message& m) {
  const int32_t local = LocalPlayer;
  return local >= 0 && std::get<SkillMessage>(m).player == uint32_t(local) ? "a skill change in this player's name" : nullptr;
}

// An honest host sends its copy only to a player joining its running match, from its first
// chunk (flag 1, or a single chunk flagged last) to its last, and never more than its copy
// holds: anything else only fills this machine's disk.
// Its header's settings are judged as a start's are, once the header is in.
const char* CatchUpOutOfOrder(const Received& r, const Message& message) {
  const CatchUpChunk& m = std::get<CatchUpChunk>(message);
  const bool fresh = r.stage == Stage::kJoining;
  if (fresh ? m.flag == 0 : m.flag == 1) return "catch-up chunks outside a join";
  const size_t before = fresh ? 0 : catchUpBytes;
  if (before + m.data.size() > Replay::kMirrorBytes) return "a catch-up copy of more than 512000 bytes";
  if (before >= Replay::kHeaderBytes || before + m.data.size() < Replay::kHeaderBytes) return nullptr;
  std::vector<uint8_t> header = fresh ? std::vector<uint8_t>() : copyHeader;
  header.insert(header.end(), m.data.begin(), m.data.begin() + long(Replay::kHeaderBytes - before));
  GameSettings settings;
  if (!Replay::HeaderSettings(header, &settings)) return "a catch-up copy with a damaged header";
  return settings.Allowed() ? nullptr : "settings that no settings screen gives";
}

using P = Phase;

// The stages' columns:             Con, Joi, Sea, Wai, Sta, Cop, Cat, Jtu, Awa, Fir, Pla, Tur, Clo, HEn, End, Lef
// (connecting, joining, seated, wait room, starting, copying, catching up, joining turn,
// awaiting phase, first turn, planning, turn, closing turns, host ended, ending, left).
// A start holds everything until the main thread has taken it up. A catch-up's playback holds
// what would change the world it plays or the turn it joins. The wait room's messages are the
// host's next wait room's while a turn runs here (the host may have played it to a decision
// already; the turn's end tells) and in a match's last turns and end. So is a join: the host
// seats a joiner between its own turns, or in its wait room after a decided match, and this
// machine may still simulate the turn before (the deciding one too), which it plays with the
// table it began with.
constexpr std::string_view kTurnRows = "----HTHTTTTTTT--";  // the match's turn messages
// clang-format off
const MessageRow kMessages[] = {
  // type, how a refusal names it, reader;
  // on the host: handler, phase; on a client: handler, stages, verdict, what else proves the host hostile
  {kMove,             "a move",                  &Read<MoveMessage, ParseMove>,
   &HostOnMove,         P::kAny,      &ClientOnMove,          "----HTHTTTTTTT--", nullptr, &OrdersOwnShips},
  {kPlayerList,       "a player list",           &Read<PlayerListMessage, ParsePlayerList>,
   nullptr,             P::kAny,      &ClientOnPlayerList,    "TTTTHVHTVVVHHHH-", "a player list during the match", &NotOwnRecord},
  {kPlayerJoined,     "a player-joined message", &ReadPlayerJoined,
   nullptr,             P::kAny,      &ClientOnPlayerJoined,  "TTTTHTHTTTTHHHH-", nullptr, &SeatedJoin},
  {kStartMatch,       "a start",                 &ReadWord<kStartMatch>,
   nullptr,             P::kAny,      &ClientOnStartMatch,    "TTTTHVVVVVVHHHH-", "a start during the match", nullptr},
  {kSquadChoice,      "a squad choice",          &ReadSquadChoice,
   &HostOnSquadChoice,  P::kWaitRoom, &ClientOnSquadChoice,   "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kChat,             "a chat line",             &Read<ChatMessage, ParseChat>,
   &OnChat,             P::kAny,      &OnChat,                "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kNotReady,         "a wait-room flag",        &ReadWaitRoomFlag,
   &OnWaitRoomFlag,     P::kWaitRoom, &OnWaitRoomFlag,        "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kBackInWaitRoom,   "a wait-room flag",        &ReadWaitRoomFlag,
   &HostOnBackInWaitRoom, P::kAny,    &OnWaitRoomFlag,        "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kReady,            "a wait-room flag",        &ReadWaitRoomFlag,
   &OnWaitRoomFlag,     P::kWaitRoom, &OnWaitRoomFlag,        "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kPlayerLeft,       "a player-left message",   &Read<PlayerLeftMessage, ParsePlayerLeft>,
   nullptr,             P::kAny,      &ClientOnPlayerLeft,    "TTTTHTHTTTTTTTT-", nullptr, nullptr},
  {kTurnFinished,     "a turn-finished message", &ReadPlayerByte<kTurnFinished>,
   &HostOnTurnFinished, P::kAny,      &ClientOnTurnFinished,  "----HTHTTTTTTT--", nullptr, nullptr},
  {kSquadEdit,        "a squad edit",            &ReadSquadEdit,
   &HostOnSquadEdit,    P::kWaitRoom, &ClientOnSquadEdit,     "TTTTHVVVVVVHHHH-", "a squad edit during the match", nullptr},
  {kEquipItem,        "an equip message",        &Read<EquipItem, ParseEquipItem>,
   &OnEquipItem,        P::kAny,      &OnEquipItem,           "TTTTHTHTTTTTTTT-", nullptr, &OwnEquip},
  {kMissionChunk,     "a mission chunk",         &Read<MissionChunk, ParseMissionChunk>,
   nullptr,             P::kAny,      &ClientOnMissionChunk,  "TTTTHVVVVVVHHHH-", "a mission chunk during the match", nullptr},
  {kSettings,         "settings",                &ReadSettings,
   nullptr,             P::kAny,      &ClientOnSettings,      "TTTTHTTTTTTHHHH-", nullptr, &SettingsChangingMatch},
  {kAsteroidResync,   "a resync",                &ReadResync<kAsteroidResync>,
   nullptr,             P::kAny,      &ClientOnResync,        "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kMissileResync,    "a resync",                &ReadResync<kMissileResync>,
   nullptr,             P::kAny,      &ClientOnResync,        "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kRemoveObject,     "a removal",               &ReadWord<kRemoveObject>,
   nullptr,             P::kAny,      &ClientOnRemoveObject,  "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kKeepAlive,        "a keep-alive",            nullptr,
   &Ignore,             P::kAny,      nullptr,                "----H-----------", nullptr, nullptr},
  {kEndOfMatch,       "an end of match",         &ReadTypeOnly<kEndOfMatch>,
   nullptr,             P::kAny,      &ClientOnEndOfMatch,    "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kPlayerAccount,    "a player account",        &Read<PlayerAccount, ParsePlayerAccount>,
   nullptr,             P::kAny,      &ClientOnPlayerAccount, "TTTTHTHTTTTTTTT-", nullptr, nullptr},
  // The host judges a joiner's game data as it takes the join, before any match of the
  // joiner's own starts.
  {kFingerprint,      "a fingerprint",           &ReadWord<kFingerprint>,
   &HostOnFingerprint,  P::kAny,      &ClientOnFingerprint,   "TTTVHTTVVVVVVVV-", "a game-data fingerprint after this player's join", nullptr},
  {kBuySkill,         "a skill message",         &ReadSkill,
   &OnSkill,            P::kAny,      &OnSkill,               "TTTTHTHTTTTTTTT-", nullptr, &OwnSkill},
  {kResetSkills,      "a skill message",         &ReadSkill,
   &OnSkill,            P::kAny,      &OnSkill,               "TTTTHTHTTTTTTTT-", nullptr, &OwnSkill},
  {kBlackboardStroke, "a blackboard message",    &ReadBlackboard,
   &OnBlackboard,       P::kAny,      &OnBlackboard,          "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kBlackboardErase,  "a blackboard message",    &ReadBlackboard,
   &OnBlackboard,       P::kAny,      &OnBlackboard,          "TTTTHTTTTTTTTTT-", nullptr, nullptr},
  {kRunTurn,          "a run-turn message",      &ReadTypeOnly<kRunTurn>,
   nullptr,             P::kAny,      &ClientOnRunTurn,       "----HTHTTTTTTT--", nullptr, nullptr},
  // A copy only for a player joining the running match, and only while it is coming.
  {kCatchUpChunk,     "a catch-up chunk",        &Read<CatchUpChunk, ParseCatchUpChunk>,
   nullptr,             P::kAny,      &ClientOnCatchUpChunk,  "VTVVHTVVVVVVVVV-", "catch-up chunks outside a join", &CatchUpOutOfOrder},
  {kTurnPhase,        "a turn phase",            &ReadTurnPhase,
   nullptr,             P::kAny,      &ClientOnTurnPhase,     "----HTHTTTTTTT--", nullptr, nullptr},
  {kGamePacket,       "a game packet",           nullptr,
   &OnGamePacket,       P::kAny,      &OnGamePacket,          "TTTTHTTTTTTTTTT-", nullptr, nullptr},
};
// clang-format on

const MessageRow* RowOf(uint8_t type) {
  for (const MessageRow& row : kMessages)
    if (row.type == type) return &row;
  return nullptr;
}

Act ActOf(char c) {
  switch (c) {
    case 'T': return Act::kTake;
    case 'H': return Act::kHold;
    case 'V': return Act::kHostile;
    default: return Act::kDrop;
  }
}

void NoteMet(Stage s, uint8_t type, Act act) {
  const uint32_t bit = uint32_t(type) * 4 + uint32_t(act);
  met[size_t(s)][bit / 64].fetch_or(uint64_t(1) << (bit % 64));
}

// What is held meets each stage the client enters, however short (a decided match's closing
// turns may pass between two looks at the queue).
void Entered(Stage s) {
  const int32_t front = heldFront.load();
  if (front >= 0) NoteMet(s, uint8_t(front), ActFor(s, uint8_t(front)));
}

// Length, reader, the stage's word, hostile test, handler: a message that fails one is
// refused (or, for a verdict, ends the client's trust in its host) and changes nothing.
void Take(const MessageRow& row, Handler handler, Phase phase, const Received& r) {
  const Length length = AcceptedLength(row);
  if (r.length < length.least || r.length > length.most) return Refuse(row.what, r.slot);
  Message m;
  if (row.read != nullptr && !row.read(r, &m)) return Refuse(row.what, r.slot);
  if (r.onHost) {
    if (phase == Phase::kWaitRoom && PlaysRunningMatch(r.sender))
      return Refuse((std::string(row.what) + " during the match").c_str(), r.slot);
  } else {
    const Act act = ActFor(r.stage, r.type);
    NoteMet(r.stage, r.type, act);
    if (act == Act::kDrop) return;
    if (act == Act::kHostile) return LeaveHostileHost(row.verdict);
    if (row.hostile != nullptr)
      if (const char* why = row.hostile(r, m)) return LeaveHostileHost(why);
  }
  handler(r, m);
}

bool TurnRow(uint8_t type) {
  const MessageRow* row = RowOf(type);
  return row != nullptr && row->stages == kTurnRows;
}

}  // namespace

uint32_t Fingerprint() { return Lobby::ComputeChecksumRecord("gamedata.dat").checksum; }

bool JoinRefusedForGameData(int32_t slot, const std::deque<Bytes>& kept) {
  for (const Bytes& b : kept) {
    uint32_t word = 0;
    if (b.empty() || b[0] != kFingerprint || !ParseWord(kFingerprint, b.data(), int32_t(b.size()), &word)) continue;
    if (word == Fingerprint()) return false;
    DropForGameData(slot, word);
    return true;
  }
  return false;
}

std::vector<RowLengths> AcceptedLengths() {
  std::vector<RowLengths> out;
  for (const MessageRow& row : kMessages) {
    const Length l = AcceptedLength(row);
    out.push_back({row.type, row.read != nullptr, l.least, l.most});
  }
  return out;
}

// ---- Where this machine stands ----

namespace {

double Grace() { return TurnWaitFiguresNow().grace; }

// Each stage: its name, and what a client waits for of its host there and how long (a bound
// from the stage's start; the copy also stops coming when nothing of it has come for the
// grace), said when its host keeps it waiting past that ("%d": the seconds). Planning and a
// turn are judged by the turn watch (OverdueHost); the other stages wait for nothing of the
// host's: the host's people (its wait room), this machine (a start, a playback), or nothing.
struct StageRow {
  const char* name;
  const char* overdue;
  double (*bound)();
  const char* stopped;
};
constexpr StageRow kStageRows[kStages] = {
    {"connecting", nullptr, nullptr, nullptr},
    {"joining", "it did not seat this player within %d seconds", &SeatWaitSeconds, nullptr},
    {"seated", nullptr, nullptr, nullptr},
    {"wait room", nullptr, nullptr, nullptr},
    {"starting", nullptr, nullptr, nullptr},
    {"copying", "its catch-up copy did not come within %d seconds", &CopyWaitSeconds,
     "its catch-up copy stopped coming for %d seconds"},
    {"catching up", nullptr, nullptr, nullptr},
    {"joining turn", "its record of this player did not come within %d seconds of the catch-up copy", &Grace, nullptr},
    {"awaiting phase", "the turn's phase did not come within %d seconds of this player's record", &Grace, nullptr},
    {"first turn", nullptr, nullptr, nullptr},
    {"planning", nullptr, nullptr, nullptr},
    {"turn", nullptr, nullptr, nullptr},
    {"closing turns", nullptr, nullptr, nullptr},
    {"host ended", nullptr, nullptr, nullptr},
    {"ending", nullptr, nullptr, nullptr},
    {"left", nullptr, nullptr, nullptr},
};

}  // namespace

const char* StageName(Stage s) { return size_t(s) < size_t(kStages) ? kStageRows[size_t(s)].name : "?"; }

Stage StageNow() { return stage.load(); }

std::string StageOverdue(int64_t now) {
  const Stage s = stage.load();
  const StageRow& row = kStageRows[size_t(s)];
  if (NetworkModeNow() != 1 || row.overdue == nullptr) return "";
  // The reason names the bound; a forgiven silence of the host only comes on top of it.
  const int64_t forgiven = HostSilenceCredit(now);
  const double bound = row.bound();
  char why[160] = {};
  if (now > stageSince.load() + int64_t(std::ceil(bound * 1000.0)) + forgiven) {
    std::snprintf(why, sizeof why, row.overdue, int(std::ceil(bound)));
  } else if (row.stopped != nullptr && now > copyLastChunkAt.load() + int64_t(std::ceil(Grace() * 1000.0)) + forgiven) {
    std::snprintf(why, sizeof why, row.stopped, int(std::ceil(Grace())));
  }
  return why;
}

double StageBoundSeconds() {
  const StageRow& row = kStageRows[size_t(stage.load())];
  return row.bound != nullptr ? row.bound() : 0.0;
}

bool TurnRunning() {
  const Stage s = MatchStage();
  return s == Stage::kTurn || s == Stage::kClosingTurns || s == Stage::kHostEnded;
}

bool AwaitingPhase() {
  const Stage s = MatchStage();
  return s == Stage::kCatchingUp || s == Stage::kJoiningTurn || s == Stage::kAwaitingPhase;
}

bool HostsEndWaitsForTheTurn() { return MatchStage() == Stage::kHostEnded; }

Act ActFor(Stage s, uint8_t type) {
  const MessageRow* row = RowOf(type);
  // A start holds even what no row names: it is judged once the match is this machine's.
  if (row == nullptr) return s == Stage::kStarting ? Act::kHold : Act::kDrop;
  return ActOf(row->stages[size_t(s)]);
}

const char* VerdictOf(uint8_t type) {
  const MessageRow* row = RowOf(type);
  return row != nullptr ? row->verdict : nullptr;
}

std::vector<Met> MetSoFar() {
  std::vector<Met> out;
  for (int32_t s = 0; s < kStages; ++s)
    for (uint32_t bit = 0; bit < 256 * 4; ++bit)
      if ((met[s][bit / 64].load() >> (bit % 64)) & 1u) out.push_back({Stage(s), uint8_t(bit / 4), Act(bit % 4)});
  return out;
}

void EnterStageForTest(Stage s) {
  Kernel::MutexLock phase(GamePhaseLock());
  stage.store(s);
  stageSince.store(NowMs());
}

void SessionStarts(bool client) {
  Kernel::MutexLock phase(GamePhaseLock());
  stage.store(client ? Stage::kConnecting : Stage::kWaitRoom);
  stageSince.store(NowMs());
  leftFrom.store(Stage::kWaitRoom);
}

void LinkUp() {
  // The catch-up copy of a running match may come now.
  catchUpBytes = 0;
  copyHeader.clear();
  if (stage.load() == Stage::kConnecting) To(Stage::kJoining);
}

// A client's match starts once its start request is taken up (StartRequestTaken); a catch-up's
// playback plays no live match.
void MatchStarts() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (NetworkModeNow() != 1) return stage.store(Stage::kPlanning);
  const Stage s = MatchStage();
  if (s != Stage::kStarting && s != Stage::kCatchingUp) SetMatchStage(Stage::kPlanning);
}

void TurnBegins() {
  Kernel::MutexLock phase(GamePhaseLock());
  const Stage s = MatchStage();
  if (s == Stage::kPlanning || s == Stage::kFirstTurn) SetMatchStage(Stage::kTurn);
}

void TurnCompletes() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (MatchStage() == Stage::kTurn) SetMatchStage(Stage::kPlanning);
}

void HostsEndWaits() {
  Kernel::MutexLock phase(GamePhaseLock());
  SetMatchStage(Stage::kHostEnded);
}

void SessionEnds() {
  Kernel::MutexLock phase(GamePhaseLock());
  stage.store(Stage::kWaitRoom);
  leftFrom.store(Stage::kWaitRoom);
}

void MatchDecided() {
  Kernel::MutexLock phase(GamePhaseLock());
  const Stage s = MatchStage();
  if (!ReplayPlayback && (s == Stage::kPlanning || s == Stage::kFirstTurn || s == Stage::kTurn))
    SetMatchStage(Stage::kClosingTurns);
}

// A client's end is done on the main loop's next pass (it pays the rewards to the players
// with a squad, which a new mission takes away): the host's wait room waits for it. Without a
// turn engine (a test's), nothing waits for a main-loop pass.
void MatchEnds() {
  Kernel::MutexLock phase(GamePhaseLock());
  const Stage s = MatchStage();
  if (ReplayPlayback || s == Stage::kCatchingUp || s == Stage::kStarting) return;
  if (NetworkModeNow() != 1 || Game::TheGameThread == nullptr) return SetMatchStage(Stage::kWaitRoom);
  SetMatchStage(Stage::kEnding);
  const uint32_t from = session.load();
  GameThread::QueueBetweenTurns([from] {
    Kernel::MutexLock hold(SessionLock());
    if (session.load() != from) return;
    {
      Kernel::MutexLock phase(GamePhaseLock());
      if (MatchStage() == Stage::kEnding) SetMatchStage(Stage::kWaitRoom);
    }
    RunHeldBack();
  });
}

// A message the stage holds is kept, in order, behind any already held; the service thread
// never waits for the main thread, which must go on serving the connection.
void TakeOrHold(const uint8_t* payload, int32_t length) {
  RunHeldBack();
  const Stage now = stage.load();
  if (now == Stage::kLeft) return;
  // (A start, or a catch-up's playback, holds turn messages of its own behind what it holds.)
  const bool heldForTheEnd = now == Stage::kTurn || now == Stage::kClosingTurns || now == Stage::kHostEnded ||
                             now == Stage::kEnding;
  if (!heldBack.empty() && heldForTheEnd && TurnRow(payload[0])) {
    // A host back in its wait room plays no turn: behind its wait room's messages no turn
    // message comes (it would wait behind them until this match ends, which it would keep
    // from ending). Behind those held while a turn runs here it tells that the host still
    // plays the match: they were sent during it, and are judged now, as the match's.
    if (now != Stage::kTurn) return LeaveHostileHost("turn messages after the wait room's");
    while (!heldBack.empty() && stage.load() != Stage::kLeft) {
      const Bytes b = std::move(heldBack.front());
      heldBack.pop_front();
      HeldChanged();
      HandleClientMessage(b.data(), int32_t(b.size()), Stage::kPlanning);
    }
  }
  if (stage.load() == Stage::kLeft) return;
  if (heldBack.empty() && ActFor(stage.load(), payload[0]) != Act::kHold)
    return HandleClientMessage(payload, length, stage.load());
  NoteMet(stage.load(), payload[0], Act::kHold);
  // No honest host sends so many while a stage holds them: the turn's messages would be lost.
  if (heldBack.size() >= kMostHeldBack) return LeaveHostileHost("more messages than a stage holds back");
  heldBack.emplace_back(payload, payload + length);
  HeldChanged();
}

void RunHeldBack() {
  while (!heldBack.empty() && ActFor(stage.load(), heldBack.front()[0]) != Act::kHold) {
    const Bytes b = std::move(heldBack.front());
    heldBack.pop_front();
    HeldChanged();
    HandleClientMessage(b.data(), int32_t(b.size()), stage.load());
  }
  if (!heldBack.empty()) NoteMet(stage.load(), heldBack.front()[0], Act::kHold);
}

void PlaybackEnded() {
  const uint32_t from = session.load();
  GameThread::QueueBetweenTurns([from] {
    Kernel::MutexLock hold(SessionLock());
    if (session.load() != from || ReplayPlayback) return;
    // The match the copy brought is this machine's own from now on: its end is the end of the
    // match, and the host's wait room after it is taken as a wait room's joiner takes it.
    if (stage.load() == Stage::kCatchingUp) To(Stage::kJoiningTurn);
    RunHeldBack();
  });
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

void ForgetEarlyReturn(int32_t slot) {
  Kernel::MutexLock players(PlayerDataLock());
  if (slot > 0 && slot < kMaxSlots) seats[slot] = Seat::kWithTheHost;
}

void OwnLinkDropped(const std::string& why) {
  if (Unseated() || !linkEnd.dropLine.empty()) return;
  // The transport's reason speaks of the link's far end: here, the host.
  linkEnd.dropLine = "The host stopped taking this machine's messages: " + why;
  linkEnd.gaveUp = true;
  Console::Printf("Match: the link to the host was ended here: %s\n", linkEnd.dropLine.c_str());
  ShowChatLine(-1, linkEnd.dropLine.c_str(), 1.0f, 1.0f, 1.0f);
}

void JoinEnded(const char* failure) {
  if (failure == nullptr && !Unseated() && !linkEnd.dropLine.empty()) {
    const std::string text =
        std::string(linkEnd.gaveUp ? "You have left the match.\n" : "You were dropped from the match.\n") +
        linkEnd.dropLine;
    linkEnd.dropLine.clear();
    Platform::MessageBox("Connection", text.c_str(), Platform::kMessageBoxOk);
    return;
  }
  if (linkEnd.said || (failure == nullptr && !Unseated())) return;
  std::string text = failure != nullptr ? failure : "";
  if (!linkEnd.refusal.empty()) text = "Unable to connect!\n" + linkEnd.refusal;
  if (text.empty()) return;
  linkEnd.said = true;
  Platform::MessageBox("Connect", text.c_str(), Platform::kMessageBoxOk);
}

void LeaveHostileHost(const char* what) {
  LeaveHost(std::string("the host is hostile (it sent ") + what + ")", "Error",
            std::string("The host is hostile: it sent ") + what + ". You have left the match.");
}

void LeaveStalledHost(const char* why) {
  LeaveHost(std::string("the host has kept the match waiting (") + why + ")", "Error",
            std::string("The host has kept the match waiting: ") + why + ". You have left the match.");
}

void ResetMessageState() {
  session.fetch_add(1);
  worldChangesWaiting.store(0);
  SessionStarts(true);
  catchUpBytes = 0;
  copyHeader.clear();
  copyStartedAt.store(0);
  copyLastChunkAt.store(0);
  linkEnd = LinkEnd();
  missionComing.reset();
  heldBack.clear();
  HeldChanged();
  for (auto& row : met)
    for (auto& bits : row) bits.store(0);
  ResetRelays();
  Kernel::MutexLock players(PlayerDataLock());
  for (Seat& s : seats) s = Seat::kWithTheHost;
}

void HandleClientMessage(const uint8_t* payload, int32_t length, Stage as) {
  // Nothing more is taken from a host this machine is leaving.
  if (stage.load() == Stage::kLeft) return;
  const MessageRow* row = RowOf(payload[0]);
  if (row == nullptr || row->onClient == nullptr) return;
  Received r;
  r.type = payload[0];
  r.payload = payload;
  r.length = length;
  r.stage = as;
  Take(*row, row->onClient, P::kAny, r);
}

}  // namespace Internal

using namespace Internal;

void OnHostGameMessage(int32_t slot, const uint8_t* payload, int32_t length) {
  if (Network::Network::CallbackSource() != nullptr && Network::Network::CallbackSource() != peer.load()) return;
  HandleQueuedEvents();
  Kernel::MutexLock session(SessionLock());
  if (payload == nullptr || length < 1 || slot <= 0 || slot >= kMaxSlots) return;
  lastHeard[slot].store(NowMs());
  HostTakeMessage(slot, payload, length);
}

namespace Internal {

void HostTakeMessage(int32_t slot, const uint8_t* payload, int32_t length) {
  // The sender's seat is read, and stays, under "GamePhase": a completed turn's pending leaves
  // (on the main thread, too) give a leaver's seat to the last player and renumber the seats.
  Kernel::MutexLock phase(GamePhaseLock());
  int32_t sender = -1, seats = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    sender = NetIdToPlayer[slot];
    seats = PlayerCount;
  }
  if (sender < 0) {
    // Its game-data fingerprint among them: judged when the join is taken, as in the wait room.
    if (!KeepForJoin(slot, payload, length)) Refuse("a message before the join", slot);
    return;
  }
  // A seat past the player table is no player's: it plays no part in the match.
  if (sender >= seats) return Refuse("a message from a seat past the player table", slot);
  const MessageRow* row = RowOf(payload[0]);
  if (row == nullptr || row->onHost == nullptr) return;  // types the host does not handle
  Received r;
  r.type = payload[0];
  r.payload = payload;
  r.length = length;
  r.onHost = true;
  r.slot = slot;
  r.sender = sender;
  Take(*row, row->onHost, row->hostPhase, r);
}

}  // namespace Internal

// The client's match has started on the main thread, or, with no screens to start it, none
// has: either way its stage is its own again.
void StartRequestTaken() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (stage.load() == Stage::kStarting) To(TurnCounter != -1 ? Stage::kPlanning : Stage::kWaitRoom);
}

namespace {
void SendBoard(uint8_t type, const BlackboardMessage& m) {
  const Bytes b = type == kBlackboardStroke ? BuildStroke(m) : BuildErase(m);
  Kernel::MutexLock players(PlayerDataLock());
  if (NetworkMode != 2) {
    SendAll(b);
    return;
  }
  if (m.teamOnly != 0) KeepTeamDrawing(LocalTeam, type, m);
  for (int32_t i = 1; i < PlayerCount; ++i)
    if (m.teamOnly == 0 || PlayerTable[i].team == LocalTeam) SendOne(int32_t(PlayerTable[i].networkId), b);
}
}  // namespace

void SendBlackboardStroke(uint8_t teamOnly, const Math::Vector3& from, const Math::Vector3& to) {
  SendBoard(kBlackboardStroke, {teamOnly, from, to});
}

void SendBlackboardErase(uint8_t teamOnly, const Math::Vector3& point) {
  SendBoard(kBlackboardErase, {teamOnly, point, {}});
}

void CatchUpPlayed() {
  // A copy of no turn has ended its playback already; otherwise the end of the playback
  // takes the held-back messages up.
  if (!ReplayPlayback) PlaybackEnded();
}

bool AwaitingTurnPhase() { return AwaitingPhase(); }

std::vector<std::string> StagesMet() {
  static constexpr const char* kActs[] = {"take", "hold", "hostile", "drop"};
  std::vector<std::string> out;
  for (const Met& m : MetSoFar())
    out.push_back(std::to_string(m.type) + " " + kActs[size_t(m.act)] + " " + StageName(m.stage));
  return out;
}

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
    m.offsets[k][0] = q.offsets[k][0];
    m.offsets[k][1] = q.offsets[k][1];
    std::copy_n(q.designNames[k], 32, m.names[k]);
  }
  SendAll(BuildSquadEdit(m));
}

void SendMap(int32_t to) {
  if (NetworkModeNow() != 2) return;
  std::vector<uint8_t> payload;
  {
    Kernel::MutexLock players(PlayerDataLock());
    payload = BuildWorldBlock();
  }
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
    // The squad's edit before the ready: a host may start the match as soon as every player
    // is ready, and takes no edit after that.
    SendSquadEdit();
    SendAll(BuildWord(kReady, uint32_t(LocalPlayer)));
    {
      Kernel::MutexLock players(PlayerDataLock());
      WaitFlags[LocalPlayer] = 1;
    }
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
  // One line, whatever a peer put in it.
  shown = Core::PlainText(std::move(shown));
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
