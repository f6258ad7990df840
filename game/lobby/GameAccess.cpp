/*
 * Holds two program-wide links, to the game and to the updater, as atomic pointers. While a slot
 * is empty its getter answers a shared do-nothing object, so callers need no null check.
 */
#include "game/lobby/GameAccess.h"

#include "game/lobby/FileUpdates.h"

#include <atomic>

namespace Lobby {

namespace {
// Installed at start-up, before the lobby connection's thread runs.
std::atomic<GameAccess*> game{nullptr};
std::atomic<FileUpdates*> updates{nullptr};
}  // namespace

void InstallGame(GameAccess* access) { game.store(access); }

bool GameInstalled() { return game.load() != nullptr; }

GameAccess& ToGame() {
  static NoGame none;
  GameAccess* g = game.load();
  return g != nullptr ? *g : none;
}

void InstallFileUpdates(FileUpdates* u) { updates.store(u); }

bool FileUpdatesInstalled() { return updates.load() != nullptr; }

FileUpdates& ToFileUpdates() {
  static NoFileUpdates none;
  FileUpdates* u = updates.load();
  return u != nullptr ? *u : none;
}

void Send(const Bytes& message) {
  // An empty message is dropped here and never reaches the game's sender.
  if (message.empty()) return;
  ToGame().SendToServer(message.data(), int32_t(message.size()));
}

}  // namespace Lobby
