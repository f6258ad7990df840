#include "game/main/Game.h"
#include "platform/AudioDevice.h"

int main() {
  // Before anything starts a thread: readying the sound library touches the environment.
  Platform::PrepareSoundLibrary();
  return Game::WinMain();
}
