#pragma once
// The game-data file "GameData.dat": item base records, ship designs, awards, the general
// sound names and the affix tables, little-endian records back to back. The file comes from
// the lobby too, so every count and every index in it is checked before anything changes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/ItemTables.h"

namespace GameData {

enum class FieldType : uint8_t { kText, kI8, kU8, kI16, kU16, kI32, kF32 };

// One field of a record: its name in the readable source, offset, type, and either the
// width of a text or the number of values (rows of `perRow` values when perRow is set).
struct Field {
  const char* name;
  uint16_t offset;
  FieldType type;
  uint16_t count;
  uint16_t perRow;
};

struct Layout {
  const char* section;  // name of the section in the readable source
  uint32_t size;        // bytes of one record
  const Field* fields;
  size_t fieldCount;
};

extern const Layout kMissileLayout;    // 280 bytes
extern const Layout kComponentLayout;  // 168
extern const Layout kDesignLayout;     // 468
extern const Layout kUpgradeLayout;    // 368
extern const Layout kAwardLayout;      // 176

// One record as it lies in the file; fields are read and written through the layout.
struct Record {
  std::vector<uint8_t> bytes;

  explicit Record(const Layout& layout) : bytes(layout.size, 0) {}
  Record(const uint8_t* data, size_t size) : bytes(data, data + size) {}

  int64_t Int(const Field& f, int index = 0) const;
  float Float(const Field& f, int index = 0) const;
  std::string Text(const Field& f) const;
  void SetInt(const Field& f, int64_t value, int index = 0);
  void SetFloat(const Field& f, float value, int index = 0);
  void SetText(const Field& f, const std::string& text);
};

// Looks a field up by name; aborts on a name the layout lacks (a programming error).
const Field& FieldOf(const Layout& layout, const char* name);

constexpr int kSoundNameBytes = 32;

struct File {
  std::vector<Record> missiles, components, designs, upgrades, awards;
  uint32_t soundWord = Items::kGeneralSounds;
  std::string soundNames[Items::kGeneralSounds];
  std::vector<Record> missileAffixes[Items::kAffixTables];
  std::vector<Record> componentAffixes[Items::kAffixTables];
  std::vector<Record> upgradeAffixes[Items::kAffixTables];
};

// Reads a whole file; false with a message naming the section when the bytes are short, a
// count is past its table's capacity or a design names an item that does not exist.
bool Parse(const std::vector<uint8_t>& bytes, File* out, std::string* error);
// The checks on the references between records, for a file built in memory.
bool Validate(const File& file, std::string* error);
std::vector<uint8_t> Write(const File& file);

// Fills a zeroed table set from a checked file, without art or sounds.
void FillTables(const File& file, Items::Tables* tables);

}  // namespace GameData

namespace Game {

// Reads the game-data file into new tables and puts them in use when the whole file is
// sound; a damaged file is refused with a console line and the tables in use stay. A file
// that cannot be opened leaves the base tables and empties the affix tables. Item art and
// sounds are loaded only while a rendering engine exists.
void LoadGameData(const char* name);
// The same, answering whether the file was read and put in use (the lobby restores its backup
// when it was not).
bool LoadGameDataChecked(const char* name);
// The same over bytes already in memory; false (tables untouched) when they are refused.
bool LoadGameDataBytes(const std::vector<uint8_t>& bytes, std::string* error);
// Set while a networked game was active when the last load began: missing art is queued
// for download then.
extern uint8_t gameDataDownloadFlag;
// Start-up found no game-data file it could load: the tables hold nothing to play with, so no
// match may start until a file loads (a lobby update can bring one).
void MarkGameDataMissing();
bool GameDataMissing();

}  // namespace Game
