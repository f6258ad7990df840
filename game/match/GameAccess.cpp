#include "game/match/GameAccess.h"

#include <atomic>

namespace Lobby {

namespace {
// Installed at start-up, before the lobby connection's thread runs.
std::atomic<GameAccess*> game{nullptr};
}  // namespace

void InstallGame(GameAccess* access) { game.store(access); }

bool GameInstalled() { return game.load() != nullptr; }

GameAccess& ToGame() {
  static NoGame none;
  GameAccess* g = game.load();
  return g != nullptr ? *g : none;
}

void Send(const Bytes& message) {
  if (message.empty()) return;
  ToGame().SendToServer(message.data(), int32_t(message.size()));
}

}  // namespace Lobby
