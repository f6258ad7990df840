#pragma once
// The readable source of a mission: a JSON object that names every record of the mission
// file. `PrintSource` writes the canonical form, which `ParseSource` reads back to the same
// records, so a source in that form survives build and dump unchanged.
//
// {
//   "gameType": "Last Man Standing" | "Capture the Pod" | "Deathmatch",
//   "squads": [{"position": [x, y], "facing": [x, y], "ships": 1-5, "types": [design, ...],
//               "team": "GREEN".."GRAY", "link": squad index, "arrival": turn,
//               "offsets": [[side, back], ...], "unpickable": true, "id": "GROUP"}, ...],
//   "pods": [{"position": [x, y], "spawns": [{"position": [x, y], "facing": [x, y]}, ...]}, ...],
//   "asteroidFields": [{"position": [x, y], "radius": r, "value": v, "id": "GROUP"}, ...],
//   "wormholes": [{"position": [x, y], "group": 0-7, "id": "GROUP"}, ...],
//   "barriers": [{"from": [x, y], "to": [x, y], "hitsShips": false, "hitsMissiles": false,
//                 "hitsPhased": false, "letsThrough": team, "bounce": f, "spinning": f,
//                 "spinOffset": f, "velocity": [x, y], "damage": n, "id": "GROUP"}, ...],
//   "scripts": ["Scripts\\Name.txt", ...],
//   "scriptText": "...",
//   "triggers": [{"position": [x, y], "size": [w, h], "direction": [x, y], "circular": false,
//                 "id": "GROUP"}, ...]
// }
//
// A field left out takes the value the editor gives a new record (a squad's offsets: the
// editor's formation for its ship count); the printer leaves out exactly those. Vectors are
// [x, y] when z is 0. "pods" is present exactly for the game types that have pods. Without
// "scriptText" the text is joined from the named script files, found beside the source, as
// the editor joins them: each file's contents followed by CR LF. Texts are bytes: each
// character stands for one byte (U+0000 to U+00FF).
#include <string>

#include "game/world/MissionFile.h"

namespace MissionSource {

// Fills `out` from the source text; `sourceDir` is where the script files are looked for.
bool ParseSource(const std::string& text, const std::string& sourceDir, MissionFile::Mission& out,
                 std::string* error);

// The canonical source of a mission, "scriptText" included.
std::string PrintSource(const MissionFile::Mission& mission);

// The editor's ship-slot offsets for a squad of `shipCount` ships (1 to 5): the formation of
// that count in the first slots, the five-ship formation in the others.
void DefaultOffsets(int32_t shipCount, std::array<std::array<float, 2>, MissionFile::kMaxShips>& out);

}  // namespace MissionSource
