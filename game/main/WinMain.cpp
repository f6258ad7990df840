#include "game/main/Game.h"

namespace Game {

int32_t mapsArchiveIndex = -1;

int WinMain() {
  if (HandOverToLauncher()) return 0;
  return 0;
}

}  // namespace Game
