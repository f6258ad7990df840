// The message table of the match protocol: one row per message, with its reader, what the
// host does with it, and what a client does with it in each stage, where every answer of a
// client to its host arises (a letter of the stages, or the row's content test): what it takes,
// holds, refuses or drops, and every verdict on a host.
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "game/match/ChangesInternal.h"
#include "game/match/HostTableInternal.h"
#include "game/match/MatchWorld.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/replays/Replay.h"
#include "game/world/PlayerTable.h"
#include "game/world/WorldTables.h"

namespace Match {

namespace Internal {

namespace {

// The (stage, type) pairs met and what the client did with each, one bit each. Any thread.
std::atomic<uint64_t> met[kStages][256 * 8 / 64] = {};

// ---- The message table ----
//
// One row per message: its type, how a refusal names it, its reader (the protocol's parser,
// whose record description gives the lengths it may have), the host's handler (what the host
// does with it in each of its stages is its own table's, HostTable.cpp), what a client does
// with it, what a client does with it in each stage (take it,
// hold it until the stage changes, take it as proof of a hostile host, refuse it, or drop it),
// and what in it a client refuses, or takes as proof of a hostile host, where its stage takes
// it. A side with no handler ignores the type. A client's handlers only do what was taken.

// A client's, stage by stage, one letter each in the order of Stage: T take, H hold until the
// stage changes, V proof of a hostile host (the row's verdict), R refuse with the row's words
// (a turn message out of the turn's phase: it changes nothing, unless the row's content test
// finds it proves the host hostile), - drop (the turn messages of a
// match this machine does not have, before its copy or after its end, and what its host tells
// every link before this machine is seated, which the seat carries).
using Stages = char[kStages + 1];

using Reader = bool (*)(const Received& r, Message* out);
// A row's content test, in a stage that takes the message: what its contents ask of the
// client (taken, refused, or proof of a hostile host), with the words said. It changes
// nothing.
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

struct MessageRow {
  uint8_t type;
  const char* what;  // as a refusal names it
  Reader read;       // null: taken as it is, at any length
  Handler onHost;  // the host's answer in each of its stages is its own table's (HostTable.cpp)
  Handler onClient;
  Stages stages;        // a client's, stage by stage
  const char* verdict;  // what a V of the stages says the host sent
  const char* refusal;  // what an R of the stages refuses
  ContentTest test;     // judged by a client before its handler runs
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

Answer FlagOfAPlayer(const Received&, const Message& m) {
  return NoPlayer(std::get<WaitRoomFlag>(m).player) ? Refusal("a wait-room flag for no player") : kTakeIt;
}

// A player-left names the table's last player as this machine numbers them.
Answer LeftOfThisTable(const Received&, const Message& m) {
  Kernel::MutexLock players(PlayerDataLock());
  return std::get<PlayerLeftMessage>(m).last != PlayerCount - 1 ? Refusal("a player-left message for another table")
                                                               : kTakeIt;
}

// An edit of a squad nobody holds any more (its player left meanwhile) is stale.
Answer EditOfAHeldSquad(const Received&, const Message& message) {
  const SquadEdit& m = std::get<SquadEdit>(message);
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t i = 0; i < PlayerCount; ++i)
    if (PlayerTable[i].squad == m.squad) return kTakeIt;
  return Refusal("a squad edit of a squad nobody holds");
}

// A mission comes from its first chunk to its last, within what a mission holds, and what its
// last one closes reads as the world's tables.
Answer MissionInOrder(const Received&, const Message& message) {
  const MissionChunk& m = std::get<MissionChunk>(message);
  const bool first = (m.flags & 2) != 0;
  size_t before = 0;
  if (!MissionComing(&before) && !first) return Refusal("a mission chunk out of order");
  if ((first ? 0 : before) + m.data.size() > kWorldBlockCapacity) return Refusal("a mission chunk past 400000 bytes");
  if ((m.flags & 1) != 0 && !MissionReads(m)) return Refusal("a mission that does not read");
  return kTakeIt;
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

Answer SettingsChangingMatch(const Received& r, const Message& m) {
  if (!std::get<GameSettings>(m).Allowed()) return Verdict("settings that no settings screen gives");
  if (!InMatch(r.stage)) return kTakeIt;
  return Verdict(BuildSettings(std::get<GameSettings>(m)) == BuildSettings(SettingsNow()) ? nullptr : "settings during the match");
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
// Its header's settings are judged as a start's are, once the header is in.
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
  if (!Replay::HeaderSettings(header, &settings)) return Verdict("a catch-up copy with a damaged header");
  return Verdict(settings.Allowed() ? nullptr : "settings that no settings screen gives");
}

// A joiner is told the phase of the planning it is seated in: a host holds a join while every
// move is in or a turn runs. Told a turn under way, it would finish a turn it never played,
// which could never complete.
Answer PhaseOfPlanning(const Received&, const Message& m) {
  return std::get<uint32_t>(m) == P_WAITING_FOR_READY ? Refusal("a turn phase of a turn under way") : kTakeIt;
}

// The stages' columns: Con Joi Sea Wai Sta Cop Cat Jtu Awa Fir FiA Pla Snt Oth All Tur Clo HEn End Lef
// (connecting, joining, seated, wait room, starting, copying, catching up, joining turn,
// awaiting phase, first turn, first turn all in, planning, move sent, others in, all in, turn,
// closing turns, host ended, ending, left). The turn's messages follow its phase: a
// turn-finished only once every move is in (the turn about to run, or running), a run-turn
// only then, before the turn runs (before that, a missing move proves the host hostile), a turn
// phase only to a joiner that has caught up.
// A start holds everything until the main thread has taken it up. A catch-up's playback holds
// what would change the world it plays or the turn it joins. The wait room's messages are the
// host's next wait room's while a turn runs here (the host may have played it to a decision
// already; the turn's end tells) and in a match's last turns and end. So is a join: the host
// seats a joiner between its own turns, or in its wait room after a decided match, and this
// machine may still simulate the turn before (the deciding one too), which it plays with the
// table it began with. Before the seat (connecting, joining) every link of the host hears what
// it tells its players: its match's changes and accounts, who joins or leaves, its squads'
// edits, its start. The seat carries them (the wait room's list, mission and accounts, or the
// running match's copy, taken after them): the table this machine has then does not hold those
// players, a start then is of a match it will join by its copy, and the cells drop them.
// clang-format off
const MessageRow kMessages[] = {
  // type, how a refusal names it, reader;
  // the host's handler; on a client: handler, stages, verdict, refusal, content test
  {kMove,             "a move",                  &Read<MoveMessage, ParseMove>,
   &HostOnMove,         &ClientOnMove,          "----HTHTTTTTTTTVVV--", "a move of the next turn before this one was over", nullptr, &MoveOfAnother},
  {kPlayerList,       "a player list",           &Read<PlayerListMessage, ParsePlayerList>,
   nullptr,             &ClientOnPlayerList,    "TTTTHVHTVVVVVVVHHHH-", "a player list during the match", nullptr, &PlayerListFits},
  {kPlayerJoined,     "a player-joined message", &ReadPlayerJoined,
   nullptr,             &ClientOnPlayerJoined,  "--TTHTHTTTTTTTTHHHH-", nullptr, nullptr, &SeatedJoin},
  {kStartMatch,       "a start",                 &ReadWord<kStartMatch>,
   nullptr,             &ClientOnStartMatch,    "--TTHVVVVVVVVVVHHHH-", "a start during the match", nullptr, nullptr},
  {kSquadChoice,      "a squad choice",          &ReadSquadChoice,
   &HostOnSquadChoice,  &ClientOnSquadChoice,   "--TTHTTTTTTTTTTTTTT-", nullptr, nullptr, &ChoiceOfAPlayer},
  {kChat,             "a chat line",             &Read<ChatMessage, ParseChat>,
   &OnChat,             &OnChat,                "TTTTHTTTTTTTTTTTTTT-", nullptr, nullptr, nullptr},
  {kNotReady,         "a wait-room flag",        &ReadWaitRoomFlag,
   &OnWaitRoomFlag,     &OnWaitRoomFlag,        "--TTHTTTTTTTTTTTTTT-", nullptr, nullptr, &FlagOfAPlayer},
  {kBackInWaitRoom,   "a wait-room flag",        &ReadWaitRoomFlag,
   &HostOnBackInWaitRoom, &OnWaitRoomFlag,        "--TTHTTTTTTTTTTTTTT-", nullptr, nullptr, &FlagOfAPlayer},
  {kReady,            "a wait-room flag",        &ReadWaitRoomFlag,
   &OnWaitRoomFlag,     &OnWaitRoomFlag,        "--TTHTTTTTTTTTTTTTT-", nullptr, nullptr, &FlagOfAPlayer},
  {kPlayerLeft,       "a player-left message",   &Read<PlayerLeftMessage, ParsePlayerLeft>,
   nullptr,             &ClientOnPlayerLeft,    "--TTHTHTTTTTTTTTTTT-", nullptr, nullptr, &LeftOfThisTable},
  {kTurnFinished,     "a turn-finished message", &ReadPlayerByte<kTurnFinished>,
   &HostOnTurnFinished, &ClientOnTurnFinished,  "----HRHRRRTRRRTTTT--", nullptr, "a turn-finished message outside a turn", &FinishOfAnother},
  {kSquadEdit,        "a squad edit",            &ReadSquadEdit,
   &HostOnSquadEdit,    &ClientOnSquadEdit,     "--TTHVVVVVVVVVVHHHH-", "a squad edit during the match", nullptr, &EditOfAHeldSquad},
  {kEquipItem,        "an equip message",        &Read<EquipItem, ParseEquipItem>,
   &OnEquipItem,        &OnEquipItem,           "--TTHTHTTTTTTTTTTTT-", nullptr, nullptr, &OwnEquip},
  {kMissionChunk,     "a mission chunk",         &Read<MissionChunk, ParseMissionChunk>,
   nullptr,             &ClientOnMissionChunk,  "TTTTHVVVVVVVVVVHHHH-", "a mission chunk during the match", nullptr, &MissionInOrder},
  {kSettings,         "settings",                &ReadSettings,
   nullptr,             &ClientOnSettings,      "TTTTHTTTTTTTTTTHHHH-", nullptr, nullptr, &SettingsChangingMatch},
  {kAsteroidResync,   "a resync",                &ReadResync<kAsteroidResync>,
   nullptr,             &ClientOnResync,        "TTTTHTTTTTTTTTTTTTT-", nullptr, nullptr, &ResyncWithRoom},
  {kMissileResync,    "a resync",                &ReadResync<kMissileResync>,
   nullptr,             &ClientOnResync,        "TTTTHTTTTTTTTTTTTTT-", nullptr, nullptr, &ResyncWithRoom},
  {kRemoveObject,     "a removal",               &ReadWord<kRemoveObject>,
   nullptr,             &ClientOnRemoveObject,  "TTTTHTTTTTTTTTTTTTT-", nullptr, nullptr, &RemovalWithRoom},
  {kKeepAlive,        "a keep-alive",            nullptr,
   &Ignore,             nullptr,                "----H---------------", nullptr, nullptr, nullptr},
  {kEndOfMatch,       "an end of match",         &ReadTypeOnly<kEndOfMatch>,
   nullptr,             &ClientOnEndOfMatch,    "----H-TTTTTTTTTTTT--", nullptr, nullptr, nullptr},
  {kPlayerAccount,    "a player account",        &Read<PlayerAccount, ParsePlayerAccount>,
   nullptr,             &ClientOnPlayerAccount, "--TTHTHTTTTTTTTTTTT-", nullptr, nullptr, &AccountOfAPlayer},
  // The host judges a joiner's game data as it takes the join, before any match of the
  // joiner's own starts.
  {kFingerprint,      "a fingerprint",           &ReadWord<kFingerprint>,
   &HostOnFingerprint,  &ClientOnFingerprint,   "TTTVHTTVVVVVVVVVVVV-", "a game-data fingerprint after this player's join", nullptr, nullptr},
  {kBuySkill,         "a skill message",         &ReadSkill,
   &OnSkill,            &OnSkill,               "--TTHTHTTTTTTTTTTTT-", nullptr, nullptr, &OwnSkill},
  {kResetSkills,      "a skill message",         &ReadSkill,
   &OnSkill,            &OnSkill,               "--TTHTHTTTTTTTTTTTT-", nullptr, nullptr, &OwnSkill},
  {kBlackboardStroke, "a blackboard message",    &ReadBlackboard,
   &OnBlackboard,       &OnBlackboard,          "TTTTHTTTTTTTTTTTTTT-", nullptr, nullptr, nullptr},
  {kBlackboardErase,  "a blackboard message",    &ReadBlackboard,
   &OnBlackboard,       &OnBlackboard,          "TTTTHTTTTTTTTTTTTTT-", nullptr, nullptr, nullptr},
  {kRunTurn,          "a run-turn message",      &ReadTypeOnly<kRunTurn>,
   nullptr,             &ClientOnRunTurn,       "----HRHRRRTRRRTRRR--", nullptr, "a run-turn message out of phase", &RunTurnWithoutAMove},
  // A copy only for a player joining the running match, and only while it is coming.
  {kCatchUpChunk,     "a catch-up chunk",        &Read<CatchUpChunk, ParseCatchUpChunk>,
   nullptr,             &ClientOnCatchUpChunk,  "VTVVHTVVVVVVVVVVVVV-", "catch-up chunks outside a join", nullptr, &CatchUpOutOfOrder},
  {kTurnPhase,        "a turn phase",            &ReadTurnPhase,
   nullptr,             &ClientOnTurnPhase,     "----HRHTTRRRRRRRRR--", nullptr, "a turn phase out of a catch-up", &PhaseOfPlanning},
  {kGamePacket,       "a game packet",           nullptr,
   &OnGamePacket,       &OnGamePacket,          "TTTTHTTTTTTTTTTTTTT-", nullptr, nullptr, nullptr},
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
    case 'R': return Act::kRefuse;
    default: return Act::kDrop;
  }
}

// What each verdict that no single row names says.
constexpr const char* kAfterWaitRoom = "turn messages after the wait room's";

// A client's answer to a message its stage takes, refuses or proves hostile, with the row's
// content test: what was decided is done (said, or the host left); true when the handler is
// to run. A client's turn message behind the host's next wait room's messages (held in a
// match's last turns and its end) comes from a host back in its wait room, which plays no
// turn: whatever its stage would do with it.
bool Answered(const MessageRow& row, const Received& r, const Message& m) {
  const Act act = ActFor(r.stage, r.type);
  Answer answer{act, nullptr};
  if (r.behindWaitRoom && TurnRow(r.type)) answer = {Act::kHostile, kAfterWaitRoom};
  else if (act == Act::kHostile) answer.words = row.verdict;
  else if (act == Act::kTake && row.test != nullptr) answer = row.test(r, m);
  // Where the stage refuses a message, its contents may still prove the host hostile.
  else if (act == Act::kRefuse && row.test != nullptr) {
    if (const Answer judged = row.test(r, m); judged.act == Act::kHostile) answer = judged;
  }
  if (answer.act == Act::kRefuse && answer.words == nullptr) answer.words = row.refusal;
  NoteMet(r.stage, r.type, answer.act);
  if (answer.act == Act::kHostile) LeaveHostileHost(answer.words);
  else if (answer.act == Act::kRefuse) Refuse(answer.words, r.slot);
  return answer.act == Act::kTake || answer.act == Act::kHold;
}

// The client's rows whose handlers work under "GamePhase" (the turn's state, the player table
// its turns count): their content tests judge under it too, so nothing the tests read changes
// before the handler runs.
bool JudgedUnderPhase(uint8_t type) {
  switch (type) {
    case kMove:
    case kTurnFinished:
    case kRunTurn:
    case kPlayerList:
    case kPlayerJoined:
    case kPlayerLeft:
    case kEquipItem:
    case kBuySkill:
    case kResetSkills:
    case kPlayerAccount:
      return true;
    default:
      return false;
  }
}

// Length and reader, then the table's answer: on the host its own table's (HostTable.cpp), on
// a client the stage's letter and the row's content test (Answered). A message that fails the
// length or the reader is refused and changes nothing; the handler runs only for what was
// taken.
void Take(const MessageRow& row, Handler handler, const Received& r) {
  const Length length = AcceptedLength(row);
  if (r.length < length.least || r.length > length.most) return Refuse(row.what, r.slot);
  Message m;
  if (row.read != nullptr && !row.read(r, &m)) return Refuse(row.what, r.slot);
  if (r.onHost) {
    if (!HostTakes(r, m)) return;
  } else if (JudgedUnderPhase(r.type)) {
    Kernel::MutexLock turn(GamePhaseLock());
    if (Answered(row, r, m)) handler(r, m);
    return;
  } else if (!Answered(row, r, m)) {
    return;
  }
  handler(r, m);
}

}  // namespace

void NoteMet(Stage s, uint8_t type, Act act) {
  const uint32_t bit = uint32_t(type) * 8 + uint32_t(act);
  met[size_t(s)][bit / 64].fetch_or(uint64_t(1) << (bit % 64));
}

void ForgetMet() {
  for (auto& row : met)
    for (auto& bits : row) bits.store(0);
  ForgetHostMet();
}

const char* HoldVerdict(size_t held) {
  // Held back at most: far more than the turn messages a catch-up or a start waits with. No
  // honest host sends more while a stage holds them: the turn's messages would be lost.
  constexpr size_t kMostHeldBack = 4096;
  return held >= kMostHeldBack ? "more messages than a stage holds back" : nullptr;
}

bool TurnRow(uint8_t type) { return type == kMove || type == kTurnFinished || type == kRunTurn || type == kTurnPhase; }

std::vector<RowLengths> AcceptedLengths() {
  std::vector<RowLengths> out;
  for (const MessageRow& row : kMessages) {
    const Length l = AcceptedLength(row);
    out.push_back({row.type, row.read != nullptr, l.least, l.most});
  }
  return out;
}

// A type no row names: a start holds even that (it is judged once the match is this
// machine's); elsewhere it is dropped.
constexpr Stages kNoRow = "----H---------------";

// What a turn message that comes behind held messages meets, stage by stage: . nothing of its
// own (it waits in line), N the held messages are let go first, judged in the stage that
// follows the turn, W the verdict that no turn message follows the host's next wait room's.
// While a turn runs here, what is held (the host's player joined, its next list) was sent
// during the match, which the turn message shows the host still plays: it is the next turn's
// planning's. In a match's last turns and its end what is held is the host's next wait room's:
// a host back in its wait room plays no turn, and a turn message behind it would wait there
// until this match ends, which it would keep from ending.
constexpr Stages kBehindHeld = "...............NWWW.";

Act ActFor(Stage s, uint8_t type) {
  const MessageRow* row = RowOf(type);
  return ActOf((row != nullptr ? row->stages : kNoRow)[size_t(s)]);
}

BehindHeld BehindHeldIn(Stage s) {
  switch (kBehindHeld[size_t(s)]) {
    case 'N': return BehindHeld::kReleaseAsNext;
    case 'W': return BehindHeld::kAfterWaitRoom;
    default: return BehindHeld::kInLine;
  }
}

const char* VerdictOf(uint8_t type) {
  const MessageRow* row = RowOf(type);
  return row != nullptr ? row->verdict : nullptr;
}

const char* RefusalOf(uint8_t type) {
  const MessageRow* row = RowOf(type);
  return row != nullptr ? row->refusal : nullptr;
}

std::vector<Met> MetSoFar() {
  std::vector<Met> out;
  for (int32_t s = 0; s < kStages; ++s)
    for (uint32_t bit = 0; bit < 256 * 8; ++bit)
      if ((met[s][bit / 64].load() >> (bit % 64)) & 1u) out.push_back({Stage(s), uint8_t(bit / 8), Act(bit % 8)});
  return out;
}

void TakeOnClient(const Received& r) {
  // Nothing more is taken from a host this machine is leaving.
  if (StageNow() == Stage::kLeft) return;
  const MessageRow* row = RowOf(r.type);
  if (row == nullptr || row->onClient == nullptr) return;
  Take(*row, row->onClient, r);
}

void TakeOnHost(const Received& r) {
  const MessageRow* row = RowOf(r.type);
  if (row == nullptr || HostDropsUnread(r)) return;
  Take(*row, row->onHost, r);
}

}  // namespace Internal

std::vector<std::string> StagesMet() {
  static constexpr const char* kActNames[Internal::kActs] = {"take", "hold", "hostile", "drop", "refuse"};
  std::vector<std::string> out;
  for (const Internal::Met& m : Internal::MetSoFar())
    out.push_back(std::to_string(m.type) + " " + kActNames[size_t(m.act)] + " " + Internal::StageName(m.stage));
  for (const Internal::HostMet& m : Internal::HostMetSoFar())
    out.push_back(std::to_string(m.type) + " " + Internal::HostActName(m.act) + " " + Internal::HostStageName(m.stage));
  return out;
}

}  // namespace Match
