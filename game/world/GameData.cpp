/*
 * Reads the game data file into records of raw bytes, checks them, and turns them into the item
 * tables the game runs on. Parse splits the bytes into sections with the field layouts and ends
 * with Validate; FillTables copies fields by name into a Tables; LoadArtAndSounds swaps its
 * textures and sounds. LoadGameDataBytes runs these in order on a copy and installs it last, so a
 * file that fails to parse changes nothing in use. Write is the reverse of Parse and must keep the
 * same section order.
 */
#include "game/world/GameData.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Log.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "game/world/KeyedTexture.h"
#include "game/world/Links.h"

namespace GameData {

namespace {

using T = FieldType;

// Each entry gives a name, the byte offset in the record, the type and the number of elements
// (characters for text). Bytes without an entry, such as 81 to 83 and 256 to 279 here, stay in the
// record's raw bytes, so Write puts them back as they were read.
constexpr Field kMissileFields[] = {
    {"name", 0, T::kText, 32, 0},         {"picture", 32, T::kText, 32, 0},
    {"speed", 64, T::kF32, 1, 0},         {"duration", 68, T::kI32, 1, 0},
    {"seeking", 72, T::kF32, 1, 0},       {"mass", 76, T::kF32, 1, 0},
    {"noSeek", 80, T::kI8, 1, 0},         {"angle", 84, T::kF32, 1, 0},
    {"power", 88, T::kI32, 1, 0},         {"clusters", 92, T::kI8, 1, 0},
    {"word13", 96, T::kI32, 1, 0},        {"word15", 100, T::kI8, 1, 0},
    {"firstColour", 104, T::kF32, 3, 0},  {"secondColour", 116, T::kF32, 3, 0},
    {"launchSound", 128, T::kText, 32, 0}, {"destroysMissiles", 160, T::kI8, 1, 0},
    {"word17", 161, T::kI8, 1, 0},        {"word18", 162, T::kI8, 1, 0},
    {"range", 164, T::kU16, 1, 0},        {"launchKind", 166, T::kU8, 1, 0},
    {"launchWord", 167, T::kI8, 1, 0},    {"disables", 168, T::kI8, 1, 0},
    {"kind", 169, T::kI8, 1, 0},          {"replenish", 170, T::kI8, 1, 0},
    {"refillsMissiles", 171, T::kI8, 1, 0}, {"launcherNeed", 172, T::kI8, 1, 0},
    {"aim", 174, T::kI16, 1, 0},          {"launchCount", 176, T::kI8, 1, 0},
    {"byte32", 177, T::kU8, 1, 0},        {"weight", 178, T::kI16, 1, 0},
    {"piercing", 180, T::kI8, 1, 0},      {"description", 181, T::kText, 64, 0},
    {"byte23", 245, T::kU8, 1, 0},        {"word14", 246, T::kI8, 1, 0},
    {"float12", 248, T::kF32, 1, 0},      {"price", 252, T::kU16, 1, 0},
    {"push", 254, T::kI16, 1, 0},
};

// Base components and component affixes share these fields. Offsets are written out, not summed,
// so changing one entry's count does not move the later ones: description covers bytes 96 to 159
// and healsIfDestroyed follows at 160.
constexpr Field kComponentFields[] = {
    {"name", 0, T::kText, 32, 0},        {"picture", 32, T::kText, 32, 0},
    {"health", 64, T::kI32, 1, 0},       {"critical", 68, T::kI8, 1, 0},
    {"launchers", 69, T::kI8, 1, 0},     {"shieldEffect", 70, T::kI8, 1, 0},
    {"mass", 72, T::kF32, 1, 0},         {"speedChange", 76, T::kF32, 1, 0},
    {"accelerationChange", 80, T::kF32, 1, 0}, {"turnChange", 84, T::kI32, 1, 0},
    {"targeting", 88, T::kI16, 1, 0},    {"scanners", 90, T::kI16, 1, 0},
    {"weight", 92, T::kU16, 1, 0},       {"healing", 94, T::kI8, 1, 0},
    {"replenish", 95, T::kI8, 1, 0},     {"description", 96, T::kText, 64, 0},
    {"healsIfDestroyed", 160, T::kU8, 1, 0}, {"ramDamage", 161, T::kI8, 1, 0},
    {"price", 162, T::kU16, 1, 0},       {"componentsSaved", 164, T::kU8, 1, 0},
    {"saveCostDivisor", 166, T::kU16, 1, 0},
};

// components and armory hold 40 four-byte values each. FillDesign reads the components as 4 rows
// of 10: row 1, place 3 is element 13, at byte 68 + 13 * 4 = 120.
constexpr Field kDesignFields[] = {
    {"name", 0, T::kText, 32, 0},          {"picture", 32, T::kText, 32, 0},
    {"mass", 64, T::kF32, 1, 0},           {"components", 68, T::kI32, 40, 10},
    {"armory", 228, T::kI32, 40, 0},       {"collisionClass", 388, T::kU8, 1, 0},
    {"asteroidDamage", 389, T::kI8, 1, 0}, {"selfDestructWeapon", 390, T::kU8, 1, 0},
    {"upgrades", 392, T::kI16, 5, 0},      {"randomDesign", 402, T::kU8, 1, 0},
    {"baseScan", 403, T::kU8, 1, 0},       {"size", 404, T::kU8, 1, 0},
    {"wingCount", 405, T::kU8, 1, 0},      {"escapeDesign", 406, T::kU8, 1, 0},
    {"countsOnlyDesignComponents", 407, T::kU8, 1, 0},
};

// spawnedAlly counts from one, with 0 for no ally. ownerTeam, pickupRule and missionCritical are
// taken from base records only.
constexpr Field kUpgradeFields[] = {
    {"name", 0, T::kText, 32, 0},          {"picture", 32, T::kText, 32, 0},
    {"mass", 64, T::kF32, 1, 0},           {"speedBoost", 68, T::kF32, 1, 0},
    {"launchers", 72, T::kI8, 1, 0},       {"cloaking", 73, T::kI8, 1, 0},
    {"invincibility", 74, T::kI8, 1, 0},   {"turning", 75, T::kI8, 1, 0},
    {"repairs", 76, T::kI8, 1, 0},         {"targeting", 78, T::kI16, 1, 0},
    {"sound", 80, T::kText, 32, 0},        {"throwable", 112, T::kF32, 1, 0},
    {"ownerTeam", 116, T::kI8, 1, 0},      {"pickupRule", 117, T::kI8, 1, 0},
    {"missionCritical", 118, T::kU8, 1, 0}, {"carrySpeedLimit", 120, T::kF32, 1, 0},
    {"carryAccelerationLimit", 124, T::kF32, 1, 0}, {"weight", 128, T::kU16, 1, 0},
    {"description", 130, T::kText, 64, 0}, {"price", 194, T::kU16, 1, 0},
    {"phaseOut", 196, T::kI8, 1, 0},       {"spawnedAlly", 197, T::kU8, 1, 0},
    {"allyKeepsSlot", 198, T::kU8, 1, 0},
};

constexpr Field kAwardFields[] = {
    {"name", 0, T::kText, 32, 0},     {"picture", 32, T::kText, 32, 0},
    {"minimumKills", 64, T::kU8, 1, 0}, {"accuracy", 68, T::kF32, 1, 0},
    {"series", 72, T::kU8, 1, 0},     {"shotCount", 73, T::kU8, 1, 0},
    {"money", 74, T::kI16, 1, 0},     {"experience", 76, T::kI16, 1, 0},
};

// Bytes in one element, which Int and SetInt multiply by the index.
size_t Width(FieldType type) {
  switch (type) {
    case T::kText: case T::kI8: case T::kU8: return 1;
    case T::kI16: case T::kU16: return 2;
    case T::kI32: case T::kF32: return 4;
  }
  return 1;
}

}  // namespace

// The second value is the record's full size in the file, by which ReadSection steps. It may go
// past the last named field: a design's fields end at byte 407 of 468. A wrong size would shift
// every later record and section.
const Layout kMissileLayout = {"missiles", 280, kMissileFields, std::size(kMissileFields)};
const Layout kComponentLayout = {"components", 168, kComponentFields, std::size(kComponentFields)};
const Layout kDesignLayout = {"designs", 468, kDesignFields, std::size(kDesignFields)};
const Layout kUpgradeLayout = {"upgrades", 368, kUpgradeFields, std::size(kUpgradeFields)};
const Layout kAwardLayout = {"awards", 176, kAwardFields, std::size(kAwardFields)};

// A name that is not found comes from the calling code, not from the file, so this logs and
// aborts. The search is linear; Validate looks up its index fields once, ahead of its loops.
const Field& FieldOf(const Layout& layout, const char* name) {
  for (size_t i = 0; i < layout.fieldCount; ++i)
    if (std::strcmp(layout.fields[i].name, name) == 0) return layout.fields[i];
  Core::Log("game data: no field %s in %s\n", name, layout.section);
  std::abort();
}

// Widens the element by its type: byte 0xFF is -1 for kI8 and 255 for kU8. A text or float field
// gives 0. The caller keeps index below the field's count, or the read lands beyond the field.
int64_t Record::Int(const Field& f, int index) const {
  Core::ByteReader in(bytes);
  in.seek(f.offset + size_t(index) * Width(f.type));
  switch (f.type) {
    case T::kI8: return in.i8();
    case T::kU8: return in.u8();
    case T::kI16: return in.i16();
    case T::kU16: return in.u16();
    case T::kI32: return in.i32();
    default: return 0;
  }
}

// Reads four bytes as a float without looking at the type, so the field must be kF32.
float Record::Float(const Field& f, int index) const {
  Core::ByteReader in(bytes);
  in.seek(f.offset + size_t(index) * 4);
  return in.f32();
}

std::string Record::Text(const Field& f) const {
  Core::ByteReader in(bytes);
  in.seek(f.offset);
  return in.text(f.count);
}

// Stores the low bytes that fit the type: 300 in a one-byte field becomes 44. Signed and unsigned
// types share a case because their low bytes are the same. Text and float fields are left
// untouched.
void Record::SetInt(const Field& f, int64_t value, int index) {
  const size_t at = f.offset + size_t(index) * Width(f.type);
  Core::ByteWriter out(bytes.data() + at, bytes.size() - at);
  switch (f.type) {
    case T::kI8: case T::kU8: out.u8(uint8_t(value)); break;
    case T::kI16: case T::kU16: out.u16(uint16_t(value)); break;
    case T::kI32: out.u32(uint32_t(value)); break;
    default: break;
  }
}

void Record::SetFloat(const Field& f, float value, int index) {
  const size_t at = f.offset + size_t(index) * 4;
  Core::ByteWriter out(bytes.data() + at, bytes.size() - at);
  out.f32(value);
}

void Record::SetText(const Field& f, const std::string& text) {
  Core::ByteWriter out(bytes.data() + f.offset, bytes.size() - f.offset);
  out.text(text, f.count);
}

namespace {

// A section is a 32-bit count followed by that many records of layout.size bytes. Both limits are
// checked before anything is reserved, so a damaged count cannot ask for a huge allocation.
bool ReadSection(Core::ByteReader& in, const Layout& layout, uint32_t capacity, const char* what,
                 std::vector<Record>* out, std::string* error) {
  const uint32_t count = in.u32();
  // A short read shows only in ok(), so the count means nothing before this test.
  if (!in.ok()) {
    *error = std::string("the file ends before the count of ") + what;
    return false;
  }
  if (count > capacity) {
    *error = std::string("too many ") + what + " (" + std::to_string(count) + ", at most " +
             std::to_string(capacity) + ")";
    return false;
  }
  // The product is taken in 64 bits and cannot wrap. Five missiles need 5 * 280 = 1400 bytes still
  // to come.
  if (uint64_t(count) * layout.size > in.remaining()) {
    *error = std::string("the file ends inside the ") + what;
    return false;
  }
  out->clear();
  out->reserve(count);
  std::vector<uint8_t> record(layout.size);
  for (uint32_t i = 0; i < count; ++i) {
    in.bytes(record.data(), record.size());
    out->emplace_back(record.data(), record.size());
  }
  return in.ok();
}

// With 5 records, index 4 passes and 5 fails. A negative index is an empty slot where emptyAllowed
// is set and an error elsewhere.
bool CheckIndex(int64_t index, size_t count, bool emptyAllowed, const std::string& where, std::string* error) {
  if (index < 0 && emptyAllowed) return true;
  if (index >= 0 && uint64_t(index) < count) return true;
  *error = where + " names " + std::to_string(index) + ", which does not exist";
  return false;
}

}  // namespace

// Guards FillTables, which writes each record to the slot of its own number without checking the
// array's size. It repeats the limits of ReadSection because it accepts a File from anywhere, not
// just from Parse. The first problem found ends the check.
bool Validate(const File& file, std::string* error) {
  if (file.missiles.size() > size_t(Items::kBaseRecords) ||
      file.components.size() > size_t(Items::kMaxFileComponents) ||
      file.designs.size() > size_t(Items::kDesigns) || file.upgrades.size() > size_t(Items::kBaseRecords) ||
      file.awards.size() > size_t(Items::kAwards)) {
    *error = "a table holds more records than the game keeps";
    return false;
  }
  for (int t = 0; t < Items::kAffixTables; ++t) {
    if (file.missileAffixes[t].size() > size_t(Items::kAffixRecords) ||
        file.componentAffixes[t].size() > size_t(Items::kAffixRecords) ||
        file.upgradeAffixes[t].size() > size_t(Items::kAffixRecords)) {
      *error = "affix table " + std::to_string(t + 1) + " holds more than 32 records";
      return false;
    }
  }
  const Field& components = FieldOf(kDesignLayout, "components");
  const Field& armory = FieldOf(kDesignLayout, "armory");
  const Field& upgrades = FieldOf(kDesignLayout, "upgrades");
  const Field& selfDestruct = FieldOf(kDesignLayout, "selfDestructWeapon");
  const Field& escape = FieldOf(kDesignLayout, "escapeDesign");
  for (size_t d = 0; d < file.designs.size(); ++d) {
    const Record& r = file.designs[d];
    const std::string where = "design " + std::to_string(d) + " (" + r.Text(FieldOf(kDesignLayout, "name")) + ")";
    // Only the low byte of each index counts; as a signed byte, negative is an empty slot.
    for (int i = 0; i < 40; ++i) {
      // FillDesign makes the same cast, so the value checked is the value stored: 255 becomes -1,
      // an empty slot, and 259 becomes 3.
      if (!CheckIndex(int8_t(r.Int(components, i)), file.components.size(), true, where + " component", error) ||
          !CheckIndex(int8_t(r.Int(armory, i)), file.missiles.size(), true, where + " armory", error))
        return false;
    }
    for (int i = 0; i < 5; ++i)
      if (!CheckIndex(int8_t(r.Int(upgrades, i)), file.upgrades.size(), true, where + " upgrade", error)) return false;
    // This field has no empty value. With no missiles in the file even 0 would fail and no design
    // could pass, hence the exception.
    if (!file.missiles.empty() &&
        !CheckIndex(r.Int(selfDestruct), file.missiles.size(), false, where + " self-destruct weapon", error))
      return false;
    // Zero passes here, since the loop runs only when design 0 exists.
    if (!CheckIndex(r.Int(escape), file.designs.size(), false, where + " escape design", error)) return false;
  }
  const Field& ally = FieldOf(kUpgradeLayout, "spawnedAlly");
  for (size_t u = 0; u < file.upgrades.size(); ++u) {
    const int64_t design = file.upgrades[u].Int(ally);
    // With 5 designs, values 1 to 5 name designs 0 to 4, and 6 is refused.
    if (design != 0 &&
        !CheckIndex(design - 1, file.designs.size(), false, "upgrade " + std::to_string(u) + " spawned ally", error))
      return false;
  }
  return true;
}

// Works on a File of its own and moves it to out only at the end, so a failure leaves out as it
// was. Bytes after the last section are not looked at.
bool Parse(const std::vector<uint8_t>& bytes, File* out, std::string* error) {
  std::string message;
  // The helpers write through error without testing it, so null is replaced by a local string.
  if (error == nullptr) error = &message;
  File file;
  Core::ByteReader in(bytes);
  if (!ReadSection(in, kMissileLayout, Items::kBaseRecords, "missiles", &file.missiles, error) ||
      !ReadSection(in, kComponentLayout, Items::kMaxFileComponents, "components", &file.components, error) ||
      !ReadSection(in, kDesignLayout, Items::kDesigns, "ship designs", &file.designs, error) ||
      !ReadSection(in, kUpgradeLayout, Items::kBaseRecords, "upgrades", &file.upgrades, error) ||
      !ReadSection(in, kAwardLayout, Items::kAwards, "awards", &file.awards, error))
    return false;
  file.soundWord = in.u32();
  // Names have a fixed width, and the one check after the loop covers the sound word and the names
  // together.
  for (std::string& name : file.soundNames) name = in.text(kSoundNameBytes);
  if (!in.ok()) {
    *error = "the file ends inside the sound names";
    return false;
  }
  struct AffixSection {
    const Layout& layout;
    std::vector<Record>* tables;
    const char* kind;
  };
  // The entries point at the arrays inside file, so ReadSection fills it directly. Their order is
  // the order in the file.
  const AffixSection sections[] = {{kMissileLayout, file.missileAffixes, "missile"},
                                   {kComponentLayout, file.componentAffixes, "component"},
                                   {kUpgradeLayout, file.upgradeAffixes, "upgrade"}};
  for (const AffixSection& s : sections) {
    for (int t = 0; t < Items::kAffixTables; ++t) {
      const std::string what = std::string(s.kind) + " affixes of table " + std::to_string(t + 1);
      if (!ReadSection(in, s.layout, Items::kAffixRecords, what.c_str(), &s.tables[t], error)) return false;
    }
  }
  // This has to wait until the tables are read: designs name upgrades, which come after them in
  // the file.
  if (!Validate(file, error)) return false;
  *out = std::move(file);
  return true;
}

// Writes whole records, including the bytes no field names, so these survive a Parse and a Write.
// It does no checking of its own.
std::vector<uint8_t> Write(const File& file) {
  Core::ByteWriter out;
  auto section = [&](const std::vector<Record>& records) {
    out.u32(uint32_t(records.size()));
    for (const Record& r : records) out.bytes(r.bytes.data(), r.bytes.size());
  };
  section(file.missiles);
  section(file.components);
  section(file.designs);
  section(file.upgrades);
  section(file.awards);
  out.u32(file.soundWord);
  for (const std::string& name : file.soundNames) out.text(name, kSoundNameBytes);
  for (const auto& t : file.missileAffixes) section(t);
  for (const auto& t : file.componentAffixes) section(t);
  for (const auto& t : file.upgradeAffixes) section(t);
  return out.take();
}

namespace {

// Cuts the text to N - 1 characters and always ends it with a zero byte, so an array of 32 holds
// at most 31.
template <size_t N>
void CopyText(char (&dst)[N], const std::string& src) {
  const size_t n = src.size() < N - 1 ? src.size() : N - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// "#" in the first 64 characters becomes a line break; base records also end the text with
// one.
template <size_t N>
void CopyDescription(char (&dst)[N], std::string text, bool base) {
  for (size_t i = 0; i < text.size() && i < 64; ++i)
    if (text[i] == '#') text[i] = '\n';
  // An empty description stays empty instead of becoming a lone line break.
  if (base && !text.empty()) text += '\n';
  CopyText(dst, text);
}

// Ties a record to its layout so that the fill functions can ask for fields by name. It holds
// references and must not outlive either. Reads go through FieldOf, so a misspelt name aborts as
// soon as that fill runs.
struct Reader {
  const Record& r;
  const Layout& layout;
  int64_t Int(const char* name, int index = 0) const { return r.Int(FieldOf(layout, name), index); }
  float Float(const char* name, int index = 0) const { return r.Float(FieldOf(layout, name), index); }
  std::string Text(const char* name) const { return r.Text(FieldOf(layout, name)); }
};

// Serves base records and affixes. With base false, word15, byte23 and both colours are not read
// and keep the zeros FillTables put there. The picture and the launch sound are left to
// LoadArtAndSounds.
void FillMissile(const Record& record, Items::MissileSpec& m, bool base) {
  const Reader f{record, kMissileLayout};
  m.speed = f.Float("speed");
  m.duration = int32_t(f.Int("duration"));
  m.seeking = f.Float("seeking");
  m.mass = f.Float("mass");
  m.noSeek = int16_t(f.Int("noSeek"));
  m.angle = f.Float("angle");
  m.power = int32_t(f.Int("power"));
  m.clusters = int32_t(f.Int("clusters"));
  m.word13 = int32_t(f.Int("word13"));
  m.destroysMissiles = int16_t(f.Int("destroysMissiles"));
  m.word17 = int16_t(f.Int("word17"));
  m.word18 = int16_t(f.Int("word18"));
  m.range = uint16_t(f.Int("range"));
  m.launchKind = uint8_t(f.Int("launchKind"));
  m.launchWord = int16_t(f.Int("launchWord"));
  m.disables = int16_t(f.Int("disables"));
  m.kind = int16_t(f.Int("kind"));
  m.replenish = int16_t(f.Int("replenish"));
  m.refillsMissiles = int16_t(f.Int("refillsMissiles"));
  m.launcherNeed = int16_t(f.Int("launcherNeed"));
  m.aim = int16_t(f.Int("aim"));
  m.launchCount = int16_t(f.Int("launchCount"));
  m.byte32 = uint8_t(f.Int("byte32"));
  m.weight = int16_t(f.Int("weight"));
  m.piercing = int16_t(f.Int("piercing"));
  m.word14 = int32_t(f.Int("word14"));
  m.float12 = f.Float("float12");
  m.price = uint32_t(f.Int("price"));
  // The file counts in hundreds: 5 there becomes 500, and -5 becomes -500.
  m.push = int32_t(f.Int("push")) * 100;
  if (base) {
    m.word15 = int16_t(f.Int("word15"));
    m.byte23 = uint8_t(f.Int("byte23"));
    for (int i = 0; i < 3; ++i) {
      m.firstColour[i] = f.Float("firstColour", i);
      m.secondColour[i] = f.Float("secondColour", i);
    }
    // The file gives three channels; the fourth is fixed here for both colours.
    m.firstColour[3] = 1.0f;
    m.secondColour[3] = 0.4f;
  }
  CopyText(m.name, f.Text("name"));
  CopyDescription(m.description, f.Text("description"), base);
}

// Here base matters only for the line break that ends the description; the numbers are taken alike
// from base records and affixes.
void FillComponent(const Record& record, Items::ComponentSpec& c, bool base) {
  const Reader f{record, kComponentLayout};
  c.health = int32_t(f.Int("health"));
  c.critical = int16_t(f.Int("critical"));
  c.launchers = int16_t(f.Int("launchers"));
  c.shieldEffect = int16_t(f.Int("shieldEffect"));
  c.mass = f.Float("mass");
  c.speedChange = f.Float("speedChange");
  c.accelerationChange = f.Float("accelerationChange");
  c.turnChange = int32_t(f.Int("turnChange"));
  c.targeting = int16_t(f.Int("targeting"));
  c.scanners = int16_t(f.Int("scanners"));
  c.weight = uint16_t(f.Int("weight"));
  c.healing = int16_t(f.Int("healing"));
  c.replenish = int16_t(f.Int("replenish"));
  c.healsIfDestroyed = uint8_t(f.Int("healsIfDestroyed"));
  c.ramDamage = int8_t(f.Int("ramDamage"));
  c.price = uint32_t(f.Int("price"));
  c.componentsSaved = uint8_t(f.Int("componentsSaved"));
  c.saveCostDivisor = uint16_t(f.Int("saveCostDivisor"));
  CopyText(c.name, f.Text("name"));
  CopyDescription(c.description, f.Text("description"), base);
}

// An affix leaves ownerTeam, pickupRule and missionCritical at the zeros of the cleared table.
// LoadArtAndSounds later reads ownerTeam from the filled base record.
void FillUpgrade(const Record& record, Items::UpgradeSpec& u, bool base) {
  const Reader f{record, kUpgradeLayout};
  u.mass = f.Float("mass");
  u.speedBoost = f.Float("speedBoost");
  u.launchers = int16_t(f.Int("launchers"));
  u.cloaking = int16_t(f.Int("cloaking"));
  u.invincibility = int16_t(f.Int("invincibility"));
  u.turning = int16_t(f.Int("turning"));
  u.repairs = int16_t(f.Int("repairs"));
  u.targeting = int16_t(f.Int("targeting"));
  u.throwable = f.Float("throwable");
  u.carrySpeedLimit = f.Float("carrySpeedLimit");
  u.carryAccelerationLimit = f.Float("carryAccelerationLimit");
  u.weight = uint16_t(f.Int("weight"));
  u.price = uint32_t(f.Int("price"));
  u.phaseOut = int16_t(f.Int("phaseOut"));
  u.spawnedAlly = uint8_t(f.Int("spawnedAlly"));
  u.allyKeepsSlot = uint8_t(f.Int("allyKeepsSlot"));
  if (base) {
    u.ownerTeam = int8_t(f.Int("ownerTeam"));
    u.pickupRule = int8_t(f.Int("pickupRule"));
    u.missionCritical = uint8_t(f.Int("missionCritical"));
  }
  CopyText(u.name, f.Text("name"));
  CopyDescription(u.description, f.Text("description"), base);
}

// Needs a record that Validate has passed, as the indices are stored unchecked. The low byte of
// each is taken as signed, so that empty slots stay negative.
void FillDesign(const Record& record, Items::ShipDesign& d) {
  const Reader f{record, kDesignLayout};
  d.mass = f.Float("mass");
  // Row k starts at element 10 * k: row 2, place 4 is element 24.
  for (int k = 0; k < 4; ++k)
    for (int s = 0; s < 10; ++s) d.components[k][s] = Items::ItemCode(int8_t(f.Int("components", k * 10 + s)));
  for (int n = 0; n < 40; ++n) d.armory[n] = Items::ItemCode(int8_t(f.Int("armory", n)));
  CopyText(d.name, f.Text("name"));
  d.collisionClass = uint8_t(f.Int("collisionClass"));
  d.asteroidDamage = int8_t(f.Int("asteroidDamage"));
  d.selfDestructWeapon = uint8_t(f.Int("selfDestructWeapon"));
  d.randomDesign = uint8_t(f.Int("randomDesign"));
  d.baseScan = uint8_t(f.Int("baseScan"));
  d.wingCount = uint8_t(f.Int("wingCount"));
  d.escapeDesign = uint8_t(f.Int("escapeDesign"));
  d.countsOnlyDesignComponents = uint8_t(f.Int("countsOnlyDesignComponents"));
  for (int n = 0; n < 5; ++n) d.upgrades[n] = Items::ItemCode(int8_t(f.Int("upgrades", n)));
  // Size 0 stands for the default of 32; other values count as they are, so 48 gives 48.0.
  const uint8_t size = uint8_t(f.Int("size"));
  d.size = size == 0 ? 32.0f : float(size);
}

void FillAward(const Record& record, Items::Award& a) {
  const Reader f{record, kAwardLayout};
  CopyText(a.name, f.Text("name"));
  a.minimumKills = uint8_t(f.Int("minimumKills"));
  a.accuracy = f.Float("accuracy");
  a.series = uint8_t(f.Int("series"));
  a.shotCount = uint8_t(f.Int("shotCount"));
  a.money = int16_t(f.Int("money"));
  a.experience = int16_t(f.Int("experience"));
}

}  // namespace

// Needs a File that Validate has passed. Base records, designs and awards past the new counts are
// not cleared, so t must already hold usable values there.
void FillTables(const File& file, Items::Tables* t) {
  // Affix tables start empty on every load, and the destroyed placeholders are set again.
  std::memset(static_cast<void*>(t->missileAffix), 0, sizeof t->missileAffix);
  std::memset(static_cast<void*>(t->componentAffix), 0, sizeof t->componentAffix);
  std::memset(static_cast<void*>(t->upgradeAffix), 0, sizeof t->upgradeAffix);
  // The placeholders get no health, launchers, mass or effect on movement. Only the shield one has
  // shieldEffect 1, which tells the two apart.
  for (int32_t i : {Items::kDestroyedComponent, Items::kDestroyedShield}) {
    Items::ComponentSpec& c = t->componentBase[i];
    c.health = 0;
    c.critical = 0;
    c.launchers = 0;
    c.mass = c.speedChange = c.accelerationChange = 0.0f;
    c.turnChange = 0;
    c.shieldEffect = i == Items::kDestroyedShield ? 1 : 0;
  }
  t->missileCount = int32_t(file.missiles.size());
  t->componentCount = int32_t(file.components.size());
  t->designCount = int32_t(file.designs.size());
  t->upgradeCount = int32_t(file.upgrades.size());
  t->awardCount = int32_t(file.awards.size());
  for (size_t i = 0; i < file.missiles.size(); ++i) FillMissile(file.missiles[i], t->missileBase[i], true);
  for (size_t i = 0; i < file.components.size(); ++i) FillComponent(file.components[i], t->componentBase[i], true);
  for (size_t i = 0; i < file.designs.size(); ++i) FillDesign(file.designs[i], t->designs[i]);
  for (size_t i = 0; i < file.upgrades.size(); ++i) FillUpgrade(file.upgrades[i], t->upgradeBase[i], true);
  for (size_t i = 0; i < file.awards.size(); ++i) FillAward(file.awards[i], t->awards[i]);
  // Each affix table has its own count; slots past it stay zero from the clearing above.
  for (int a = 0; a < Items::kAffixTables; ++a) {
    t->missileAffixCount[a] = int32_t(file.missileAffixes[a].size());
    t->componentAffixCount[a] = int32_t(file.componentAffixes[a].size());
    t->upgradeAffixCount[a] = int32_t(file.upgradeAffixes[a].size());
    for (size_t j = 0; j < file.missileAffixes[a].size(); ++j)
      FillMissile(file.missileAffixes[a][j], t->missileAffix[a][j], false);
    for (size_t j = 0; j < file.componentAffixes[a].size(); ++j)
      FillComponent(file.componentAffixes[a][j], t->componentAffix[a][j], false);
    for (size_t j = 0; j < file.upgradeAffixes[a].size(); ++j)
      FillUpgrade(file.upgradeAffixes[a][j], t->upgradeAffix[a][j], false);
  }
}

}  // namespace GameData

namespace Game {

// LoadGameDataChecked sets this from the network state before it reads a file, and OfferIfMissing
// does nothing while it is 0. A direct call of LoadGameDataBytes uses the value left from before.
uint8_t gameDataDownloadFlag = 0;

namespace {

// Set by start-up, cleared by the next file that loads; read by the screens' match starts.
std::atomic<bool> gameDataMissing{false};

// Replaces a texture slot with the picture; the old texture goes.
void ReplaceTexture(uint32_t* slot, uint32_t (*loader)(const char*, uint32_t*, uint32_t*), const std::string& file) {
  // The slot was copied from the tables in use, so it can hold an earlier load's texture; 0 means
  // there is none.
  if (*slot != 0) Gfx::DeleteTexture(*slot);
  *slot = loader(file.c_str(), nullptr, nullptr);
}

// A picture that did not load while the lobby connection was up is offered to the server,
// which may send the file.
void OfferIfMissing(uint32_t texture, const std::string& file, World::PictureSlot::Table table, int32_t index) {
  // A record without a picture name has nothing to ask for. Table and index go along to say which
  // record the picture belongs to.
  if (texture != 0 || gameDataDownloadFlag == 0 || file.empty()) return;
  World::ToLobby().OfferMissingPicture(file.c_str(), World::PictureSlot{table, index});
}

void ReplaceSound(uint32_t* slotField, const std::string& file) {
  if (*slotField != 0) World::ToScreens().FreeSound(int32_t(*slotField));
  // A result of zero or less is stored as 0, which the next load takes as nothing to free.
  const int32_t slot = World::ToScreens().LoadSound(file.c_str(), 200.0f, 1);
  *slotField = uint32_t(slot > 0 ? slot : 0);
}

// Pictures and sounds of the records just filled; only with a rendering engine, so the
// tools and the headless simulation read the same tables without a display.
void LoadArtAndSounds(const GameData::File& file, Items::Tables* t) {
  using GameData::FieldOf;
  using GameData::kComponentLayout;
  using GameData::kMissileLayout;
  using GameData::kUpgradeLayout;
  // Guards the textures only; the sounds go through ToScreens with or without an engine.
  const bool art = Gfx::GfxEngine::Get() != nullptr;
  for (int32_t i = 0; i < Items::kGeneralSounds; ++i) {
    if (t->generalSounds[i] != 0) World::ToScreens().FreeSound(t->generalSounds[i]);
    // Slots 6, 7 and 9 load with 200 and 1, the same arguments as in ReplaceSound; the others use
    // 1 and 0.
    const bool positional = i == 6 || i == 7 || i == 9;
    t->generalSounds[i] = World::ToScreens().LoadSound(file.soundNames[i].c_str(), positional ? 200.0f : 1.0f,
                                                   positional ? 1 : 0);
  }
  using World::PictureSlot;
  // The destroyed placeholders first, as the affix reset sets them up before the records.
  if (art) {
    const std::string destroyed = "Components\\Destroyed.bmp";
    for (int32_t i : {Items::kDestroyedComponent, Items::kDestroyedShield})
      ReplaceTexture(&t->componentBase[i].image, &Gfx::LoadKeyedTexture, destroyed);
    OfferIfMissing(t->componentBase[Items::kDestroyedComponent].image, destroyed, PictureSlot::kComponent,
                   Items::kDestroyedComponent);
  }
  for (size_t i = 0; i < file.missiles.size(); ++i) {
    Items::MissileSpec& m = t->missileBase[i];
    if (art) {
      const std::string picture = file.missiles[i].Text(FieldOf(kMissileLayout, "picture"));
      ReplaceTexture(&m.image, &Gfx::LoadKeyedTexture, picture);
      OfferIfMissing(m.image, picture, PictureSlot::kMissile, int32_t(i));
      // The wrap calls name no texture, so the right one has to be bound first. A picture that did
      // not load is left out.
      if (m.kind != 0 && m.image != 0) {
        Gfx::BindTexture(m.image);
        Gfx::SetWrapS(true);
        Gfx::SetWrapT(true);
      }
    }
    ReplaceSound(&m.sound, file.missiles[i].Text(FieldOf(kMissileLayout, "launchSound")));
  }
  // The component layout names no sound, so without art there is nothing to do; the same goes for
  // designs and awards below.
  for (size_t i = 0; i < file.components.size() && art; ++i) {
    const std::string picture = file.components[i].Text(FieldOf(kComponentLayout, "picture"));
    ReplaceTexture(&t->componentBase[i].image, &Gfx::LoadKeyedTexture, picture);
    OfferIfMissing(t->componentBase[i].image, picture, PictureSlot::kComponent, int32_t(i));
  }
  for (size_t i = 0; i < file.designs.size() && art; ++i) {
    const std::string picture = file.designs[i].Text(FieldOf(GameData::kDesignLayout, "picture"));
    ReplaceTexture(&t->designs[i].picture, &Gfx::LoadKeyedTexture, picture);
    // Picture and mask come from the same file, so a missing one is offered once, for the picture.
    ReplaceTexture(&t->designs[i].mask, &Gfx::LoadMaskTexture, picture);
    OfferIfMissing(t->designs[i].picture, picture, PictureSlot::kDesign, int32_t(i));
  }
  for (size_t i = 0; i < file.upgrades.size(); ++i) {
    Items::UpgradeSpec& u = t->upgradeBase[i];
    const std::string picture = file.upgrades[i].Text(FieldOf(kUpgradeLayout, "picture"));
    if (art) {
      ReplaceTexture(&u.image, &Gfx::LoadKeyedTexture, picture);
      // Depends on the ownerTeam FillUpgrade has just stored; for 0 or less no mask is loaded.
      if (u.ownerTeam > 0) ReplaceTexture(&u.mask, &Gfx::LoadMaskTexture, picture);
      OfferIfMissing(u.image, picture, PictureSlot::kUpgrade, int32_t(i));
    }
    ReplaceSound(&u.sound, file.upgrades[i].Text(FieldOf(kUpgradeLayout, "sound")));
  }
  for (size_t i = 0; i < file.awards.size() && art; ++i) {
    const std::string picture = file.awards[i].Text(FieldOf(GameData::kAwardLayout, "picture"));
    ReplaceTexture(&t->awards[i].picture, &Gfx::LoadKeyedTexture, picture);
    OfferIfMissing(t->awards[i].picture, picture, PictureSlot::kAward, int32_t(i));
  }
}

}  // namespace

// Nothing shared changes until Parse has succeeded, so damaged bytes leave the current tables,
// textures and sounds alone; error then holds the reason.
bool LoadGameDataBytes(const std::vector<uint8_t>& bytes, std::string* error) {
  GameData::File file;
  if (!GameData::Parse(bytes, &file, error)) return false;
  // The new tables start as a copy of those in use: records past the new counts keep what
  // they held, as valid items never reach them.
  auto tables = std::make_unique<Items::Tables>(Items::Current());
  // The records must be filled first, since LoadArtAndSounds reads kind and ownerTeam from them.
  GameData::FillTables(file, tables.get());
  LoadArtAndSounds(file, tables.get());
  // Comes last, so that the tables go into use with their textures and sounds in place. Ownership
  // passes on, and tables is null afterwards.
  Items::Install(std::move(tables));
  gameDataMissing.store(false);
  return true;
}

bool LoadGameDataChecked(const char* name) {
  // Set before the load, because OfferIfMissing reads it while the pictures load.
  gameDataDownloadFlag = World::ToMatch().NetworkActive() ? 1 : 0;
  FileSys::File file;
  if (!file.Open(name, FileSys::File::kRead, false)) {
    // Reached only when the file cannot be opened; one that opens but fails to parse leaves the
    // affixes as they are.
    Items::ResetMissileAffixes();
    return false;
  }
  std::vector<uint8_t> bytes(file.GetSize());
  // An empty file skips the read and then fails in Parse, which finds no count of missiles.
  const uint32_t got = bytes.empty() ? 0 : file.ReadAll(bytes.data());
  file.Close();
  // Cut to what was read, so that after a short read Parse sees a file that ends early and not
  // zeros that could pass for empty sections.
  bytes.resize(got);
  std::string error;
  if (LoadGameDataBytes(bytes, &error)) return true;
  Console::Printf("%s is damaged and was not loaded: %s\n", name, error.c_str());
  return false;
}

// The result is dropped; after a failed parse the current tables simply stay in use.
void LoadGameData(const char* name) { LoadGameDataChecked(name); }

void MarkGameDataMissing() { gameDataMissing.store(true); }
bool GameDataMissing() { return gameDataMissing.load(); }

}  // namespace Game
