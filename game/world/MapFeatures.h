#pragma once
// The map's features as one set: what the match start creates from the world tables, and
// what the turn steps and the removal callback do for them.
namespace World {

// Match start, after the world was emptied and seeded: the asteroid fields, the wormholes,
// the barriers, the trigger zones, then the bases, pods and spawns. The ships come after.
void CreateMapFeatures();
// Installs the features' removal listener and step hooks into the game world (once).
void InstallMapFeatures();

}  // namespace World
