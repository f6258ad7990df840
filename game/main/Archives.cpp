#include "game/main/Game.h"

namespace Game {

// The file layer's archive table arrives with the file layer; until then nothing is mounted.
void MountArchives() {}

int MountArchiveFile(const char*) { return -1; }

}  // namespace Game
