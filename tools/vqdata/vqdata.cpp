// vqdata build SOURCE OUT.dat | vqdata dump FILE.dat
//
// The source is JSON: one array of records per section, each record an object whose keys
// are the fields of the file's record layout (missing fields are zero), the fifteen sound
// names, and five arrays of affix records per item kind. `dump` reads a file with the game's
// own reader and prints it back in the same form, one record per line, so that building a
// dumped file gives the same bytes and dumping a built source gives the source.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "game/world/GameData.h"

namespace {

using Json = nlohmann::ordered_json;
using GameData::Field;
using GameData::FieldType;
using GameData::Layout;
using GameData::Record;

// Carries every error this tool raises itself up to main, which prints the message and exits with
// 1. Exceptions of the JSON library are turned into this type inside Build, so main needs only one
// handler.
struct Failure {
  std::string message;
};

// Being noreturn, it lets callers go straight on after a failed check: RecordFromJson uses `field`
// right after its null test without an else.
[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

// The shortest decimal text that reads back as the same float.
std::string FloatText(float f) {
  char buffer[64];
  // Whole numbers below 1e9 print as plain digits. The loop below would stop at one digit for
  // 100000 and give "1e+05", which reads back equal but is hard to edit.
  if (f == std::floor(f) && std::fabs(f) < 1e9f) {
    std::snprintf(buffer, sizeof buffer, "%.0f", double(f));
    return buffer;
  }
  // Nine significant digits are enough for any finite 32-bit float, so the loop ends with an exact
  // text. For 2.5 one digit gives "2", which differs, and two digits give "2.5". The comparison
  // uses strtof because 0.1 read as a double is not equal to 0.1f.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, double(f));
    if (std::strtof(buffer, nullptr) == f) break;
  }
  return buffer;
}


// Checks one JSON number against its field and stores it at `index`, which is 0 for a single
// value. `where` is the start of the error text, such as "missiles record 3".
void SetValue(Record& r, const Field& f, int index, const Json& v, const std::string& where) {
  if (!v.is_number()) Fail(where + ": " + f.name + " must be a number");
  // Floats come before the whole-number test because a float field may be written as 3 as well as
  // 3.5. For the integer types even 3.0 is refused, since the parser keeps it as a float.
  if (f.type == FieldType::kF32) {
    r.SetFloat(f, v.get<float>(), index);
    return;
  }
  if (!v.is_number_integer()) Fail(where + ": " + f.name + " must be a whole number");
  // Taken as 64 bits so that the range test sees the number before it is narrowed: 300 for a kU8
  // field is reported and not stored as 44.
  const int64_t value = v.get<int64_t>();
  int64_t lo = 0, hi = 0;
  switch (f.type) {
    case FieldType::kI8: lo = -128; hi = 127; break;
    case FieldType::kU8: lo = 0; hi = 255; break;
    case FieldType::kI16: lo = -32768; hi = 32767; break;
    case FieldType::kU16: lo = 0; hi = 65535; break;
    // Integer types not listed above are held to the signed 32-bit range; a wider type needs its
    // own case.
    default: lo = INT32_MIN; hi = INT32_MAX; break;
  }
  if (value < lo || value > hi) Fail(where + ": " + f.name + " " + std::to_string(value) + " does not fit its field");
  r.SetInt(f, value, index);
}

// Builds one record by walking the keys of the object, not the fields of the layout. Fields left
// out therefore keep the value a new Record gives them, and a misspelt key is an error instead of
// a silent default.
Record RecordFromJson(const Layout& layout, const Json& object, const std::string& where) {
  if (!object.is_object()) Fail(where + " is not an object");
  Record r(layout);
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Field* field = nullptr;
    for (size_t i = 0; i < layout.fieldCount; ++i)
      if (it.key() == layout.fields[i].name) field = &layout.fields[i];
    if (field == nullptr) Fail(where + ": no field \"" + it.key() + "\" in " + layout.section);
    const Json& v = it.value();
    if (field->type == FieldType::kText) {
      if (!v.is_string()) Fail(where + ": " + field->name + " must be a text");
      const std::string text = v.get<std::string>();
      // The text must be shorter than the field: a count of 32 takes at most 31. size() counts
      // UTF-8 bytes, so an accented letter uses two.
      if (text.size() >= field->count)
        Fail(where + ": " + field->name + " is longer than " + std::to_string(field->count - 1) + " characters");
      r.SetText(*field, text);
    } else if (field->count == 1) {
      SetValue(r, *field, 0, v, where);
    } else {
      // A flat list, or rows of perRow values.
      std::vector<Json> values;
      if (!v.is_array()) Fail(where + ": " + field->name + " must be a list");
      for (const Json& e : v) {
        // One level of nesting is flattened, so [[1,2],[3,4]] and [1,2,3,4] give the same four
        // values. Only the total is checked, not the length of each row. A deeper list stays a
        // list here and SetValue refuses it as not a number.
        if (e.is_array()) values.insert(values.end(), e.begin(), e.end());
        else values.push_back(e);
      }
      if (values.size() != field->count)
        Fail(where + ": " + field->name + " needs " + std::to_string(field->count) + " values");
      for (size_t i = 0; i < values.size(); ++i) SetValue(r, *field, int(i), values[i], where);
    }
  }
  return r;
}

// Keeps the order of the list. Records are numbered from 0 in error texts.
std::vector<Record> SectionFromJson(const Layout& layout, const Json& list, const std::string& where) {
  if (!list.is_array()) Fail(where + " is not a list");
  std::vector<Record> out;
  for (size_t i = 0; i < list.size(); ++i)
    out.push_back(RecordFromJson(layout, list[i], where + " record " + std::to_string(i)));
  return out;
}

GameData::File FileFromJson(const Json& source) {
  if (!source.is_object()) Fail("the source is not an object");
  // Unknown keys are refused first, because the code below only looks for the names it knows and
  // would treat a misspelt section as an absent one.
  for (auto it = source.begin(); it != source.end(); ++it) {
    static const char* const kKeys[] = {"missiles", "components", "designs", "upgrades", "awards", "soundWord",
                                        "sounds", "missileAffixes", "componentAffixes", "upgradeAffixes"};
    bool known = false;
    for (const char* k : kKeys) known = known || it.key() == k;
    if (!known) Fail("unknown section \"" + it.key() + "\"");
  }
  GameData::File file;
  // An absent section leaves its vector empty. The key also serves as the `where` text of errors
  // inside the section.
  auto section = [&](const char* key, const Layout& layout, std::vector<Record>* out) {
    if (source.contains(key)) *out = SectionFromJson(layout, source[key], key);
  };
  section("missiles", GameData::kMissileLayout, &file.missiles);
  section("components", GameData::kComponentLayout, &file.components);
  section("designs", GameData::kDesignLayout, &file.designs);
  section("upgrades", GameData::kUpgradeLayout, &file.upgrades);
  section("awards", GameData::kAwardLayout, &file.awards);
  if (source.contains("soundWord")) file.soundWord = source["soundWord"].get<uint32_t>();
  if (source.contains("sounds")) {
    const Json& sounds = source["sounds"];
    // The exact count also keeps the index into soundNames within its range.
    if (!sounds.is_array() || sounds.size() != size_t(Items::kGeneralSounds)) Fail("sounds must list 15 names");
    for (size_t i = 0; i < sounds.size(); ++i) {
      // A value that is not a text makes get throw a JSON exception, which Build reports with the
      // source path.
      const std::string name = sounds[i].get<std::string>();
      if (name.size() >= size_t(GameData::kSoundNameBytes)) Fail("sound name " + std::to_string(i) + " is too long");
      file.soundNames[i] = name;
    }
  }
  // `tables` points to the first of kAffixTables vectors. A present key must hold all of them, so
  // a kind without affixes needs an empty list in its place. Error texts number the tables from 1
  // but the records inside them from 0.
  auto affixes = [&](const char* key, const Layout& layout, std::vector<Record>* tables) {
    if (!source.contains(key)) return;
    const Json& list = source[key];
    if (!list.is_array() || list.size() != size_t(Items::kAffixTables)) Fail(std::string(key) + " must hold 5 tables");
    for (int t = 0; t < Items::kAffixTables; ++t)
      tables[t] = SectionFromJson(layout, list[size_t(t)], std::string(key) + " table " + std::to_string(t + 1));
  };
  affixes("missileAffixes", GameData::kMissileLayout, file.missileAffixes);
  affixes("componentAffixes", GameData::kComponentLayout, file.componentAffixes);
  affixes("upgradeAffixes", GameData::kUpgradeLayout, file.upgradeAffixes);
  return file;
}

// Handles numbers only; RecordText prints text fields itself because they need quotes and escapes.
std::string ValueText(const Record& r, const Field& f, int index) {
  if (f.type == FieldType::kF32) return FloatText(r.Float(f, index));
  return std::to_string(r.Int(f, index));
}

// Writes every field in layout order, zeros included. The shapes mirror what RecordFromJson takes:
// a quoted text, a bare number for a count of 1, otherwise a list.
std::string RecordText(const Layout& layout, const Record& r) {
  std::string out = "{";
  for (size_t i = 0; i < layout.fieldCount; ++i) {
    const Field& f = layout.fields[i];
    if (i > 0) out += ", ";
    out += Json(f.name).dump() + ": ";
    if (f.type == FieldType::kText) {
      out += Json(r.Text(f)).dump();
    } else if (f.count == 1) {
      out += ValueText(r, f, 0);
    } else {
      out += "[";
      for (int v = 0; v < f.count; ++v) {
        if (v > 0) out += ", ";
        // With count 6 and perRow 3, a bracket opens before values 0 and 3 and closes after 2 and
        // 5, giving [[a, b, c], [d, e, f]]. A perRow of 0 means a flat list, and testing it first
        // avoids a division by zero.
        if (f.perRow && v % f.perRow == 0) out += "[";
        out += ValueText(r, f, v);
        if (f.perRow && v % f.perRow == f.perRow - 1) out += "]";
      }
      out += "]";
    }
  }
  return out + "}";
}

// A null key prints a bare list, as needed for the tables nested in an affix section. `last` drops
// the comma, which JSON does not allow after a final element.
void PrintSection(std::ostream& out, const char* key, const Layout& layout, const std::vector<Record>& records,
                  const char* indent, bool last) {
  if (key) out << indent << Json(key).dump() << ": [";
  else out << indent << "[";
  for (size_t i = 0; i < records.size(); ++i)
    out << (i ? ",\n" : "\n") << indent << "  " << RecordText(layout, records[i]);
  out << (records.empty() ? "]" : std::string("\n") + indent + "]") << (last ? "\n" : ",\n");
}

void PrintAffixes(std::ostream& out, const char* key, const Layout& layout, const std::vector<Record>* tables,
                  bool last) {
  out << "  " << Json(key).dump() << ": [\n";
  // Empty tables are printed too, as [], because FileFromJson insists on the full number of
  // tables.
  for (int t = 0; t < Items::kAffixTables; ++t)
    PrintSection(out, nullptr, layout, tables[t], "    ", t == Items::kAffixTables - 1);
  out << "  ]" << (last ? "\n" : ",\n");
}

// The keys written here must stay the same as those in FileFromJson, or a dump could not be built
// again. Only the final section passes true for `last`.
void PrintFile(std::ostream& out, const GameData::File& file) {
  out << "{\n";
  PrintSection(out, "missiles", GameData::kMissileLayout, file.missiles, "  ", false);
  PrintSection(out, "components", GameData::kComponentLayout, file.components, "  ", false);
  PrintSection(out, "designs", GameData::kDesignLayout, file.designs, "  ", false);
  PrintSection(out, "upgrades", GameData::kUpgradeLayout, file.upgrades, "  ", false);
  PrintSection(out, "awards", GameData::kAwardLayout, file.awards, "  ", false);
  out << "  \"soundWord\": " << file.soundWord << ",\n";
  out << "  \"sounds\": [";
  for (int i = 0; i < Items::kGeneralSounds; ++i) out << (i ? ",\n" : "\n") << "    " << Json(file.soundNames[i]).dump();
  out << "\n  ],\n";
  PrintAffixes(out, "missileAffixes", GameData::kMissileLayout, file.missileAffixes, false);
  PrintAffixes(out, "componentAffixes", GameData::kComponentLayout, file.componentAffixes, false);
  PrintAffixes(out, "upgradeAffixes", GameData::kUpgradeLayout, file.upgradeAffixes, true);
  out << "}\n";
}

std::vector<uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(std::string("cannot open ") + path);
  // Stream-buffer iterators copy each byte as it is, while formatted reading would skip white
  // space.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// All checks run before the output path is touched: parse, convert, validate, write to memory,
// read back. Any failure on the way throws.
int Build(const char* sourcePath, const char* outPath) {
  const std::vector<uint8_t> text = ReadBytes(sourcePath);
  Json source;
  try {
    source = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    Fail(std::string(sourcePath) + ": " + e.what());
  }
  GameData::File file;
  // The get calls in FileFromJson throw JSON exceptions on a wrong type, so the conversion needs
  // this handler as well as the parse.
  try {
    file = FileFromJson(source);
  } catch (const Json::exception& e) {
    Fail(std::string(sourcePath) + ": " + e.what());
  }
  std::string error;
  if (!GameData::Validate(file, &error)) Fail(std::string(sourcePath) + ": " + error);
  const std::vector<uint8_t> bytes = GameData::Write(file);
  // The game's own reader must take what was written.
  GameData::File check;
  if (!GameData::Parse(bytes, &check, &error)) Fail("the written file does not read back: " + error);
  // Replaced whole, as the game's files are: a failure leaves the old file, and a special
  // file in its place is refused.
  std::string why;
  if (!FileSys::WriteWholeFile(outPath, bytes.data(), bytes.size(), &why))
    Fail(std::string("cannot write ") + outPath + ": " + why);
  return 0;
}

int Dump(const char* path) {
  GameData::File file;
  std::string error;
  // The whole file is parsed before anything is printed, so a file that fails to parse leaves
  // standard output empty.
  if (!GameData::Parse(ReadBytes(path), &file, &error)) Fail(std::string(path) + ": " + error);
  PrintFile(std::cout, file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    // A known command with the wrong number of arguments falls through to the usage text and exit
    // code 2; code 1 is for a command that ran and failed.
    if (command == "build" && argc == 4) return Build(argv[2], argv[3]);
    if (command == "dump" && argc == 3) return Dump(argv[2]);
  } catch (const Failure& f) {
    std::fprintf(stderr, "vqdata: %s\n", f.message.c_str());
    return 1;
  }
  std::fprintf(stderr, "usage: vqdata build SOURCE OUT.dat\n       vqdata dump FILE.dat\n");
  return 2;
}
