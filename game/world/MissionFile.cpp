/*
 * Converts missions between bytes and records, and checks them both ways. Each record layout is
 * described once, in a function that serves reading and writing, and in two forms: the padded one
 * of mission files and the shorter one of the game. Reading a section goes from its count through
 * the records to the checks, and the caller's data is replaced only after all of that succeeded.
 * Whole files are a fixed sequence of such sections starting with the game type, which decides
 * whether pods follow. Writing runs the same checks first, so a mission that breaks the rules
 * produces no output.
 */
#include "game/world/MissionFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/PlainText.h"

namespace MissionFile {

namespace {

// Offsets of the fields inside each record; the sizes below are the sums of the fields.
static_assert(kSquadBytes == 12 + 12 + 4 + kMaxShips * kShipTypeBytes + 4 + 4 + 4 + 1 + 3 + kMaxShips * 8 + 1 +
                                 kIdBytes + 119);
// These sums must match the field functions further down. ReadCount() relies on the file sizes to
// judge whether a section fits, so a field added in one place must be added in both.
static_assert(kAsteroidFieldBytes == 12 + 4 + 4 + kIdBytes + 120);
static_assert(kWormholeBytes == 12 + 4 + kIdBytes + 120);
static_assert(kBarrierBytes == 12 + 12 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 12 + 1 + kIdBytes + 107);
static_assert(kTriggerBytes == 12 + 12 + 12 + 1 + kIdBytes + 128 + 3);
// The two forms differ only in the tail: 119 bytes in a file, 3 in the game, hence 116 fewer.
static_assert(kGameSquadBytes == kSquadBytes - 116);
static_assert(kGameAsteroidFieldBytes == 12 + 4 + 4 + kIdBytes);
static_assert(kGameWormholeBytes == 12 + 4 + kIdBytes);
static_assert(kGameBarrierBytes == 12 + 12 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 12 + 1 + kIdBytes + 3);
static_assert(kGameTriggerBytes == 12 + 12 + 12 + 1 + kIdBytes + 3);

// A vector is three 4-byte floats.
constexpr size_t kVectorBytes = 12;

// Takes integers only, so each placeholder must be %lld; arguments the format does not use are
// ignored. Text beyond 255 characters is cut off.
std::string Format(const char* format, long long a, long long b = 0, long long c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

template <size_t N>
std::string CharsText(const std::array<char, N>& chars) {
  // Stops at the array's end as well as at a zero, because a name that fills its array has no
  // terminator.
  size_t n = 0;
  while (n < N && chars[n] != '\0') ++n;
  return std::string(chars.data(), n);
}

template <size_t N>
bool SetChars(std::array<char, N>& chars, const std::string& text, size_t maxLength) {
  // Text that is too long is refused and leaves the old name untouched.
  if (text.size() > maxLength) return false;
  // Clears the whole array first, so that no letters of a longer old name remain behind a shorter
  // one and reach the file.
  chars.fill('\0');
  std::memcpy(chars.data(), text.data(), text.size());
  return true;
}

// The count that opens a section: present, not negative, within the capacity, and its records
// inside the bytes that remain.
bool ReadCount(Core::ByteReader& in, const char* section, int32_t capacity, size_t recordBytes, int32_t& count,
               std::string* error) {
  const size_t at = in.position();
  count = in.i32();
  if (!in.ok()) {
    if (error) *error = Format("the file ends at byte %lld inside the count of the ", (long long)at) + section;
    return false;
  }
  // Must come before the conversion to size_t below, where a negative count would turn into a huge
  // one.
  if (count < 0 || count > capacity) {
    if (error) *error = Format("%lld ", count) + section +
                        Format(" at byte %lld: the count must be 0 to %lld", (long long)at, capacity);
    return false;
  }
  // Refuses a count the file cannot back up before the caller reserves memory or reads a record.
  if (size_t(count) * recordBytes > in.remaining()) {
    if (error) *error = Format("the file ends inside the %lld ", count) + section +
                        Format(": they need %lld bytes, %lld remain", (long long)(size_t(count) * recordBytes),
                               (long long)in.remaining());
    return false;
  }
  return true;
}

}  // namespace

// Checks one squad against the rules of a mission with count squads. The index serves the message
// only, and fewestShips lets a caller set its own lower limit; mission files use 1.
bool CheckSquad(const SquadRecord& s, size_t index, size_t count, int32_t fewestShips, std::string* error) {
  const std::string where = Format("squad %lld of %lld: ", (long long)index, (long long)count);
  if (s.shipCount < fewestShips || s.shipCount > kMaxShips) {
    if (error) *error = where + Format("%lld ships, not %lld to %lld", s.shipCount, fewestShips, kMaxShips);
    return false;
  }
  if (s.team < 0 || s.team >= kTeamCount) {
    if (error) *error = where + Format("team %lld, not 0 to 7", s.team);
    return false;
  }
  // Links are positions in the squad list, with -1 for none: three squads allow -1 to 2. A link
  // may point to a later squad, so the full count must be known, not just the squads read so far.
  if (s.link < -1 || s.link >= int64_t(count)) {
    if (error) *error = where + Format("linked squad %lld, not -1 or a squad of the %lld", s.link, (long long)count);
    return false;
  }
  bool finite = WithinReach(s.position) && WithinReach(s.facing);
  // Covers all offset slots, including those past shipCount, so unused slots must hold valid
  // numbers too.
  for (const auto& o : s.offsets) finite = finite && WithinReach(o[0]) && WithinReach(o[1]);
  if (!finite) {
    if (error) *error = where + "a position, facing or offset is not a finite number within the world's reach";
    return false;
  }
  return true;
}

namespace {

// Checks the squads as a set after all are read, since each link is measured against the final
// number of squads.
bool CheckSquads(const std::vector<SquadRecord>& squads, std::string* error) {
  if (squads.size() > size_t(kMaxSquads)) {
    if (error) *error = Format("%lld squads: at most %lld", (long long)squads.size(), kMaxSquads);
    return false;
  }
  for (size_t i = 0; i < squads.size(); ++i)
    if (!CheckSquad(squads[i], i, squads.size(), 1, error)) return false;
  return true;
}

// Checks only the bases and spawns in use; slots beyond the counts may hold anything.
bool CheckPods(const PodLayout& p, std::string* error) {
  // Both counts are checked before the loops below use them as array limits.
  if (p.baseCount < kMinBases || p.baseCount > kMaxBases) {
    if (error) *error = Format("%lld pod bases, not 2 to 8", p.baseCount);
    return false;
  }
  if (p.spawnsPerBase < kMinSpawns || p.spawnsPerBase > kMaxSpawns) {
    if (error) *error = Format("%lld spawns per base, not 1 to 4", p.spawnsPerBase);
    return false;
  }
  for (int b = 0; b < p.baseCount; ++b) {
    // Point 0 is the base itself and points 1 and up are its spawns. Only spawns have a facing, so
    // facing 0 is not checked.
    bool finite = WithinReach(p.points[b][0]);
    for (int s = 1; s <= p.spawnsPerBase; ++s)
      finite = finite && WithinReach(p.points[b][s]) && WithinReach(p.facings[b][s]);
    if (!finite) {
      if (error) *error = Format("pod base %lld: a position or facing is not a finite number within the world's reach", b);
      return false;
    }
  }
  return true;
}

bool CheckAsteroidFields(const std::vector<AsteroidFieldRecord>& fields, std::string* error) {
  if (fields.size() > size_t(kMaxAsteroidFields)) {
    if (error) *error = Format("%lld asteroid fields: at most %lld", (long long)fields.size(), kMaxAsteroidFields);
    return false;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const AsteroidFieldRecord& f = fields[i];
    // Catches a radius that is not finite here, so the range check below only deals with real
    // numbers.
    if (!WithinReach(f.centre) || !std::isfinite(f.radius) || !WithinReach(f.value)) {
      if (error) *error = Format("asteroid field %lld: a number is not finite or past the world's reach", (long long)i);
      return false;
    }
    if (!FieldRadiusAllowed(f.radius)) {
      // Formatted separately because Format() takes integers only and the radius is a float.
      char text[160];
      std::snprintf(text, sizeof text, "asteroid field %lld: radius %g, not 0 to %g", (long long)i, double(f.radius),
                    double(kMaxFieldRadius));
      if (error) *error = text;
      return false;
    }
  }
  return true;
}

bool CheckWormholes(const std::vector<WormholeRecord>& wormholes, std::string* error) {
  if (wormholes.size() > size_t(kMaxWormholes)) {
    if (error) *error = Format("%lld wormholes: at most %lld", (long long)wormholes.size(), kMaxWormholes);
    return false;
  }
  for (size_t i = 0; i < wormholes.size(); ++i) {
    const WormholeRecord& w = wormholes[i];
    // Groups share the limit of the team numbers, 0 to 7.
    if (w.group < 0 || w.group >= kTeamCount) {
      if (error) *error = Format("wormhole %lld: group %lld, not 0 to 7", (long long)i, w.group);
      return false;
    }
    if (!WithinReach(w.position)) {
      if (error) *error = Format("wormhole %lld: the position is not a finite number within the world's reach", (long long)i);
      return false;
    }
  }
  return true;
}

bool CheckBarriers(const std::vector<BarrierRecord>& barriers, std::string* error) {
  if (barriers.size() > size_t(kMaxBarriers)) {
    if (error) *error = Format("%lld barriers: at most %lld", (long long)barriers.size(), kMaxBarriers);
    return false;
  }
  for (size_t i = 0; i < barriers.size(); ++i) {
    const BarrierRecord& b = barriers[i];
    // Unlike a squad's team, -1 is allowed here.
    if (b.team < -1 || b.team >= kTeamCount) {
      if (error) *error = Format("barrier %lld: team let through %lld, not -1 to 7", (long long)i, b.team);
      return false;
    }
    if (!WithinReach(b.from) || !WithinReach(b.to) || !WithinReach(b.bounce) || !WithinReach(b.spinning) ||
        !WithinReach(b.spinOffset) || !WithinReach(b.velocity)) {
      if (error) *error = Format("barrier %lld: a number is not finite or past the world's reach", (long long)i);
      return false;
    }
  }
  return true;
}

// Limits only how many names there are; their contents are not judged.
bool CheckScriptNames(const std::vector<ScriptName>& names, std::string* error) {
  if (names.size() > size_t(kMaxScripts)) {
    if (error) *error = Format("%lld script names: at most %lld", (long long)names.size(), kMaxScripts);
    return false;
  }
  return true;
}

bool CheckTriggers(const std::vector<TriggerRecord>& triggers, std::string* error) {
  if (triggers.size() > size_t(kMaxTriggers)) {
    if (error) *error = Format("%lld triggers: at most %lld", (long long)triggers.size(), kMaxTriggers);
    return false;
  }
  for (size_t i = 0; i < triggers.size(); ++i) {
    const TriggerRecord& t = triggers[i];
    if (!WithinReach(t.centre) || !WithinReach(t.size) || !WithinReach(t.direction)) {
      if (error) *error = Format("trigger %lld: a number is not finite or past the world's reach", (long long)i);
      return false;
    }
  }
  return true;
}

}  // namespace

// Doubles as the test for a valid game type: ReadGameType() and Check() refuse whatever yields
// null here, so a new type needs a name before its missions load or save.
const char* GameTypeName(int32_t gameType) {
  switch (gameType) {
    case kLastManStanding: return "Last Man Standing";
    case kCaptureThePod: return "Capture the Pod";
    case kDeathmatch: return "Deathmatch";
    default: return nullptr;
  }
}

std::string IdText(const Id& id) { return CharsText(id); }
// An id may use all its bytes and then has no closing zero, so read it through IdText() rather
// than as a C string.
bool SetId(Id& id, const std::string& text) { return SetChars(id, text, kIdBytes); }
std::string ScriptNameText(const ScriptName& name) { return CharsText(name); }
bool SetScriptName(ScriptName& name, const std::string& text) {
  // One byte less than the array, so a script name set here always ends in a zero, unlike an id.
  return SetChars(name, text, kScriptNameBytes - 1);
}

// ---- records ----

namespace {

// The bytes after a record's fields: the file pads each record to its size; the game's form
// pads a few at most, and those must be zero.
void Tail(Core::ByteIo& io, Form form, size_t fileBytes, size_t gameBytes) {
  if (form == Form::kFile)
    io.zeros(fileBytes);
  else
    io.zerosChecked(gameBytes);
}

// A name field (a group, a design, a script file): a mission is text from a file or a host,
// read as plain text wherever it is shown or logged.
template <size_t N>
void Name(Core::ByteIo& io, std::array<char, N>& name) {
  // Cleaning happens only after reading. When writing, the bytes go out as they are.
  io.bytes(name);
  if (io.reading()) Core::MakePlain(name.data(), N);
}

// Reads one record without reporting a short input. The caller must make sure the bytes are there,
// as ReadSection() does through ReadCount().
template <typename Record, typename Describe>
Record ReadRecord(Core::ByteReader& in, Form form, Describe describe) {
  Record r;
  Core::ByteIo io(in);
  describe(io, r, form);
  return r;
}

template <typename Record, typename Describe>
void WriteRecord(Core::ByteWriter& out, const Record& record, Form form, Describe describe) {
  // The field functions take a record they can change, because the same code also reads. Writing
  // therefore works on a copy and leaves the caller's record alone.
  Record copy = record;
  Core::ByteIo io(out);
  describe(io, copy, form);
}

}  // namespace

// The order of the calls is the layout, for reading and writing alike; the numbers on the right
// are byte offsets. Moving or resizing a field changes the format in both directions.
void SquadFields(Core::ByteIo& io, SquadRecord& s, Form form) {
  io.vector(s.position);                        // 0
  io.vector(s.facing);                          // 12
  io.i32(s.shipCount);                          // 24
  for (auto& type : s.shipTypes) Name(io, type);  // 28
  io.i32(s.team);                               // 188
  io.i32(s.link);                               // 192
  // Only the game's form carries the team slot. A file has four bytes of padding in its place, so
  // later offsets agree in both forms.
  if (form == Form::kGame)                      // 196
    io.i32(s.teamSlot);
  else
    io.zeros(4);
  io.i8(s.arrival);  // 200
  io.zeros(3);
  // Runs over every slot, not just shipCount of them, which keeps the record's size fixed.
  for (auto& o : s.offsets) {  // 204
    io.f32(o[0]);
    io.f32(o[1]);
  }
  io.u8(s.unpickable);  // 244
  Name(io, s.id);       // 245
  // 253: the game's form reads what follows the id as its own and keeps it empty.
  if (form == Form::kFile)
    io.zeros(119);
  else
    io.zeros(3);
}

void AsteroidFieldFields(Core::ByteIo& io, AsteroidFieldRecord& f, Form form) {
  io.vector(f.centre);  // 0
  io.f32(f.radius);     // 12
  io.f32(f.value);      // 16
  Name(io, f.id);       // 20
  // The game's form has no padding here, so the record ends right after the id at 28 bytes,
  // against 148 in a file.
  Tail(io, form, 120, 0);  // 28
}

void WormholeFields(Core::ByteIo& io, WormholeRecord& w, Form form) {
  io.vector(w.position);  // 0
  io.i32(w.group);        // 12
  Name(io, w.id);         // 16
  Tail(io, form, 120, 0);  // 24
}

void BarrierFields(Core::ByteIo& io, BarrierRecord& b, Form form) {
  io.vector(b.from);      // 0
  io.vector(b.to);        // 12
  io.u8(b.hitsShips);     // 24
  io.u8(b.hitsMissiles);  // 25
  io.u8(b.hitsPhased);    // 26
  io.i8(b.team);          // 27
  io.f32(b.bounce);       // 28
  io.f32(b.spinning);     // 32
  io.f32(b.spinOffset);   // 36
  io.vector(b.velocity);  // 40
  io.i8(b.damage);        // 52
  Name(io, b.id);         // 53
  // The game's form keeps three bytes, which brings the 61 bytes of fields to 64.
  Tail(io, form, 107, 3);  // 61
}

void TriggerFields(Core::ByteIo& io, TriggerRecord& t, Form form) {
  io.vector(t.centre);     // 0
  io.vector(t.size);       // 12
  io.vector(t.direction);  // 24
  io.u8(t.circular);       // 36
  Name(io, t.id);          // 37
  Tail(io, form, 128 + 3, 3);  // 45; the file's last three bytes are reserved
}

SquadRecord ReadSquad(Core::ByteReader& in, Form form) { return ReadRecord<SquadRecord>(in, form, SquadFields); }
AsteroidFieldRecord ReadAsteroidField(Core::ByteReader& in, Form form) {
  return ReadRecord<AsteroidFieldRecord>(in, form, AsteroidFieldFields);
}
WormholeRecord ReadWormhole(Core::ByteReader& in, Form form) {
  return ReadRecord<WormholeRecord>(in, form, WormholeFields);
}
BarrierRecord ReadBarrier(Core::ByteReader& in, Form form) { return ReadRecord<BarrierRecord>(in, form, BarrierFields); }
TriggerRecord ReadTrigger(Core::ByteReader& in, Form form) { return ReadRecord<TriggerRecord>(in, form, TriggerFields); }

void WriteSquad(Core::ByteWriter& out, const SquadRecord& s, Form form) { WriteRecord(out, s, form, SquadFields); }
void WriteAsteroidField(Core::ByteWriter& out, const AsteroidFieldRecord& f, Form form) {
  WriteRecord(out, f, form, AsteroidFieldFields);
}
void WriteWormhole(Core::ByteWriter& out, const WormholeRecord& w, Form form) {
  WriteRecord(out, w, form, WormholeFields);
}
void WriteBarrier(Core::ByteWriter& out, const BarrierRecord& b, Form form) { WriteRecord(out, b, form, BarrierFields); }
void WriteTrigger(Core::ByteWriter& out, const TriggerRecord& t, Form form) { WriteRecord(out, t, form, TriggerFields); }

// ---- sections ----

bool ReadGameType(Core::ByteReader& in, int32_t& out, std::string* error) {
  const int32_t gameType = in.i32();
  if (!in.ok()) {
    if (error) *error = "the file is too short to hold a game type";
    return false;
  }
  // An unknown type stops the load at once, because the type decides whether a pod section follows
  // the squads.
  if (GameTypeName(gameType) == nullptr) {
    if (error)
      *error = Format("game type %lld is not 0 (Last Man Standing), 1 (Capture the Pod) or 2 (Deathmatch)", gameType);
    return false;
  }
  out = gameType;
  return true;
}

// Shared path of all counted sections: checks the count, reads that many records in file form,
// then checks them together. The records are collected aside, so out keeps its old contents on any
// failure.
template <typename Record, typename ReadOne, typename CheckAll>
bool ReadSection(Core::ByteReader& in, const char* section, int32_t capacity, size_t recordBytes,
                 std::vector<Record>& out, std::string* error, ReadOne readOne, CheckAll checkAll) {
  int32_t count = 0;
  if (!ReadCount(in, section, capacity, recordBytes, count, error)) return false;
  std::vector<Record> records;
  // ReadCount() has already held the count to the section's capacity and to the bytes that remain.
  records.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) records.push_back(readOne(in, Form::kFile));
  if (!checkAll(records, error)) return false;
  out = std::move(records);
  return true;
}

bool ReadSquads(Core::ByteReader& in, std::vector<SquadRecord>& out, std::string* error) {
  return ReadSection(in, "squads", kMaxSquads, kSquadBytes, out, error, ReadSquad, CheckSquads);
}

bool ReadAsteroidFields(Core::ByteReader& in, std::vector<AsteroidFieldRecord>& out, std::string* error) {
  return ReadSection(in, "asteroid fields", kMaxAsteroidFields, kAsteroidFieldBytes, out, error,
                     ReadAsteroidField, CheckAsteroidFields);
}

bool ReadWormholes(Core::ByteReader& in, std::vector<WormholeRecord>& out, std::string* error) {
  return ReadSection(in, "wormholes", kMaxWormholes, kWormholeBytes, out, error, ReadWormhole, CheckWormholes);
}

bool ReadBarriers(Core::ByteReader& in, std::vector<BarrierRecord>& out, std::string* error) {
  return ReadSection(in, "barriers", kMaxBarriers, kBarrierBytes, out, error, ReadBarrier, CheckBarriers);
}

bool ReadTriggers(Core::ByteReader& in, std::vector<TriggerRecord>& out, std::string* error) {
  return ReadSection(in, "triggers", kMaxTriggers, kTriggerBytes, out, error, ReadTrigger, CheckTriggers);
}

bool ReadScriptNames(Core::ByteReader& in, std::vector<ScriptName>& out, std::string* error) {
  // A script name is the same in both forms and has no padding, so the form is ignored.
  auto readName = [](Core::ByteReader& r, Form) {
    ScriptName name{};
    Core::ByteIo io(r);
    Name(io, name);
    return name;
  };
  return ReadSection(in, "script names", kMaxScripts, kScriptNameBytes, out, error, readName, CheckScriptNames);
}

bool ReadScriptText(Core::ByteReader& in, std::string& out, std::string* error) {
  const size_t at = in.position();
  const int32_t length = in.i32();
  if (!in.ok()) {
    if (error) *error = Format("the file ends at byte %lld inside the length of the script text", (long long)at);
    return false;
  }
  // Checked before the string is allocated, so a damaged length cannot ask for more memory than
  // the file has bytes. A length of 0 is accepted as an empty text.
  if (length < 0 || size_t(length) > in.remaining()) {
    if (error) *error = Format("a script text of %lld bytes at byte %lld: %lld bytes remain", length, (long long)at,
                               (long long)in.remaining());
    return false;
  }
  std::string text(size_t(length), '\0');
  in.bytes(text.data(), text.size());
  // The writer ends the text with a zero that its length counts.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  // Only one closing zero was dropped above. The stored bytes "abc" and one zero give "abc", while
  // a second zero at the end is refused here.
  if (!CheckScriptText(text, error)) return false;
  out = std::move(text);
  return true;
}

bool CheckScriptText(const std::string& text, std::string* error) {
  // A zero ends the text for the compiler, and a trip through a file or the world block
  // would drop a last one: a text never holds one.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) {
    if (error) *error = Format("the script text holds a zero byte at character %lld", (long long)zero);
    return false;
  }
  return true;
}

bool ReadPods(Core::ByteReader& in, PodLayout& out, std::string* error) {
  const size_t at = in.position();
  // Starts from the caller's layout, so bases and spawns beyond the new counts keep their earlier
  // values.
  PodLayout pods = out;
  pods.baseCount = in.u8();
  pods.spawnsPerBase = in.u8();
  if (!in.ok()) {
    if (error) *error = Format("the file ends at byte %lld inside the pod counts", (long long)at);
    return false;
  }
  // The two counts decide the size computed below and how many array slots are filled, so they are
  // checked first.
  if (pods.baseCount < kMinBases || pods.baseCount > kMaxBases || pods.spawnsPerBase < kMinSpawns ||
      pods.spawnsPerBase > kMaxSpawns) {
    if (error) *error = Format("%lld pod bases with %lld spawns each: 2 to 8 bases of 1 to 4 spawns", pods.baseCount,
                               pods.spawnsPerBase);
    return false;
  }
  // Each base has its own point plus a point and a facing per spawn. Two bases with one spawn each
  // need 2 * 3 * 12 = 72 bytes.
  const size_t need = size_t(pods.baseCount) * (2 * size_t(pods.spawnsPerBase) + 1) * kVectorBytes;
  if (need > in.remaining()) {
    if (error)
      *error = Format("the file ends inside the %lld pod bases: they need %lld bytes, %lld remain", pods.baseCount,
                      (long long)need, (long long)in.remaining());
    return false;
  }
  Core::ByteIo io(in);
  PodPointFields(io, pods);
  if (!CheckPods(pods, error)) return false;
  out = pods;
  return true;
}

void WriteGameType(Core::ByteWriter& out, int32_t gameType) { out.i32(gameType); }

// Writes the count and then the records, without checking either. Write() checks the whole mission
// first; a caller that uses the section writers directly must do so itself, or ReadSection() may
// refuse the result.
template <typename Record, typename WriteOne>
void WriteSection(Core::ByteWriter& out, const std::vector<Record>& records, WriteOne writeOne) {
  out.i32(int32_t(records.size()));
  for (const Record& r : records) writeOne(out, r, Form::kFile);
}

void WriteSquads(Core::ByteWriter& out, const std::vector<SquadRecord>& squads) {
  WriteSection(out, squads, WriteSquad);
}
void WriteAsteroidFields(Core::ByteWriter& out, const std::vector<AsteroidFieldRecord>& fields) {
  WriteSection(out, fields, WriteAsteroidField);
}
void WriteWormholes(Core::ByteWriter& out, const std::vector<WormholeRecord>& wormholes) {
  WriteSection(out, wormholes, WriteWormhole);
}
void WriteBarriers(Core::ByteWriter& out, const std::vector<BarrierRecord>& barriers) {
  WriteSection(out, barriers, WriteBarrier);
}
void WriteTriggers(Core::ByteWriter& out, const std::vector<TriggerRecord>& triggers) {
  WriteSection(out, triggers, WriteTrigger);
}
void WriteScriptNames(Core::ByteWriter& out, const std::vector<ScriptName>& names) {
  // Writes the full array, zeros included, because the reader expects names of fixed size.
  WriteSection(out, names, [](Core::ByteWriter& w, const ScriptName& name, Form) { w.bytes(name.data(), name.size()); });
}

void WriteScriptText(Core::ByteWriter& out, const std::string& text) {
  // The length includes the closing zero, so an empty text is stored as length 1 and a single zero
  // byte. Adding 1 is why Check() limits the size.
  out.i32(int32_t(text.size() + 1));
  out.bytes(text.data(), text.size());
  out.u8(0);
}

void PodPointFields(Core::ByteIo& io, PodLayout& pods) {
  // Caps the counts at the array sizes, since this function can be called with a layout nobody has
  // checked.
  const int bases = pods.baseCount < kMaxBases ? pods.baseCount : kMaxBases;
  const int spawns = pods.spawnsPerBase < kMaxSpawns ? pods.spawnsPerBase : kMaxSpawns;
  for (int b = 0; b < bases; ++b) {
    // For each base, all points come first, from the base to its last spawn, followed by the
    // facings from spawn 1 on.
    for (int p = 0; p <= spawns; ++p) io.vector(pods.points[b][p]);
    for (int p = 1; p <= spawns; ++p) io.vector(pods.facings[b][p]);
  }
}

void WritePods(Core::ByteWriter& out, const PodLayout& pods) {
  out.u8(pods.baseCount);
  out.u8(pods.spawnsPerBase);
  Core::Write(out, pods, PodPointFields);
}

// ---- whole files ----

bool Read(const uint8_t* data, size_t size, Mission& out, std::string* error) {
  Core::ByteReader in(data, size);
  // Everything is read into a separate mission, so a file that fails halfway leaves out unchanged.
  Mission m;
  m.pods = out.pods;  // a file without pods leaves the layout as it was
  if (!ReadGameType(in, m.gameType, error)) return false;
  if (!ReadSquads(in, m.squads, error)) return false;
  // Only game types with pods have this section. It carries no marker, so a wrong type would make
  // the reader take pod bytes for the next count.
  if (HasPods(m.gameType) && !ReadPods(in, m.pods, error)) return false;
  // Files of older editors stop after any section from here on; what they lack is empty.
  if (in.remaining() > 0 && !ReadAsteroidFields(in, m.asteroidFields, error)) return false;
  if (in.remaining() > 0 && !ReadWormholes(in, m.wormholes, error)) return false;
  if (in.remaining() > 0 && !ReadBarriers(in, m.barriers, error)) return false;
  // Names and text belong together: a file that still has bytes at this point must hold both, and
  // may end only after the text.
  if (in.remaining() > 0) {
    if (!ReadScriptNames(in, m.scriptNames, error)) return false;
    if (!ReadScriptText(in, m.scriptText, error)) return false;
  }
  if (in.remaining() > 0 && !ReadTriggers(in, m.triggers, error)) return false;
  // Leftover bytes are an error, as they suggest that the sections were read out of step.
  if (in.remaining() > 0) {
    if (error) *error = Format("%lld bytes after the triggers: damaged, or the game type does not match the sections",
                               (long long)in.remaining());
    return false;
  }
  out = std::move(m);
  return true;
}

bool Read(const std::vector<uint8_t>& bytes, Mission& out, std::string* error) {
  return Read(bytes.data(), bytes.size(), out, error);
}

// Applies the reader's rules to a mission in memory, so that what Write() saves can be loaded
// again. Pods are checked only for game types that store them.
bool Check(const Mission& m, std::string* error) {
  if (GameTypeName(m.gameType) == nullptr) {
    if (error) *error = Format("game type %lld is not 0, 1 or 2", m.gameType);
    return false;
  }
  if (!CheckSquads(m.squads, error)) return false;
  if (HasPods(m.gameType) && !CheckPods(m.pods, error)) return false;
  if (!CheckAsteroidFields(m.asteroidFields, error) || !CheckWormholes(m.wormholes, error) ||
      !CheckBarriers(m.barriers, error) || !CheckScriptNames(m.scriptNames, error) ||
      !CheckTriggers(m.triggers, error))
    return false;
  // The stored length is size + 1 in a signed 32-bit number, so the longest text is one byte short
  // of INT32_MAX.
  if (m.scriptText.size() >= size_t(INT32_MAX)) {
    if (error) *error = "the script text is too long";
    return false;
  }
  return CheckScriptText(m.scriptText, error);
}

bool Write(const Mission& m, std::vector<uint8_t>& out, std::string* error) {
  // Nothing is written before the check passes, so a refusal leaves out as it was.
  if (!Check(m, error)) return false;
  Core::ByteWriter w;
  // The order must match Read(), since the sections carry no names. Empty sections are written
  // too, as a count of 0; leaving one out would make the reader take the next count for it.
  WriteGameType(w, m.gameType);
  WriteSquads(w, m.squads);
  if (HasPods(m.gameType)) WritePods(w, m.pods);
  WriteAsteroidFields(w, m.asteroidFields);
  WriteWormholes(w, m.wormholes);
  WriteBarriers(w, m.barriers);
  WriteScriptNames(w, m.scriptNames);
  WriteScriptText(w, m.scriptText);
  WriteTriggers(w, m.triggers);
  out = w.take();
  return true;
}

}  // namespace MissionFile
