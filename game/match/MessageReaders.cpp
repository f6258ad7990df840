// How each message of the match protocol is read, on either side: one description per type,
// with the words a refusal names it by and its reader (the protocol's parser, whose record
// description gives the lengths the message may have). Each side's entry reads a message
// through it once, then asks its own table (HostTable.cpp, ClientTable.cpp) what to do with it.
#include <climits>

#include "game/match/MessageTableInternal.h"
#include "game/world/WorldTables.h"

namespace Match::Internal {

namespace {

using Reader = bool (*)(const Received& r, Message* out);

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

bool ReadPlayerJoined(const Received& r, Message* out) {
  PlayerJoined& m = out->emplace<PlayerJoined>();
  return ParsePlayerJoined(r.payload, r.length, &m.record, &m.copyBytes);
}

struct Description {
  uint8_t type;
  const char* what;  // as a refusal names it
  Reader read;       // null: taken as it is, at any length
};

// clang-format off
constexpr Description kDescriptions[] = {
  {kMove,             "a move",                  &Read<MoveMessage, ParseMove>},
  {kPlayerList,       "a player list",           &Read<PlayerListMessage, ParsePlayerList>},
  {kPlayerJoined,     "a player-joined message", &ReadPlayerJoined},
  {kStartMatch,       "a start",                 &ReadWord<kStartMatch>},
  {kSquadChoice,      "a squad choice",          &Read<SquadChoice, ParseSquadChoice>},
  {kChat,             "a chat line",             &Read<ChatMessage, ParseChat>},
  {kNotReady,         "a wait-room flag",        &ReadWaitRoomFlag},
  {kBackInWaitRoom,   "a wait-room flag",        &ReadWaitRoomFlag},
  {kReady,            "a wait-room flag",        &ReadWaitRoomFlag},
  {kPlayerLeft,       "a player-left message",   &Read<PlayerLeftMessage, ParsePlayerLeft>},
  {kTurnFinished,     "a turn-finished message", &ReadPlayerByte<kTurnFinished>},
  {kSquadEdit,        "a squad edit",            &Read<SquadEdit, ParseSquadEdit>},
  {kEquipItem,        "an equip message",        &Read<EquipItem, ParseEquipItem>},
  {kMissionChunk,     "a mission chunk",         &Read<MissionChunk, ParseMissionChunk>},
  {kSettings,         "settings",                &Read<SettingsMessage, ParseSettingsMessage>},
  {kAsteroidResync,   "a resync",                &ReadResync<kAsteroidResync>},
  {kMissileResync,    "a resync",                &ReadResync<kMissileResync>},
  {kRemoveObject,     "a removal",               &ReadWord<kRemoveObject>},
  {kKeepAlive,        "a keep-alive",            nullptr},
  {kEndOfMatch,       "an end of match",         &ReadTypeOnly<kEndOfMatch>},
  {kPlayerAccount,    "a player account",        &Read<PlayerAccount, ParsePlayerAccount>},
  {kFingerprint,      "a fingerprint",           &Read<FingerprintMessage, ParseFingerprint>},
  {kBuySkill,         "a skill message",         &ReadSkill},
  {kResetSkills,      "a skill message",         &ReadSkill},
  {kBlackboardStroke, "a blackboard message",    &ReadBlackboard},
  {kBlackboardErase,  "a blackboard message",    &ReadBlackboard},
  {kRunTurn,          "a run-turn message",      &ReadTypeOnly<kRunTurn>},
  {kCatchUpChunk,     "a catch-up chunk",        &Read<CatchUpChunk, ParseCatchUpChunk>},
  {kTurnPhase,        "a turn phase",            &ReadWord<kTurnPhase>},
  {kGamePacket,       "a game packet",           nullptr},
};
// clang-format on

const Description* DescriptionOf(uint8_t type) {
  for (const Description& d : kDescriptions)
    if (d.type == type) return &d;
  return nullptr;
}

// A description with a reader takes the lengths its record's description gives; one without,
// any.
RowLengths LengthsOf(const Description& d) {
  if (d.read == nullptr) return {d.type, false, 1, INT32_MAX};
  const LengthRange l = MessageLengths(d.type);
  return {d.type, true, l.least, l.most};
}

}  // namespace

bool ReadMessage(const Received& r, Message* out) {
  const Description* d = DescriptionOf(r.type);
  if (d == nullptr) return true;
  const RowLengths l = LengthsOf(*d);
  if (r.length < l.least || r.length > l.most || (d->read != nullptr && !d->read(r, out))) {
    Refuse(d->what, r.slot);
    return false;
  }
  return true;
}

std::vector<RowLengths> AcceptedLengths() {
  std::vector<RowLengths> out;
  for (const Description& d : kDescriptions) out.push_back(LengthsOf(d));
  return out;
}

}  // namespace Match::Internal
