/*
 * Converts missions between JSON source text and MissionFile::Mission records. ParseSource parses
 * the JSON, has a function for each kind of record check ranges and fill in defaults, runs
 * MissionFile::Check on the result and only then hands the mission over; refusals travel up as
 * exceptions and become an error text there. PrintSource goes the other way and leaves out many
 * fields that equal the reader's default, so a default changed on one side must be changed on the
 * other. Both directions share the team names and DefaultOffsets.
 */
#include "tools/vqmission/MissionSource.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "engine/core/TrigTables.h"
#include "platform/HostFiles.h"
#include "platform/SystemText.h"

namespace MissionSource {

using MissionFile::Mission;
using nlohmann::json;

namespace {

// The index is the team number stored in the records, so the order is fixed. ToTeam takes a name
// in upper or lower case or the number itself: "turq" and 5 give the same team.
constexpr const char* kTeamNames[MissionFile::kTeamCount] = {"GREEN",  "RED",  "BLUE",   "YELLOW",
                                                             "PURPLE", "TURQ", "ORANGE", "GRAY"};
// The editor keeps the joined script text in a buffer of 65536 bytes, its zero included.
constexpr size_t kMaxScriptText = 65535;

// Carries a refusal from any depth of the reader up to ParseSource, which catches it and turns it
// into the error text.
struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Builds messages such as: squad 2 "ships": 9 is not 1 to 5. An empty place, as the root object
// has, leaves the prefix out.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw SourceError(where.empty() ? what : where + ": " + what);
}

// Compares the bytes because == holds 0.0 and -0.0 equal. The printer leaves a field out when it
// matches its default, so == would lose the sign of a negative zero.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const Math::Vector3& a, const Math::Vector3& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// ---- reading ----

// The members of one JSON object, each taken at most once; a member nobody took is a typo.
class Fields {
 public:
  // Keeps a reference to the object, so the JSON value must outlive this reader and the pointers
  // that Take returns.
  Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object_.is_object()) Fail(where_, "expected an object");
  }
  // Null is returned only for an absent member. One written as JSON null comes back as a value and
  // then fails the type check of whichever function converts it.
  const json* Take(const char* name) {
    taken_.insert(name);
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }
  const json& Require(const char* name) {
    const json* v = Take(name);
    if (v == nullptr) Fail(where_, std::string("\"") + name + "\" is missing");
    return *v;
  }
  // Call it after the last Take, because members not taken by then are reported as unknown.
  // Without this check a misspelt optional field would silently get its default.
  void Finish() const {
    for (auto it = object_.begin(); it != object_.end(); ++it)
      if (taken_.count(it.key()) == 0) Fail(where_, "unknown field \"" + it.key() + "\"");
  }
  const std::string& where() const { return where_; }
  std::string Where(const char* name) const { return where_ + " \"" + name + "\""; }

 private:
  const json& object_;
  std::string where_;
  std::set<std::string> taken_;
};

// The number is read as a double first; 1e39 is a valid double but becomes infinite as a float,
// and is refused here.
float ToFloat(const json& v, const std::string& where) {
  if (!v.is_number()) Fail(where, "expected a number");
  const double d = v.get<double>();
  const float f = float(d);
  if (!std::isfinite(f)) Fail(where, "the number does not fit a float");
  return f;
}

// Both limits are inclusive. A number written with a decimal point is refused even if it is whole,
// such as 3.0.
int64_t ToInteger(const json& v, const std::string& where, int64_t lo, int64_t hi) {
  if (!v.is_number_integer()) Fail(where, "expected a whole number");
  // Values above INT64_MAX are capped before the cast. Otherwise 18446744073709551615 would turn
  // into -1 and pass as a squad's link; capped, it fails the upper limit.
  const int64_t i = v.is_number_unsigned() ? int64_t(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(INT64_MAX)))
                                           : v.get<int64_t>();
  if (i < lo || i > hi) Fail(where, std::to_string(i) + " is not " + std::to_string(lo) + " to " + std::to_string(hi));
  return i;
}

// true, false, or the byte itself for a value other than 1 and 0.
uint8_t ToFlag(const json& v, const std::string& where) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  // Bytes 2 to 255 are kept as they are, and Flag prints them as numbers, so they survive a round
  // trip.
  return uint8_t(ToInteger(v, where, 0, 255));
}

// A JSON text back to the bytes it stands for: each character one byte.
std::string ToBytes(const json& v, const std::string& where) {
  if (!v.is_string()) Fail(where, "expected a text");
  const std::string& utf8 = v.get_ref<const std::string&>();
  std::string bytes;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    if (c < 0x80) {
      bytes += char(c);
      i += 1;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // U+0080 to U+00FF take two bytes in UTF-8, the first of them C2 or C3. In hex, U+00E9
      // arrives as C3 A9: 3 shifted left by six bits gives C0, and 29 from the second byte makes
      // it E9.
      bytes += char(((c & 0x1F) << 6) | (uint8_t(utf8[i + 1]) & 0x3F));
      i += 2;
    } else {
      Fail(where, "a character above U+00FF: texts are bytes");
    }
  }
  return bytes;
}

// Two elements give a z of +0, which is the one z that Vector leaves out when printing.
Math::Vector3 ToVector(const json& v, const std::string& where) {
  if (!v.is_array() || v.size() < 2 || v.size() > 3) Fail(where, "expected [x, y] or [x, y, z]");
  return Math::Vector3(ToFloat(v[0], where), ToFloat(v[1], where), v.size() == 3 ? ToFloat(v[2], where) : 0.0f);
}

int32_t ToTeam(const json& v, const std::string& where) {
  if (v.is_string()) {
    const std::string name = v.get<std::string>();
    for (int32_t t = 0; t < MissionFile::kTeamCount; ++t)
      if (Platform::CompareNoCase(name.c_str(), kTeamNames[t]) == 0) return t;
    Fail(where, "\"" + name + "\" is not a team (GREEN, RED, BLUE, YELLOW, PURPLE, TURQ, ORANGE, GRAY)");
  }
  return int32_t(ToInteger(v, where, 0, MissionFile::kTeamCount - 1));
}

// The array is cleared first, so a missing ID becomes all zero bytes whatever the array held
// before.
void ToId(const json* v, const std::string& where, MissionFile::Id& id) {
  id.fill('\0');
  if (v != nullptr && !MissionFile::SetId(id, ToBytes(*v, where))) Fail(where, "an ID has at most 8 characters");
}

// An absent member counts as an empty list. The empty value is static because a reference to it is
// returned, and a reference to a local would dangle.
const json& ArrayOf(const json* v, const std::string& where) {
  static const json empty = json::array();
  if (v == nullptr) return empty;
  if (!v->is_array()) Fail(where, "expected a list");
  return *v;
}

// Only x and y are tested; z has no limit here.
void RequireInsideMap(const Math::Vector3& p, const std::string& where) {
  if (!MissionFile::InsideMap(p.x, p.y)) Fail(where, "the position lies outside the map (-1000 to 1000)");
}

// Counts from 0, so "squad 0" in a message is the first in the list. The link field of a squad
// allows the same numbers.
std::string Item(const char* kind, size_t i) { return std::string(kind) + " " + std::to_string(i); }

// The number of squads is passed in because a link may name a squad further down the list, which
// has not been parsed yet. With 3 squads a link may be -1 to 2, and -1 is the default.
MissionFile::SquadRecord ParseSquad(const json& v, const std::string& where, size_t squadCount) {
  Fields f(v, where);
  MissionFile::SquadRecord s;
  s.position = ToVector(f.Require("position"), f.Where("position"));
  RequireInsideMap(s.position, where);
  const json* facing = f.Take("facing");
  s.facing = facing ? ToVector(*facing, f.Where("facing")) : Math::Vector3(0.0f, -1.0f, 0.0f);
  const json* ships = f.Take("ships");
  s.shipCount = ships ? int32_t(ToInteger(*ships, f.Where("ships"), 1, MissionFile::kMaxShips)) : 3;
  // Seven bytes include the closing zero. All slots start as "Random", so a types list shorter
  // than five replaces only the first ones.
  for (auto& type : s.shipTypes) std::memcpy(type.data(), "Random", 7);
  if (const json* types = f.Take("types")) {
    const json& list = ArrayOf(types, f.Where("types"));
    if (list.size() > size_t(MissionFile::kMaxShips)) Fail(f.Where("types"), "at most 5 ship types");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string name = ToBytes(list[i], f.Where("types"));
      if (name.size() >= MissionFile::kShipTypeBytes) Fail(f.Where("types"), "a ship type has at most 31 characters");
      // Clears the default before the copy: "Ace" laid over "Random" without this would read
      // "Acedom".
      s.shipTypes[i].fill('\0');
      std::memcpy(s.shipTypes[i].data(), name.data(), name.size());
    }
  }
  const json* team = f.Take("team");
  s.team = team ? ToTeam(*team, f.Where("team")) : 0;
  const json* link = f.Take("link");
  s.link = link ? int32_t(ToInteger(*link, f.Where("link"), -1, int64_t(squadCount) - 1)) : -1;
  const json* arrival = f.Take("arrival");
  s.arrival = arrival ? int8_t(ToInteger(*arrival, f.Where("arrival"), -128, 127)) : 0;
  // Must follow the reading of "ships", since the formation depends on the count. All five slots
  // are filled, and a shorter offsets list then replaces only the first ones.
  DefaultOffsets(s.shipCount, s.offsets);
  if (const json* offsets = f.Take("offsets")) {
    const json& list = ArrayOf(offsets, f.Where("offsets"));
    if (list.size() > size_t(MissionFile::kMaxShips)) Fail(f.Where("offsets"), "at most 5 offsets");
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_array() || list[i].size() != 2) Fail(f.Where("offsets"), "each offset is [side, back]");
      s.offsets[i] = {ToFloat(list[i][0], f.Where("offsets")), ToFloat(list[i][1], f.Where("offsets"))};
    }
  }
  const json* unpickable = f.Take("unpickable");
  s.unpickable = unpickable ? ToFlag(*unpickable, f.Where("unpickable")) : 0;
  ToId(f.Take("id"), f.Where("id"), s.id);
  f.Finish();
  return s;
}

// Slot 0 of a base's points holds the base itself and its spawns start at slot 1, so spawn 0 of
// the source goes to slot 1. The facings use the same index, and their slot 0 is not set here.
void ParsePods(const json& list, MissionFile::PodLayout& pods) {
  if (!list.is_array()) Fail("pods", "expected a list of bases");
  if (list.size() < size_t(MissionFile::kMinBases) || list.size() > size_t(MissionFile::kMaxBases))
    Fail("pods", std::to_string(list.size()) + " bases: 2 to 8");
  pods.baseCount = uint8_t(list.size());
  for (size_t b = 0; b < list.size(); ++b) {
    Fields f(list[b], Item("pod base", b));
    pods.points[b][0] = ToVector(f.Require("position"), f.Where("position"));
    const json& spawns = f.Require("spawns");
    if (!spawns.is_array() || spawns.size() < size_t(MissionFile::kMinSpawns) ||
        spawns.size() > size_t(MissionFile::kMaxSpawns))
      Fail(f.Where("spawns"), "a list of 1 to 4 spawns");
    // The layout stores a single spawn count for all bases: the first base sets it and each later
    // one must match it.
    if (b > 0 && spawns.size() != pods.spawnsPerBase) Fail(f.Where("spawns"), "every base has as many spawns as the first");
    pods.spawnsPerBase = uint8_t(spawns.size());
    for (size_t p = 0; p < spawns.size(); ++p) {
      Fields s(spawns[p], f.where() + " spawn " + std::to_string(p));
      pods.points[b][p + 1] = ToVector(s.Require("position"), s.Where("position"));
      pods.facings[b][p + 1] = ToVector(s.Require("facing"), s.Where("facing"));
      s.Finish();
    }
    f.Finish();
  }
}

MissionFile::AsteroidFieldRecord ParseAsteroidField(const json& v, const std::string& where) {
  Fields f(v, where);
  MissionFile::AsteroidFieldRecord a;
  a.centre = ToVector(f.Require("position"), f.Where("position"));
  RequireInsideMap(a.centre, where);
  const json* radius = f.Take("radius");
  // AsteroidFieldLine writes the radius even when it is 100, but leaves out a value equal to
  // kAsteroidFieldValue.
  a.radius = radius ? ToFloat(*radius, f.Where("radius")) : 100.0f;
  const json* value = f.Take("value");
  a.value = value ? ToFloat(*value, f.Where("value")) : MissionFile::kAsteroidFieldValue;
  ToId(f.Take("id"), f.Where("id"), a.id);
  f.Finish();
  return a;
}

MissionFile::WormholeRecord ParseWormhole(const json& v, const std::string& where) {
  Fields f(v, where);
  MissionFile::WormholeRecord w;
  w.position = ToVector(f.Require("position"), f.Where("position"));
  RequireInsideMap(w.position, where);
  const json* group = f.Take("group");
  // The upper limit is borrowed from the teams, so groups run from 0 to 7.
  w.group = group ? int32_t(ToInteger(*group, f.Where("group"), 0, MissionFile::kTeamCount - 1)) : 0;
  ToId(f.Take("id"), f.Where("id"), w.id);
  f.Finish();
  return w;
}

MissionFile::BarrierRecord ParseBarrier(const json& v, const std::string& where) {
  Fields f(v, where);
  MissionFile::BarrierRecord b;
  b.from = ToVector(f.Require("from"), f.Where("from"));
  b.to = ToVector(f.Require("to"), f.Where("to"));
  const json* flag = f.Take("hitsShips");
  // An absent flag becomes 1. BarrierLine relies on this for all three flags, as it writes only
  // those that differ from 1.
  b.hitsShips = flag ? ToFlag(*flag, f.Where("hitsShips")) : 1;
  flag = f.Take("hitsMissiles");
  b.hitsMissiles = flag ? ToFlag(*flag, f.Where("hitsMissiles")) : 1;
  flag = f.Take("hitsPhased");
  b.hitsPhased = flag ? ToFlag(*flag, f.Where("hitsPhased")) : 1;
  const json* team = f.Take("letsThrough");
  // Without letsThrough the team is -1, for which BarrierLine writes no such member.
  b.team = team ? int8_t(ToTeam(*team, f.Where("letsThrough"))) : -1;
  const json* number = f.Take("bounce");
  b.bounce = number ? ToFloat(*number, f.Where("bounce")) : 0.0f;
  number = f.Take("spinning");
  b.spinning = number ? ToFloat(*number, f.Where("spinning")) : 0.0f;
  number = f.Take("spinOffset");
  b.spinOffset = number ? ToFloat(*number, f.Where("spinOffset")) : 0.0f;
  if (const json* velocity = f.Take("velocity")) b.velocity = ToVector(*velocity, f.Where("velocity"));
  const json* damage = f.Take("damage");
  b.damage = damage ? int8_t(ToInteger(*damage, f.Where("damage"), -128, 127)) : 0;
  ToId(f.Take("id"), f.Where("id"), b.id);
  f.Finish();
  return b;
}

MissionFile::TriggerRecord ParseTrigger(const json& v, const std::string& where) {
  Fields f(v, where);
  MissionFile::TriggerRecord t;
  t.centre = ToVector(f.Require("position"), f.Where("position"));
  RequireInsideMap(t.centre, where);
  const json* size = f.Take("size");
  // The default direction and circular flag below are repeated in TriggerLine, which omits them on
  // a match; the size is written in any case.
  t.size = size ? ToVector(*size, f.Where("size")) : Math::Vector3(100.0f, 100.0f, 0.0f);
  const json* direction = f.Take("direction");
  t.direction = direction ? ToVector(*direction, f.Where("direction")) : Math::Vector3(0.0f, 1.0f, 0.0f);
  const json* circular = f.Take("circular");
  t.circular = circular ? ToFlag(*circular, f.Where("circular")) : 1;
  ToId(f.Take("id"), f.Where("id"), t.id);
  f.Finish();
  return t;
}

// Binary mode keeps the line ends and other bytes of a script as they are. An empty file counts as
// read.
bool ReadHostFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Appends to the lists of m, so m must be newly made. Members are looked up by name, so their
// order in the source does not matter.
void ParseMission(const json& root, const std::string& sourceDir, Mission& m) {
  Fields f(root, "");
  const json& type = f.Require("gameType");
  // -1 marks that no name has matched yet. The names are compared exactly, upper and lower case
  // included.
  m.gameType = -1;
  for (int32_t t = 0; t < 3; ++t)
    if (type.is_string() && type.get<std::string>() == MissionFile::GameTypeName(t)) m.gameType = t;
  if (m.gameType < 0) Fail("gameType", "one of \"Last Man Standing\", \"Capture the Pod\", \"Deathmatch\"");

  const json& squads = ArrayOf(f.Take("squads"), "squads");
  if (squads.size() > size_t(MissionFile::kMaxSquads)) Fail("squads", "at most 256 squads");
  for (size_t i = 0; i < squads.size(); ++i) m.squads.push_back(ParseSquad(squads[i], Item("squad", i), squads.size()));

  const json* pods = f.Take("pods");
  // Refuses both mismatches: no pods for a game type that has them, and pods for one that has
  // none, even as an empty list.
  if (MissionFile::HasPods(m.gameType) != (pods != nullptr))
    Fail("pods", MissionFile::HasPods(m.gameType) ? std::string("this game type needs its pod bases")
                                                  : std::string("only Capture the Pod and Deathmatch have pods"));
  if (pods != nullptr) ParsePods(*pods, m.pods);

  const json& fields = ArrayOf(f.Take("asteroidFields"), "asteroidFields");
  if (fields.size() > size_t(MissionFile::kMaxAsteroidFields)) Fail("asteroidFields", "at most 64 asteroid fields");
  for (size_t i = 0; i < fields.size(); ++i)
    m.asteroidFields.push_back(ParseAsteroidField(fields[i], Item("asteroid field", i)));

  const json& wormholes = ArrayOf(f.Take("wormholes"), "wormholes");
  if (wormholes.size() > size_t(MissionFile::kMaxWormholes)) Fail("wormholes", "at most 64 wormholes");
  for (size_t i = 0; i < wormholes.size(); ++i) m.wormholes.push_back(ParseWormhole(wormholes[i], Item("wormhole", i)));

  const json& barriers = ArrayOf(f.Take("barriers"), "barriers");
  if (barriers.size() > size_t(MissionFile::kMaxBarriers)) Fail("barriers", "at most 128 barriers");
  for (size_t i = 0; i < barriers.size(); ++i) m.barriers.push_back(ParseBarrier(barriers[i], Item("barrier", i)));

  const json& scripts = ArrayOf(f.Take("scripts"), "scripts");
  if (scripts.size() > size_t(MissionFile::kMaxScripts)) Fail("scripts", "at most 64 scripts");
  for (size_t i = 0; i < scripts.size(); ++i) {
    MissionFile::ScriptName name{};
    if (!MissionFile::SetScriptName(name, ToBytes(scripts[i], "scripts")))
      Fail("scripts", "a script name has at most 31 characters");
    m.scriptNames.push_back(name);
  }

  const json& triggers = ArrayOf(f.Take("triggers"), "triggers");
  if (triggers.size() > size_t(MissionFile::kMaxTriggers)) Fail("triggers", "at most 64 triggers");
  for (size_t i = 0; i < triggers.size(); ++i) m.triggers.push_back(ParseTrigger(triggers[i], Item("trigger", i)));

  // A given text wins, even an empty one, and the script files are then not opened; the names are
  // kept either way.
  if (const json* text = f.Take("scriptText")) {
    m.scriptText = ToBytes(*text, "scriptText");
  } else {
    for (const MissionFile::ScriptName& name : m.scriptNames) {
      // Only this copy gets forward slashes for opening the file; the name stored in the mission
      // keeps its backslashes.
      std::string path = MissionFile::ScriptNameText(name);
      for (char& c : path)
        if (c == '\\') c = '/';
      std::string contents;
      if (!ReadHostFile(sourceDir.empty() ? path : sourceDir + "/" + path, contents))
        Fail("scripts", "cannot read the script file " + MissionFile::ScriptNameText(name));
      m.scriptText += contents;
      // The line break keeps the last line of one script from running into the first line of the
      // next. It counts towards the limit: files of 10 and 20 bytes join to 34.
      m.scriptText += "\r\n";
    }
  }
  if (m.scriptText.size() > kMaxScriptText) Fail("scripts", "the joined script text is longer than 65535 bytes");
  f.Finish();
}

// ---- printing ----

std::string Number(float f) {
  // Without a precision, to_chars writes the shortest text that gives the same float back, 0.1 for
  // 0.1f, whatever the locale. It adds no closing zero, so the string is built from the two
  // pointers.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, f);
  std::string s(text, result.ptr);
  // "-0" would read back as the integer 0 and lose its sign.
  if (s == "-0") s = "-0.0";
  return s;
}

// A z of +0 is left out and ToVector puts it back. A z of -0 has other bits and is written, as in
// [1, 2, -0.0].
std::string Vector(const Math::Vector3& v) {
  std::string s = "[" + Number(v.x) + ", " + Number(v.y);
  if (!SameBits(v.z, 0.0f)) s += ", " + Number(v.z);
  return s + "]";
}

// Bytes as JSON text: each byte one character, control characters escaped.
std::string Text(const std::string& bytes) {
  std::string s = "\"";
  for (const char ch : bytes) {
    // char may be signed; without the conversion a byte such as E9 would be negative and be taken
    // for a control character below.
    const unsigned char c = uint8_t(ch);
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          s += escape;
        } else if (c >= 0x80) {
          s += Platform::SystemText(std::string_view(&ch, 1));
        } else {
          s += char(c);
        }
    }
  }
  return s + "\"";
}

std::string Flag(uint8_t v) { return v == 1 ? "true" : v == 0 ? "false" : std::to_string(v); }

// One record as a line of "key": value pairs.
class Line {
 public:
  // The value must already be JSON text, with its own quotes or brackets. The first pair also
  // writes the opening brace, so Done gives a valid object only after at least one Add.
  void Add(const char* key, const std::string& value) {
    text_ += text_.empty() ? "{" : ", ";
    text_ += std::string("\"") + key + "\": " + value;
  }
  std::string Done() const { return text_ + "}"; }

 private:
  std::string text_;
};

void AddId(Line& line, const MissionFile::Id& id) {
  const std::string text = MissionFile::IdText(id);
  if (!text.empty()) line.Add("id", Text(text));
}

std::string SquadLine(const MissionFile::SquadRecord& s) {
  Line line;
  line.Add("position", Vector(s.position));
  if (!SameBits(s.facing, Math::Vector3(0.0f, -1.0f, 0.0f))) line.Add("facing", Vector(s.facing));
  line.Add("ships", std::to_string(s.shipCount));
  // Ends up as the number of entries to print, once the trailing "Random" ones are dropped; the
  // reader fills those in. A "Random" in between must stay because the list goes by position: X,
  // Random, Y, Random, Random prints three entries.
  size_t types = MissionFile::kMaxShips;
  auto typeText = [&](size_t i) {
    size_t n = 0;
    while (n < MissionFile::kShipTypeBytes && s.shipTypes[i][n] != '\0') ++n;
    return std::string(s.shipTypes[i].data(), n);
  };
  while (types > 0 && typeText(types - 1) == "Random") --types;
  if (types > 0) {
    std::string list = "[";
    for (size_t i = 0; i < types; ++i) list += (i ? ", " : "") + Text(typeText(i));
    line.Add("types", list + "]");
  }
  line.Add("team", s.team >= 0 && s.team < MissionFile::kTeamCount ? Text(kTeamNames[s.team]) : std::to_string(s.team));
  if (s.link != -1) line.Add("link", std::to_string(s.link));
  if (s.arrival != 0) line.Add("arrival", std::to_string(s.arrival));
  std::array<std::array<float, 2>, MissionFile::kMaxShips> defaults;
  DefaultOffsets(s.shipCount, defaults);
  bool sameOffsets = true;
  // All five slots are compared, and all five printed on a difference, so offsets beyond the ship
  // count survive as well.
  for (size_t i = 0; i < defaults.size(); ++i)
    sameOffsets = sameOffsets && SameBits(s.offsets[i][0], defaults[i][0]) && SameBits(s.offsets[i][1], defaults[i][1]);
  if (!sameOffsets) {
    std::string list = "[";
    for (size_t i = 0; i < s.offsets.size(); ++i)
      list += (i ? ", [" : "[") + Number(s.offsets[i][0]) + ", " + Number(s.offsets[i][1]) + "]";
    line.Add("offsets", list + "]");
  }
  if (s.unpickable != 0) line.Add("unpickable", Flag(s.unpickable));
  AddId(line, s.id);
  return line.Done();
}

std::string PodLine(const MissionFile::PodLayout& pods, int b) {
  Line line;
  line.Add("position", Vector(pods.points[b][0]));
  std::string spawns = "[";
  // Starts at 1 because slot 0 is the base's own position, matching the layout that ParsePods
  // fills.
  for (int p = 1; p <= pods.spawnsPerBase; ++p) {
    Line spawn;
    spawn.Add("position", Vector(pods.points[b][p]));
    spawn.Add("facing", Vector(pods.facings[b][p]));
    spawns += (p > 1 ? ", " : "") + spawn.Done();
  }
  line.Add("spawns", spawns + "]");
  return line.Done();
}

std::string AsteroidFieldLine(const MissionFile::AsteroidFieldRecord& a) {
  Line line;
  line.Add("position", Vector(a.centre));
  line.Add("radius", Number(a.radius));
  if (!SameBits(a.value, MissionFile::kAsteroidFieldValue)) line.Add("value", Number(a.value));
  AddId(line, a.id);
  return line.Done();
}

std::string WormholeLine(const MissionFile::WormholeRecord& w) {
  Line line;
  line.Add("position", Vector(w.position));
  line.Add("group", std::to_string(w.group));
  AddId(line, w.id);
  return line.Done();
}

std::string BarrierLine(const MissionFile::BarrierRecord& b) {
  Line line;
  line.Add("from", Vector(b.from));
  line.Add("to", Vector(b.to));
  if (b.hitsShips != 1) line.Add("hitsShips", Flag(b.hitsShips));
  if (b.hitsMissiles != 1) line.Add("hitsMissiles", Flag(b.hitsMissiles));
  if (b.hitsPhased != 1) line.Add("hitsPhased", Flag(b.hitsPhased));
  if (b.team >= 0 && b.team < MissionFile::kTeamCount) line.Add("letsThrough", Text(kTeamNames[b.team]));
  if (!SameBits(b.bounce, 0.0f)) line.Add("bounce", Number(b.bounce));
  if (!SameBits(b.spinning, 0.0f)) line.Add("spinning", Number(b.spinning));
  if (!SameBits(b.spinOffset, 0.0f)) line.Add("spinOffset", Number(b.spinOffset));
  if (!SameBits(b.velocity, Math::Vector3())) line.Add("velocity", Vector(b.velocity));
  if (b.damage != 0) line.Add("damage", std::to_string(b.damage));
  AddId(line, b.id);
  return line.Done();
}

std::string TriggerLine(const MissionFile::TriggerRecord& t) {
  Line line;
  line.Add("position", Vector(t.centre));
  line.Add("size", Vector(t.size));
  if (!SameBits(t.direction, Math::Vector3(0.0f, 1.0f, 0.0f))) line.Add("direction", Vector(t.direction));
  if (t.circular != 1) line.Add("circular", Flag(t.circular));
  AddId(line, t.id);
  return line.Done();
}

// "key": [ records, one a line ]
template <typename Records, typename ToLine>
std::string List(const char* key, const Records& records, ToLine toLine) {
  // An empty list stays on one line. Otherwise every record but the last is followed by a comma,
  // since JSON allows none before the closing bracket.
  std::string s = std::string("  \"") + key + "\": [";
  if (records.empty()) return s + "]";
  s += "\n";
  for (size_t i = 0; i < records.size(); ++i) s += "    " + toLine(records[i]) + (i + 1 < records.size() ? ",\n" : "\n");
  return s + "  ]";
}

}  // namespace

// Gives the default offset of each ship in a formation of the given size. The other slots are
// filled too: for 2 ships, slots 0 and 1 get -30 and 30 as their first number, and slots 2 to 4
// keep the values of the five-ship row.
void DefaultOffsets(int32_t shipCount, std::array<std::array<float, 2>, MissionFile::kMaxShips>& out) {
  // The initialiser of the static runs on the first call only, so the tables are built once and
  // before the reads below.
  static const bool tablesBuilt = (Math::BuildTrigTables(), true);
  (void)tablesBuilt;
  const float spacing = 60.0f;
  const float c = Math::CosTable[10];
  const float s = Math::SinTable[10];
  const float wing[2] = {c * spacing, s * spacing};
  // Twice the wing offset, so in the five-ship row each outer ship stands in line with the leader
  // and the wing ship on its side.
  const float outer[2] = {c * 2.0f * spacing, s * 2.0f * spacing};
  // Half a spacing plus one wing step: in the four-ship row the outer ships stand to the pair at
  // -30 and 30 as the wings stand to a single leader.
  const float wide = (0.5f + c) * spacing;
  const float half = spacing / 2.0f;
  using Row = std::array<std::array<float, 2>, MissionFile::kMaxShips>;
  const Row rows[MissionFile::kMaxShips] = {
      {{{0, 0}}},
      {{{-half, 0}, {half, 0}}},
      {{{0, 0}, {wing[0], wing[1]}, {-wing[0], wing[1]}}},
      {{{-half, 0}, {half, 0}, {-wide, wing[1]}, {wide, wing[1]}}},
      {{{0, 0}, {wing[0], wing[1]}, {-wing[0], wing[1]}, {outer[0], outer[1]}, {-outer[0], outer[1]}}},
  };
  // Copied first so that each slot has a known value; a count outside 1 to 5 gets the whole
  // five-ship row.
  out = rows[MissionFile::kMaxShips - 1];
  if (shipCount < 1 || shipCount > MissionFile::kMaxShips) return;
  for (int32_t i = 0; i < shipCount; ++i) out[i] = rows[shipCount - 1][i];
}

// The mission is built in a local and moved out only after all checks, so on false the caller's
// one is unchanged. The handlers here accept a null error pointer. Exceptions other than these two
// kinds, such as running out of memory, pass through to the caller.
bool ParseSource(const std::string& text, const std::string& sourceDir, Mission& out, std::string* error) {
  try {
    const json root = json::parse(text);
    Mission m;
    ParseMission(root, sourceDir, m);
    // Check sees the finished mission, after the limits tested field by field above, and gets the
    // error pointer to report through.
    if (!MissionFile::Check(m, error)) return false;
    out = std::move(m);
    return true;
  } catch (const json::exception& e) {
    if (error) *error = e.what();
  } catch (const SourceError& e) {
    if (error) *error = e.what();
  }
  return false;
}

std::string PrintSource(const Mission& m) {
  std::vector<std::string> members;
  const char* type = MissionFile::GameTypeName(m.gameType);
  members.push_back("  \"gameType\": " + (type ? Text(type) : std::to_string(m.gameType)));
  members.push_back(List("squads", m.squads, SquadLine));
  if (MissionFile::HasPods(m.gameType)) {
    // List walks a container, so the base numbers are put into one and the lambda fetches each
    // base by its number. The second limit keeps a count above kMaxBases from reading past the
    // arrays.
    std::vector<int> bases;
    for (int b = 0; b < m.pods.baseCount && b < MissionFile::kMaxBases; ++b) bases.push_back(b);
    members.push_back(List("pods", bases, [&](int b) { return PodLine(m.pods, b); }));
  }
  members.push_back(List("asteroidFields", m.asteroidFields, AsteroidFieldLine));
  members.push_back(List("wormholes", m.wormholes, WormholeLine));
  members.push_back(List("barriers", m.barriers, BarrierLine));
  std::string names = "  \"scripts\": [";
  for (size_t i = 0; i < m.scriptNames.size(); ++i)
    names += (i ? ", " : "") + Text(MissionFile::ScriptNameText(m.scriptNames[i]));
  members.push_back(names + "]");
  // Written even when empty, because without this member the reader would look for the script
  // files; a printed mission can be built without them.
  members.push_back("  \"scriptText\": " + Text(m.scriptText));
  members.push_back(List("triggers", m.triggers, TriggerLine));
  std::string out = "{\n";
  for (size_t i = 0; i < members.size(); ++i) out += members[i] + (i + 1 < members.size() ? ",\n" : "\n");
  return out + "}\n";
}

}  // namespace MissionSource
