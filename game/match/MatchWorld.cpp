#include "game/match/MatchWorld.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/ByteIo.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"

namespace Match {

static_assert(kSquadRecordBytes == MissionFile::kGameSquadBytes);

namespace {

// A refusal, with its reason for a caller that asked for one (a caller may pass no reason).
bool Refuse(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return false;
}

// The world block carries the mission file's records in the game's own form (MissionFile::Form):
// 256-byte squads, 28-byte asteroid fields, 24-byte wormholes, 64-byte barriers, 48-byte
// triggers. The replay's world section carries them in the file's form, its squads with their
// team slots.

// A fixed text field as the tables keep it: up to its zero, the rest of the field zero.
template <size_t N, size_t M>
void TextToField(std::array<char, N>& to, const char (&from)[M]) {
  to.fill('\0');
  for (size_t i = 0; i < N && i < M && from[i] != '\0'; ++i) to[i] = from[i];
}

// And back, always terminated inside the table's array.
template <size_t M, size_t N>
void FieldToText(char (&to)[M], const std::array<char, N>& from) {
  std::memset(to, 0, M);
  for (size_t i = 0; i + 1 < M && i < N && from[i] != '\0'; ++i) to[i] = from[i];
}

MissionFile::SquadRecord FileSquad(const Mission::SquadRecord& s) {
  MissionFile::SquadRecord r;
  r.position = s.position;
  r.facing = s.direction;
  r.shipCount = s.shipCount;
  for (size_t k = 0; k < r.shipTypes.size(); ++k) TextToField(r.shipTypes[k], s.designNames[k]);
  r.team = s.team;
  r.link = s.linkedSquad;
  r.teamSlot = s.teamSlot;
  r.arrival = s.arrivalTurn;
  for (size_t k = 0; k < r.offsets.size(); ++k) r.offsets[k] = {s.offsets[k][0], s.offsets[k][1]};
  r.unpickable = s.unpickable;
  TextToField(r.id, s.groupName);
  return r;
}

Mission::SquadRecord WorldSquad(const MissionFile::SquadRecord& r) {
  Mission::SquadRecord s;
  s.position = r.position;
  s.direction = r.facing;
  s.shipCount = r.shipCount;
  for (size_t k = 0; k < r.shipTypes.size(); ++k) FieldToText(s.designNames[k], r.shipTypes[k]);
  s.team = r.team;
  s.linkedSquad = r.link;
  s.teamSlot = r.teamSlot;
  s.arrivalTurn = r.arrival;
  for (size_t k = 0; k < r.offsets.size(); ++k) {
    s.offsets[k][0] = r.offsets[k][0];
    s.offsets[k][1] = r.offsets[k][1];
  }
  s.unpickable = r.unpickable;
  FieldToText(s.groupName, r.id);
  return s;
}

// A count, checked against the table and against the bytes left, then its records.
template <typename Record, typename ReadFn>
bool ReadCounted(Core::ByteReader& r, const char* what, int32_t capacity, size_t bytes, std::vector<Record>* out,
                 ReadFn read, std::string* error) {
  const int32_t n = r.i32();
  if (!r.ok()) return Refuse(error, std::string("cut before the ") + what);
  if (n < 0 || n > capacity || size_t(n) * bytes > r.remaining())
    return Refuse(error, std::string("bad ") + what + " count " + std::to_string(n));
  out->resize(size_t(n));
  for (Record& record : *out) {
    record = read(r, MissionFile::Form::kGame);
    if (!r.ok()) return Refuse(error, std::string("bad ") + what + " record");
  }
  return true;
}

template <typename Record, typename WriteFn>
void WriteCounted(Core::ByteWriter& w, const std::vector<Record>& records, WriteFn write) {
  w.i32(int32_t(records.size()));
  for (const Record& record : records) write(w, record, MissionFile::Form::kGame);
}

// The script: its length, then the text without a terminator.
void WriteScript(Core::ByteWriter& w) VQ_REQUIRES(PlayerDataLock()) {
  w.i32(int32_t(Mission::ScriptSource.size()));
  w.bytes(Mission::ScriptSource.data(), Mission::ScriptSource.size());
}

bool ReadScript(Core::ByteReader& r, std::string* text, std::string* error) {
  const int32_t length = r.i32();
  if (!r.ok() || length < 0 || size_t(length) > r.remaining()) return Refuse(error, "bad script length");
  text->assign(size_t(length), '\0');
  r.bytes(text->data(), text->size());
  // A text written with its terminator loses it here; a zero anywhere else is refused, so
  // what is read is what the next trip writes.
  if (!text->empty() && text->back() == '\0') text->pop_back();
  return MissionFile::CheckScriptText(*text, error);
}

struct Tables {
  std::vector<Mission::SquadRecord> squads;
  MissionFile::Mission features;  // game type, pods, fields, wormholes, barriers, script, triggers
};

void Install(const Tables& t) VQ_REQUIRES(PlayerDataLock()) {
  Mission::GameType = t.features.gameType;
  Mission::SquadCount = int32_t(t.squads.size());
  for (size_t i = 0; i < t.squads.size(); ++i) Mission::Squads[i] = t.squads[i];
  Mission::AsteroidFieldCount = int32_t(t.features.asteroidFields.size());
  for (size_t i = 0; i < t.features.asteroidFields.size(); ++i) {
    const MissionFile::AsteroidFieldRecord& f = t.features.asteroidFields[i];
    Mission::AsteroidFieldRecord& to = Mission::AsteroidFields[i];
    to = Mission::AsteroidFieldRecord();
    to.centre = f.centre;
    to.radius = f.radius;
    to.unread = f.value;
    std::memcpy(to.groupName, f.id.data(), sizeof to.groupName);
  }
  // A map without pods keeps the layout of the last one that had them.
  if (MissionFile::HasPods(t.features.gameType)) Mission::Pods = t.features.pods;
  Mission::Wormholes = t.features.wormholes;
  Mission::Barriers = t.features.barriers;
  Mission::Triggers = t.features.triggers;
  Mission::ScriptSource = t.features.scriptText;
}

MissionFile::AsteroidFieldRecord FieldRecord(const Mission::AsteroidFieldRecord& f) {
  MissionFile::AsteroidFieldRecord r;
  r.centre = f.centre;
  r.radius = f.radius;
  r.value = f.unread;
  std::memcpy(r.id.data(), f.groupName, r.id.size());
  return r;
}

// The replay keeps a field's group name as the table holds it; the world block carries it as
// a text field (nothing after its zero).
std::vector<MissionFile::AsteroidFieldRecord> FieldRecords(bool asText) VQ_REQUIRES(PlayerDataLock()) {
  std::vector<MissionFile::AsteroidFieldRecord> out;
  for (int32_t i = 0; i < Mission::AsteroidFieldCount && i < Mission::kMaxAsteroidFields; ++i) {
    out.push_back(FieldRecord(Mission::AsteroidFields[i]));
    if (asText) TextToField(out.back().id, Mission::AsteroidFields[i].groupName);
  }
  return out;
}

void WriteSquads(Core::ByteWriter& w, size_t squadPad) VQ_REQUIRES(PlayerDataLock()) {
  w.i32(Mission::GameType);
  w.i32(Mission::SquadCount);
  for (int32_t i = 0; i < Mission::SquadCount; ++i) {
    WriteSquadRecord(w, Mission::Squads[i]);
    w.zeros(squadPad);
  }
}

bool ReadSquads(Core::ByteReader& r, size_t squadPad, Tables* t, std::string* error) {
  t->features.gameType = r.i32();
  if (!r.ok() || MissionFile::GameTypeName(t->features.gameType) == nullptr) return Refuse(error, "bad game type");
  const int32_t squads = r.i32();
  if (!r.ok() || squads < 0 || squads > Mission::kMaxSquads ||
      size_t(squads) * (kSquadRecordBytes + squadPad) > r.remaining())
    return Refuse(error, "bad squad count");
  t->squads.resize(size_t(squads));
  for (size_t i = 0; i < t->squads.size(); ++i) {
    std::string why;
    if (!ReadSquadRecord(r, i, t->squads.size(), &t->squads[i], &why)) return Refuse(error, "bad squad record: " + why);
    r.skip(squadPad);
  }
  return true;
}

// The records are checked as a mission file's are before anything reaches the tables.
bool Finish(Core::ByteReader& r, Tables* t, bool install, std::string* error) VQ_REQUIRES(PlayerDataLock()) {
  if (!r.ok()) return Refuse(error, "cut world");
  if (!MissionFile::Check(t->features, error)) return false;
  if (install) Install(*t);
  return true;
}

bool ReadMessageTables(Core::ByteReader& r, bool install, std::string* error) VQ_REQUIRES(PlayerDataLock()) {
  Tables t;
  if (!ReadSquads(r, 0, &t, error)) return false;
  MissionFile::Mission& m = t.features;
  if (MissionFile::HasPods(m.gameType)) {
    const int32_t bases = r.i32();
    const int32_t spawns = r.i32();
    if (!r.ok() || bases < 0 || bases > MissionFile::kMaxBases || spawns < 0 || spawns > MissionFile::kMaxSpawns ||
        size_t(bases) * size_t(2 * spawns + 1) * 12 > r.remaining())
      return Refuse(error, "bad capture-the-pod layout");
    m.pods.baseCount = uint8_t(bases);
    m.pods.spawnsPerBase = uint8_t(spawns);
    Core::ByteIo io(r);
    MissionFile::PodPointFields(io, m.pods);
  }
  if (!ReadCounted(r, "asteroid field", Mission::kMaxAsteroidFields, MissionFile::kGameAsteroidFieldBytes,
                   &m.asteroidFields, MissionFile::ReadAsteroidField, error) ||
      !ReadCounted(r, "wormhole", MissionFile::kMaxWormholes, MissionFile::kGameWormholeBytes, &m.wormholes,
                   MissionFile::ReadWormhole, error) ||
      !ReadCounted(r, "barrier", MissionFile::kMaxBarriers, MissionFile::kGameBarrierBytes, &m.barriers,
                   MissionFile::ReadBarrier, error))
    return false;
  if (!ReadScript(r, &m.scriptText, error)) return false;
  if (!ReadCounted(r, "trigger", MissionFile::kMaxTriggers, MissionFile::kGameTriggerBytes, &m.triggers,
                   MissionFile::ReadTrigger, error))
    return false;
  if (r.remaining() != 0) return Refuse(error, "bytes after the triggers");
  return Finish(r, &t, install, error);
}

void WriteMessageTables(Core::ByteWriter& w) VQ_REQUIRES(PlayerDataLock()) {
  WriteSquads(w, 0);
  if (MissionFile::HasPods(Mission::GameType)) {
    const int32_t bases = std::min<int32_t>(Mission::Pods.baseCount, MissionFile::kMaxBases);
    const int32_t spawns = std::min<int32_t>(Mission::Pods.spawnsPerBase, MissionFile::kMaxSpawns);
    w.i32(bases);
    w.i32(spawns);
    Core::Write(w, Mission::Pods, MissionFile::PodPointFields);
  }
  WriteCounted(w, FieldRecords(true), MissionFile::WriteAsteroidField);
  WriteCounted(w, Mission::Wormholes, MissionFile::WriteWormhole);
  WriteCounted(w, Mission::Barriers, MissionFile::WriteBarrier);
  WriteScript(w);
  WriteCounted(w, Mission::Triggers, MissionFile::WriteTrigger);
}

// The replay's block has the mission file's record sizes and sections, without the names of
// the script files.
bool ReadReplayTables(Core::ByteReader& r, std::string* error) VQ_REQUIRES(PlayerDataLock()) {
  Tables t;
  if (!ReadSquads(r, 116, &t, error)) return false;
  MissionFile::Mission& m = t.features;
  const bool ok = (!MissionFile::HasPods(m.gameType) || MissionFile::ReadPods(r, m.pods, error)) &&
                  MissionFile::ReadAsteroidFields(r, m.asteroidFields, error) &&
                  MissionFile::ReadWormholes(r, m.wormholes, error) && MissionFile::ReadBarriers(r, m.barriers, error) &&
                  ReadScript(r, &m.scriptText, error) && MissionFile::ReadTriggers(r, m.triggers, error);
  if (!ok) return false;
  return Finish(r, &t, true, error);
}

void WriteReplayTables(Core::ByteWriter& w) VQ_REQUIRES(PlayerDataLock()) {
  WriteSquads(w, 116);
  if (MissionFile::HasPods(Mission::GameType)) MissionFile::WritePods(w, Mission::Pods);
  MissionFile::WriteAsteroidFields(w, FieldRecords(false));
  MissionFile::WriteWormholes(w, Mission::Wormholes);
  MissionFile::WriteBarriers(w, Mission::Barriers);
  WriteScript(w);
  MissionFile::WriteTriggers(w, Mission::Triggers);
}

}  // namespace

void WriteSquadRecord(Core::ByteWriter& w, const Mission::SquadRecord& s) {
  MissionFile::WriteSquad(w, FileSquad(s), MissionFile::Form::kGame);
}

bool ReadSquadRecord(Core::ByteReader& r, size_t index, size_t count, Mission::SquadRecord* out, std::string* error) {
  const MissionFile::SquadRecord s = MissionFile::ReadSquad(r, MissionFile::Form::kGame);
  if (!r.ok()) return Refuse(error, "cut or not zero where it must be");
  // As a mission file's squad, except that a squad edited down to no ships stays one.
  if (!MissionFile::CheckSquad(s, index, count, 0, error)) return false;
  if (s.teamSlot < 0 || s.teamSlot > 255) return Refuse(error, "team slot " + std::to_string(s.teamSlot));
  *out = WorldSquad(s);
  return true;
}

std::vector<uint8_t> BuildWorldBlock() {
  Core::ByteWriter w;
  WriteMessageTables(w);
  return w.take();
}

bool ReadWorldBlock(const uint8_t* data, size_t n, std::string* error) {
  Core::ByteReader r(data, n);
  return ReadMessageTables(r, true, error);
}

bool WorldBlockReads(const uint8_t* data, size_t n, std::string* error) {
  Core::ByteReader r(data, n);
  return ReadMessageTables(r, false, error);
}

void WriteReplayWorld(Core::ByteWriter& w) { WriteReplayTables(w); }

bool ReadReplayWorld(Core::ByteReader& r, std::string* error) { return ReadReplayTables(r, error); }

}  // namespace Match
