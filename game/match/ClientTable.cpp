// The client's side of the match protocol: its entry, which takes a message of its host from
// the transport (OnClientGameMessage) to its cell, and its table: the doorway's rows, then one
// row per message, with what the client does with it in each stage (a letter of the stages, or
// the row's content test), where every answer of a client to its host arises: what it takes,
// holds, refuses or drops, and every verdict on a host. Every message is answered by a row and
// recorded. What a stage holds waits here, in order, until a stage takes it.
#include <atomic>
#include <cstring>
#include <deque>
#include <string>

#include "game/match/ChangesInternal.h"
#include "game/match/HostTableInternal.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MatchWorld.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWatchInternal.h"
#include "game/replays/Replay.h"
#include "game/world/PlayerTable.h"
#include "game/world/WorldTables.h"

namespace Match {

namespace Internal {

namespace {

// The (stage, type) pairs met and what the client did with each, one bit each. Any thread.
std::atomic<uint64_t> met[kStages][(kMetKeys * 8 + 63) / 64] = {};

// ---- The client's table ----
//
// One row per message of its host: what a client does with it in each stage (take it, hold it
// until the stage changes, take it as proof of a hostile host, refuse it, or drop it), what in
// it a client refuses, or takes as proof of a hostile host, where its stage takes it, and its
// handler. A type no row names is refused by a row of its own, as is a message that does not
// read as its type's description says. The handlers only do what was taken.

// Stage by stage, one letter each in the order of Stage: T take, H hold until the stage
// changes, V proof of a hostile host (the row's verdict), R refuse with the row's words (a turn
// message out of the turn's phase: it changes nothing, unless the row's content test finds it
// proves the host hostile), - drop (the turn messages of a match this machine does not have,
// before its copy or after its end, and what its host tells every link before this machine is
// seated, which the seat carries).
using Stages = char[kStages + 1];

// A row's content test, in a stage that takes the message: what its contents ask of the
// client (taken, refused, proof of a hostile host, or a host to leave with words), with the
// words said. It changes nothing.
struct Answer {
  Act act = Act::kTake;
  const char* words = nullptr;
};
using ContentTest = Answer (*)(const Received& r, const Message& m);

constexpr Answer kTakeIt{};
Answer Verdict(const char* words) { return words != nullptr ? Answer{Act::kHostile, words} : kTakeIt; }
// Null words: the row's own.
Answer Refusal(const char* words) { return {Act::kRefuse, words}; }
Answer RefusedIf(const char* words) { return words != nullptr ? Refusal(words) : kTakeIt; }
// A host this machine cannot play with: it leaves, saying why (kept until the next leave's
// words are made on this thread).
Answer Leave(std::string words) {
  static thread_local std::string kept;
  kept = std::move(words);
  return {Act::kLeave, kept.c_str()};
}
// The host's rules, as its settings or its copy of the match names them, are this build's.
Answer SameRules(uint32_t hostsRules) {
  return hostsRules == Game::kRulesVersion ? kTakeIt : Leave(OtherRulesWords(hostsRules, Game::kRulesVersion));
}

// How a row's message is judged and handled: as it stands, or under "GamePhase" (its handler
// works on the turn's state or the player table its turns count: its content test judges under
// the same hold, so nothing it reads changes before the handler runs). A turn message is one
// of the match's turns, which a stage holding the host's next wait room's messages never has
// behind them.
constexpr uint8_t kAsItStands = 0, kUnderPhase = 1, kTurnMessage = 2, kTurnUnderPhase = kTurnMessage | kUnderPhase;

struct ClientRow {
  uint8_t type;
  uint8_t kind;
  Stages stages;
  const char* verdict;  // what a V of the stages says the host sent
  const char* refusal;  // what an R of the stages refuses
  ContentTest test;     // judged before its handler runs
  Handler handler;      // null: dropped
};

// ---- Content tests: what in a message proves the host hostile, or is refused, in a stage that takes it ----

// A move the host relays: never one for this player's own ships; otherwise it must name
// another player (or, -4, a squad's ships) whose move is due, once, as the turn's count allows.
Answer MoveOfAnother(const Received& r, const Message& message) {
  const MoveMessage& m = std::get<MoveMessage>(message);
  if (OrdersLocalShips(m)) return Verdict("orders for this player's own ships");
  if (const char* why = MoveFiguresRefusal(m)) return Refusal(why);
  return RefusedIf(ClientMoveRefusal(m, r.stage == Stage::kAllIn || r.stage == Stage::kFirstTurnAllIn));
}

Answer FinishOfAnother(const Received&, const Message& m) {
  return RefusedIf(ClientTurnFinishedRefusal(std::get<int8_t>(m)));
}

// After its catch-up copy, a joiner of a running match takes the one record of its own the
// host sends next.
// This machine is a list's last player: one that would leave the table empty names no local
// player, and one that would fill the table past its players is refused whole.
Answer PlayerListFits(const Received& r, const Message& message) {
  const PlayerListMessage& m = std::get<PlayerListMessage>(message);
  if (r.stage == Stage::kJoiningTurn && (m.reset != 0 || m.entries.size() != 1))
    return Verdict("a player list during the match");
  Kernel::MutexLock players(PlayerDataLock());
  if ((m.reset || PlayerCount == 0) && m.entries.empty()) return Refusal("an empty player list");
  if ((m.reset ? 0 : PlayerCount) + int32_t(m.entries.size()) > kComputer)
    return Refusal("a player list past the table's players");
  return kTakeIt;
}

// A connection the table seats already cannot join again. (A leaver whose leave waits here for
// the end of the match still holds its seat; the host, back in its wait room, may seat a
// joiner on that connection already: such a join waits here for that end, and is judged once
// the leave has landed.)
// No honest host seats a player past the table's players.
Answer SeatedJoin(const Received&, const Message& message) {
  const uint32_t id = std::get<PlayerJoined>(message).record.networkId;
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t i = 0; i < PlayerCount; ++i)
    if (PlayerTable[i].networkId == id) return Verdict("a player joined with a seated network id");
  return PlayerCount >= kComputer ? Refusal("a player-joined message past the table's players") : kTakeIt;
}

// From its seat on, a client's table holds every player its host names. (Before it, the host's
// wait room's messages to its players reach it too: those cells drop them.)
bool NoPlayer(int32_t player) {
  Kernel::MutexLock players(PlayerDataLock());
  return player < 0 || player >= PlayerCount;
}

Answer ChoiceOfAPlayer(const Received&, const Message& m) {
  return NoPlayer(std::get<SquadChoice>(m).player) ? Refusal("a squad choice for no player") : kTakeIt;
}

// The host's own word that it is back in its wait room is its end as this machine hears it: it
// comes once its match has ended there, where the stage has a road for it.
Answer FlagOfAPlayer(const Received& r, const Message& m) {
  const WaitRoomFlag& f = std::get<WaitRoomFlag>(m);
  if (NoPlayer(f.player)) return Refusal("a wait-room flag for no player");
  Stage to;
  if (r.type == kBackInWaitRoom && f.player == 0 && !Next(r.stage, StageEvent::kHostBack, &to))
    return Refusal("the host's word that it is back in its wait room during its match");
  return kTakeIt;
}

// A player-left names the table's last player as this machine numbers them.
Answer LeftOfThisTable(const Received&, const Message& m) {
  Kernel::MutexLock players(PlayerDataLock());
  return std::get<PlayerLeftMessage>(m).last != PlayerCount - 1 ? Refusal("a player-left message for another table")
                                                               : kTakeIt;
}

// An edit of a squad nobody holds any more (its player left meanwhile) is stale; one of a squad
// the mission does not have is no squad's.
Answer EditOfAHeldSquad(const Received&, const Message& message) {
  const SquadEdit& m = std::get<SquadEdit>(message);
  Kernel::MutexLock players(PlayerDataLock());
  if (m.squad >= Mission::SquadCount) return Refusal("a squad edit of a squad the mission does not have");
  for (int32_t i = 0; i < PlayerCount; ++i)
    if (PlayerTable[i].squad == m.squad) return kTakeIt;
  return Refusal("a squad edit of a squad nobody holds");
}

// A mission comes from its first chunk to its last, within what a mission holds. What its last
// one closes reads as the world's tables, or there is no match of this host's to play here:
// this machine leaves it, saying why.
Answer MissionInOrder(const Received&, const Message& message) {
  const MissionChunk& m = std::get<MissionChunk>(message);
  const bool first = (m.flags & 2) != 0;
  size_t before = 0;
  if (!MissionComing(&before) && !first) return Refusal("a mission chunk out of order");
  if ((first ? 0 : before) + m.data.size() > kWorldBlockCapacity) return Refusal("a mission chunk past 400000 bytes");
  if ((m.flags & 1) == 0) return kTakeIt;
  const std::string why = MissionReads(m);
  return why.empty() ? kTakeIt : Leave("The host's mission does not read here: " + why + ".");
}

// What the host passes on is drawn here: on the board, and on a team's board only while this
// player has a team (the host passes a team's drawings to its players only).
Answer DrawingOnTheBoard(const Received& r, const Message& m) {
  return RefusedIf(DrawingRefusal(r.type, std::get<BlackboardMessage>(m), LocalTeam.load()));
}

// The world's changes wait for the main thread, up to a bound.
Answer ResyncWithRoom(const Received&, const Message&) {
  return WorldChangesRoom() ? kTakeIt : Refusal("a resync past those waiting for the turn's end");
}

Answer RemovalWithRoom(const Received&, const Message&) {
  return WorldChangesRoom() ? kTakeIt : Refusal("a removal past those waiting for the turn's end");
}

Answer AccountOfAPlayer(const Received&, const Message& m) {
  return RefusedIf(ClientAccountRefusal(std::get<PlayerAccount>(m)));
}

// Settings no settings screen gives would play another match here than on the others. In a
// match, a scripted mission's start repeats the settings (now a sandbox's) to every machine,
// which has made the same change itself: a repeat changes nothing; other settings would.
bool InMatch(Stage s) { return s >= Stage::kCopying && s <= Stage::kHostEnded; }

// A host of other rules (an earlier build's names none) would play every turn to another
// state than this machine: it is left before any turn.
Answer SettingsChangingMatch(const Received& r, const Message& m) {
  const SettingsMessage& sent = std::get<SettingsMessage>(m);
  if (const Answer rules = SameRules(sent.rules); rules.act != Act::kTake) return rules;
  if (!sent.settings.Allowed()) return Verdict("settings that no settings screen gives");
  if (!InMatch(r.stage)) return kTakeIt;
  return Verdict(BuildSettings(sent.settings) == BuildSettings(SettingsNow()) ? nullptr : "settings during the match");
}

// The host starts a turn once every player of its match has moved, as it counts them, and
// passes each move on ahead of its run-turn: a player who joined during the turn's planning
// moves in it, one whose leave waits is out. A seated player whose move has not come (this
// machine's own among them) is one the host went on without, or one it never waits for (a
// join it made up): the turn would never start here, or never end. The turn this machine
// joined in is not judged: the host repeats the moves already in by squad, without their
// players. (Asked where the stage refuses a run-turn too: out of the turn's phase, the missing
// move is what it proves.)
Answer RunTurnWithoutAMove(const Received& r, const Message&) {
  if (r.stage == Stage::kFirstTurn || r.stage == Stage::kFirstTurnAllIn) return kTakeIt;
  Kernel::MutexLock phase(GamePhaseLock());
  if (TurnRunning()) return kTakeIt;
  const int32_t missing = PlayerMissingFromTurn();
  if (missing < 0) return kTakeIt;
  static thread_local std::string why;
  Kernel::MutexLock players(PlayerDataLock());
  why = "a run-turn without a move of " + std::string(PlayerTable[missing].name, strnlen(PlayerTable[missing].name, sizeof PlayerTable[missing].name));
  return Verdict(why.c_str());
}

// The host passes a player's change to every machine but that player's own, to land at the
// next turn's start, up to a bound.
Answer OwnEquip(const Received&, const Message& m) {
  const int32_t local = LocalPlayer;
  const EquipItem& equip = std::get<EquipItem>(m);
  if (local >= 0 && equip.player == local) return Verdict("an equip in this player's name");
  Change c;
  c.type = kEquipItem;
  c.equip = equip;
  c.player = equip.player;
  return RefusedIf(ClientChangeRefusal(c));
}

Answer OwnSkill(const Received& r, const Message& m) {
  const int32_t local = LocalPlayer;
  const SkillMessage& skill = std::get<SkillMessage>(m);
  if (local >= 0 && skill.player == uint32_t(local)) return Verdict("a skill change in this player's name");
  Change c;
  c.type = r.type;
  c.skill = skill;
  c.player = int32_t(skill.player);
  return RefusedIf(ClientChangeRefusal(c));
}

// An honest host sends its copy only to a player joining its running match, from its first
// chunk (flag 1, or a single chunk flagged last) to its last, and never more than its copy
// holds: anything else only fills this machine's disk.
// Its header's settings are judged as a start's are, once the header is in; a match recorded
// by other rules is one this machine cannot play on.
Answer CatchUpOutOfOrder(const Received& r, const Message& message) {
  const CatchUpChunk& m = std::get<CatchUpChunk>(message);
  const bool fresh = r.stage == Stage::kJoining;
  if (fresh ? m.flag == 0 : m.flag == 1) return Verdict("catch-up chunks outside a join");
  const size_t before = fresh ? 0 : CopyBytesSoFar();
  if (before + m.data.size() > Replay::kMirrorBytes) return Verdict("a catch-up copy of more than 512000 bytes");
  if (before >= Replay::kHeaderBytes || before + m.data.size() < Replay::kHeaderBytes) return kTakeIt;
  std::vector<uint8_t> header = fresh ? std::vector<uint8_t>() : CopyHeaderSoFar();
  header.insert(header.end(), m.data.begin(), m.data.begin() + long(Replay::kHeaderBytes - before));
  GameSettings settings;
  uint32_t rules = 0;
  if (!Replay::HeaderSettings(header, &settings, &rules)) return Verdict("a catch-up copy with a damaged header");
  if (const Answer same = SameRules(rules); same.act != Act::kTake) return same;
  return Verdict(settings.Allowed() ? nullptr : "settings that no settings screen gives");
}

// A joiner is told the phase of the planning it is seated in: a host holds a join while every
// move is in or a turn runs. Told a turn under way, it would finish a turn it never played,
// which could never complete.
Answer PhaseOfPlanning(const Received&, const Message& m) {
  const uint32_t word = std::get<uint32_t>(m);
  if (word > P_MOVES_RECEIVED) return Refusal("a turn phase that names no phase");
  return word == P_WAITING_FOR_READY ? Refusal("a turn phase of a turn under way") : kTakeIt;
}

// The stages' columns:
//   Con Joi Sea Wai Sta Cop Cpd Cat Jtu Awa Fir FiA Pla Snt Oth All Tur Clo HEn End EnB Aft HWR HW1 HW2 Lef
// (connecting, joining, seated, wait room, starting, copying, copied, catching up, joining turn,
// awaiting phase, first turn, first turn all in, planning, move sent, others in, all in, turn,
// closing turns, host ended, ending, ending with the host back, after its match, the host's
// wait room and its first and second keep-alive, left). The turn's messages follow its phase: a
// turn-finished only once every move is in (the turn about to run, or running), a run-turn
// only then, before the turn runs (before that, a missing move proves the host hostile), a turn
// phase only to a joiner that has caught up.
// A start holds everything until the main thread has taken it up. A catch-up's copy, until its
// playback is over, holds what would change the world it plays or the turn it joins. The wait room's messages are the
// host's next wait room's while a turn runs here (the host may have played it to a decision
// already; the turn's end tells) and in a match's last turns and end: its word that it is back
// in its wait room too, which this machine takes once its own match has ended (with everything
// the host said after it behind it, its keep-alives among them, in the order it came). Once that
// word is in and this machine's end's work is still to come, what names a seat of the host's
// wait room's table (a flag, a squad choice, an account, a leave) waits for it: the leaves still
// waiting for this machine's last turn have not reached it. In the host's wait room its
// keep-alives are taken, each moving the stage, until the third. So is a join: the host
// seats a joiner between its own turns, or in its wait room after a decided match, and this
// machine may still simulate the turn before (the deciding one too), which it plays with the
// table it began with. Before the seat (connecting, joining) every link of the host hears what
// it tells its players: its match's changes and accounts, who joins or leaves, its squads'
// edits, its start. The seat carries them (the wait room's list, mission and accounts, or the
// running match's copy, taken after them): the table this machine has then does not hold those
// players, a start then is of a match it will join by its copy, and the cells drop them.
// clang-format off
const ClientRow kClientRows[] = {
  // type, kind, stages, verdict, refusal, content test, handler
  {kMove,             kTurnUnderPhase, "----HTHHTTTTTTTTVVV-------", "a move of the next turn before this one was over", nullptr, &MoveOfAnother, &ClientOnMove},
  {kPlayerList,       kUnderPhase,     "TTTTHVHHTVVVVVVVHHHHHTTTT-", "a player list during the match", nullptr, &PlayerListFits, &ClientOnPlayerList},
  {kPlayerJoined,     kUnderPhase,     "--TTHTHHTTTTTTTTHHHHHTTTT-", nullptr, nullptr, &SeatedJoin, &ClientOnPlayerJoined},
  {kStartMatch,       kAsItStands,     "--TTHVVVVVVVVVVVHHHHHTTTT-", "a start during the match", nullptr, nullptr, &ClientOnStartMatch},
  {kSquadChoice,      kAsItStands,     "--TTHTTTTTTTTTTTTTTTHTTTT-", nullptr, nullptr, &ChoiceOfAPlayer, &ClientOnSquadChoice},
  {kChat,             kAsItStands,     "TTTTHTTTTTTTTTTTTTTTTTTTT-", nullptr, nullptr, nullptr, &OnChat},
  {kNotReady,         kAsItStands,     "--TTHTTTTTTTTTTTTTTTHTTTT-", nullptr, nullptr, &FlagOfAPlayer, &OnWaitRoomFlag},
  {kBackInWaitRoom,   kAsItStands,     "--TTHTTTTTTTTTTTHHHTHTTTT-", nullptr, nullptr, &FlagOfAPlayer, &OnWaitRoomFlag},
  {kReady,            kAsItStands,     "--TTHTTTTTTTTTTTTTTTHTTTT-", nullptr, nullptr, &FlagOfAPlayer, &OnWaitRoomFlag},
  {kPlayerLeft,       kUnderPhase,     "--TTHTHHTTTTTTTTTTTTHTTTT-", nullptr, nullptr, &LeftOfThisTable, &ClientOnPlayerLeft},
  {kTurnFinished,     kTurnUnderPhase, "----HRHHRRRTRRRTTTT-------", nullptr, "a turn-finished message outside a turn", &FinishOfAnother, &ClientOnTurnFinished},
  {kSquadEdit,        kAsItStands,     "--TTHVVVVVVVVVVVHHHHHTTTT-", "a squad edit during the match", nullptr, &EditOfAHeldSquad, &ClientOnSquadEdit},
  {kEquipItem,        kUnderPhase,     "--TTHTHHTTTTTTTTTTTTTTTTT-", nullptr, nullptr, &OwnEquip, &OnEquipItem},
  {kMissionChunk,     kAsItStands,     "TTTTHVVVVVVVVVVVHHHHHTTTT-", "a mission chunk during the match", nullptr, &MissionInOrder, &ClientOnMissionChunk},
  {kSettings,         kAsItStands,     "TTTTHTTTTTTTTTTTHHHHHTTTT-", nullptr, nullptr, &SettingsChangingMatch, &ClientOnSettings},
  {kAsteroidResync,   kAsItStands,     "TTTTHTTTTTTTTTTTTTTTTTTTT-", nullptr, nullptr, &ResyncWithRoom, &ClientOnResync},
  {kMissileResync,    kAsItStands,     "TTTTHTTTTTTTTTTTTTTTTTTTT-", nullptr, nullptr, &ResyncWithRoom, &ClientOnResync},
  {kRemoveObject,     kAsItStands,     "TTTTHTTTTTTTTTTTTTTTTTTTT-", nullptr, nullptr, &RemovalWithRoom, &ClientOnRemoveObject},
  {kKeepAlive,        kAsItStands,     "----H---------------H-TTT-", nullptr, nullptr, nullptr, &ClientOnKeepAlive},
  {kEndOfMatch,       kAsItStands,     "----H-TTTTTTTTTTTTT-------", nullptr, nullptr, nullptr, &ClientOnEndOfMatch},
  {kPlayerAccount,    kUnderPhase,     "--TTHTHHTTTTTTTTTTTTHTTTT-", nullptr, nullptr, &AccountOfAPlayer, &ClientOnPlayerAccount},
  // The host judges a joiner's game data as it takes the join, before any match of the
  // joiner's own starts.
  {kFingerprint,      kAsItStands,     "TTTVHTTTVVVVVVVVVVVVVVVVV-", "a game-data fingerprint after this player's join", nullptr, nullptr, &ClientOnFingerprint},
  {kBuySkill,         kUnderPhase,     "--TTHTHHTTTTTTTTTTTTTTTTT-", nullptr, nullptr, &OwnSkill, &OnSkill},
  {kResetSkills,      kUnderPhase,     "--TTHTHHTTTTTTTTTTTTTTTTT-", nullptr, nullptr, &OwnSkill, &OnSkill},
  {kBlackboardStroke, kAsItStands,     "TTTTHTTTTTTTTTTTTTTTTTTTT-", nullptr, nullptr, &DrawingOnTheBoard, &OnBlackboard},
  {kBlackboardErase,  kAsItStands,     "TTTTHTTTTTTTTTTTTTTTTTTTT-", nullptr, nullptr, &DrawingOnTheBoard, &OnBlackboard},
  {kRunTurn,          kTurnUnderPhase, "----HRHHRRRTRRRTRRR-------", nullptr, "a run-turn message out of phase", &RunTurnWithoutAMove, &ClientOnRunTurn},
  // A copy only for a player joining the running match, and only while it is coming.
  {kCatchUpChunk,     kAsItStands,     "VTVVHTVVVVVVVVVVVVVVVVVVV-", "catch-up chunks outside a join", nullptr, &CatchUpOutOfOrder, &ClientOnCatchUpChunk},
  {kTurnPhase,        kTurnMessage,    "----HRHHTTRRRRRRRRR-------", nullptr, "a turn phase out of a catch-up", &PhaseOfPlanning, &ClientOnTurnPhase},
  {kGamePacket,       kAsItStands,     "TTTTHTTTTTTTTTTTTTTTTTTTT-", nullptr, nullptr, nullptr, &OnGamePacket},
};
// clang-format on

// A type no row names: a start holds even that (it is judged once the match is this
// machine's); elsewhere it is refused.
constexpr ClientRow kNoRow = {0, kAsItStands, "RRRRHRRRRRRRRRRRRRRRRRRRR-", nullptr, "a message of a type no row names",
                              nullptr, nullptr};

// The doorway's rows: what the entry answers before a message meets its type's row, the same in
// every stage. Neither comes from a host of this session (the transport's frames hold a type):
// each is dropped without a word.
struct DoorRow {
  Doorway door;
  Act act;
};
constexpr DoorRow kClientDoors[] = {
    {Doorway::kForeign, Act::kDrop},
    {Doorway::kEmpty, Act::kDrop},
};

void AnswerAtTheDoor(Doorway d) {
  for (const DoorRow& row : kClientDoors)
    if (row.door == d) NoteMet(StageNow(), DoorwayKey(d), row.act);
}

// What a turn message that comes behind held messages meets, stage by stage: . nothing of its
// own (it waits in line), N the held messages are let go first, judged in the stage that
// follows the turn, W the verdict that no turn message follows the host's next wait room's.
// While a turn runs here, what is held (the host's player joined, its next list) was sent
// during the match, which the turn message shows the host still plays: it is the next turn's
// planning's. In a match's last turns and its end what is held is the host's next wait room's:
// a host back in its wait room plays no turn, and a turn message behind it would wait there
// until this match ends, which it would keep from ending.
constexpr Stages kBehindHeld = "................NWWWW.....";

// What each verdict that no single row names says.
constexpr const char* kAfterWaitRoom = "turn messages after the wait room's";

const ClientRow& RowOf(uint8_t type) {
  for (const ClientRow& row : kClientRows)
    if (row.type == type) return row;
  return kNoRow;
}

Act ActOf(char c) {
  switch (c) {
    case 'T': return Act::kTake;
    case 'H': return Act::kHold;
    case 'V': return Act::kHostile;
    case 'R': return Act::kRefuse;
    default: return Act::kDrop;
  }
}

Act LetterIn(const ClientRow& row, Stage s) { return ActOf(row.stages[size_t(s)]); }

// The message's answer in the stage it is judged in, with the row's content test: what was
// decided is done (said, or the host left); true when the handler is to run. A turn message
// behind the host's next wait room's messages (held in a match's last turns and its end) comes
// from a host back in its wait room, which plays no turn: whatever its stage would do with it.
bool Answered(const ClientRow& row, const Received& r, const Message& m) {
  const Act act = LetterIn(row, r.stage);
  Answer answer{act, nullptr};
  if (r.behindWaitRoom && (row.kind & kTurnMessage) != 0) answer = {Act::kHostile, kAfterWaitRoom};
  else if (act == Act::kHostile) answer.words = row.verdict;
  else if (act == Act::kTake && row.test != nullptr) answer = row.test(r, m);
  // Where the stage refuses a message, its contents may still prove the host hostile.
  else if (act == Act::kRefuse && row.test != nullptr) {
    if (const Answer judged = row.test(r, m); judged.act == Act::kHostile) answer = judged;
  }
  if (answer.act == Act::kRefuse && answer.words == nullptr) answer.words = row.refusal;
  NoteMet(r.stage, r.type, answer.act);
  if (answer.act == Act::kHostile) LeaveHostileHost(answer.words);
  else if (answer.act == Act::kLeave) LeaveWithWords(answer.words);
  else if (answer.act == Act::kRefuse) Refuse(answer.words, r.slot);
  return answer.act == Act::kTake || answer.act == Act::kHold;
}

// A message taken out of the line, in stage `as`: read once, answered by its row, and handled
// if it was taken. Nothing more is taken from a host this machine is leaving: the left stage's
// letters drop it. A message that fails its length or its reader is refused and changes
// nothing.
void Take(const ClientRow& row, const uint8_t* payload, int32_t length, Stage as, bool behindWaitRoom = false) {
  if (StageNow() == Stage::kLeft) return NoteMet(Stage::kLeft, payload[0], ActOf(row.stages[size_t(Stage::kLeft)]));
  const Received r{.type = payload[0], .payload = payload, .length = length, .stage = as, .behindWaitRoom = behindWaitRoom};
  Message m;
  if (!ReadMessage(r, &m)) return NoteMet(as, r.type, Act::kRefuse);
  if ((row.kind & kUnderPhase) != 0) {
    Kernel::MutexLock turn(GamePhaseLock());
    if (Answered(row, r, m) && row.handler != nullptr) row.handler(r, m);
    return;
  }
  if (Answered(row, r, m) && row.handler != nullptr) row.handler(r, m);
}

// ---- The held queue: what a stage holds, in order, under the session lock ----

std::deque<Bytes> heldBack;
// The type of the first of them (-1: none), for a transition on any thread to say what it met.
std::atomic<int32_t> heldFront{-1};
void HeldChanged() { heldFront.store(heldBack.empty() ? -1 : int32_t(heldBack.front()[0])); }

Bytes TakeFront() {
  Bytes b = std::move(heldBack.front());
  heldBack.pop_front();
  HeldChanged();
  return b;
}

// Held back at most: far more than the turn messages a catch-up or a start waits with. No
// honest host sends more while a stage holds them: the turn's messages would be lost.
constexpr size_t kMostHeldBack = 4096;

}  // namespace

// ---- The client's entry ----
//
// A message of its host, under the session lock; the service thread never waits for the main
// thread, which must go on serving the connection:
// 1. What its stage held before it, and takes now, goes first.
// 2. Its row.
// 3. A turn message behind held ones meets what the table says of its stage (kBehindHeld):
//    it waits in line, it proves the host hostile, or the held ones are let go first, judged
//    in the stage that follows the turn.
// 4. With nothing held before it and a stage that does not hold it: taken (read, answered,
//    handled) in the stage as it stands.
// 5. Otherwise it is held, behind any already held, unless no honest host sends so many.
// A host left has nothing held (LeaveHost forgets it) and its messages are taken by no stage.
void ClientTakeMessage(const uint8_t* payload, int32_t length) {
  RunHeldBack();
  const ClientRow& row = RowOf(payload[0]);
  const Stage now = StageNow();
  // (A start, or a catch-up's playback, holds turn messages of its own behind what it holds.)
  const char behind = kBehindHeld[size_t(now)];
  if (!heldBack.empty() && behind != '.' && (row.kind & kTurnMessage) != 0) {
    if (behind == 'W') return Take(row, payload, length, now, true);
    Stage next = now;
    Next(now, StageEvent::kTurnCompletes, &next);
    while (!heldBack.empty()) {
      const Bytes b = TakeFront();
      Take(RowOf(b[0]), b.data(), int32_t(b.size()), next);
    }
  }
  if (heldBack.empty() && LetterIn(row, StageNow()) != Act::kHold) return Take(row, payload, length, StageNow());
  if (heldBack.size() >= kMostHeldBack) {
    NoteMet(StageNow(), payload[0], Act::kHostile);
    return LeaveHostileHost("more messages than a stage holds back");
  }
  NoteMet(StageNow(), payload[0], Act::kHold);
  heldBack.emplace_back(payload, payload + length);
  HeldChanged();
}

void RunHeldBack() {
  while (!heldBack.empty() && LetterIn(RowOf(heldBack.front()[0]), StageNow()) != Act::kHold) {
    const Bytes b = TakeFront();
    Take(RowOf(b[0]), b.data(), int32_t(b.size()), StageNow());
  }
  if (!heldBack.empty()) NoteMet(StageNow(), heldBack.front()[0], Act::kHold);
}

bool HoldsMessages() { return heldFront.load() >= 0; }

void ForgetHeld() {
  heldBack.clear();
  HeldChanged();
}

// What is held meets each stage the client enters, however short (a decided match's closing
// turns may pass between two looks at the queue).
void StageEntered(Stage s) {
  const int32_t front = heldFront.load();
  if (front >= 0) NoteMet(s, uint8_t(front), LetterIn(RowOf(uint8_t(front)), s));
}

void NoteMet(Stage s, uint16_t type, Act act) {
  const uint32_t bit = uint32_t(type) * 8 + uint32_t(act);
  met[size_t(s)][bit / 64].fetch_or(uint64_t(1) << (bit % 64));
}

void ForgetMet() {
  for (auto& row : met)
    for (auto& bits : row) bits.store(0);
  ForgetHostMet();
}

std::vector<Met> MetSoFar() {
  std::vector<Met> out;
  for (int32_t s = 0; s < kStages; ++s)
    for (uint32_t bit = 0; bit < uint32_t(kMetKeys) * 8; ++bit)
      if ((met[s][bit / 64].load() >> (bit % 64)) & 1u) out.push_back({Stage(s), uint16_t(bit / 8), Act(bit % 8)});
  return out;
}

std::string MetKeyName(uint16_t key) {
  static constexpr const char* kDoorNames[kDoorways] = {"foreign", "empty", "no-connection", "no-seat", "past-table"};
  if (key == kJoinKey) return "join";
  return key < kTypes ? std::to_string(key) : key < kJoinKey ? kDoorNames[key - kTypes] : "?";
}

}  // namespace Internal

using namespace Internal;

// ---- The client's entry ----
//
// A message its transport took for the session, on the service thread, holding no lock:
// 1. One that another peer of this process took is none of this session's: answered at the
//    door. So is one without a byte.
// 2. The host is heard: what it said nothing for, longer than a stop, is forgiven to its clocks.
// 3. Under the session lock, taken to its cell (ClientTakeMessage).
// 4. The joins and leaves queued meanwhile are taken up.
void OnClientGameMessage(const uint8_t* payload, int32_t length) {
  if (Foreign()) return AnswerAtTheDoor(Doorway::kForeign);
  if (payload == nullptr || length < 1) {
    AnswerAtTheDoor(Doorway::kEmpty);
    return HandleQueuedEvents();
  }
  {
    const MessageInHand inHand(0);
    const int64_t now = NowMs();
    HostHeardAfter(lastHeard[0].exchange(now), now);
    Kernel::MutexLock session(SessionLock());
    ClientTakeMessage(payload, length);
  }
  HandleQueuedEvents();
}

std::vector<std::string> StagesMet() {
  static constexpr const char* kActNames[Internal::kActs] = {"take", "hold", "hostile", "drop", "refuse", "leave"};
  std::vector<std::string> out;
  for (const Internal::Met& m : Internal::MetSoFar())
    out.push_back(Internal::MetKeyName(m.type) + " " + kActNames[size_t(m.act)] + " " + Internal::StageName(m.stage));
  for (const Internal::HostMet& m : Internal::HostMetSoFar())
    out.push_back(Internal::MetKeyName(m.type) + " " + Internal::HostActName(m.act) + " " + Internal::HostStageName(m.stage));
  for (const Internal::JoiningMet& m : Internal::JoiningMetSoFar())
    out.push_back(Internal::MetKeyName(m.type) + " " + Internal::HostActName(m.act) + " " +
                  Internal::HostColumnName(Internal::kJoiningColumn));
  return out;
}

}  // namespace Match
