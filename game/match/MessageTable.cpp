// The message table of the match protocol: one row per message, with its reader, what the
// host does with it, and what a client does with it in each stage, where every verdict on a
// host arises (a V of the stages, or the row's content test).
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "game/match/HostTableInternal.h"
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
std::atomic<uint64_t> met[kStages][256 / 64 * 4] = {};

// ---- The message table ----
//
// One row per message: its type, how a refusal names it, its reader (the protocol's parser,
// whose record description gives the lengths it may have), what the host does with it and in
// which phases, what a client does with it, what a client does with it in each stage (take it,
// hold it until the stage changes, take it as proof of a hostile host, or drop it), and what
// in it proves the host hostile whatever the stage. A side with no handler ignores the type.

// The host's: whenever it comes, or only outside the running match (refused during it from a
// player in it).
enum class Phase : uint8_t { kAny, kWaitRoom };

// A client's, stage by stage, one letter each in the order of Stage: T take, H hold until the
// stage changes, V proof of a hostile host (the row's verdict), - drop (the turn messages of a
// match this machine does not have, before its copy or after its end).
using Stages = char[kStages + 1];

using Reader = bool (*)(const Received& r, Message* out);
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

// The host starts a turn once every player of its match has moved, as it counts them, and
// passes each move on ahead of its run-turn: a player who joined during the turn's planning
// moves in it, one whose leave waits is out. A seated player whose move has not come (this
// machine's own among them) is one the host went on without, or one it never waits for (a
// join it made up): the turn would never start here, or never end. The turn this machine
// joined in is not judged: the host repeats the moves already in by squad, without their
// players. (A copy of the run-turn that started the turn is refused by its handler.)
const char* RunTurnWithoutAMove(const Received& r, const Message&) {
  if (r.stage == Stage::kFirstTurn) return nullptr;
  Kernel::MutexLock phase(GamePhaseLock());
  if (TurnRunning()) return nullptr;
  const int32_t missing = PlayerMissingFromTurn();
  if (missing < 0) return nullptr;
  static thread_local std::string why;
  Kernel::MutexLock players(PlayerDataLock());
  why = "a run-turn without a move of " + std::string(PlayerTable[missing].name, strnlen(PlayerTable[missing].name, sizeof PlayerTable[missing].name));
  return why.c_str();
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
  const size_t before = fresh ? 0 : CopyBytesSoFar();
  if (before + m.data.size() > Replay::kMirrorBytes) return "a catch-up copy of more than 512000 bytes";
  if (before >= Replay::kHeaderBytes || before + m.data.size() < Replay::kHeaderBytes) return nullptr;
  std::vector<uint8_t> header = fresh ? std::vector<uint8_t>() : CopyHeaderSoFar();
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
// clang-format off
const MessageRow kMessages[] = {
  // type, how a refusal names it, reader;
  // on the host: handler, phase; on a client: handler, stages, verdict, what else proves the host hostile
  {kMove,             "a move",                  &Read<MoveMessage, ParseMove>,
   &HostOnMove,         P::kAny,      &ClientOnMove,          "----HTHTTTTVVV--", "a move of the next turn before this one was over", &OrdersOwnShips},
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
   nullptr,             P::kAny,      &ClientOnRunTurn,       "----HTHTTTTTTT--", nullptr, &RunTurnWithoutAMove},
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

// What each verdict that no single row names says.
constexpr const char* kAfterWaitRoom = "turn messages after the wait room's";

// Length, reader, the stage's word, content test, handler: a message that fails one is
// refused (or, for a verdict, ends the client's trust in its host) and changes nothing. A
// client's turn message behind the host's next wait room's messages (held in a match's last
// turns and its end) comes from a host back in its wait room, which plays no turn: whatever
// its stage would do with it.
// The host's answer is its own table's (HostTable.cpp), not the row's phase.
void Take(const MessageRow& row, Handler handler, [[maybe_unused]] Phase phase, const Received& r) {
  const Length length = AcceptedLength(row);
  if (r.length < length.least || r.length > length.most) return Refuse(row.what, r.slot);
  Message m;
  if (row.read != nullptr && !row.read(r, &m)) return Refuse(row.what, r.slot);
  if (r.onHost) {
    if (!HostTakes(r, m)) return;
  } else {
    const Act act = ActFor(r.stage, r.type);
    const char* verdict = nullptr;
    if (r.behindWaitRoom && TurnRow(r.type)) verdict = kAfterWaitRoom;
    else if (act == Act::kHostile) verdict = row.verdict;
    else if (act == Act::kTake && row.hostile != nullptr) verdict = row.hostile(r, m);
    NoteMet(r.stage, r.type, verdict != nullptr ? Act::kHostile : act);
    if (verdict != nullptr) return LeaveHostileHost(verdict);
    if (act == Act::kDrop) return;
  }
  handler(r, m);
}

}  // namespace

void NoteMet(Stage s, uint8_t type, Act act) {
  const uint32_t bit = uint32_t(type) * 4 + uint32_t(act);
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

void TakeOnClient(const Received& r) {
  // Nothing more is taken from a host this machine is leaving.
  if (StageNow() == Stage::kLeft) return;
  const MessageRow* row = RowOf(r.type);
  if (row == nullptr || row->onClient == nullptr) return;
  Take(*row, row->onClient, P::kAny, r);
}

void TakeOnHost(const Received& r) {
  const MessageRow* row = RowOf(r.type);
  if (row == nullptr || HostDropsUnread(r)) return;
  Take(*row, row->onHost, row->hostPhase, r);
}

}  // namespace Internal

std::vector<std::string> StagesMet() {
  static constexpr const char* kActs[] = {"take", "hold", "hostile", "drop"};
  std::vector<std::string> out;
  for (const Internal::Met& m : Internal::MetSoFar())
    out.push_back(std::to_string(m.type) + " " + kActs[size_t(m.act)] + " " + Internal::StageName(m.stage));
  for (const Internal::HostMet& m : Internal::HostMetSoFar())
    out.push_back(std::to_string(m.type) + " " + Internal::HostActName(m.act) + " " + Internal::HostStageName(m.stage));
  return out;
}

}  // namespace Match
