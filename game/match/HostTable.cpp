// The host's side of the match protocol: its entry, which takes a player's message from the
// transport (OnHostGameMessage) to its cell, and its table: the doorway's rows, then one row per
// message a player may send, with what the host does with it in each of its stages, what in the
// message (or its sender's seat) changes that, and its handler. Every answer the host gives a
// player's message is here, and recorded; the handlers only do what was taken.
#include <atomic>
#include <string>
#include <variant>

#include "engine/services/Network/Network.h"
#include "game/match/HostTableInternal.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnWatchInternal.h"
#include "game/replays/Replay.h"
#include "game/world/WorldTables.h"

namespace Match::Internal {

namespace {

// The (column, type) pairs met and what the host did with each, one bit each. Any thread.
std::atomic<uint64_t> met[kHostColumns][(kMetKeys * kHostActs + 63) / 64] = {};

void NoteMet(int32_t column, uint16_t type, HostAct act) {
  const uint32_t bit = uint32_t(type) * kHostActs + uint32_t(act);
  met[size_t(column)][bit / 64].fetch_or(uint64_t(1) << (bit % 64));
}
void NoteMet(HostStage s, uint16_t type, HostAct act) { NoteMet(int32_t(s), type, act); }

// Column by column, one letter each in the order of HostStage and then the joining column's:
// T take, H hold (the row's keeper puts it aside; in the joining column it is kept for the
// seat), R refuse with the row's words, D drop without a word, V drop the sender.
using HostStages = char[kHostColumns + 1];
// What in a message changes the answer of a cell that takes, holds or drops it; `cell` when
// nothing does. It changes nothing itself: a refusal leaves every count as it was.
using ContentTest = HostAnswer (*)(const Received& r, const Message& m, HostAnswer cell);

struct HostRow {
  uint8_t type;
  HostStages stages;
  const char* refusal;  // what an R of the stages says
  ContentTest test;     // null: the stage's letter alone
  Handler take;         // a T's
  Handler keep;         // an H's: puts the message aside for later
  Handler verdict;      // a V's: what is done to its sender
  Handler refused;      // after a refusal that owes it (HostAnswer::owes), what its sender is owed
};

HostAnswer Refused(const char* words) { return {HostAct::kRefuse, words}; }

// A player of the match that has just ended here sent this before it heard of the end: honest,
// and answered with nothing until it is back in the wait room or gone. From anyone else it is
// refused as the wait room refuses it.
HostAnswer LateWord(const Received& r, HostAnswer cell, const char* words) {
  return WaitFlagOf(r.sender) == 2 ? cell : Refused(words);
}

// One move a turn, and one for the next while the turn runs, ordering the sender's own ships
// with figures the world allows.
HostAnswer MoveOfTheSender(const Received& r, const Message& m, HostAnswer cell) {
  switch (cell.act) {
    case HostAct::kTake:
      if (MovedThisTurn(r.sender)) return Refused("a second move in one turn");
      break;
    case HostAct::kHold:
      if (MoveHeldFor(r.sender)) return Refused("a second move for the next turn");
      break;
    case HostAct::kDrop: return LateWord(r, cell, "a move outside the match");
    default: return cell;
  }
  if (OrdersShipsNotOf(std::get<MoveMessage>(m), r.sender)) return Refused("orders for ships that are not the sender's");
  if (const char* why = MoveFiguresRefusal(std::get<MoveMessage>(m))) return Refused(why);
  return cell;
}

HostAnswer FinishedOnce(const Received& r, const Message&, HostAnswer cell) {
  if (cell.act == HostAct::kDrop) return LateWord(r, cell, "a turn-finished message outside a turn");
  if (cell.act == HostAct::kTake && FinishedThisTurn(r.sender))
    return Refused("a second turn-finished message in one turn");
  return cell;
}

// The first to ask for a squad holds it: a later ask for it goes unanswered. Only the table's
// players hold squads, and no one holds a squad the mission does not have.
HostAnswer SquadFree(const Received&, const Message& m, HostAnswer cell) {
  const SquadChoice& c = std::get<SquadChoice>(m);
  if (c.squad == -1) return cell;
  Kernel::MutexLock players(PlayerDataLock());
  if (c.squad < 0 || c.squad >= Mission::SquadCount) return Refused("a choice of a squad the mission does not have");
  for (int32_t i = 0; i < PlayerCount && i < kComputer; ++i)
    if (PlayerTable[i].squad == uint8_t(c.squad)) return {HostAct::kDrop};
  return cell;
}

// A player edits the squad it holds, no other, and one the mission has.
HostAnswer OwnSquad(const Received& r, const Message& m, HostAnswer cell) {
  Kernel::MutexLock players(PlayerDataLock());
  if (std::get<SquadEdit>(m).squad >= Mission::SquadCount) return Refused("a squad edit of a squad the mission does not have");
  if (PlayerTable[r.sender].squad != std::get<SquadEdit>(m).squad) return Refused("an edit of another player's squad");
  return cell;
}

RelayKind KindOf(const Received& r, const Message& m) {
  return r.type == kChat ? kChatRelay : BoardRelay(std::get<BlackboardMessage>(m).teamOnly);
}

HostAnswer WithinRelayBudget(const Received& r, const Message& m, HostAnswer cell) {
  const char* past = PastRelayBudget(r.slot, KindOf(r, m));
  return past != nullptr ? HostAnswer{HostAct::kRefuse, past, true} : cell;
}

// A drawing on the board, on a team's board only by a player of a team; then within the relay
// budget.
HostAnswer DrawingWithinBudget(const Received& r, const Message& m, HostAnswer cell) {
  int32_t team = -1;
  {
    Kernel::MutexLock players(PlayerDataLock());
    team = PlayerTable[r.sender].team;
  }
  if (const char* why = DrawingRefusal(r.type, std::get<BlackboardMessage>(m), team)) return Refused(why);
  return WithinRelayBudget(r, m, cell);
}

void RelayRefusedFor(const Received& r, Message& m) { RelayRefused(r.slot, KindOf(r, m)); }

HostAnswer RoomForChange(const Received& r, const Message&, HostAnswer cell) {
  return ChangesWaitingFull(r.sender) ? Refused("a change past those waiting for the player's move") : cell;
}

// Other rules first: a machine of another build may have other game data too, and is told of
// the rules, which it can mend. A joiner dropped for its game data is told in its word back; the
// words are the host's own line of it.
HostAnswer SameRulesAndGameData(const Received&, const Message& m, HostAnswer cell) {
  const FingerprintMessage& f = std::get<FingerprintMessage>(m);
  if (f.rules != Game::kRulesVersion) {
    static thread_local std::string words;
    words = OtherRulesWords(Game::kRulesVersion, f.rules);
    return {HostAct::kDismiss, words.c_str()};
  }
  if (f.checksum != Fingerprint()) return {HostAct::kVerdict, "Its GameData.dat does not match the host's."};
  return cell;
}

// The columns:           Wai Sta Pla Snt Oth All Tur Clo End Pbk Joi
// (wait room, starting, planning, move sent, others in, all in, turn, closing turns, ended,
// playback: a solo machine's, which has no players; as its wait room; and joining: a queued
// joiner's, in any stage, where all but its fingerprint is kept for its seat).
// Nothing meets the start: it is given under "GamePhase", which every message's handling
// holds; its letters are the wait room's. The wait room's own messages are refused from the
// players of the running match (every seated player plays it: the start and a join flag each
// so). A move that comes while the turn runs is the sender's plan for the next turn. After an
// end, the match's players may still send the last words of its last turn.
// clang-format off
const HostRow kHostRows[] = {
  // type, stages, the R's words,
  //   content test, handler, keeper, verdict, owed after a refusal
  {kMove,             "RRTTTHHHDRH", "a move outside the match",
   &MoveOfTheSender,   &HostOnMove,           &HostHoldMove, nullptr, nullptr},
  {kTurnFinished,     "RRRRRRTTDRH", "a turn-finished message outside a turn",
   &FinishedOnce,      &HostOnTurnFinished,   nullptr, nullptr, nullptr},
  {kSquadChoice,      "TTRRRRRRTTH", "a squad choice during the match",
   &SquadFree,         &HostOnSquadChoice,    nullptr, nullptr, nullptr},
  {kNotReady,         "TTRRRRRRTTH", "a wait-room flag during the match",
   nullptr,            &OnWaitRoomFlag,       nullptr, nullptr, nullptr},
  {kReady,            "TTRRRRRRTTH", "a wait-room flag during the match",
   nullptr,            &OnWaitRoomFlag,       nullptr, nullptr, nullptr},
  {kSquadEdit,        "TTRRRRRRTTH", "a squad edit during the match",
   &OwnSquad,          &HostOnSquadEdit,      nullptr, nullptr, nullptr},
  // A player's own end of the match may come a moment before the host's.
  {kBackInWaitRoom,   "TTHHHHHHTTH", nullptr,
   nullptr,            &HostOnBackInWaitRoom, &HostHoldBack, nullptr, nullptr},
  {kChat,             "TTTTTTTTTTH", nullptr,
   &WithinRelayBudget, &OnChat,               nullptr, nullptr, &RelayRefusedFor},
  {kBlackboardStroke, "TTTTTTTTTTH", nullptr,
   &DrawingWithinBudget, &OnBlackboard,       nullptr, nullptr, &RelayRefusedFor},
  {kBlackboardErase,  "TTTTTTTTTTH", nullptr,
   &DrawingWithinBudget, &OnBlackboard,       nullptr, nullptr, &RelayRefusedFor},
  // A change lands with the sender's next move.
  {kEquipItem,        "RRTTTTTTRRH", "a skill or equip change outside the match",
   &RoomForChange,     &OnEquipItem,          nullptr, nullptr, nullptr},
  {kBuySkill,         "RRTTTTTTRRH", "a skill or equip change outside the match",
   &RoomForChange,     &OnSkill,              nullptr, nullptr, nullptr},
  {kResetSkills,      "RRTTTTTTRRH", "a skill or equip change outside the match",
   &RoomForChange,     &OnSkill,              nullptr, nullptr, nullptr},
  // A joiner's rules and game data are judged as they come, before its seat; a seated player's
  // whenever they come.
  {kFingerprint,      "TTTTTTTTTTT", nullptr,
   &SameRulesAndGameData, &HostOnFingerprint,    nullptr, &HostDropForGameData, nullptr},
  {kKeepAlive,        "TTTTTTTTTTT", nullptr,
   nullptr,            &Ignore,               nullptr, nullptr, nullptr},
  {kGamePacket,       "TTTTTTTTTTH", nullptr,
   nullptr,            &OnGamePacket,         nullptr, nullptr, nullptr},
  // The host's own messages: it takes them from nobody, and says nothing of them.
  {kPlayerList,       "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kPlayerJoined,     "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kStartMatch,       "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kPlayerLeft,       "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kMissionChunk,     "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kSettings,         "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kAsteroidResync,   "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kMissileResync,    "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kRemoveObject,     "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kEndOfMatch,       "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kPlayerAccount,    "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kRunTurn,          "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kCatchUpChunk,     "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  {kTurnPhase,        "DDDDDDDDDDD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// A type no row names is refused, in every stage.
constexpr HostRow kNoRow = {0, "RRRRRRRRRRR", "a message of a type no row names", nullptr, nullptr, nullptr, nullptr, nullptr};

// The doorway's rows: what the entry answers before a message meets its type's row, the same in
// every stage. A message another peer of this process took, one without a byte and one of no
// connection come from no peer of this session (the transport gives every message of a player
// its connection, and a type): each is dropped without a word. One from a connection no seat
// holds comes before its join, unless a join of it waits in the queue (then it meets its row
// in the joining column); one from a seat past the player table is no player's.
struct DoorRow {
  Doorway door;
  HostAct act;
  const char* refusal;
};
constexpr DoorRow kDoors[] = {
    {Doorway::kForeign, HostAct::kDrop, nullptr},
    {Doorway::kEmpty, HostAct::kDrop, nullptr},
    {Doorway::kNoConnection, HostAct::kDrop, nullptr},
    {Doorway::kNoSeat, HostAct::kRefuse, "a message before the join"},
    {Doorway::kPastTheTable, HostAct::kRefuse, "a message from a seat past the player table"},
};

HostAnswer DoorCell(Doorway d) {
  for (const DoorRow& row : kDoors)
    if (row.door == d) return {row.act, row.refusal};
  return {HostAct::kDrop};
}

// What the doorway answered, recorded in the stage as it stands and said where it refuses.
void AnsweredAtTheDoor(Doorway d, HostAnswer a, int32_t slot) {
  NoteMet(HostStageNow(), DoorwayKey(d), a.act);
  if (a.act == HostAct::kRefuse) Refuse(a.words, slot);
}

// The join row. A joiner is seated between the turns: while the turn's moves are all in, or it
// runs, the join waits in the queue for the turn's end (it would be counted in the next turn's
// set). In the joining column it waits for its fingerprint, in the wait room as in a match: a
// client sends it as soon as its link is up, and a peer that says none is seated once the wait
// has passed (SetFingerprintWait; 3 seconds).
constexpr HostStages kJoin = "TTTTTHHHTTH";
// clang-format on

// The join row's content test where its letter takes: 32 players at most (the table's 33rd
// record is the neutral one); a connection is one player (a second join on it is no new
// player, and the connection ends: its player leaves as for a lost link); a running match
// whose copy is gone has nothing for a joiner to catch up with (seated, it would never move,
// and every turn would wait for it). The joiner of a full match, or of one it cannot catch up
// with, is told so.
HostAnswer JoinFits(int32_t slot, HostAnswer cell) {
  if (slot <= 0 || slot >= kMaxSlots) return Refused("a join (no player's connection)");
  Kernel::MutexLock players(PlayerDataLock());
  if (NetIdToPlayer[slot] >= 0 && NetIdToPlayer[slot] < PlayerCount) return Refused("a second join on a connection");
  if (PlayerCount >= kComputer) return {HostAct::kDismiss, "The match is full."};
  if (HostInMatch() && !Replay::MirrorUsable()) return {HostAct::kDismiss, "The match can no longer be joined."};
  return cell;
}

// A joiner the joining column refused: its join leaves the queue unseated at the next look,
// and the host says why in its own chat.
void JoinerRefused(int32_t slot, const char* why) {
  SetJoinStanding(slot, JoinStanding::kRefused);
  SayJoinRefused(QueuedJoinName(slot).c_str(), why);
}

const HostRow& RowOf(uint8_t type) {
  for (const HostRow& row : kHostRows)
    if (row.type == type) return row;
  return kNoRow;
}

HostAct ActOf(char c) {
  switch (c) {
    case 'T': return HostAct::kTake;
    case 'H': return HostAct::kHold;
    case 'R': return HostAct::kRefuse;
    case 'V': return HostAct::kVerdict;
    default: return HostAct::kDrop;
  }
}

}  // namespace

const char* HostActName(HostAct a) {
  static constexpr const char* kNames[kHostActs] = {"take", "hold", "refuse", "verdict", "drop", "dismiss"};
  return size_t(a) < size_t(kHostActs) ? kNames[size_t(a)] : "?";
}

const char* HostColumnName(int32_t column) {
  return column == kJoiningColumn ? "joining" : HostStageName(HostStage(column));
}

HostAnswer AnswerJoin(int32_t slot, JoinStanding standing, bool fingerprintWaitOver) {
  if (standing == JoinStanding::kRefused) {
    NoteMet(kJoiningColumn, kJoinKey, HostAct::kDrop);
    return {HostAct::kDrop};
  }
  const bool awaited = standing == JoinStanding::kFingerprintAwaited && !fingerprintWaitOver;
  const int32_t column = awaited ? kJoiningColumn : int32_t(HostStageNow());
  HostAnswer a{ActOf(kJoin[column])};
  if (a.act == HostAct::kTake) a = JoinFits(slot, a);
  NoteMet(column, kJoinKey, a.act);
  return a;
}

size_t TakeJoin(int32_t slot, const char* name, const HostAnswer& a, const std::deque<Bytes>& kept) {
  Network::Network* n = peer.load();
  switch (a.act) {
    case HostAct::kTake: {
      const size_t copyBytes = HostJoined(slot, name);
      SeatTaken(slot, copyBytes);
      for (const Bytes& b : kept) HostTakeMessage(slot, b.data(), int32_t(b.size()));
      return copyBytes;
    }
    case HostAct::kRefuse:
      Refuse(a.words, slot);
      if (n != nullptr) n->DropPlayer(slot);
      return 0;
    case HostAct::kDismiss:
      DismissPlayer(slot, a.words);
      SayJoinRefused(name, a.words);
      return 0;
    case HostAct::kHold:
    case HostAct::kVerdict:
    case HostAct::kDrop: return 0;
  }
  return 0;
}

// ---- The host's entry ----
//
// A player's message, under the session lock and "GamePhase" (the sender's seat is read, and
// stays, under it: a completed turn's pending leaves, on the main thread too, give a leaver's
// seat to the last player and renumber the seats):
// 1. Its sender's seat: a connection with no seat stands in the joining column while a join of
//    it waits in the queue (and comes before its join otherwise); one from a seat past the
//    player table is no player's: the doorway's rows answer those.
// 2. Its row, and the letter of the host's stage (or of the joining column). A type no row
//    names has a row of its own.
// 3. A drop that nothing in the message could change is done unread; so is what the joining
//    column keeps for the seat, within the room kept for it: it is read as it meets its row
//    once its sender is seated.
// 4. Read once: its length and its reader (refused, changing nothing, when either fails).
// 5. Answered: the letter, or the row's content test where the letter takes, holds or drops.
// 6. Done as answered: taken (the row's handler), held (its keeper), refused (said, and what
//    the refusal owes its sender), its sender dropped (its verdict) or dismissed with words,
//    or dropped. A queued joiner dropped or dismissed leaves the queue unseated, and the host
//    says why.
void HostTakeMessage(int32_t slot, const uint8_t* payload, int32_t length) {
  Kernel::MutexLock phase(GamePhaseLock());
  int32_t sender = -1, seats = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    sender = NetIdToPlayer[slot];
    seats = PlayerCount;
  }
  if (sender < 0 && !JoinWaitsFor(slot)) return AnsweredAtTheDoor(Doorway::kNoSeat, DoorCell(Doorway::kNoSeat), slot);
  if (sender >= seats) return AnsweredAtTheDoor(Doorway::kPastTheTable, DoorCell(Doorway::kPastTheTable), slot);

  const HostRow& row = RowOf(payload[0]);
  const bool joining = sender < 0;
  const int32_t column = joining ? kJoiningColumn : int32_t(HostStageNow());
  HostAnswer a{ActOf(row.stages[column]), row.refusal};
  if (joining && a.act == HostAct::kHold) {
    if (!RoomKeptForJoin(slot)) a = Refused("a message past those kept for its join");
    NoteMet(column, payload[0], a.act);
    if (a.act == HostAct::kHold) KeepForJoin(slot, payload, length);
    else Refuse(a.words, slot);
    return;
  }
  if (a.act == HostAct::kDrop && row.test == nullptr) return NoteMet(column, payload[0], HostAct::kDrop);

  const Received r{.type = payload[0], .payload = payload, .length = length, .onHost = true, .slot = slot, .sender = sender};
  Message m;
  if (!ReadMessage(r, &m)) return NoteMet(column, r.type, HostAct::kRefuse);

  if (row.test != nullptr && a.act != HostAct::kRefuse && a.act != HostAct::kVerdict) a = row.test(r, m, a);
  NoteMet(column, r.type, a.act);
  switch (a.act) {
    case HostAct::kTake: return row.take(r, m);
    case HostAct::kHold: return row.keep(r, m);
    case HostAct::kRefuse:
      Refuse(a.words, r.slot);
      if (a.owes && row.refused != nullptr) row.refused(r, m);
      return;
    case HostAct::kVerdict:
      row.verdict(r, m);
      if (joining) JoinerRefused(r.slot, a.words);
      return;
    case HostAct::kDismiss:
      DismissPlayer(r.slot, a.words);
      if (joining) JoinerRefused(r.slot, a.words);
      return;
    case HostAct::kDrop: return;
  }
}

std::vector<HostMet> HostMetSoFar() {
  std::vector<HostMet> out;
  for (int32_t s = 0; s < kHostStages; ++s)
    for (uint32_t bit = 0; bit < uint32_t(kMetKeys) * kHostActs; ++bit)
      if ((met[s][bit / 64].load() >> (bit % 64)) & 1u)
        out.push_back({HostStage(s), uint16_t(bit / kHostActs), HostAct(bit % kHostActs)});
  return out;
}

std::vector<JoiningMet> JoiningMetSoFar() {
  std::vector<JoiningMet> out;
  for (uint32_t bit = 0; bit < uint32_t(kMetKeys) * kHostActs; ++bit)
    if ((met[kJoiningColumn][bit / 64].load() >> (bit % 64)) & 1u)
      out.push_back({uint16_t(bit / kHostActs), HostAct(bit % kHostActs)});
  return out;
}

void ForgetHostMet() {
  for (auto& row : met)
    for (auto& bits : row) bits.store(0);
}

}  // namespace Match::Internal

namespace Match {

using namespace Internal;

// ---- The host's entry ----
//
// A message its transport took for the session, on a service thread, holding no lock:
// 1. One that another peer of this process took is none of this session's, nor one without a
//    byte or of no connection: answered at the door.
// 2. Its connection is heard, and under the session lock the message is taken to its cell
//    (HostTakeMessage).
// 3. The joins and leaves queued meanwhile are taken up.
void OnHostGameMessage(int32_t slot, const uint8_t* payload, int32_t length) {
  if (Foreign()) return AnsweredAtTheDoor(Doorway::kForeign, DoorCell(Doorway::kForeign), slot);
  if (payload == nullptr || length < 1 || slot <= 0 || slot >= kMaxSlots) {
    const Doorway d = payload == nullptr || length < 1 ? Doorway::kEmpty : Doorway::kNoConnection;
    AnsweredAtTheDoor(d, DoorCell(d), slot);
    return HandleQueuedEvents();
  }
  {
    const MessageInHand inHand(slot);
    Kernel::MutexLock session(SessionLock());
    lastHeard[slot].store(NowMs());
    HostTakeMessage(slot, payload, length);
  }
  HandleQueuedEvents();
}

}  // namespace Match
