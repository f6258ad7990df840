#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/GameData.h"
#include "game/world/ItemTables.h"

// The editor's view of the game data: the missiles, components, ship designs and upgrades of
// "GameData.dat", converted into the game's item tables so the squad module can offer the
// designs by name and show what they carry. The file's awards, sound names and affix tables
// are not read. One more design, "Random", follows the file's designs: a squad slot of that
// type gets a design chosen when the match starts.
namespace Editor {

constexpr const char* kRandomDesignName = "Random";

// The first four arrays of the file. Each count is checked against the table it fills and
// against the bytes that remain before any record is read; false with the reason when the
// file does not fit, and `out` is left as it was.
bool ReadGameDataArrays(const std::vector<uint8_t>& bytes, GameData::File& out, std::string* error);

// Fills a zeroed table set from the arrays, as the game's loader does, leaving zero the
// fields the editor never shows, and appends "Random" when a design slot is free.
void FillEditorTables(const GameData::File& file, Items::Tables& tables);

// Reads the file (from the folder or a mounted archive) and puts its tables in use, with their
// pictures while a rendering engine exists. A missing file leaves the tables empty, without
// "Random"; a damaged one is refused with a console line and leaves them empty too.
void LoadGameData(const char* name = "GameData.dat");

// Index of the first design named exactly `name` (case counts), "Random" included; -1 when
// none has it. Callers check for -1 before indexing.
int32_t FindShipDesign(const char* name);

// The component base record of item `slot` (0..9) in component group `group` (0..3) of a
// design, affixes not applied; null for an empty slot, a group or slot outside the design, or
// an index past the component table.
const Items::ComponentSpec* GetDesignComponent(const Items::ShipDesign& design, int32_t group, int32_t slot);

// Which of the inspector's two component rings a component sits on: shield components on the
// outer ring, every other component on the inner one.
inline bool OnOuterRing(const Items::ComponentSpec& c) { return c.shieldEffect != 0; }

}  // namespace Editor
