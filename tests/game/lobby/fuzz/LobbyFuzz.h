#pragma once
// What the lobby fuzz targets share: the lobby client as the game installs it, in a scratch
// folder of its own, and the two threads' turns as the game takes them: each server message
// on the service thread's road, then the main thread's update frame (which places a
// complete file) before the next.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "engine/core/Window.h"
#include "game/main/Game.h"
#include "game/lobby/LobbyClient.h"
#include "game/updater/UpdateDownload.h"
#include "support/FuzzFolder.h"

namespace LobbyFuzz {

// Every input starts from an empty folder and a fresh connection.
inline void BeginInput() {
  static TempDir* folder = [] {
    setenv("VQ_MSGBOX", "log", 1);
    TempDir* dir = &EnterFuzzFolder();
    Game::InstallLinks();
    Game::InstallLobby();
    return dir;
  }();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder->path(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  Window::quitFlag.store(0);
  Lobby::OnConnected(1, "Fuzzer");
  Lobby::RunUpdateFrame();
}

inline void Deliver(const uint8_t* message, size_t length) {
  Lobby::OnLobbyMessage(message, int32_t(length));
  Lobby::RunUpdateFrame();
}

inline void EndInput() {
  Lobby::AbandonUnfinishedDownload("the input ended");
  Lobby::OnKicked();
  Lobby::RunUpdateFrame();
}

}  // namespace LobbyFuzz
