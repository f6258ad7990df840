/*
 * Loads the game data file into the item tables the editor shows. LoadGameData reads the bytes,
 * ReadGameDataArrays checks and splits them into records, FillEditorTables turns those into
 * tables, and LoadPictures adds the textures. Only then are the tables installed, so a file that
 * is missing or refused leaves the current ones in place. FindShipDesign and GetDesignComponent
 * look things up in whichever tables are installed.
 */
#include "editor/GameDataLoader.h"

#include <cstring>
#include <memory>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/world/KeyedTexture.h"

namespace Editor {

namespace {

// One section of the file: how its records are laid out, how many are accepted, and which vector
// of GameData::File receives them. The order of kArrays is the order in which the sections are
// read.
struct Array {
  const GameData::Layout& layout;
  uint32_t capacity;
  // A pointer to member lets a single loop fill four different vectors.
  std::vector<GameData::Record> GameData::File::*records;
};

// The tables' own capacities bound every count, so nothing is written past them.
const Array kArrays[] = {
    {GameData::kMissileLayout, uint32_t(Items::kBaseRecords), &GameData::File::missiles},
    {GameData::kComponentLayout, uint32_t(Items::kMaxFileComponents), &GameData::File::components},
    {GameData::kDesignLayout, uint32_t(Items::kDesigns), &GameData::File::designs},
    {GameData::kUpgradeLayout, uint32_t(Items::kBaseRecords), &GameData::File::upgrades},
};

std::string Text(const GameData::Record& r, const GameData::Layout& layout, const char* field) {
  return r.Text(GameData::FieldOf(layout, field));
}

}  // namespace

// Each section is a 32-bit count followed by that many records of fixed size. Parsing goes into a
// local that is moved to out only at the end, so out is untouched on failure. The error pointer
// may be null.
bool ReadGameDataArrays(const std::vector<uint8_t>& bytes, GameData::File& out, std::string* error) {
  GameData::File file;
  Core::ByteReader in(bytes);
  for (const Array& a : kArrays) {
    // Noted before the count is read, so that a message can name the byte where the section
    // starts.
    const size_t at = in.position();
    const uint32_t count = in.u32();
    if (!in.ok()) {
      if (error)
        *error = "the file ends at byte " + std::to_string(at) + " before the count of " + a.layout.section;
      return false;
    }
    if (count > a.capacity) {
      if (error) *error = std::to_string(count) + " " + a.layout.section + ": the table holds " +
                          std::to_string(a.capacity);
      return false;
    }
    // The product is taken in 64 bits so that it cannot wrap. Testing it first means the reads
    // below cannot run short: three records of 100 bytes with 299 bytes left are refused before
    // any is read.
    if (uint64_t(count) * a.layout.size > in.remaining()) {
      if (error)
        *error = std::to_string(count) + " " + a.layout.section + " of " + std::to_string(a.layout.size) +
                 " bytes at byte " + std::to_string(at) + ": " + std::to_string(in.remaining()) + " bytes remain";
      return false;
    }
    std::vector<GameData::Record>& records = file.*a.records;
    std::vector<uint8_t> record(a.layout.size);
    for (uint32_t i = 0; i < count; ++i) {
      in.bytes(record.data(), record.size());
      records.emplace_back(record.data(), record.size());
    }
  }
  // Bytes left over after the last section are not an error.
  out = std::move(file);
  return true;
}

void FillEditorTables(const GameData::File& file, Items::Tables& t) {
  // Has to come first: it sets the counts the loops below run to, and they then clear some of the
  // fields it may have filled.
  GameData::FillTables(file, &t);
  // The fields the editor never shows stay zero, as do the design's class bytes after the
  // upgrades (random design, scan, size, wings, escape design, counting rule).
  for (int32_t i = 0; i < t.missileCount; ++i) {
    Items::MissileSpec& m = t.missileBase[i];
    m.launcherNeed = m.aim = m.launchCount = m.weight = m.piercing = 0;
    m.byte32 = m.byte23 = 0;
    m.word14 = 0;
    m.float12 = 0.0f;
    m.price = 0;
    m.push = 0;
    m.description[0] = '\0';
  }
  for (int32_t i = 0; i < t.componentCount; ++i) {
    Items::ComponentSpec& c = t.componentBase[i];
    c.targeting = c.scanners = c.healing = c.replenish = 0;
    c.weight = 0;
    c.healsIfDestroyed = 0;
    c.ramDamage = 0;
    c.price = 0;
    c.componentsSaved = 0;
    c.saveCostDivisor = 0;
    c.description[0] = '\0';
  }
  for (int32_t i = 0; i < t.upgradeCount; ++i) {
    Items::UpgradeSpec& u = t.upgradeBase[i];
    u.carrySpeedLimit = u.carryAccelerationLimit = 0.0f;
    u.weight = 0;
    u.price = 0;
    u.phaseOut = 0;
    u.spawnedAlly = u.allyKeepsSlot = 0;
    u.description[0] = '\0';
  }
  for (int32_t i = 0; i < t.designCount; ++i) {
    Items::ShipDesign& d = t.designs[i];
    d.randomDesign = d.baseScan = d.wingCount = d.escapeDesign = d.countsOnlyDesignComponents = 0;
    d.size = 0.0f;
  }
  // Adds one design the file does not hold, right after the file's own. With 5 designs in the file
  // it becomes index 5 and the count becomes 6.
  if (t.designCount < Items::kDesigns) {
    Items::ShipDesign& random = t.designs[t.designCount++];
    std::memset(static_cast<void*>(&random), 0, sizeof random);
    // The item codes are assigned after the memset, because a default ItemCode need not be all
    // zero bytes.
    for (Items::ItemCode& c : random.armory) c = Items::ItemCode();
    for (auto& group : random.components)
      for (Items::ItemCode& c : group) c = Items::ItemCode();
    for (Items::ItemCode& c : random.upgrades) c = Items::ItemCode();
    // Copying one byte less than the array holds leaves the last zero from the memset as the
    // terminator.
    std::strncpy(random.name, kRandomDesignName, sizeof random.name - 1);
  } else {
    Console::Printf("GameData.dat fills every design slot: no \"Random\" design\n");
  }
}

namespace {

// The pictures, only while there is a rendering engine to hold them.
void LoadPictures(const GameData::File& file, Items::Tables& t) {
  if (Gfx::GfxEngine::Get() == nullptr) return;
  // Here and in the loops below, record i of the file is taken to be entry i of its table, so the
  // tables must keep the file's order.
  for (size_t i = 0; i < file.missiles.size(); ++i)
    t.missileBase[i].image = Gfx::LoadKeyedTexture(Text(file.missiles[i], GameData::kMissileLayout, "picture").c_str(),
                                                   nullptr, nullptr);
  for (size_t i = 0; i < file.components.size(); ++i)
    t.componentBase[i].image = Gfx::LoadKeyedTexture(
        Text(file.components[i], GameData::kComponentLayout, "picture").c_str(), nullptr, nullptr);
  for (size_t i = 0; i < file.designs.size(); ++i) {
    const std::string picture = Text(file.designs[i], GameData::kDesignLayout, "picture");
    t.designs[i].picture = Gfx::LoadKeyedTexture(picture.c_str(), nullptr, nullptr);
    t.designs[i].mask = Gfx::LoadMaskTexture(picture.c_str(), nullptr, nullptr);
  }
  const GameData::Field& owner = GameData::FieldOf(GameData::kUpgradeLayout, "ownerTeam");
  for (size_t i = 0; i < file.upgrades.size(); ++i) {
    const std::string picture = Text(file.upgrades[i], GameData::kUpgradeLayout, "picture");
    t.upgradeBase[i].image = Gfx::LoadKeyedTexture(picture.c_str(), nullptr, nullptr);
    // Only team-owned upgrades (pods) are tinted through a mask.
    if (file.upgrades[i].Int(owner) > 0) t.upgradeBase[i].mask = Gfx::LoadMaskTexture(picture.c_str(), nullptr, nullptr);
  }
  // The count exceeds the file's only when FillEditorTables added the random design, which then
  // sits at the index just past the file's last one. It gets a fixed picture and no mask.
  if (int32_t(file.designs.size()) < t.designCount)
    t.designs[file.designs.size()].picture = Gfx::LoadKeyedTexture("Ships\\Random.bmp", nullptr, nullptr);
}

}  // namespace

void LoadGameData(const char* name) {
  FileSys::File f;
  if (!f.Open(name, FileSys::File::kRead, false)) return;
  std::vector<uint8_t> bytes(f.GetSize());
  // An empty file is not read at all, since the vector's data pointer may then be null.
  const uint32_t got = bytes.empty() ? 0 : f.ReadAll(bytes.data());
  f.Close();
  // Cut down to what was really read, so a short read is reported as a file that ends early and
  // not parsed as zeros.
  bytes.resize(got);
  GameData::File file;
  std::string error;
  if (!ReadGameDataArrays(bytes, file, &error)) {
    Console::Printf("%s refused: %s\n", name, error.c_str());
    return;
  }
  std::unique_ptr<Items::Tables> tables = Items::NewTables();
  FillEditorTables(file, *tables);
  LoadPictures(file, *tables);
  // Ownership passes on here, after the pictures are in, so the rest of the editor never sees
  // half-filled tables.
  Items::Install(std::move(tables));
}

// Gives the index of the first design with exactly this name, upper and lower case being
// different, or -1 for a null or unknown name.
int32_t FindShipDesign(const char* name) {
  if (name == nullptr) return -1;
  const Items::Tables& t = Items::Current();
  for (int32_t i = 0; i < t.designCount && i < Items::kDesigns; ++i) {
    // The comparison stops at the size of the name array, so a name that fills it without a
    // terminator is not read past its end.
    if (std::strncmp(t.designs[i].name, name, sizeof t.designs[i].name) == 0) return i;
  }
  return -1;
}

// Returns null for a group outside 0 to 3, a slot outside 0 to 9, or a code whose base is not in
// the component table, so callers must test the result. The pointer leads into the installed
// tables and should not be kept across another load.
const Items::ComponentSpec* GetDesignComponent(const Items::ShipDesign& design, int32_t group, int32_t slot) {
  if (group < 0 || group >= 4 || slot < 0 || slot >= 10) return nullptr;
  const int32_t base = design.components[group][slot].Base();
  const Items::Tables& t = Items::Current();
  if (base < 0 || base >= t.componentCount) return nullptr;
  return &t.componentBase[base];
}

}  // namespace Editor
